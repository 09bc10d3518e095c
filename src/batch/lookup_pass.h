// The lookup pass: each booking record completed right after it is read,
// with personnel number, client schema and cost centre.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/booking_record.h"
#include "batch/dralun_sql.h"
#include "batch/person_lookup.h"
#include "batch/recently_used_map.h"
#include "batch/rejects_file.h"
#include "batch/run_report.h"
#include "batch/session_failure.h"
#include "db/runtime.h"

namespace dralun {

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
  // The text a record takes from the answer, as a number into bookingTexts().
  struct Text {
    std::int32_t status;
    TextId text;
  };
  // A badge's assignments, read once: the person lookups of its records are
  // answered from them where they can be (lookup_pass.cpp).
  struct BadgeAssignments {
    bool usable = false;
    PackedAssignments rows;  // personnel number, licence, client, from, until
  };
  // A schema's cost centres, read once: its cost-centre lookups are
  // answered from them where they can be.
  struct CostCentres {
    bool usable = false;
    CostCentreTable table;
  };
  // Whether lookups are answered from what was read once (badges' assignments,
  // schemas' cost centres) where that gives the statement's own answer.
  bool tablesInUse = false;
  // Badges whose assignments are kept, a few hundred bytes each: a file
  // with more distinct badges reads those not used for longest again,
  // which costs many times what keeping them does.
  static constexpr std::size_t kBadgesKept = 1 << 18;
  RecentlyUsedMap<BadgeAssignments> badges{kBadgesKept};
  // A session-level failure met reading assignments ahead of their records:
  // the next person lookup that needs the database gets it, as its
  // statement would, and the run stops there.
  std::optional<SqlStatus> personFailure;
  std::unordered_map<TextId, CostCentres> costCentreTables;  // by session schema
  std::size_t costCentreRowsKept = 0;
  // A cost-centre answer's key: the session schema's number in
  // bookingTexts() and the workplace, compared whole, so that finding the
  // answer of each record builds no text.
  struct CostCentreKey {
    TextId schema;
    char workplace[kWorkplaceWidth];
    bool operator==(const CostCentreKey& other) const;
  };
  struct CostCentreKeyHash {
    std::size_t operator()(const CostCentreKey& key) const;
  };
  std::unordered_map<std::string, Person> people;       // badge, date
  std::unordered_map<std::string, Text> clientSchemas;  // licence, client
  std::unordered_map<CostCentreKey, Text, CostCentreKeyHash> costCentres;
  // The last booking date converted for the person lookup: a file's
  // records come a day at a time.
  struct LookupDate {
    bool converted = false;
    bool valid = false;
    char bookingDate[kBookingDateWidth] = {};
    std::string text;  // 'YYYY-MM-DD HH:MM:SS' where valid
  };
  LookupDate lastLookupDate;
  // The rows the last person lookup answered from a badge's assignments
  // found, filled again for each record.
  std::vector<SqlRowValues> personRows;
};

// What the lookups carry from one record to the next.
struct LookupState {
  LookupState(SqlSession& lookupSession, RunReport& runReport, RejectsFile& rejectsFile)
      : session(lookupSession), report(runReport), rejects(rejectsFile) {}

  // The session the lookups, switches and inserts run on.
  SqlSession& session;
  // Where the passes note what became of each record.
  RunReport& report;
  RejectsFile& rejects;
  // The schema the pass last tried to switch the session to; empty at the
  // start, so that the first schema found always switches.
  char currentSchema[kSchemaWidth] = {};
  // The schema the session is known to have: changed only by a switch that
  // succeeded; empty until the first one, for the schema it connected to.
  char sessionSchema[kSchemaWidth] = {};
  TextId sessionSchemaText = kEmptyText;  // the same, in bookingTexts()
  // The schema the session connected to.
  std::string connectSchema;
  // Set by the last successful person lookup, read by the client lookup.
  char licenceNumber[kLicenceNumberWidth] = {};
  char clientNumber[kClientNumberWidth] = {};
  // The status of every failed switch, for the bookings it concerns
  // (BookingRecord::switchFailure); a deque, so none of them ever moves.
  std::deque<SqlStatus> switchFailures;
  LookupAnswers answers;
};

// Completes the record with personnel number, schema and cost centre and
// switches the session's schema when the record's differs. Failures are
// printed; the record stays in the run whatever happens. A session-level
// failure ends the pass with this record.
SessionFailure lookUpBooking(BookingRecord& record, LookupState& state);

// The person lookup as lookUpBooking asks it: SQLSelectVrs301Asw answered
// from the badge's assignments where that gives the statement's own answer
// (answers.tablesInUse), else once per badge and date.
std::int32_t selectPerson(BookingRecord& record, LookupState& state);

// The cost-centre lookup as lookUpBooking asks it: SQLSelectO1003KstStelle
// answered from the session schema's cost centres where that gives the
// statement's own answer (answers.tablesInUse), else by the statement.
std::int32_t selectCostCentre(const char* workplace, char* costCentre, LookupState& state);

// Reads the assignments of the coming records' badges (`count` records, in
// file order) that are not kept, many badges a query, and asks their person
// lookups that have no answer yet all together where the session can do so
// in one round trip; keeps the answers until lookUpBooking reaches their
// records. Each record's lookups, output and status stay those it would
// have had without.
void askPeopleAhead(const BookingRecord* records, std::size_t count, LookupState& state);

}  // namespace dralun
