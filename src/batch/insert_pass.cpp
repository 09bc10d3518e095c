#include "batch/insert_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "batch/dralun_sql.h"
#include "batch/import_registry.h"
#include "batch/rejects_file.h"
#include "batch/run_report.h"
#include "batch/stop_signals.h"
#include "db/calendar.h"
#include "db/sql_hlp.h"
#include "db/text_buffer.h"
#include "log/error_report.h"

namespace dralun {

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

void clearSeconds(BookingRecord& record) {
  record.bookingTime[4] = '0';
  record.bookingTime[5] = '0';
}

void printFailedInsert(std::int32_t status, const BookingRecord& record, const char* functionName) {
  std::printf("Fehler beim Einfuegen der Buchung in Vrs321Bch (%d)\n", status);
  std::printf("Schemaname:  <%s>\n", record.schema());
  std::printf("Personalnummer:  <%s>\n", record.personnelNumber);
  std::printf("Buchungsdatum:   <%s>\n", record.bookingDate);
  std::printf("Buchungsuhrzeit: <%s>\n", record.bookingTime);
  std::printf("Funktionscode:   <%d>\n", kBookingFunctionCode);
  std::printf("Funktionsname:   <%s>\n", functionName);
  std::printf("Kostenstelle:    <%s>\n", record.costCentre());
  std::printf("\nSQL-Fehler:\n");
}

// The records of all clients are sorted together, so the session may be in
// any client's schema here; a booking inserted there would land in another
// client's table. Each goes to the schema its cost centre was looked up in,
// and one whose lookups ran outside its schema is not inserted: the status
// of that switch, or of this one.
SqlStatus enterBookingSchema(const BookingRecord& record, LookupState& lookups) {
  SqlSession& session = lookups.session;
  if (record.switchFailure != nullptr) return *record.switchFailure;
  const char* lookupSchema = record.lookupSchema();
  if (std::strcmp(lookupSchema, lookups.sessionSchema) == 0) return SqlStatus{};
  // An empty name stands for the schema the session connected to.
  const char* schema = lookupSchema[0] != '\0' ? lookupSchema : lookups.connectSchema.c_str();
  if (dbSetSchema(session, schema) == 0) {
    copyText(lookups.sessionSchema, kSchemaWidth, lookupSchema);
    lookups.sessionSchemaText = record.lookupSchemaId;
  }
  return session.status();
}

// The nine lines about the booking, then the error report, which writes the
// run log row: the status of that write.
std::int32_t reportFailedInsert(SqlSession& session, RunLogRecord& runLog, const SqlStatus& failure,
                                const BookingRecord& record, const char* functionName) {
  printFailedInsert(failure.code, record, functionName);
  return reportError(session, runLog, failure, "Vrs321Bch", record.personnelNumber,
                     reportDateNumber(record.bookingDate, runLog.LogStz), kInsertErrorNumber,
                     "SQLInsertVrs321Bch");
}

// Inserted together, so that a backend can send them in one round trip.
constexpr std::size_t kInsertRunLength = 128;

// A failed insert ends its run: the records behind it are sent again with
// the next. Where failures come close together (a file imported a second
// time), runs shrink, so that a failure does not cost a whole run sent in
// vain; a run that goes through lets them grow again.
class InsertRunLength {
 public:
  std::size_t limit() const { return limit_; }
  void noteRun(std::size_t inserted, std::size_t offered) {
    if (inserted == offered) {
      limit_ = std::min(kInsertRunLength, limit_ * 2);
    } else {
      limit_ = std::max<std::size_t>(1, offered / 4);  // offered never exceeds limit_
    }
  }

