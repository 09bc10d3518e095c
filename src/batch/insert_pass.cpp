#include <cstdlib>
#include <cstring>

#include "batch/batch_passes.h"
#include "batch/run_report.h"
#include "db/dralun_sql.h"
#include "db/sql_hlp.h"
#include "log/error_report.h"

namespace {

constexpr int kBookingFunctionCode = 25;  // the constant of the insert statement
constexpr std::int32_t kInsertErrorNumber = 1065;

bool isDigits(const char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return text[count] == '\0';
}

int twoDigits(const char* text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

void clearSeconds(BookingRecord& record) {
  record.bookingTime[4] = '0';
  record.bookingTime[5] = '0';
}

void printFailedInsert(std::int32_t status, const BookingRecord& record, const char* functionName) {
  std::printf("Fehler beim Einfuegen der Buchung in Vrs321Bch (%d)\n", status);
  std::printf("Schemaname:  <%s>\n", record.schema);
  std::printf("Personalnummer:  <%s>\n", record.personnelNumber);
  std::printf("Buchungsdatum:   <%s>\n", record.bookingDate);
  std::printf("Buchungsuhrzeit: <%s>\n", record.bookingTime);
  std::printf("Funktionscode:   <%d>\n", kBookingFunctionCode);
  std::printf("Funktionsname:   <%s>\n", functionName);
  std::printf("Kostenstelle:    <%s>\n", record.costCentre);
  std::printf("\nSQL-Fehler:\n");
}

// The records of all clients are sorted together, so the session may be in
// any client's schema here; a booking inserted there would land in another
// client's table. Each goes to the schema its cost centre was looked up in,
// and one whose lookups ran outside its schema is not inserted.
std::int32_t enterBookingSchema(const BookingRecord& record, LookupState& lookups) {
  if (record.switchFailure != 0) return sqlRecall(lookups.switchFailures[record.switchFailure - 1]);
  if (std::strcmp(record.lookupSchema, lookups.sessionSchema) == 0) return 0;
  // An empty name stands for the schema the session connected to.
  const char* schema =
      record.lookupSchema[0] != '\0' ? record.lookupSchema : lookups.connectSchema.c_str();
  const std::int32_t status = dbSetSchema(schema);
  if (status == 0) copyText(lookups.sessionSchema, kSchemaWidth, record.lookupSchema);
  return status;
}

// The nine lines about the booking, then the error report, which writes the
// run log row: the status of that write.
std::int32_t reportFailedInsert(std::int32_t status, const BookingRecord& record,
                                const char* functionName) {
  printFailedInsert(status, record, functionName);
  return reportError("Vrs321Bch", record.personnelNumber,
                     reportDateNumber(record.bookingDate, runLogRecord().LogStz),
                     kInsertErrorNumber, "SQLInsertVrs321Bch");
}

// Inserted together, so that a backend can send them in one round trip.
constexpr std::size_t kInsertRunLength = 128;

// How many records from `first` on (which is in its schema) the session can
// insert without a switch: those looked up in the schema the session has.
// Their seconds are cleared.
std::size_t sameSchemaRun(std::vector<BookingRecord>& bookings, std::size_t first,
                          const LookupState& lookups) {
  std::size_t count = 1;
  while (count < kInsertRunLength && first + count < bookings.size()) {
    BookingRecord& record = bookings[first + count];
    if (record.switchFailure != 0 || std::strcmp(record.lookupSchema, lookups.sessionSchema) != 0) {
      break;
    }
    clearSeconds(record);
    ++count;
  }
  return count;
}

}  // namespace

// The run log binds the number through to_date(..., 'yyyymmdd'), and a number
// that is no date makes the whole log insert fail, losing the very record of
// the failure. A booking date that is not a real DDMMYY date (a failed insert
// is often just that) is therefore logged under the day the run started.
std::int32_t reportDateNumber(const char* bookingDate, const char* runStartStamp) {
  if (isDigits(bookingDate, 6)) {
    const int day = twoDigits(bookingDate);
    const int month = twoDigits(bookingDate + 2);
    const int year = 2000 + twoDigits(bookingDate + 4);
    if (month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)) {
      return year * 10000 + month * 100 + day;
    }
  }
  char startDate[9];
  copyText(startDate, sizeof startDate, runStartStamp);
  return static_cast<std::int32_t>(std::strtol(startDate, nullptr, 10));
}

SessionFailure insertBookings(std::vector<BookingRecord>& bookings, const char* functionName,
                              LookupState& lookups) {
  std::size_t next = 0;
  while (next < bookings.size()) {
    clearSeconds(bookings[next]);
    std::int32_t status = enterBookingSchema(bookings[next], lookups);
    // A schema the session cannot reach fails the booking like a rejected
    // insert, with the switch's status in the report.
    if (status == 0) {
      const std::size_t count = sameSchemaRun(bookings, next, lookups);
      const std::size_t inserted = SQLInsertVrs321BchEach(&bookings[next], count, functionName);
      for (std::size_t i = 0; i < inserted; ++i) noteInsert(bookings[next + i], 0);
      next += inserted;
      if (inserted == count) continue;
      status = sqlStatus().code;
    }
    const BookingRecord& record = bookings[next++];
    noteInsert(record, status);
    // Taken before the run log statements replace the runtime's status.
    const SessionFailure insertFailure = sessionFailureOf(status);
    const std::int32_t logStatus = reportFailedInsert(status, record, functionName);
    noteRunLogRow(logStatus == 0);
    const SessionFailure logFailure = sessionFailureOf(logStatus);
    if (insertFailure) return insertFailure;
    if (logFailure) return logFailure;
    // Makes the inserts so far and the run log row permanent at once.
    if (const SessionFailure commitFailure = commitWork()) return commitFailure;
  }
  return std::nullopt;
}
