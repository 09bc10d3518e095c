#include "db/postgresql/postgres_errors.h"

#include <cstring>
#include <string_view>

namespace {

struct SqlStateCode {
  const char* sqlState;  // five characters: one state; two: its whole class
  std::int32_t oracleCode;
};

// The one mapping from PostgreSQL to Oracle. The "O1xxx" states are raised
// by the session's own to_date (postgres_dialect.cpp) so that its failures
// come out as Oracle's date errors.
const SqlStateCode kSqlStateCodes[] = {
    // Integrity constraints
    {"23505", -1},     // unique constraint violated
    {"23502", -1400},  // cannot insert NULL
    {"23503", -2291},  // parent key not found
    {"23514", -2290},  // check constraint violated
    {"23", -2290},
    // Data
    {"22001", -12899},  // value too large for column
    {"22003", -1438},   // value larger than specified precision
    {"22012", -1476},   // divisor is equal to zero
    {"22P02", -1722},   // invalid number
    {"22007", -1861},   // literal does not match format string
    {"22008", -1847},   // date field out of range
    {"22P05", -12704},  // character set mismatch
    {"22021", -12704},
    {"22", -1722},
    // Names and syntax
    {"42P01", -942},   // table or view does not exist
    {"3F000", -1435},  // user (schema) does not exist
    {"42703", -904},   // invalid identifier
    {"42883", -904},
    {"42501", -1031},  // insufficient privileges
    {"42601", -900},   // invalid SQL statement
    {"42", -900},
    // Logon
    {"28P01", -1017},  // invalid username/password; logon denied
    {"28000", -1017},
    {"3D000", -12514},  // service (database) not known
    // Concurrency
    {"40001", -8177},  // cannot serialize access
    {"40P01", -60},    // deadlock detected
    {"55P03", -54},    // resource busy: a lock not granted within lock_timeout
    {"57014", -1013},  // user requested cancel
    // The server or the connection went away
    {"57P01", kPgConnectionLost},  // terminated by an administrator, or a fast shutdown
    {"57P02", kPgConnectionLost},  // crash shutdown
    {"57P03", -1033},              // initialization or shutdown in progress
    {"57P04", kPgConnectionLost},  // the database was dropped
    {"57P05", -2396},              // exceeded maximum idle time
    {"25P03", -2396},              // idle in transaction too long
    {"08", kPgConnectionLost},
    // Storage and server resources
    {"53100", -1653},   // disk full: unable to extend table
    {"53200", -4030},   // out of memory
    {"53300", -12516},  // too many connections: no handler available
    {"53", -4031},      // out of server resources
    {"58030", -1114},   // I/O error
    {"58", -1114},      // other system errors on the server's files
    {"XX001", -1578},   // data corrupted
    {"XX002", -1578},   // index corrupted
    {"25006", -16000},  // read-only transaction (a standby, default_transaction_read_only)
    // The session's to_date
    {"O1821", -1821},  // date format not recognized
    {"O1830", -1830},  // format picture ends before converting entire input
    {"O1840", -1840},  // input value not long enough for date format
    {"O1841", -1841},  // year must be between -4713 and +9999, and not be 0
    {"O1843", -1843},  // not a valid month
    {"O1847", -1847},  // day of month must be between 1 and last day of month
    {"O1850", -1850},  // hour must be between 0 and 23
    {"O1851", -1851},  // minutes must be between 0 and 59
    {"O1852", -1852},  // seconds must be between 0 and 59
    {"O1858", -1858},  // a non-numeric character where a numeric was expected
};

constexpr std::int32_t kInternalError = -600;

struct ConnectFailure {
  const char* messagePart;
  std::int32_t oracleCode;
  // libpq quotes the offending part of a service it cannot read, which may be
  // a password written into the URI: those failures get a text of their own.
  const char* fixedMessage = nullptr;
};

constexpr char kServiceUnreadable[] = "TNS:could not resolve the connect identifier specified";

// Connect failures by libpq's (English) message, first match wins. The
// server's messages here are sent before the session's language is known,
// so they are in the server's default language; a test server sets C.
const ConnectFailure kConnectFailures[] = {
    {"no password supplied", -1005},  // null password given; logon denied
    {"authentication failed", -1017},
    {"role \"", -1017},  // role ... does not exist: Oracle says the same
    {"pg_hba.conf", -1017},
    {"permission denied for database", -1045},
    {"database \"", -12514},  // database ... does not exist
    {"could not translate host name", -12154},
    {"URI", -12154, kServiceUnreadable},  // the service is no connection URI libpq can read
    {"percent-encoded", -12154, kServiceUnreadable},
    {"connection info string", -12154, kServiceUnreadable},
    {"invalid connection option", -12154, kServiceUnreadable},
    {"invalid integer value", -12154, kServiceUnreadable},
    {"is starting up", -1033},
    {"is shutting down", -1033},
    {"in recovery mode", -1033},
    {"too many clients", -12516},
    {"connection slots", -12516},
    {"timeout expired", -12170},
};

constexpr std::int32_t kServerNotReachable = -12541;

// libpq puts "connection to server ... failed: " before the reason and
// "FATAL:  " before the server's own message; the reason ends at the line end.
std::string connectFailureReason(const char* fullMessage) {
  std::string_view text = fullMessage != nullptr ? fullMessage : "";
  const size_t preamble = text.rfind("failed: ");
  if (preamble != std::string_view::npos) text.remove_prefix(preamble + std::strlen("failed: "));
  for (const char* severity : {"FATAL:  ", "ERROR:  "}) {
    if (text.substr(0, std::strlen(severity)) == severity)
      text.remove_prefix(std::strlen(severity));
  }
  const size_t lineEnd = text.find('\n');
  if (lineEnd != std::string_view::npos) text = text.substr(0, lineEnd);
  return std::string(text);
}

}  // namespace

