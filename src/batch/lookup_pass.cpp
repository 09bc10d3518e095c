#include <cstring>

#include "batch/batch_passes.h"
#include "batch/run_batch.h"
#include "db/dralun_sql.h"
#include "db/sql_hlp.h"

namespace {

// A person's swipes of one day lie close together in the file; older
// answers are dropped all at once when this many are kept.
constexpr std::size_t kPeopleAnswersKept = 1 << 14;

std::string answerKey(const char* first, const char* second) {
  std::string key = first;
  key += '\0';
  key += second;
  return key;
}

bool isAnswer(std::int32_t status) {
  return status == kSqlOk || status == kSqlNotFound;
}

// SQLSelectVrs301Asw, asked once per badge and date.
std::int32_t selectPerson(BookingRecord& record, LookupState& state) {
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
  LookupAnswers::Person& answer = people[key];
  answer.status = status;
  copyText(answer.personnelNumber, sizeof answer.personnelNumber, record.personnelNumber);
  copyText(answer.licenceNumber, sizeof answer.licenceNumber, state.licenceNumber);
  copyText(answer.clientNumber, sizeof answer.clientNumber, state.clientNumber);
  return status;
}

// Runs `select` (which fills `output` only on success) once per key.
template <typename Select>
std::int32_t selectText(std::unordered_map<std::string, LookupAnswers::Text>& answers,
                        const std::string& key, char* output, std::size_t width, Select select) {
  const auto known = answers.find(key);
  if (known != answers.end()) {
    if (known->second.status == kSqlOk) copyText(output, width, known->second.value.c_str());
    return known->second.status;
  }
  const std::int32_t status = select();
  if (isAnswer(status)) answers[key] = {status, status == kSqlOk ? output : ""};
  return status;
}

bool findPerson(BookingRecord& record, LookupState& state) {
  record.personnelNumber[0] = '\0';
  if (selectPerson(record, state) == kSqlOk) return true;
  std::printf("Zur Ausweisnummer (%s) konnte keine Personalnummer entnommen werden.\n",
              record.badgeNumber);
  return false;
}

bool findClientSchema(BookingRecord& record, LookupState& state) {
  record.schema[0] = '\0';
  const std::int32_t status = selectText(
      state.answers.clientSchemas, answerKey(state.licenceNumber, state.clientNumber),
      record.schema, sizeof record.schema,
      [&] { return SQLSelectVrs112Mnd(state.licenceNumber, state.clientNumber, record.schema); });
  if (status == kSqlOk) return true;
  std::printf(
      "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n  Liz: %s, Mnd: %s, "
      "Kon: %i\n",
      state.licenceNumber, state.clientNumber, 0);
  return false;
}

// Switches only when the name differs from the last one tried. The new name
// is kept even when the switch fails, so the records after it do not try
// again and go on in the schema the session still has.
bool switchSchemaIfNeeded(const BookingRecord& record, LookupState& state) {
  if (std::strcmp(record.schema, state.currentSchema) == 0) return true;
  copyText(state.currentSchema, sizeof state.currentSchema, record.schema);
  if (dbSetSchema(state.currentSchema) == 0) {
    copyText(state.sessionSchema, sizeof state.sessionSchema, state.currentSchema);
    return true;
  }
  state.switchFailures.push_back(sqlStatus());
  std::printf("- Schema konnte nicht gewechselt werden: %s\n", record.schema);
  return false;
}

// A record looked up while the session is kept out of its schema by the last
// failed switch has nothing of its own client's but the name: its cost
// centre, if any, is another client's. The insert pass must not store it.
void noteSwitchFailure(BookingRecord& record, const LookupState& state) {
  if (state.switchFailures.empty() || std::strcmp(record.schema, state.sessionSchema) == 0) return;
  record.switchFailure = static_cast<std::uint32_t>(state.switchFailures.size());
}

// The statement reads the table of the schema the session is in.
void findCostCentre(BookingRecord& record, LookupState& state) {
  record.costCentre[0] = '\0';
  const std::int32_t status =
      selectText(state.answers.costCentres, answerKey(state.sessionSchema, record.workplace),
                 record.costCentre, sizeof record.costCentre,
                 [&] { return SQLSelectO1003KstStelle(record.workplace, record.costCentre); });
  if (status != kSqlOk) {
    std::printf("Zum Arbeitsplatz (%s) konnte keine Kostenstelle entnommen werden.\n",
                record.workplace);
    return;
  }
  trimAfterLastAlnum(record.costCentre);
  if (debugLevel >= 1) std::printf("Kostenstelle: <%s>\n", record.costCentre);
}

}  // namespace

void lookUpBooking(BookingRecord& record, LookupState& state) {
  if (!findPerson(record, state)) return;
  // Without a client schema the record still gets its cost centre, looked up
  // in whatever schema the session has.
  if (findClientSchema(record, state)) {
    const bool switched = switchSchemaIfNeeded(record, state);
    noteSwitchFailure(record, state);
    if (!switched) return;
  }

  trimAfterLastAlnum(record.personnelNumber);
  if (debugLevel >= 1) std::printf("Personalnummer: <%s>\n", record.personnelNumber);
  findCostCentre(record, state);
}
