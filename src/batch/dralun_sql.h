// The program's own statements: three master-data lookups that complete a
// booking record and the booking insert. Each copies its inputs into buffers
// of its own, runs its statement on the session and returns the status code;
// outputs reach the caller only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "batch/booking_record.h"
#include "db/runtime.h"

constexpr int kLicenceNumberWidth = 6;
constexpr int kClientNumberWidth = 6;
constexpr int kFunctionNameWidth = 32;

// Person by badge number, valid on the booking date: fills personnelNumber,
// licenceNumber and clientNumber.
std::int32_t SQLSelectVrs301Asw(BookingRecord& record, char* licenceNumber, char* clientNumber);
// SQLSelectVrs301Asw for each of `count` records, asked together where the
// session can do so in one round trip; each record and codes[i] then hold
// what SQLSelectVrs301Asw would have left and returned, except that a code
// other than 0 or 1403 must be asked again alone for its own status. False,
// with nothing asked or changed, where the session cannot.
struct PersonNumbers {
  char licenceNumber[kLicenceNumberWidth];
  char clientNumber[kClientNumberWidth];
};
bool SQLSelectVrs301AswTogether(BookingRecord* records, std::size_t count, PersonNumbers* numbers,
                                std::int32_t* codes);
// The assignments of a badge that some booking date could find with
// SQLSelectVrs301Asw (status below 4), up to kBadgeAssignmentsKept of them
// (`more` when it has more): personnel number, licence, client, valid from,
// valid until.
constexpr int kBadgeAssignmentsKept = 32;
std::int32_t SQLSelectVrs301AswOfBadge(const char* badgeNumber, std::vector<SqlRowValues>& rows,
                                       bool& more);
// What SQLSelectVrs301Asw does when its statement finds `rows` (personnel
// number, licence, client): the same status and outputs.
std::int32_t SQLAnswerVrs301Asw(const std::vector<SqlRowValues>& rows, BookingRecord& record,
                                char* licenceNumber, char* clientNumber);
// Schema of the client (21 bytes).
std::int32_t SQLSelectVrs112Mnd(const char* licenceNumber, const char* clientNumber, char* schema);
// Cost centre of the workplace in the session's current schema (31 bytes).
std::int32_t SQLSelectO1003KstStelle(const char* workplace, char* costCentre);
// Inserts the booking into VRS321BCH of the session's current schema.
std::int32_t SQLInsertVrs321Bch(const BookingRecord& record, const char* functionName);
// SQLInsertVrs321Bch for each of `count` records in order, stopping at the
// first that fails (sqlStatus then describes it); the backend may send them
// in one round trip. Returns how many were inserted.
std::size_t SQLInsertVrs321BchEach(const BookingRecord* records, std::size_t count,
                                   const char* functionName);
