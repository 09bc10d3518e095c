// The program's Oracle SQL as PostgreSQL runs it.
//
// The statements keep their Oracle spelling in the program; here the few
// Oracle-only pieces they use are turned into PostgreSQL: to_date becomes the
// session's own function with Oracle's rules and error numbers, sysdate the
// local date and time to the second, and placeholders $1, $2, ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/date_inputs.h"
#include "db/statement.h"

namespace dralun {

// Statements run once per session, right after the connection is open and
// before any transaction: the session settings and the temporary to_date.
const char* postgresSessionSetup();

// A query that sets the session's lock_timeout to a minute unless the
// installation has set it (then it returns no row); run after the set-up.
const char* postgresDefaultLockTimeout();

std::string postgresStatementSql(const ParsedStatement& statement);

// The to_date and sysdate rewrite alone, on SQL whose placeholders are
// already in the form a client library wants (ODBC's ?).
std::string postgresFunctionsSql(std::string_view rendered);

// The statement's date-input form (date_inputs.h), where to_date's answer
// does not depend on the clock or where the server adds the clock's part
// as its own to_date would: a picture with year and month is bound as the
// whole timestamp, a picture of the time of day alone as that time added
// to the first day of the server's current month. Other pictures keep
// to_date. False when no to_date is replaced. `unreferenced` lists the
// inputs (0-based) that only replaced to_dates read: the server must be
// told their type.
bool postgresDateInputSql(const ParsedStatement& statement, std::string& sql,
                          std::vector<DateInput>& dates, std::vector<int>& unreferenced);

// `numbered` (SQL with $N placeholders) with ODBC's ? markers in their
// place; `markerInputs` gets each marker's N in order.
std::string postgresPositionalMarkers(const std::string& numbered, std::vector<int>& markerInputs);

// `numbered`, an INSERT of one row of VALUES with $N placeholders, $1 to
// $parametersPerRow, as one INSERT of `rows` such rows, the placeholders of
// row r (0-based) moved up by r * parametersPerRow. Empty for any other
// statement (a query, INSERT ... SELECT, a clause after the row).
std::string postgresMultiRowInsertSql(const std::string& numbered, int parametersPerRow, int rows);

// `numbered`, an INSERT of one row of VALUES whose placeholders $1 to $n
// have the types `parameterTypes` (as format_type writes them), as one
// INSERT of as many rows as its n array parameters have elements: $k is an
// array of the k-th values of every row, read in order. The row's values
// keep their expressions, each on a value of the type $k had, so that each
// row stores what the single-row statement would. Empty for any other
// statement, or a type that is no plain name.
std::string postgresSetInsertSql(const std::string& numbered,
                                 const std::vector<std::string>& parameterTypes);

// Appends `value` as the next element of an array's text form, begun with
// "{" (the caller closes it with "}"): NULL as such, anything else quoted.
void appendPostgresArrayElement(std::string& literal, const InputValue& value);

// `sql`, with ODBC's ? markers, as the same statement with $1, $2, ... in
// the markers' places (`markers` of them). False for a text with no
// statement or with a ';' (PREPARE takes one statement).
bool postgresNumberedMarkers(const std::string& sql, std::string& numbered, int& markers);

// PREPARE `name` AS `numbered`, and the EXECUTE that runs it with `markers`
// ? markers in the order of $1, $2, ...
void postgresPrepareAndExecute(const std::string& name, const std::string& numbered, int markers,
                               std::string& prepare, std::string& execute);

// `sql`, with ODBC's ? markers, as PREPARE `name` AS the same statement with
// $1, $2, ... in the markers' places, and the EXECUTE that runs it with the
// same markers in the same order. False as for postgresNumberedMarkers.
bool postgresServerPrepared(const std::string& sql, const std::string& name, std::string& prepare,
                            std::string& execute);

// PostgreSQL's name of Oracle schema `oracleName`: trimmed of blanks, tabs,
// carriage returns and line feeds, and lower-cased (Oracle's unquoted names
// are upper case, PostgreSQL's lower case).
std::string postgresSchemaName(std::string_view oracleName);

}  // namespace dralun
