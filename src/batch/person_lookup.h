// The person lookup: its statement, and the shortcut that answers it from a
// badge's assignments read once. The statement's condition, the broader
// query that reads the assignments and the predicate that picks a booking
// date's rows from them live side by side in person_lookup.cpp, so that a
// change to one is seen beside the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/booking_record.h"
#include "batch/dralun_sql.h"
#include "db/runtime.h"

namespace dralun {

// Person by badge number, valid on the booking date: fills personnelNumber,
// licenceNumber and clientNumber.
std::int32_t SQLSelectVrs301Asw(SqlSession& session, BookingRecord& record, char* licenceNumber,
                                char* clientNumber);
// SQLSelectVrs301Asw for each of `count` records, asked together where the
// session can do so in one round trip; each record and codes[i] then hold
// what SQLSelectVrs301Asw would have left and returned, except that a code
// other than 0 or 1403 must be asked again alone for its own status. False,
// with nothing asked or changed, where the session cannot.
struct PersonNumbers {
  char licenceNumber[kLicenceNumberWidth];
  char clientNumber[kClientNumberWidth];
};
bool SQLSelectVrs301AswTogether(SqlSession& session, BookingRecord* records, std::size_t count,
                                PersonNumbers* numbers, std::int32_t* codes);

// --- The person lookup answered from a badge's assignments -------------------

// The assignments of a badge that some booking date could find with
// SQLSelectVrs301Asw (status below 4), up to kBadgeAssignmentsKept of them
// (`more` when it has more): personnel number, licence, client, valid from,
// valid until.
constexpr int kBadgeAssignmentsKept = 32;
std::int32_t SQLSelectVrs301AswOfBadge(SqlSession& session, const char* badgeNumber,
                                       std::vector<SqlRowValues>& rows, bool& more);
// SQLSelectVrs301AswOfBadge for up to kBadgesAskedTogether badges in one
// query: rows[i] and more[i] as it gives them for badgeNumbers[i]. Every
// badge must be one that badgeAskedInSet allows, and no two may have the
// same badgeSetKey. Returns the query's status; `answered` is false where
// the rows cannot be told apart by badge in the program (too many rows, a
// badge number the database found equal to an asked one but written
// otherwise): those badges are then asked one by one.
constexpr int kBadgesAskedTogether = 64;
std::int32_t SQLSelectVrs301AswOfBadges(SqlSession& session,
                                        const std::vector<std::string>& badgeNumbers,
                                        std::vector<std::vector<SqlRowValues>>& rows,
                                        std::vector<bool>& more, bool& answered);
// Badge numbers of ASCII letters and digits only: any two the database
// finds equal differ at most in case.
bool badgeAskedInSet(const char* badgeNumber);
std::string badgeSetKey(const char* badgeNumber);
// The record's booking date as the statement compares it
// ('YYYY-MM-DD HH:MM:SS'); false where to_date refuses it and the
// statement must run.
bool personLookupDate(const BookingRecord& record, std::string& date);

// A badge's comparable assignments in one text, so that a file's many
// badges can stay kept: each value is its length in one byte (or a mark
// for NULL) and its bytes.
class PackedAssignments {
 public:
  // False, keeping nothing, where the program cannot compare the rows'
  // validity windows with a booking date as the database does (a bound
  // that is not a plain 'YYYY-MM-DD HH:MM:SS') or a value is too long to
  // pack.
  bool pack(const std::vector<SqlRowValues>& rows);
  // The rows (personnel number, licence, client) the statement finds among
  // them for `date` (personLookupDate), in place of what `found` held.
  void holding(std::string_view date, std::vector<SqlRowValues>& found) const;

 private:
  std::string bytes_;
};
// What SQLSelectVrs301Asw does when its statement finds `rows` (personnel
// number, licence, client): the same status and outputs.
std::int32_t SQLAnswerVrs301Asw(SqlSession& session, const std::vector<SqlRowValues>& rows,
                                BookingRecord& record, char* licenceNumber, char* clientNumber);

}  // namespace dralun
