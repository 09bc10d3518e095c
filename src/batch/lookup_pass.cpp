#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "batch/batch_passes.h"
#include "batch/dralun_sql.h"
#include "batch/run_report.h"
#include "db/oracle_date.h"
#include "db/plain_path.h"
#include "db/sql_hlp.h"
#include "db/text_buffer.h"
#include "log/console_line.h"
#include "log/debug_level.h"

namespace {

// A person's swipes of one day lie close together in the file; older
// answers are dropped all at once when this many are kept.
constexpr std::size_t kPeopleAnswersKept = 1 << 14;
// Badges whose assignments are kept; a file with more distinct badges reads
// them again once they were dropped, all at once.
constexpr std::size_t kBadgesKept = 1 << 16;

std::string answerKey(const char* first, const char* second) {
  std::string key = first;
  key += '\0';
  key += second;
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

// A timestamp as the databases give one, 'YYYY-MM-DD HH:MM:SS', which sorts
// as text as it does in time.
bool isPlainTimestamp(const std::string& value) {
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
  if (value.size() != sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool digit = value[i] >= '0' && value[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : value[i] != kPattern[i]) return false;
  }
  return true;
}

// Reads the badge's assignments once. They can answer its lookups when
// every bound of their windows is a plain timestamp and the badge holds no
// more of them than are kept.
LookupAnswers::BadgeAssignments& assignmentsOf(const char* badgeNumber, LookupState& state) {
  auto found = state.answers.badges.find(badgeNumber);
  if (found != state.answers.badges.end()) return found->second;
  LookupAnswers::BadgeAssignments assignments;
  bool more = false;
  const std::int32_t status = SQLSelectVrs301AswOfBadge(badgeNumber, assignments.rows, more);
  if (sqlIsSessionFailure(status)) assignments.failure = sqlStatus();
  if (status == kSqlOk && !more) {
    assignments.usable = true;
    for (SqlRowValues& row : assignments.rows) {
      const bool plain = row.size() == 5 && (!row[3] || isPlainTimestamp(*row[3])) &&
                         (!row[4] || isPlainTimestamp(*row[4]));
      if (!plain) assignments.usable = false;
    }
  }
  if (!assignments.usable) assignments.rows.clear();
  if (state.answers.badges.size() >= kBadgesKept) state.answers.badges.clear();
  return state.answers.badges.emplace(badgeNumber, std::move(assignments)).first->second;
}

// The badge's assignments where they can answer the record's person
// lookup (read here, when they were not yet), with the booking date as the
// statement compares it; null where the statement must run: a date to_date
// refuses, a badge whose assignments are not usable.
const LookupAnswers::BadgeAssignments* assignmentsAnswering(const BookingRecord& record,
                                                            LookupState& state, std::string& date) {
  if (!state.answers.badgesInUse || record.badgeNumber[0] == '\0') return nullptr;
  std::string message;
  const std::tm noClock{};  // a date with year and month takes nothing from it
  if (oracleToDate(record.bookingDate, "ddmmyy", noClock, date, message) != 0) return nullptr;
  const LookupAnswers::BadgeAssignments& assignments = assignmentsOf(record.badgeNumber, state);
  return assignments.usable || assignments.failure ? &assignments : nullptr;
}

// The person lookup answered from the badge's assignments: the statement
// finds those whose window holds the booking date, valid from at or before
// it and valid until at or after it or open. False where the statement
// must run.
bool answerFromAssignments(BookingRecord& record, LookupState& state, std::int32_t& status) {
  std::string date;
  const LookupAnswers::BadgeAssignments* assignments = assignmentsAnswering(record, state, date);
  if (assignments == nullptr) return false;
  if (assignments->failure) {
    status = sqlRepeatStatus(*assignments->failure);
    return true;
  }
  std::vector<SqlRowValues> found;
  for (const SqlRowValues& row : assignments->rows) {
    if (row[3] && *row[3] <= date && (!row[4] || *row[4] >= date)) {
      found.emplace_back(row.begin(), row.begin() + 3);
    }
  }
  status = SQLAnswerVrs301Asw(found, record, state.licenceNumber, state.clientNumber);
  return true;
}

}  // namespace

// SQLSelectVrs301Asw, asked once per badge and date.
std::int32_t selectPerson(BookingRecord& record, LookupState& state) {
  std::int32_t answered = 0;
  if (answerFromAssignments(record, state, answered)) return answered;
  auto& people = state.answers.people;
  const std::string key = answerKey(record.badgeNumber, record.bookingDate);
  const auto known = people.find(key);
  if (known != people.end()) {
    const LookupAnswers::Person& answer = known->second;
    if (answer.status == kSqlOk) {
      copyText(record.personnelNumber, sizeof record.personnelNumber, answer.personnelNumber);
      copyText(state.licenceNumber, sizeof state.licenceNumber, answer.licenceNumber);
      copyText(state.clientNumber, sizeof state.clientNumber, answer.clientNumber);
    }
    return answer.status;
  }
  const std::int32_t status = SQLSelectVrs301Asw(record, state.licenceNumber, state.clientNumber);
  if (!isAnswer(status)) return status;
  // Nearly every badge and date of a large file is new, so keeping them all
  // would cost more memory than the records themselves.
  if (people.size() >= kPeopleAnswersKept) people.clear();
  keepPersonAnswer(people, key, status, record.personnelNumber, state.licenceNumber,
                   state.clientNumber);
  return status;
}

namespace {

// Runs `select` (which fills `output` only on success) once per key. The
// text the record takes (`output`, `shape`d where the select succeeded) is
// kept as its number in bookingTexts().
template <typename Select, typename Shape>
std::int32_t selectText(std::unordered_map<std::string, LookupAnswers::Text>& answers,
                        const std::string& key, char* output, TextId& text, Select select,
                        Shape shape) {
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

// Each step returns the status of its statement (or of the answer reused).

std::int32_t findPerson(BookingRecord& record, LookupState& state) {
  record.personnelNumber[0] = '\0';
  const std::int32_t status = selectPerson(record, state);
  if (status != kSqlOk) {
    std::printf("Zur Ausweisnummer (%s) konnte keine Personalnummer entnommen werden.\n",
                record.badgeNumber);
    noteLookupFailure(LookupFailure::Person, record);
  }
  return status;
}

std::int32_t findClientSchema(BookingRecord& record, LookupState& state) {
  char schema[kSchemaWidth] = "";
  const std::int32_t status = selectText(
      state.answers.clientSchemas, answerKey(state.licenceNumber, state.clientNumber), schema,
      record.schemaId,
      [&] { return SQLSelectVrs112Mnd(state.licenceNumber, state.clientNumber, schema); },
      unchanged);
  if (status != kSqlOk) {
    std::printf(
        "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n  Liz: %s, Mnd: %s, "
        "Kon: %i\n",
        state.licenceNumber, state.clientNumber, 0);
    noteLookupFailure(LookupFailure::ClientSchema, record);
  }
  return status;
}

// Switches only when the name differs from the last one tried. The new name
// is kept even when the switch fails, so the records after it do not try
// again and go on in the schema the session still has.
std::int32_t switchSchemaIfNeeded(const BookingRecord& record, LookupState& state) {
  if (std::strcmp(record.schema(), state.currentSchema) == 0) return kSqlOk;
  copyText(state.currentSchema, sizeof state.currentSchema, record.schema());
  const std::int32_t status = dbSetSchema(state.currentSchema);
  if (status == kSqlOk) {
    copyText(state.sessionSchema, sizeof state.sessionSchema, state.currentSchema);
    state.sessionSchemaText = record.schemaId;
    return status;
  }
  state.switchFailures.push_back(sqlStatus());
  std::printf("- Schema konnte nicht gewechselt werden: %s\n", record.schema());
  noteLookupFailure(LookupFailure::SchemaSwitch, record);
  return status;
}

// The statement reads the table of the schema the session is in.
std::int32_t findCostCentre(BookingRecord& record, LookupState& state) {
  char costCentre[kCostCentreWidth] = "";
  const std::int32_t status = selectText(
      state.answers.costCentres, answerKey(state.sessionSchema, record.workplace), costCentre,
      record.costCentreId, [&] { return SQLSelectO1003KstStelle(record.workplace, costCentre); },
      trimAfterLastAlnum);
  if (status != kSqlOk) {
    std::printf("Zum Arbeitsplatz (%s) konnte keine Kostenstelle entnommen werden.\n",
                record.workplace);
    noteLookupFailure(LookupFailure::CostCentre, record);
    return status;
  }
  if (debugLevel >= 1) printPieces({"Kostenstelle: <", record.costCentre(), ">\n"});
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
  if (debugLevel >= 1) printPieces({"Personalnummer: <", record.personnelNumber, ">\n"});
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
  return sessionFailureOf(status);
}

void askPeopleAhead(const BookingRecord* records, std::size_t count, LookupState& state) {
  if (!sqlRunsQueriesTogether()) return;
  auto& people = state.answers.people;
  std::vector<std::string> keys;
  std::vector<BookingRecord> asked;
  for (std::size_t i = 0; i < count; ++i) {
    std::string date;
    const LookupAnswers::BadgeAssignments* assignments =
        assignmentsAnswering(records[i], state, date);
    // After a session failure the run stops at that record: nothing more is asked.
    if (assignments != nullptr && assignments->failure) return;
    if (assignments != nullptr) continue;
    std::string key = answerKey(records[i].badgeNumber, records[i].bookingDate);
    if (people.count(key) != 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    asked.push_back(records[i]);
  }
  if (asked.empty()) return;
  std::vector<PersonNumbers> numbers(asked.size());
  std::vector<std::int32_t> codes(asked.size());
  if (!SQLSelectVrs301AswTogether(asked.data(), asked.size(), numbers.data(), codes.data())) {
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
