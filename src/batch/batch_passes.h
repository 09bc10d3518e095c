// The passes of a batch run over its booking records, in the order runBatch
// calls them: the lookups right after each record is read, then the sort, the
// sorted list, the insert pass and the parameter file for PLQ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/booking_record.h"
#include "db/dralun_sql.h"
#include "db/runtime.h"

// --- Lookup pass --------------------------------------------------------------

// The answers the database gave to the lookups (a row or no row), by the
// values the statement was given: a file asks about the same few clients and
// workplaces, and a person's swipes of one day, over and over, and each
// question is a round trip. A statement that failed is asked again.
struct LookupAnswers {
  struct Person {
    std::int32_t status;
    char personnelNumber[kPersonnelNumberWidth];
    char licenceNumber[kLicenceNumberWidth];
    char clientNumber[kClientNumberWidth];
  };
  struct Text {
    std::int32_t status;
    std::string value;
  };
  std::unordered_map<std::string, Person> people;       // badge, date
  std::unordered_map<std::string, Text> clientSchemas;  // licence, client
  std::unordered_map<std::string, Text> costCentres;    // session schema, workplace
};

// What the lookups carry from one record to the next.
struct LookupState {
  // The schema the pass last tried to switch the session to; empty at the
  // start, so that the first schema found always switches.
  char currentSchema[kSchemaWidth];
  // The schema the session is known to have: changed only by a switch that
  // succeeded; empty until the first one.
  char sessionSchema[kSchemaWidth];
  // Set by the last successful person lookup, read by the client lookup.
  char licenceNumber[kLicenceNumberWidth];
  char clientNumber[kClientNumberWidth];
  // The status of every failed switch, for the bookings it concerns.
  std::vector<SqlStatus> switchFailures;
  LookupAnswers answers;
};

// Completes the record with personnel number, schema and cost centre and
// switches the session's schema when the record's differs. Failures are
// printed; the record stays in the run whatever happens.
void lookUpBooking(BookingRecord& record, LookupState& state);

// --- Sort and sorted list -----------------------------------------------------

// Personnel number, then the DDMMYY date text; unsigned byte order.
int compareBookings(const BookingRecord& first, const BookingRecord& second);

void sortBookings(std::vector<BookingRecord>& bookings);

void printSortedList(const std::vector<BookingRecord>& bookings);

// DD.MM.20YY. The result lives in one buffer that the next call overwrites.
const char* formatBookingDate(const char* bookingDate);

// --- Insert pass ----------------------------------------------------------------

// Inserts every record with zero seconds, each in its client's schema (a
// record without one where the lookups left the session); a failed insert is
// printed, reported to the run log and committed with everything before it.
// A record whose lookups ran outside its schema fails with that switch's
// status. `lookups` is the state the lookup pass ended with.
void insertBookings(std::vector<BookingRecord>& bookings, const char* functionName,
                    LookupState& lookups);

// The date number yyyymmdd under which a failed insert is logged.
std::int32_t reportDateNumber(const char* bookingDate, const char* runStartStamp);

// --- Parameter file -------------------------------------------------------------

enum class ParameterFileResult { Written, OpenFailed, WriteFailed };

// Appends one line per distinct personnel number and booking date to the
// file at `path`.
ParameterFileResult appendParameterFile(const std::vector<BookingRecord>& bookings,
                                        const char* path);

void writeParameterLines(std::FILE* file, const std::vector<BookingRecord>& bookings);