std::int32_t oracleCodeForSqlState(const char* sqlState) {
  if (sqlState == nullptr || std::strlen(sqlState) != 5) return kInternalError;
  for (const SqlStateCode& entry : kSqlStateCodes) {
    if (std::strcmp(entry.sqlState, sqlState) == 0) return entry.oracleCode;
  }
  for (const SqlStateCode& entry : kSqlStateCodes) {
    if (std::strlen(entry.sqlState) == 2 && std::strncmp(entry.sqlState, sqlState, 2) == 0) {
      return entry.oracleCode;
    }
  }
  return kInternalError;
}

SqlResult resultOfFailure(PGconn* connection, const PGresult* result) {
  if (PQstatus(connection) == CONNECTION_BAD) {
    return SqlResult{kPgConnectionLost, "end-of-file on communication channel"};
  }
  const char* primary =
      result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* sqlState = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (primary != nullptr) return SqlResult{oracleCodeForSqlState(sqlState), primary};
  // An error of libpq itself (no server message): its text, first line only.
  std::string message = PQerrorMessage(connection);
  const size_t lineEnd = message.find('\n');
  if (lineEnd != std::string::npos) message.resize(lineEnd);
  return SqlResult{kInternalError, message};
}

SqlResult resultOfFailedConnect(PGconn* connection) {
  if (connection == nullptr) return SqlResult{kInternalError, "out of memory"};
  const std::string reason = connectFailureReason(PQerrorMessage(connection));
  for (const ConnectFailure& failure : kConnectFailures) {
    if (reason.find(failure.messagePart) != std::string::npos) {
      return SqlResult{failure.oracleCode,
                       failure.fixedMessage != nullptr ? failure.fixedMessage : reason};
    }
  }
  return SqlResult{kServerNotReachable, reason};
}

SqlResult serviceUnreadable() {
  return SqlResult{-12154, kServiceUnreadable};
}
