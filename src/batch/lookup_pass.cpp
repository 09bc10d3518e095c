#include <cstring>

#include "batch/batch_passes.h"
#include "batch/run_batch.h"
#include "db/dralun_sql.h"
#include "db/sql_hlp.h"

namespace {

bool findPerson(BookingRecord& record, LookupState& state) {
  record.personnelNumber[0] = '\0';
  if (SQLSelectVrs301Asw(record, state.licenceNumber, state.clientNumber) == 0) return true;
  std::printf("Zur Ausweisnummer (%s) konnte keine Personalnummer entnommen werden.\n",
              record.badgeNumber);
  return false;
}

bool findClientSchema(BookingRecord& record, const LookupState& state) {
  record.schema[0] = '\0';
  if (SQLSelectVrs112Mnd(state.licenceNumber, state.clientNumber, record.schema) == 0) {
    return true;
  }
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

void findCostCentre(BookingRecord& record) {
  record.costCentre[0] = '\0';
  if (SQLSelectO1003KstStelle(record.workplace, record.costCentre) != 0) {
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
  findCostCentre(record);
}
