/*
 * Runs the lookups of a client's schema and a workplace's cost centre, and the booking inserts, on
 * a SqlSession. A cost centre can be found in two ways: by its own statement, or from rows of the
 * whole schema read beforehand, keyed by workplace and then answered as if the statement had found
 * them. The second way returns false where the program's comparison of texts might differ from the
 * database's, which leaves the answer to the statement. The functions share bound buffers of file
 * scope, so calls must not overlap.
 */
#include "batch/dralun_sql.h"

#include <cstring>
#include <vector>

#include "batch/ascii_text.h"
#include "db/runtime.h"
#include "db/text_buffer.h"

namespace dralun {

namespace {

const char kSelectClientSchema[] =
    "select MndSch into :b0  from ZIRODORO.Vrs112Mnd where (((MndLiz=:b1 and MndNum=:b2) and "
    "MndKon=0) and MndSta<4)";

// The pair :b0:b1 is one output with its NULL indicator, so three placeholders take only two
// entries in the variables array.
const char kSelectCostCentre[] =
    "select KstNum into :b0:b1  from O1003KSTSTELLE where (KstApz=:b2 and KstSta<4)";

// Every row of the current schema that kSelectCostCentre could find, by
// workplace.
const char kSelectCostCentresOfSchema[] =
    "select KstApz ,KstNum from O1003KSTSTELLE where KstSta<4";

const char kInsertBooking[] =
    "insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) values "
    "(:b0,to_date(:b1,'ddmmyy'),to_date(:b2,'hh24miss'),25,:b3,:b4)";

// The statements' own bound buffers; a statement never binds the caller's storage.
BookingRecord workingRecord;
char licenceNumberBuffer[kLicenceNumberWidth];
char clientNumberBuffer[kClientNumberWidth];
char schemaBuffer[kSchemaWidth];
char workplaceBuffer[kWorkplaceWidth];
// Output of the cost-centre lookups and input of the single insert. The insert refills it from the
// record before binding, so a value left by a lookup does not get into a booking.
char costCentreBuffer[kCostCentreWidth];
char functionNameBuffer[kFunctionNameWidth];
std::int16_t indicator;

}  // namespace

std::int32_t SQLSelectVrs112Mnd(SqlSession& session, const char* licenceNumber,
                                const char* clientNumber, char* schema) {
  copyText(licenceNumberBuffer, licenceNumber);
  copyText(clientNumberBuffer, clientNumber);
  // The entries stand in the order of the placeholders: the output for :b0, then the two inputs
  // for :b1 and :b2.
  const HostVariable variables[] = {
      hostString(schemaBuffer, sizeof schemaBuffer),
      hostString(licenceNumberBuffer, sizeof licenceNumberBuffer),
      hostString(clientNumberBuffer, sizeof clientNumberBuffer),
  };
  const std::int32_t code = session.run(kSelectClientSchema, variables, 3);
  if (code != kSqlOk) return code;
  // The caller's buffer must have room for kSchemaWidth bytes; that width is the only bound the
  // copy gets.
  copyText(schema, kSchemaWidth, schemaBuffer);
  return kSqlOk;
}

std::int32_t SQLSelectO1003KstStelle(SqlSession& session, const char* workplace, char* costCentre) {
  copyText(workplaceBuffer, workplace);
  const HostVariable variables[] = {
      hostString(costCentreBuffer, sizeof costCentreBuffer, &indicator),
      hostString(workplaceBuffer, sizeof workplaceBuffer),
  };
  const std::int32_t code = session.run(kSelectCostCentre, variables, 2);
  if (code != kSqlOk) return code;
  copyText(costCentre, kCostCentreWidth, costCentreBuffer);
  return kSqlOk;
}

std::int32_t SQLSelectO1003KstStelleOfSchema(SqlSession& session, std::vector<SqlRowValues>& rows,
                                             bool& more) {
  // The statement has no placeholders, hence no host variables.
  return session.queryRows(kSelectCostCentresOfSchema, nullptr, 0, kCostCentresOfSchemaKept, rows,
                           more);
}

// A workplace that is NULL or empty never equals the bound one, which is
// bound as NULL when empty.
bool makeCostCentreTable(std::vector<SqlRowValues> rows, CostCentreTable& table) {
  table.clear();
  for (SqlRowValues& row : rows) {
    if (row.size() != 2 || !row[0] || row[0]->empty()) continue;
    // One such workplace spoils the whole table: leaving out just its row would turn "cannot tell"
    // into "not found". The result false separates this from a schema that simply has no usable
    // rows.
    if (!isAsciiLettersAndDigits(*row[0])) {
      table.clear();
      return false;
    }
    // The lower-case key puts "ab1" and "AB1" into one list, where costCentresOfWorkplace can
    // notice the clash. The key is computed before push_back empties the row, as std::move alone
    // moves nothing.
    table[asciiLowerCase(*row[0])].push_back(std::move(row));
  }
  return true;
}

// kSelectCostCentre's condition on the workplace: equal, as the database
// compares texts of ASCII letters and digits. A database that compares
// without case would find rows the program does not: then the statement runs.
bool costCentresOfWorkplace(const CostCentreTable& table, const char* workplace,
                            std::vector<SqlRowValues>& found) {
  found.clear();
  // An empty workplace equals no row, so true with nothing found is a definite answer.
  if (workplace[0] == '\0') return true;
  if (!isAsciiLettersAndDigits(workplace)) return false;
  const auto rows = table.find(asciiLowerCase(workplace));
  if (rows == table.end()) return true;
  for (const SqlRowValues& row : rows->second) {
    // With "ab1" and "AB1" stored, a question for "AB1" meets a row that differs in case and
    // returns false, even though an exact match exists.
    if (*row[0] != workplace) {
      found.clear();
      return false;
    }
    // Only the cost centre is passed on, since SQLAnswerO1003KstStelle binds a single output
    // column.
    found.push_back({row[1]});
  }
  return true;
}

std::int32_t SQLAnswerO1003KstStelle(SqlSession& session, const char* workplace,
                                     const std::vector<SqlRowValues>& rows, char* costCentre) {
  copyText(workplaceBuffer, workplace);
  // The same buffer and indicator as in SQLSelectO1003KstStelle, so that both ways fill the output
  // alike.
  const HostVariable output = hostString(costCentreBuffer, sizeof costCentreBuffer, &indicator);
  const std::int32_t code = session.answerFromRows(rows, &output, 1);
  if (code != kSqlOk) return code;
  copyText(costCentre, kCostCentreWidth, costCentreBuffer);
  return kSqlOk;
}

std::int32_t SQLInsertVrs321Bch(SqlSession& session, const BookingRecord& record,
                                const char* functionName) {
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
  return session.run(kInsertBooking, variables, 5);
}

namespace {

// The host variables of `count` bookings, five a booking, bound to
// buffers of their own that last until the next call.
const HostVariable* bookingVariables(const BookingRecord* records, std::size_t count,
                                     const char* functionName) {
  // One working set per booking, as each is bound at once.
  struct WorkingSet {
    BookingRecord record;
    char costCentre[kCostCentreWidth];
  };
  // Static because the returned host variables point into these sets after the function has
  // returned.
  static std::vector<WorkingSet> workingSets;
  static std::vector<HostVariable> variables;
  // The final size is set before any address is taken; growing the vector inside the loop could
  // move the sets and leave earlier host variables dangling.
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
    // The function name is the same for the whole batch, so all bookings share one buffer.
    variables.push_back(hostString(functionNameBuffer, sizeof functionNameBuffer));
    variables.push_back(hostString(w.costCentre, sizeof w.costCentre));
  }
  // Booking i owns entries 5*i to 5*i+4; the third booking (i = 2) starts at entry 10.
  return variables.data();
}

}  // namespace

std::size_t SQLInsertVrs321BchInSchemas(SqlSession& session, const BookingRecord* records,
                                        std::size_t count, const std::vector<std::string>& switches,
                                        const char* functionName, bool& switchFailed) {
  const HostVariable* variables = bookingVariables(records, count, functionName);
  return static_cast<std::size_t>(session.runEachInSchemas(
      kInsertBooking, variables, 5, static_cast<int>(count), switches, switchFailed));
}

}  // namespace dralun
