// The program's own statements: three master-data lookups that complete a
// booking record and the booking insert. Each copies its inputs into buffers
// of its own, runs its statement on the session and returns the status code;
// outputs reach the caller only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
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
// --- The person lookup answered from a badge's assignments -------------------
// The statement above, the queries that read all of a badge's assignments
// (one badge, or several at once) and the condition that picks a booking
// date's rows from them, side by side in dralun_sql.cpp.

// The assignments of a badge that some booking date could find with
// SQLSelectVrs301Asw (status below 4), up to kBadgeAssignmentsKept of them
// (`more` when it has more): personnel number, licence, client, valid from,
// valid until.
constexpr int kBadgeAssignmentsKept = 32;
std::int32_t SQLSelectVrs301AswOfBadge(const char* badgeNumber, std::vector<SqlRowValues>& rows,
                                       bool& more);
// SQLSelectVrs301AswOfBadge for up to kBadgesAskedTogether badges in one
// query: rows[i] and more[i] as it gives them for badgeNumbers[i]. Every
// badge must be one that badgeAskedInSet allows, and no two may have the
// same badgeSetKey. Returns the query's status; `answered` is false where
// the rows cannot be told apart by badge in the program (too many rows, a
// badge number the database found equal to an asked one but written
// otherwise): those badges are then asked one by one.
constexpr int kBadgesAskedTogether = 64;
std::int32_t SQLSelectVrs301AswOfBadges(const std::vector<std::string>& badgeNumbers,
                                        std::vector<std::vector<SqlRowValues>>& rows,
                                        std::vector<bool>& more, bool& answered);
// Badge numbers of ASCII letters and digits only: any two the database
// finds equal differ at most in case.
bool badgeAskedInSet(const char* badgeNumber);
std::string badgeSetKey(const char* badgeNumber);
// Whether the program compares the rows' validity windows with a booking
// date as the database does: every bound a plain 'YYYY-MM-DD HH:MM:SS'.
bool assignmentsComparable(const std::vector<SqlRowValues>& rows);
// The rows (personnel number, licence, client) the statement finds among a
// badge's comparable assignments for `date` ('YYYY-MM-DD HH:MM:SS').
std::vector<SqlRowValues> assignmentsHolding(const std::vector<SqlRowValues>& rows,
                                             const std::string& date);
// What SQLSelectVrs301Asw does when its statement finds `rows` (personnel
// number, licence, client): the same status and outputs.
std::int32_t SQLAnswerVrs301Asw(const std::vector<SqlRowValues>& rows, BookingRecord& record,
                                char* licenceNumber, char* clientNumber);

// Schema of the client (21 bytes).
std::int32_t SQLSelectVrs112Mnd(const char* licenceNumber, const char* clientNumber, char* schema);
// Cost centre of the workplace in the session's current schema (31 bytes).
std::int32_t SQLSelectO1003KstStelle(const char* workplace, char* costCentre);

// --- The cost-centre lookup answered from its schema's table ----------------
// The statement above, the query that reads every row it could find in the
// session's current schema and the condition that picks a workplace's rows
// from them, side by side in dralun_sql.cpp.

// Every row of the current schema's O1003KSTSTELLE that
// SQLSelectO1003KstStelle could find (status below 4), up to
// kCostCentresOfSchemaKept of them (`more` when it has more): workplace,
// cost centre.
constexpr int kCostCentresOfSchemaKept = 4096;
std::int32_t SQLSelectO1003KstStelleOfSchema(std::vector<SqlRowValues>& rows, bool& more);
// A schema's rows by costCentreKey of their workplace, for
// costCentresOfWorkplace: empty and false where the program cannot compare
// workplaces as the database does (a workplace not of ASCII letters and
// digits only).
using CostCentreTable = std::unordered_map<std::string, std::vector<SqlRowValues>>;
bool makeCostCentreTable(std::vector<SqlRowValues> rows, CostCentreTable& table);
// The rows (cost centre) the statement finds for `workplace` in the table;
// false where the program cannot tell (a workplace of other characters,
// rows whose workplace differs from it in case only).
bool costCentresOfWorkplace(const CostCentreTable& table, const char* workplace,
                            std::vector<SqlRowValues>& found);
// What SQLSelectO1003KstStelle does when its statement finds `rows` (cost
// centre) for `workplace`: the same status and output.
std::int32_t SQLAnswerO1003KstStelle(const char* workplace, const std::vector<SqlRowValues>& rows,
                                     char* costCentre);
// Inserts the booking into VRS321BCH of the session's current schema.
std::int32_t SQLInsertVrs321Bch(const BookingRecord& record, const char* functionName);
// SQLInsertVrs321Bch for each of `count` records in order, stopping at the
// first that fails (sqlStatus then describes it); the backend may send them
// in one round trip. Returns how many were inserted.
std::size_t SQLInsertVrs321BchEach(const BookingRecord* records, std::size_t count,
                                   const char* functionName);
