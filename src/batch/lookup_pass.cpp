#include "batch/lookup_pass.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "batch/dralun_sql.h"
#include "batch/person_lookup.h"
#include "batch/rejects_file.h"
#include "batch/run_report.h"
#include "db/plain_path.h"
#include "db/sql_hlp.h"
#include "db/text_buffer.h"
#include "log/console_line.h"

namespace dralun {

namespace {

// A person's swipes of one day lie close together in the file; older
// answers are dropped all at once when this many are kept.
constexpr std::size_t kPeopleAnswersKept = 1 << 14;
// Rows of all schemas' cost centres kept; schemas first used after that
// answer by the statement.
constexpr std::size_t kCostCentreRowsKept = 1 << 18;

std::string answerKey(const char* first, const char* second) {
  std::string key = first;
  key += '\0';
  key += second;
  return key;
}

LookupAnswers::CostCentreKey costCentreKey(TextId schema, const char* workplace) {
  LookupAnswers::CostCentreKey key{schema, {}};
  copyText(key.workplace, sizeof key.workplace, workplace);
  return key;
}

bool isAnswer(std::int32_t status) {
  return status == kSqlOk || status == kSqlNotFound;
}

// Keeps an answer for `key`, when it is one: status 0 or 1403.
void keepPersonAnswer(std::unordered_map<std::string, LookupAnswers::Person>& people,
                      const std::string& key, std::int32_t status, const char* personnelNumber,
                      const char* licenceNumber, const char* clientNumber) {
  if (!isAnswer(status)) return;
  LookupAnswers::Person& answer = people[key];
  answer.status = status;
  copyText(answer.personnelNumber, sizeof answer.personnelNumber, personnelNumber);
  copyText(answer.licenceNumber, sizeof answer.licenceNumber, licenceNumber);
  copyText(answer.clientNumber, sizeof answer.clientNumber, clientNumber);
}

// Keeps what reading a badge's assignments gave. They can answer its
// lookups when every bound of their windows compares as the database
// compares and the badge holds no more of them than are kept. A
// session-level failure is kept for the next lookup that needs the database.
void keepAssignments(const std::string& badgeNumber, std::int32_t status,
                     const std::vector<SqlRowValues>& rows, bool more, LookupState& state) {
  SqlSession& session = state.session;
  if (sqlIsSessionFailure(status)) {
    state.answers.personFailure = session.status();
    return;
  }
  LookupAnswers::BadgeAssignments assignments;
  assignments.usable = status == kSqlOk && !more && assignments.rows.pack(rows);
  state.answers.badges.put(badgeNumber, std::move(assignments));
}

// The badge's assignments, read alone when they are not kept; null after a
// session failure.
const LookupAnswers::BadgeAssignments* assignmentsOf(const char* badgeNumber, LookupState& state) {
  SqlSession& session = state.session;
  if (const auto* kept = state.answers.badges.find(badgeNumber)) return kept;
  if (state.answers.personFailure) return nullptr;
  std::vector<SqlRowValues> rows;
  bool more = false;
  const std::int32_t status = SQLSelectVrs301AswOfBadge(session, badgeNumber, rows, more);
  keepAssignments(badgeNumber, status, rows, more, state);
  return state.answers.badges.find(badgeNumber);
}

bool usesAssignments(const BookingRecord& record, const LookupState& state) {
  return state.answers.tablesInUse && record.badgeNumber[0] != '\0';
}

// The record's booking date as the statement compares it (personLookupDate);
// null where to_date refuses it.
const std::string* lookupDateOf(const BookingRecord& record, LookupState& state) {
  LookupAnswers::LookupDate& last = state.answers.lastLookupDate;
  if (!last.converted || std::strcmp(last.bookingDate, record.bookingDate) != 0) {
    copyText(last.bookingDate, sizeof last.bookingDate, record.bookingDate);
    last.valid = personLookupDate(record, last.text);
    last.converted = true;
  }
  return last.valid ? &last.text : nullptr;
}

// The badge's assignments where they can answer the record's person
// lookup (read here, when they were not yet), with the booking date as the
// statement compares it; null where the statement must run: a date to_date
// refuses, a badge whose assignments are not usable.
const LookupAnswers::BadgeAssignments* assignmentsAnswering(const BookingRecord& record,
                                                            LookupState& state,
                                                            const std::string*& date) {
  if (!usesAssignments(record, state)) return nullptr;
  date = lookupDateOf(record, state);
  if (date == nullptr) return nullptr;
  const LookupAnswers::BadgeAssignments* assignments = assignmentsOf(record.badgeNumber, state);
  return assignments != nullptr && assignments->usable ? assignments : nullptr;
}

// The person lookup answered from the badge's assignments. False where the
// statement must run.
bool answerFromAssignments(BookingRecord& record, LookupState& state, std::int32_t& status) {
  SqlSession& session = state.session;
  const std::string* date = nullptr;
  const LookupAnswers::BadgeAssignments* assignments = assignmentsAnswering(record, state, date);
  if (assignments == nullptr) return false;
  std::vector<SqlRowValues>& rows = state.answers.personRows;
  assignments->rows.holding(*date, rows);
  status = SQLAnswerVrs301Asw(session, rows, record, state.licenceNumber, state.clientNumber);
  return true;
}

}  // namespace

// SQLSelectVrs301Asw, asked once per badge and date.
std::int32_t selectPerson(BookingRecord& record, LookupState& state) {
  SqlSession& session = state.session;
  std::int32_t answered = 0;
  if (answerFromAssignments(record, state, answered)) return answered;
  auto& people = state.answers.people;
  const std::string key = answerKey(record.badgeNumber, record.bookingDate);
  const auto known = people.find(key);
  if (known != people.end()) {
    // Given as the statement gives it, status included.
    const LookupAnswers::Person& answer = known->second;
    std::vector<SqlRowValues> rows;
    if (answer.status == kSqlOk) {
      rows.push_back({answer.personnelNumber, answer.licenceNumber, answer.clientNumber});
    }
    return SQLAnswerVrs301Asw(session, rows, record, state.licenceNumber, state.clientNumber);
  }
  if (state.answers.personFailure) return session.repeatStatus(*state.answers.personFailure);
  const std::int32_t status =
      SQLSelectVrs301Asw(session, record, state.licenceNumber, state.clientNumber);
  if (!isAnswer(status)) return status;
  // Nearly every badge and date of a large file is new, so keeping them all
  // would cost more memory than the records themselves.
  if (people.size() >= kPeopleAnswersKept) people.clear();
  keepPersonAnswer(people, key, status, record.personnelNumber, state.licenceNumber,
                   state.clientNumber);
  return status;
}

namespace {

// The session schema's cost centres, read at their first use (unless the
// rows kept for other schemas fill the room); null, with the reading's
// status, after a session-level failure.
const LookupAnswers::CostCentres* costCentresOfSession(LookupState& state, std::int32_t& status) {
  SqlSession& session = state.session;
  auto& tables = state.answers.costCentreTables;
  const auto kept = tables.find(state.sessionSchemaText);
  if (kept != tables.end()) return &kept->second;
  LookupAnswers::CostCentres costCentres;
  if (state.answers.costCentreRowsKept < kCostCentreRowsKept) {
    std::vector<SqlRowValues> rows;
    bool more = false;
    status = SQLSelectO1003KstStelleOfSchema(session, rows, more);
    if (sqlIsSessionFailure(status)) return nullptr;
    if (status == kSqlOk && !more) {
      const std::size_t count = rows.size();
      costCentres.usable = makeCostCentreTable(std::move(rows), costCentres.table);
      if (costCentres.usable) state.answers.costCentreRowsKept += count;
    }
  }
  return &tables.emplace(state.sessionSchemaText, std::move(costCentres)).first->second;
}

}  // namespace

std::int32_t selectCostCentre(const char* workplace, char* costCentre, LookupState& state) {
  SqlSession& session = state.session;
  if (state.answers.tablesInUse) {
    std::int32_t status = kSqlOk;
    const LookupAnswers::CostCentres* costCentres = costCentresOfSession(state, status);
    if (costCentres == nullptr) return status;
    std::vector<SqlRowValues> found;
    if (costCentres->usable && costCentresOfWorkplace(costCentres->table, workplace, found)) {
      return SQLAnswerO1003KstStelle(session, workplace, found, costCentre);
    }
  }
  return SQLSelectO1003KstStelle(session, workplace, costCentre);
}

namespace {

// Runs `select` (which fills `output` only on success) once per key. The
// text the record takes (`output`, `shape`d where the select succeeded) is
// kept as its number in bookingTexts().
template <typename Answers, typename Select, typename Shape>
std::int32_t selectText(Answers& answers, const typename Answers::key_type& key, char* output,
                        TextId& text, Select select, Shape shape) {
  const auto known = answers.find(key);
  if (known != answers.end()) {
    text = known->second.text;
    return known->second.status;
  }
  const std::int32_t status = select();
  if (status == kSqlOk) shape(output);
  text = bookingTexts().intern(output);
  if (isAnswer(status)) answers[key] = {status, text};
  return status;
}

void unchanged(char*) {}

// Kept with the record for the rejects file, and counted for the report.
void lookupFailed(LookupFailure failure, BookingRecord& record, LookupState& state) {
  record.failedLookups |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(failure));
  state.report.noteLookupFailure(failure, record);
}

// Each step returns the status of its statement (or of the answer reused).

std::int32_t findPerson(BookingRecord& record, LookupState& state) {
  record.personnelNumber[0] = '\0';
  const std::int32_t status = selectPerson(record, state);
  if (status != kSqlOk) {
    std::printf("Zur Ausweisnummer (%s) konnte keine Personalnummer entnommen werden.\n",
                record.badgeNumber);
    lookupFailed(LookupFailure::Person, record, state);
  }
  return status;
}

std::int32_t findClientSchema(BookingRecord& record, LookupState& state) {
  SqlSession& session = state.session;
  char schema[kSchemaWidth] = "";
  const std::int32_t status = selectText(
      state.answers.clientSchemas, answerKey(state.licenceNumber, state.clientNumber), schema,
      record.schemaId,
      [&] { return SQLSelectVrs112Mnd(session, state.licenceNumber, state.clientNumber, schema); },
      unchanged);
  if (status != kSqlOk) {
    std::printf(
        "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n  Liz: %s, Mnd: %s, "
        "Kon: %i\n",
        state.licenceNumber, state.clientNumber, 0);
    lookupFailed(LookupFailure::ClientSchema, record, state);
  }
  return status;
}

// Switches only when the name differs from the last one tried. The new name
// is kept even when the switch fails, so the records after it do not try
// again and go on in the schema the session still has.
std::int32_t switchSchemaIfNeeded(BookingRecord& record, LookupState& state) {
  SqlSession& session = state.session;
  if (std::strcmp(record.schema(), state.currentSchema) == 0) return kSqlOk;
  copyText(state.currentSchema, sizeof state.currentSchema, record.schema());
  const std::int32_t status = dbSetSchema(session, state.currentSchema);
  if (status == kSqlOk) {
    copyText(state.sessionSchema, sizeof state.sessionSchema, state.currentSchema);
    state.sessionSchemaText = record.schemaId;
    return status;
  }
  state.switchFailures.push_back(session.status());
  state.rejects.keepSwitchFailureMessage(session, &state.switchFailures.back());
  std::printf("- Schema konnte nicht gewechselt werden: %s\n", record.schema());
  lookupFailed(LookupFailure::SchemaSwitch, record, state);
  return status;
}

// The statement reads the table of the schema the session is in.
std::int32_t findCostCentre(BookingRecord& record, LookupState& state) {
  char costCentre[kCostCentreWidth] = "";
  const std::int32_t status = selectText(
      state.answers.costCentres, costCentreKey(state.sessionSchemaText, record.workplace),
      costCentre, record.costCentreId,
      [&] { return selectCostCentre(record.workplace, costCentre, state); }, trimAfterLastAlnum);
  if (status != kSqlOk) {
    std::printf("Zum Arbeitsplatz (%s) konnte keine Kostenstelle entnommen werden.\n",
                record.workplace);
    lookupFailed(LookupFailure::CostCentre, record, state);
    return status;
  }
  printPieces({"Kostenstelle: <", record.costCentre(), ">\n"});
  return status;
}

// The status of the statement that ended the record's lookups: the cost
// centre's when all steps ran.
std::int32_t completeRecord(BookingRecord& record, LookupState& state) {
  const std::int32_t person = findPerson(record, state);
  if (person != kSqlOk) return person;
  // Without a client schema the record still gets its cost centre, looked up
  // in whatever schema the session has.
  const std::int32_t client = findClientSchema(record, state);
  if (client == kSqlOk) {
    const std::int32_t switched = switchSchemaIfNeeded(record, state);
    if (switched != kSqlOk) return switched;
  } else if (sqlIsSessionFailure(client)) {
    return client;
  }
  trimAfterLastAlnum(record.personnelNumber);
  printPieces({"Personalnummer: <", record.personnelNumber, ">\n"});
  return findCostCentre(record, state);
}

// The booking belongs where the cost centre was looked up. A record looked
// up while the session is kept out of its schema by the last failed switch
// has nothing of its own client's but the name: its cost centre, if any, is
// another client's, and the insert pass must not store it.
void noteLookupSchema(BookingRecord& record, const LookupState& state) {
  record.lookupSchemaId = state.sessionSchemaText;
  if (record.schema()[0] == '\0' || std::strcmp(record.schema(), state.sessionSchema) == 0) return;
  if (!state.switchFailures.empty()) record.switchFailure = &state.switchFailures.back();
}

}  // namespace

