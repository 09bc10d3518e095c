// The embedded-SQL runtime.
//
// Every statement of the program runs through this layer, on the one session
// of the process, the way an embedded-SQL precompiler's runtime runs it: the
// program hands over the statement text as it would appear in its source
// ("select A ,B into :b0:b1,:b2  from T where C=:b3"), with the host variables
// in placeholder order, outputs (the INTO list) first, then the inputs. A
// placeholder that occurs twice binds the same input to both places.
//
// After every call the status code and message text describe that call until
// the next one. Status codes are Oracle's: 0 success, 1403 no row found, a
// negative Oracle error number otherwise; the message reads "ORA-nnnnn: ..."
// and has at most 70 characters. Nothing here throws, prints or ends the
// program.
//
// Semantics every backend keeps:
// - a single-row query that finds two rows fails with -1422 and copies nothing;
// - a NULL column into an output without indicator fails with -1405; with an
//   indicator the output becomes empty text (indicator -1);
// - a STRING output longer than its buffer is cut to length - 1 characters
//   (status 0, indicator set to the column's whole length);
// - an input STRING that is empty is bound as NULL;
// - nothing auto-commits: a transaction runs from the first statement after
//   CONNECT or COMMIT to the next COMMIT; a failed statement undoes only its
//   own effects; work not committed when the session ends is lost.
//
// The database behind the session is chosen by the service text at CONNECT:
// "sqlite:DIR" (or "sqlite:DIR?busy_timeout=MS") for the embedded SQLite
// files, "postgresql://..." or "postgres://..." for a PostgreSQL server,
// "odbc:..." for a server behind an ODBC driver (backend.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/oracle_codes.h"
#include "db/run_lock_outcome.h"

// --- Host variables -----------------------------------------------------------

enum class HostType { String, Integer };

struct HostVariable {
  HostType type;
  void* data;               // char[length] for String, std::int32_t for Integer
  int length;               // buffer size in bytes, terminator included (String only)
  std::int16_t* indicator;  // outputs only; nullptr when the variable has none
};

inline HostVariable hostString(char* buffer, int length, std::int16_t* indicator = nullptr) {
  return HostVariable{HostType::String, buffer, length, indicator};
}

inline HostVariable hostInteger(std::int32_t* value, std::int16_t* indicator = nullptr) {
  return HostVariable{HostType::Integer, value, sizeof(std::int32_t), indicator};
}

// --- Status of the last statement ---------------------------------------------

constexpr std::int32_t kSqlOk = 0;
constexpr std::int32_t kSqlNotFound = kOraNoDataFound;
// A commit that reached some of the session's files and not the others.
constexpr std::int32_t kSqlCommitInDoubt = kOraTransactionInDoubt;
constexpr int kSqlMessageWidth = 71;  // 70 characters and the terminator

struct SqlStatus {
  std::int32_t code;
  char message[kSqlMessageWidth];
};

const SqlStatus& sqlStatus();
// The message of the status as the database gave it, "ORA-nnnnn: " before
// it, not cut; empty after a success.
const std::string& sqlWholeMessage();

// Records a statement the program refused before sending it (a schema name
// that would change the statement, a text longer than its buffer), so that
// the status describes what happened last. Returns `code`.
std::int32_t sqlRefuse(std::int32_t code, const char* reason);

// Records `kept`, the status of an earlier call, as the last one: for an
// answer the program gives in place of a statement from what an earlier
// statement met (a session failure met while asking ahead). Returns its code.
std::int32_t sqlRepeatStatus(const SqlStatus& kept);

// --- Failure classes ------------------------------------------------------------

// A record-level failure concerns the statement alone (no row, several rows,
// NULL, a value the database rejects: a constraint, a date, a missing table
// or column): the run reports it and goes on. A session-level failure means
// the database can no longer be trusted for this run: the connection is
// gone, the disk or database is full, a file cannot be read or written, is
// read-only or corrupt, or a lock was not granted within the wait limit.
// The run then stops without another commit. The kinds of the catalogue
// (oracle_codes.h) decide, for every backend.
bool sqlIsSessionFailure(std::int32_t code);

// --- Session ------------------------------------------------------------------