 private:
  std::size_t limit_ = kInsertRunLength;
};

// Whether a record before `index`, of the same person and day, is `alike`.
// The records are sorted by personnel number and date, so such a record
// stands among its neighbours.
template <typename Alike>
bool earlierRecordOfTheDay(const std::vector<BookingRecord>& bookings, std::size_t index,
                           Alike alike) {
  const BookingRecord& record = bookings[index];
  for (std::size_t i = index; i-- > 0;) {
    const BookingRecord& before = bookings[i];
    if (std::strcmp(before.personnelNumber, record.personnelNumber) != 0 ||
        std::strcmp(before.bookingDate, record.bookingDate) != 0) {
      return false;
    }
    if (alike(before, record)) return true;
  }
  return false;
}

// Whether a record before `index` takes the same row of the booking table:
// the same person, day and minute (seconds cleared) in the same schema. The
// table holds one booking per person and minute, so this one will most
// likely fail.
bool takesRowOfEarlierRecord(const std::vector<BookingRecord>& bookings, std::size_t index) {
  return earlierRecordOfTheDay(
      bookings, index, [](const BookingRecord& before, const BookingRecord& record) {
        return std::strcmp(before.bookingTime, record.bookingTime) == 0 &&
               std::strcmp(before.lookupSchema(), record.lookupSchema()) == 0;
      });
}

// Whether the record's insert will most likely fail: it takes the row of
// one before it, or it has no personnel number (its person lookup failed),
// which the bookings table refuses.
bool likelyToFail(const std::vector<BookingRecord>& bookings, std::size_t index) {
  return bookings[index].personnelNumber[0] == '\0' || takesRowOfEarlierRecord(bookings, index);
}

// How many records from `first` on, `limit` at most, go to the session
// together, each in the schema its lookups ran in: `switches[i]` names the
// schema to enter before record first + i where that differs from the one
// before. A record whose lookups ran outside its schema, or whose schema
// name the switch would refuse, ends them: it goes on its own. So does a
// record whose insert will likely fail (`alone`): a backend finds the
// failed one of a run by sending parts of it again, which costs round
// trips and work that a failure sent on its own does not. Their seconds
// are cleared.
std::size_t runAcrossSchemas(std::vector<BookingRecord>& bookings, std::size_t first,
                             std::size_t limit, const LookupState& lookups,
                             std::vector<std::string>& switches, bool& alone) {
  switches.clear();
  alone = false;
  const char* current = lookups.sessionSchema;
  for (std::size_t i = first; i < bookings.size() && switches.size() < limit; ++i) {
    BookingRecord& record = bookings[i];
    if (record.switchFailure != nullptr) break;
    const char* lookupSchema = record.lookupSchema();
    std::string change;
    if (std::strcmp(lookupSchema, current) != 0) {
      // An empty name stands for the schema the session connected to.
      change = lookupSchema[0] != '\0' ? lookupSchema : lookups.connectSchema;
      if (!dbSchemaSwitchAllowed(change.c_str())) break;
      current = lookupSchema;
    }
    clearSeconds(record);
    if (likelyToFail(bookings, i)) {
      if (i > first) break;
      alone = true;
    }
    switches.push_back(std::move(change));
    if (alone) break;
  }
  return switches.size();
}

// After records [first, first + count) went to the session and `inserted`
// of them were stored: the schema the session is in is that of the last
// switch that succeeded.
void noteSchemasEntered(const std::vector<BookingRecord>& bookings, std::size_t first,
                        std::size_t inserted, const std::vector<std::string>& switches,
                        bool switchFailed, LookupState& lookups) {
  const std::size_t reached = std::min(inserted + (switchFailed ? 0 : 1), switches.size());
  for (std::size_t i = 0; i < reached; ++i) {
    if (switches[i].empty()) continue;
    const BookingRecord& record = bookings[first + i];
    copyText(lookups.sessionSchema, kSchemaWidth, record.lookupSchema());
    lookups.sessionSchemaText = record.lookupSchemaId;
  }
}

// Whether a record before `index` is the same booking (the same swipe twice
// in the file): then the stored row may be that one's.
bool repeatsEarlierRecord(const std::vector<BookingRecord>& bookings, std::size_t index) {
  return earlierRecordOfTheDay(bookings, index,
                               [](const BookingRecord& before, const BookingRecord& record) {
                                 return std::strcmp(before.bookingTime, record.bookingTime) == 0 &&
                                        std::strcmp(before.costCentre(), record.costCentre()) == 0;
                               });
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
                              LookupState& lookups, const ImportRegistry& registry,
                              RunLogRecord& runLog) {
  SqlSession& session = lookups.session;
  std::size_t next = 0;
  InsertRunLength runLength;
  std::vector<std::string> switches;
  while (next < bookings.size()) {
    if (stopSignal() != 0) return session.status();
    clearSeconds(bookings[next]);
    SqlStatus failure{};
    // A schema the session cannot reach fails the booking like a rejected
    // insert, with the switch's status in the report.
    bool switchFailed = false;
    bool alone = false;
    const std::size_t count =
        runAcrossSchemas(bookings, next, runLength.limit(), lookups, switches, alone);
    if (count == 0) {
      failure = enterBookingSchema(bookings[next], lookups);
      switchFailed = failure.code != 0;
      if (!switchFailed) continue;
    } else {
      const std::size_t inserted = SQLInsertVrs321BchInSchemas(
          session, &bookings[next], count, switches, functionName, switchFailed);
      noteSchemasEntered(bookings, next, inserted, switches, switchFailed, lookups);
      // A record sent alone because it will likely fail says nothing of
      // the failures to come.
      if (!alone) runLength.noteRun(inserted, count);
      for (std::size_t i = 0; i < inserted; ++i) lookups.report.noteInsert(bookings[next + i], 0);
      next += inserted;
      if (inserted == count) continue;
      // Taken before the run log statements replace the session's status.
      failure = session.status();
    }
    const BookingRecord& record = bookings[next++];
    if (!repeatsEarlierRecord(bookings, next - 1) &&
        registry.storedByEarlierRun(session, record, functionName, failure.code)) {
      lookups.report.noteStoredByEarlierRun();
      continue;
    }
    lookups.report.noteInsert(record, failure.code);
    lookups.rejects.noteRejectedBooking(session, record, failure, switchFailed);
    const SessionFailure insertFailure = sessionFailureOf(failure);
    const std::int32_t logStatus =
        reportFailedInsert(session, runLog, failure, record, functionName);
    lookups.report.noteRunLogRow(logStatus == 0);
    const SessionFailure logFailure = sessionFailureOf(session, logStatus);
    if (insertFailure) return insertFailure;
    if (logFailure) return logFailure;
    if (stopSignal() != 0) return session.status();
    // Makes the inserts so far and the run log row permanent at once.
    if (const SessionFailure commitFailure = commitWork(session, lookups.report))
      return commitFailure;
  }
  return std::nullopt;
}

}  // namespace dralun