SessionFailure lookUpBooking(BookingRecord& record, LookupState& state) {
  const std::int32_t status = completeRecord(record, state);
  noteLookupSchema(record, state);
  return sessionFailureOf(state.session, status);
}

namespace {

// Reads the assignments of `badgeNumbers` (each allowed in a set, none
// kept), as many a query as may be asked together; those a query cannot
// tell apart are read alone when their records need them.
void readAssignmentsTogether(const std::vector<std::string>& badgeNumbers, LookupState& state) {
  SqlSession& session = state.session;
  std::vector<std::string> set;
  std::vector<std::vector<SqlRowValues>> rows;
  std::vector<bool> more;
  for (std::size_t next = 0; next < badgeNumbers.size() && !state.answers.personFailure;) {
    const std::size_t end =
        std::min(badgeNumbers.size(), next + static_cast<std::size_t>(kBadgesAskedTogether));
    set.assign(badgeNumbers.begin() + static_cast<std::ptrdiff_t>(next),
               badgeNumbers.begin() + static_cast<std::ptrdiff_t>(end));
    next = end;
    bool answered = false;
    const std::int32_t status = SQLSelectVrs301AswOfBadges(session, set, rows, more, answered);
    if (sqlIsSessionFailure(status)) {
      keepAssignments(set.front(), status, {}, false, state);
      return;
    }
    for (std::size_t i = 0; answered && i < set.size(); ++i) {
      keepAssignments(set[i], status, rows[i], more[i], state);
    }
  }
}

// The badges of the records whose assignments are read before their
// records need them: in file order, each once, no two whose set keys are
// equal (the later one is read alone).
std::vector<std::string> badgesToReadAhead(const BookingRecord* records, std::size_t count,
                                           LookupState& state) {
  std::vector<std::string> badgeNumbers;
  std::unordered_set<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) {
    const BookingRecord& record = records[i];
    if (!usesAssignments(record, state) || !badgeAskedInSet(record.badgeNumber) ||
        state.answers.badges.contains(record.badgeNumber) ||
        lookupDateOf(record, state) == nullptr) {
      continue;
    }
    if (!keys.insert(badgeSetKey(record.badgeNumber)).second) continue;
    badgeNumbers.emplace_back(record.badgeNumber);
  }
  return badgeNumbers;
}

}  // namespace

