#include "batch/dralun_sql.h"

#include <vector>

#include "db/runtime.h"
#include "db/text_buffer.h"

namespace {

const char kSelectPerson[] =
    "select AswPnr ,AswLiz ,AswMnd into :b0:b1,:b2:b3,:b4:b5  from ZIRODORO.Vrs301Asw where "
    "(((AswNum=:b6 and AswGVo<=to_date(:b7,'ddmmyy')) and (AswGbi>=to_date(:b7,'ddmmyy') or "
    "AswGbi is null )) and AswSta<4)";

// Every assignment of a badge that some booking date could find with
// kSelectPerson: its outputs, then the validity window.
const char kSelectBadgeAssignments[] =
    "select AswPnr ,AswLiz ,AswMnd ,AswGVo ,AswGbi from ZIRODORO.Vrs301Asw where (AswNum=:b0 "
    "and AswSta<4)";

const char kSelectClientSchema[] =
    "select MndSch into :b0  from ZIRODORO.Vrs112Mnd where (((MndLiz=:b1 and MndNum=:b2) and "
    "MndKon=0) and MndSta<4)";

const char kSelectCostCentre[] =
    "select KstNum into :b0:b1  from O1003KSTSTELLE where (KstApz=:b2 and KstSta<4)";

const char kInsertBooking[] =
    "insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) values "
    "(:b0,to_date(:b1,'ddmmyy'),to_date(:b2,'hh24miss'),25,:b3,:b4)";

// The statements' own bound buffers; a statement never binds the caller's storage.
BookingRecord workingRecord;
char licenceNumberBuffer[kLicenceNumberWidth];
char clientNumberBuffer[kClientNumberWidth];
char schemaBuffer[kSchemaWidth];
char workplaceBuffer[kWorkplaceWidth];
char costCentreBuffer[kCostCentreWidth];
char functionNameBuffer[kFunctionNameWidth];
std::int16_t indicator;

// kSelectPerson's outputs, then its inputs.
void bindPerson(BookingRecord& r, HostVariable (&variables)[5]) {
  variables[0] = hostString(r.personnelNumber, sizeof r.personnelNumber, &indicator);
  variables[1] = hostString(licenceNumberBuffer, sizeof licenceNumberBuffer, &indicator);
  variables[2] = hostString(clientNumberBuffer, sizeof clientNumberBuffer, &indicator);
  variables[3] = hostString(r.badgeNumber, sizeof r.badgeNumber);
  variables[4] = hostString(r.bookingDate, sizeof r.bookingDate);
}

// The outputs of a person lookup reach the caller only on success.
std::int32_t takePerson(std::int32_t code, BookingRecord& record, char* licenceNumber,
                        char* clientNumber) {
  if (code != kSqlOk) return code;
  copyText(licenceNumber, kLicenceNumberWidth, licenceNumberBuffer);
  copyText(clientNumber, kClientNumberWidth, clientNumberBuffer);
  record = workingRecord;
  return kSqlOk;
}

}  // namespace

std::int32_t SQLSelectVrs301Asw(BookingRecord& record, char* licenceNumber, char* clientNumber) {
  workingRecord = record;
  HostVariable variables[5];
  bindPerson(workingRecord, variables);
  return takePerson(sqlRun(kSelectPerson, variables, 5), record, licenceNumber, clientNumber);
}

std::int32_t SQLAnswerVrs301Asw(const std::vector<SqlRowValues>& rows, BookingRecord& record,
                                char* licenceNumber, char* clientNumber) {
  workingRecord = record;
  HostVariable variables[5];
  bindPerson(workingRecord, variables);
  return takePerson(sqlAnswerFromRows(rows, variables, 3), record, licenceNumber, clientNumber);
}

std::int32_t SQLSelectVrs301AswOfBadge(const char* badgeNumber, std::vector<SqlRowValues>& rows,
                                       bool& more) {
  copyText(workingRecord.badgeNumber, sizeof workingRecord.badgeNumber, badgeNumber);
  const HostVariable input =
      hostString(workingRecord.badgeNumber, sizeof workingRecord.badgeNumber);
  return sqlQueryRows(kSelectBadgeAssignments, &input, 1, kBadgeAssignmentsKept, rows, more);
}

