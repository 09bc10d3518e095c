// The program's own statements: three master-data lookups that complete a
// booking record (the person lookup in person_lookup.h) and the booking
// insert. Each copies its inputs into buffers of its own, runs its statement
// on the session and returns the status code; outputs reach the caller only
// on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/booking_record.h"
#include "db/runtime.h"

namespace dralun {

constexpr int kLicenceNumberWidth = 6;
constexpr int kClientNumberWidth = 6;
constexpr int kFunctionNameWidth = 32;

// Schema of the client (21 bytes).
std::int32_t SQLSelectVrs112Mnd(SqlSession& session, const char* licenceNumber,
                                const char* clientNumber, char* schema);
// Cost centre of the workplace in the session's current schema (31 bytes).
std::int32_t SQLSelectO1003KstStelle(SqlSession& session, const char* workplace, char* costCentre);

// --- The cost-centre lookup answered from its schema's table ----------------
// The statement above, the query that reads every row it could find in the
// session's current schema and the condition that picks a workplace's rows
// from them, side by side in dralun_sql.cpp.

// Every row of the current schema's O1003KSTSTELLE that
// SQLSelectO1003KstStelle could find (status below 4), up to
// kCostCentresOfSchemaKept of them (`more` when it has more): workplace,
// cost centre.
constexpr int kCostCentresOfSchemaKept = 4096;
std::int32_t SQLSelectO1003KstStelleOfSchema(SqlSession& session, std::vector<SqlRowValues>& rows,
                                             bool& more);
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
std::int32_t SQLAnswerO1003KstStelle(SqlSession& session, const char* workplace,
                                     const std::vector<SqlRowValues>& rows, char* costCentre);
// Inserts the booking into VRS321BCH of the session's current schema.
std::int32_t SQLInsertVrs321Bch(SqlSession& session, const BookingRecord& record,
                                const char* functionName);
// SQLInsertVrs321Bch for each of `count` records in order, stopping at the
// first that fails (the session's status then describes it); before record
// i the session switches to `switches[i]` where that is not empty
// (dbSetSchema, its name check passed). A switch that fails stops there as
// a failed insert would, with `switchFailed`. The backend may send them in
// one round trip. Returns how many were inserted.
std::size_t SQLInsertVrs321BchInSchemas(SqlSession& session, const BookingRecord* records,
                                        std::size_t count, const std::vector<std::string>& switches,
                                        const char* functionName, bool& switchFailed);

}  // namespace dralun