void askPeopleAhead(const BookingRecord* records, std::size_t count, LookupState& state) {
  SqlSession& session = state.session;
  if (state.answers.personFailure) return;
  const std::vector<std::string> badgeNumbers = badgesToReadAhead(records, count, state);
  if (badgeNumbers.size() > 1) readAssignmentsTogether(badgeNumbers, state);
  // After a session failure the run stops at the next record that asks.
  if (state.answers.personFailure) return;
  if (!session.runsQueriesTogether()) return;
  auto& people = state.answers.people;
  std::vector<std::string> keys;
  std::vector<BookingRecord> asked;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* date = nullptr;
    if (assignmentsAnswering(records[i], state, date) != nullptr) continue;
    if (state.answers.personFailure) return;
    std::string key = answerKey(records[i].badgeNumber, records[i].bookingDate);
    if (people.count(key) != 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    asked.push_back(records[i]);
  }
  if (asked.empty()) return;
  std::vector<PersonNumbers> numbers(asked.size());
  std::vector<std::int32_t> codes(asked.size());
  if (!SQLSelectVrs301AswTogether(session, asked.data(), asked.size(), numbers.data(),
                                  codes.data())) {
    return;
  }
  // Made room for all at once, so that no answer kept here is dropped
  // before its record has used it: the records of this window add at most
  // the keys asked here.
  if (people.size() + asked.size() > kPeopleAnswersKept) people.clear();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    keepPersonAnswer(people, keys[i], codes[i], asked[i].personnelNumber, numbers[i].licenceNumber,
                     numbers[i].clientNumber);
  }
}

bool LookupAnswers::CostCentreKey::operator==(const CostCentreKey& other) const {
  return schema == other.schema && std::memcmp(workplace, other.workplace, sizeof workplace) == 0;
}

std::size_t LookupAnswers::CostCentreKeyHash::operator()(const CostCentreKey& key) const {
  static_assert(sizeof key.workplace == sizeof(std::uint64_t), "a workplace is read as one word");
  std::uint64_t workplace = 0;
  std::memcpy(&workplace, key.workplace, sizeof workplace);
  std::uint64_t mixed = (workplace ^ (std::uint64_t{key.schema} << 29)) * 0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(mixed ^ (mixed >> 32));
}

}  // namespace dralun
