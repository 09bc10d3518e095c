// What differs between the servers behind ODBC.
//
// The dialect follows the server the driver reports (SQL_DBMS_NAME), not the
// driver or the service text. PostgreSQL gets the PostgreSQL backend's
// rewrite (to_date, sysdate), schema switch and SQLSTATE table, and a
// savepoint around each statement so that a failed one undoes only itself.
// Oracle gets the program's statements as written, its own ALTER SESSION
// SET CURRENT_SCHEMA, and its own error number (the driver's native error)
// as the status code; Oracle undoes a failed statement by itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/date_inputs.h"
#include "db/statement.h"

namespace dralun {

// A schema switch as one statement with text parameters.
struct OdbcSchemaSwitch {
  std::string sql;
  std::vector<std::string> parameters;
  bool answersWithRow = false;  // no row back: the schema does not exist
};

class OdbcDialect {
 public:
  virtual ~OdbcDialect() = default;

  // SQL_DBMS_NAME as the driver reports it.
  virtual const char* serverName() const = 0;

  // Run once after connecting, one by one, before anything else.
  virtual std::vector<std::string> sessionSetup() const = 0;

  // The statement's SQL with ODBC's ? markers; `markerInputs` gets the
  // 1-based input number of each marker in order.
  virtual std::string statementSql(const ParsedStatement& statement,
                                   std::vector<int>& markerInputs) const = 0;

  // The statement's date-input form (date_inputs.h) with ? markers, where
  // the server's to_date is a function of the session's own; false where
  // there is none.
  virtual bool dateInputSql(const ParsedStatement& /*statement*/, std::string& /*sql*/,
                            std::vector<int>& /*markerInputs*/,
                            std::vector<DateInput>& /*dates*/) const {
    return false;
  }

  // `sql` (with ? markers) kept by the server as its own prepared statement
  // `name`: `prepare` makes it, once per session, and `execute`, with the
  // same markers in the same order, runs it. The driver then sends a short
  // statement per set of an array, and the server need not take each apart
  // and plan it again. False where the dialect has none.
  virtual bool serverPrepared(const std::string& /*sql*/, const std::string& /*name*/,
                              std::string& /*prepare*/, std::string& /*execute*/) const {
    return false;
  }

  // One statement that stores every set of an array, where the dialect has
  // one: the server takes it apart and starts it once for all the sets,
  // where an array sends a statement per set. `sql` (with ? markers) is
  // kept by the server as `single` (serverPrepared); markerTypesQuery answers,
  // a row each in order, the types the server gave its markers. `prepare`
  // makes the statement `name`, once per session, and `execute` runs it
  // with one marker per marker of `sql`, each bound to setValues() of the
  // same input. Its outcome is that of the sets run one by one when all
  // go through; when one fails, nothing is stored and which one is not
  // said.
  virtual std::string markerTypesQuery(const std::string& /*single*/) const { return ""; }
  virtual bool setStatement(const std::string& /*sql*/,
                            const std::vector<std::string>& /*markerTypes*/,
                            const std::string& /*name*/, std::string& /*prepare*/,
                            std::string& /*execute*/) const {
    return false;
  }
  // Input `input` (0-based) of sets [first, end), as setStatement binds it.
  virtual std::string setValues(const std::vector<std::vector<InputValue>>& /*sets*/,
                                std::size_t /*first*/, std::size_t /*end*/,
                                std::size_t /*input*/) const {
    return "";
  }

  // `name` as the program wrote it, surrounding white space included.
  virtual OdbcSchemaSwitch schemaSwitch(std::string_view name) const = 0;

  // The same switch as one statement text without parameters, to travel
  // in front of another statement; empty where the dialect has none.
  virtual std::string schemaSwitchText(const OdbcSchemaSwitch& change) const = 0;

  // A query that takes the installation's run lock for the system schema
  // `systemSchema` without waiting and answers 1 when it did, 0 when another
  // session holds it; empty where the server offers no such lock.
  virtual std::string runLockQuery(std::string_view /*systemSchema*/) const { return ""; }

  // Whether a failed statement aborts the whole transaction unless it ran
  // under a savepoint of its own.
  virtual bool needsStatementSavepoints() const = 0;

  // The backend's savepoint, set before a statement (`renew`: releasing the
  // one set before, where the server keeps one per name), and the rollback
  // to it.
  virtual const char* savepointSql(bool renew) const = 0;
  const char* rollbackToSavepointSql() const { return "ROLLBACK TO SAVEPOINT dralun_statement"; }

  // Whether, after a parameter array whose set k failed and after which no
  // set ran, the server holds the sets before k and nothing of k itself
  // (odbc_arrays.h).
  virtual bool keepsSetsBeforeFailedOne() const = 0;

  // Whether integer inputs go as text, for the server to infer their type
  // from where they stand (PostgreSQL finds no function to_date(integer, ...)).
  virtual bool bindsIntegersAsText() const = 0;

  // The Oracle status code and message for a failed call: the driver's
  // first diagnostic record, its message without the "[vendor][driver]"
  // prefixes.
  virtual SqlResult failure(std::string_view sqlState, std::int32_t nativeError,
                            std::string_view message) const = 0;
};

// The dialect for a server; nullptr for one this backend does not serve.
const OdbcDialect* odbcDialectFor(std::string_view serverName);

// A connection the backend refuses: kOraFeatureNotEnabled with the server's
// name (and, for SQLite, where it is served instead).
SqlResult odbcServerRefused(std::string_view serverName);

// A failed SQLDriverConnect: the server is not known yet, so the code comes
// from an "ORA-nnnnn" in the message (Oracle's driver), else from the
// SQLSTATE and, for the states drivers share for every connect failure, the
// message.
SqlResult odbcConnectFailure(std::string_view sqlState, std::string_view message);

// Failures of the driver or the driver manager themselves (no server error
// behind them): 08S01 a lost connection, HYT00 a timeout and so on; 0 when
// the state is not one of them.
std::int32_t odbcDriverStateCode(std::string_view sqlState);

// The driver's message without its "[vendor][driver]..." prefixes, the
// server's "ERROR:" severity and anything after its first line.
std::string odbcPlainMessage(std::string_view message);

}  // namespace dralun