bool SQLSelectVrs301AswTogether(BookingRecord* records, std::size_t count, PersonNumbers* numbers,
                                std::int32_t* codes) {
  struct WorkingSet {
    BookingRecord record;
    char licenceNumber[kLicenceNumberWidth];
    char clientNumber[kClientNumberWidth];
  };
  static std::vector<WorkingSet> workingSets;
  static std::vector<HostVariable> variables;
  workingSets.assign(count, WorkingSet{});
  variables.clear();
  for (std::size_t i = 0; i < count; ++i) {
    WorkingSet& w = workingSets[i];
    w.record = records[i];
    BookingRecord& r = w.record;
    variables.push_back(hostString(r.personnelNumber, sizeof r.personnelNumber, &indicator));
    variables.push_back(hostString(w.licenceNumber, sizeof w.licenceNumber, &indicator));
    variables.push_back(hostString(w.clientNumber, sizeof w.clientNumber, &indicator));
    variables.push_back(hostString(r.badgeNumber, sizeof r.badgeNumber));
    variables.push_back(hostString(r.bookingDate, sizeof r.bookingDate));
  }
  if (!sqlRunQueriesTogether(kSelectPerson, variables.data(), 5, static_cast<int>(count), codes)) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (codes[i] != kSqlOk) continue;
    copyText(numbers[i].licenceNumber, kLicenceNumberWidth, workingSets[i].licenceNumber);
    copyText(numbers[i].clientNumber, kClientNumberWidth, workingSets[i].clientNumber);
    records[i] = workingSets[i].record;
  }
  return true;
}

std::int32_t SQLSelectVrs112Mnd(const char* licenceNumber, const char* clientNumber, char* schema) {
  copyText(licenceNumberBuffer, licenceNumber);
  copyText(clientNumberBuffer, clientNumber);
  const HostVariable variables[] = {
      hostString(schemaBuffer, sizeof schemaBuffer),
      hostString(licenceNumberBuffer, sizeof licenceNumberBuffer),
      hostString(clientNumberBuffer, sizeof clientNumberBuffer),
  };
  const std::int32_t code = sqlRun(kSelectClientSchema, variables, 3);
  if (code != kSqlOk) return code;
  copyText(schema, kSchemaWidth, schemaBuffer);
  return kSqlOk;
}

std::int32_t SQLSelectO1003KstStelle(const char* workplace, char* costCentre) {
  copyText(workplaceBuffer, workplace);
  const HostVariable variables[] = {
      hostString(costCentreBuffer, sizeof costCentreBuffer, &indicator),
      hostString(workplaceBuffer, sizeof workplaceBuffer),
  };
  const std::int32_t code = sqlRun(kSelectCostCentre, variables, 2);
  if (code != kSqlOk) return code;
  copyText(costCentre, kCostCentreWidth, costCentreBuffer);
  return kSqlOk;
}

std::int32_t SQLInsertVrs321Bch(const BookingRecord& record, const char* functionName) {
  workingRecord = record;
  copyText(functionNameBuffer, functionName);
  copyText(costCentreBuffer, kCostCentreWidth, record.costCentre());
  BookingRecord& r = workingRecord;
  const HostVariable variables[] = {
      hostString(r.personnelNumber, sizeof r.personnelNumber),
      hostString(r.bookingDate, sizeof r.bookingDate),
      hostString(r.bookingTime, sizeof r.bookingTime),
      hostString(functionNameBuffer, sizeof functionNameBuffer),
      hostString(costCentreBuffer, sizeof costCentreBuffer),
  };
  return sqlRun(kInsertBooking, variables, 5);
}

std::size_t SQLInsertVrs321BchEach(const BookingRecord* records, std::size_t count,
                                   const char* functionName) {
  // One working set per booking, as each is bound at once.
  struct WorkingSet {
    BookingRecord record;
    char costCentre[kCostCentreWidth];
  };
  static std::vector<WorkingSet> workingSets;
  static std::vector<HostVariable> variables;
  workingSets.resize(count);
  copyText(functionNameBuffer, functionName);
  variables.clear();
  for (std::size_t i = 0; i < count; ++i) {
    WorkingSet& w = workingSets[i];
    w.record = records[i];
    copyText(w.costCentre, sizeof w.costCentre, records[i].costCentre());
    BookingRecord& r = w.record;
    variables.push_back(hostString(r.personnelNumber, sizeof r.personnelNumber));
    variables.push_back(hostString(r.bookingDate, sizeof r.bookingDate));
    variables.push_back(hostString(r.bookingTime, sizeof r.bookingTime));
    variables.push_back(hostString(functionNameBuffer, sizeof functionNameBuffer));
    variables.push_back(hostString(w.costCentre, sizeof w.costCentre));
  }
  return static_cast<std::size_t>(
      sqlRunEach(kInsertBooking, variables.data(), 5, static_cast<int>(count)));
}