// Opens the session. The credentials go to the backend as they are; they are
// never pasted into a text that is parsed again, and never shown.
std::int32_t sqlConnect(const char* login, const char* password, const char* service);

// Ends the session without a commit; uncommitted work is lost. The program
// itself leaves this to the process end.
void sqlDisconnect();

// Tells sessions apart: a number that changes with every session opened, for
// answers a caller keeps only as long as the session that gave them.
std::uint64_t sqlSessionNumber();

std::int32_t sqlCommit();

// --- One run at a time ------------------------------------------------------------

// Takes the installation's lock for the program's runs, without waiting: the
// database's own lock, which the server or the kernel lets go when the
// process ends, however it ends, and which holds between hosts (a PostgreSQL
// advisory lock of the database; for SQLite files, a lock on the system
// schema's file outside the bytes SQLite locks). `systemSchema` names the
// installation's system schema. NotOffered where the database has no such
// lock (a server behind ODBC other than PostgreSQL). Returns the status.
std::int32_t sqlTakeRunLock(const char* systemSchema, SqlRunLock& outcome);

// --- Stopping from a signal handler --------------------------------------------------

// Async-signal-safe: marks the session as stopping and asks the statement in
// progress to end (PostgreSQL: a cancel request; SQLite: its lock waits end
// at their next step). The statement then fails; the caller stops.
void sqlInterruptFromSignal();
bool sqlInterruptRequested();

// --- Statements ---------------------------------------------------------------

// Dynamic SQL: PREPARE a statement text without host variables, then EXECUTE
// the one prepared last. "ALTER SESSION SET CURRENT_SCHEMA=name" switches the
// session's current schema.
std::int32_t sqlPrepare(const char* statementText);
std::int32_t sqlExecute();

// Runs one statement at once: a single-row SELECT with INTO, or an INSERT,
// UPDATE or DELETE. `variables` holds the outputs, then the inputs, in
// placeholder order. Prepared once per session and reused.
std::int32_t sqlRun(const char* statementText, const HostVariable* variables, int variableCount);

// sqlRun for an INSERT, UPDATE or DELETE once per set of host variables
// (set s at variables[s * variableCount]), in order, stopping at the first
// that fails. A backend may send them in one round trip; what each does to
// the database, and the status of a failure, are those of sqlRun. Returns
// how many succeeded; the status then describes the one that failed, or
// success.
int sqlRunEach(const char* statementText, const HostVariable* variables, int variableCount,
               int setCount);

// sqlRun for a single-row SELECT once per set of host variables, asked
// together in one round trip where the backend can (runtime.h's backends:
// PostgreSQL outside a transaction). codes[s] is then what sqlRun would
// have returned for set s, its outputs filled as sqlRun fills them; a code
// other than 0 or 1403 is to be asked again alone for its own message.
// Returns false, with nothing run and codes untouched, where the backend
// cannot. The status afterwards is success, or the failure of the last set
// that failed.
bool sqlRunQueriesTogether(const char* statementText, const HostVariable* variables,
                           int variableCount, int setCount, std::int32_t* codes);
// Whether sqlRunQueriesTogether can ever run anything on this session, so
// that a caller may skip preparing sets for it.
bool sqlRunsQueriesTogether();

// --- Answers picked by the program ------------------------------------------------

// One row of a query as the database gave it: each column's text, or none
// for NULL.
using SqlRowValues = std::vector<std::optional<std::string>>;

// Runs a query without INTO (`inputs` in placeholder order) and keeps up to
// `maxRows` of its rows; a query with more sets `more`. Returns the status.
std::int32_t sqlQueryRows(const char* statementText, const HostVariable* inputs, int inputCount,
                          int maxRows, std::vector<SqlRowValues>& rows, bool& more);

// What a single-row SELECT with INTO into `outputs` does with these rows, as
// if the database had found them: the status and the outputs as sqlRun
// sets them. For the program that asked for a superset of the rows once and
// picks each statement's own rows by the statement's conditions.
std::int32_t sqlAnswerFromRows(const std::vector<SqlRowValues>& rows, const HostVariable* outputs,
                               int outputCount);
