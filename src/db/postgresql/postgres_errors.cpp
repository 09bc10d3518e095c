#include "db/postgresql/postgres_errors.h"

#include <cstring>
#include <string_view>

namespace dralun {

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
    {"23505", kOraUniqueConstraint},   // unique constraint violated
    {"23502", kOraCannotInsertNull},   // cannot insert NULL
    {"23503", kOraParentKeyNotFound},  // parent key not found
    {"23514", kOraCheckConstraint},    // check constraint violated
    {"23", kOraCheckConstraint},
    // Data
    {"22001", kOraValueTooLarge},         // value too large for column
    {"22003", kOraValueTooPrecise},       // value larger than specified precision
    {"22012", kOraDivisorZero},           // divisor is equal to zero
    {"22P02", kOraInvalidNumber},         // invalid number
    {"22007", kOraLiteralMismatch},       // literal does not match format string
    {"22008", kOraInvalidDay},            // date field out of range
    {"22P05", kOraCharacterSetMismatch},  // character set mismatch
    {"22021", kOraCharacterSetMismatch},
    {"22", kOraInvalidNumber},
    // Names and syntax
    {"42P01", kOraTableNotFound},      // table or view does not exist
    {"3F000", kOraUserNotFound},       // user (schema) does not exist
    {"42703", kOraInvalidIdentifier},  // invalid identifier
    {"42883", kOraInvalidIdentifier},
    {"42501", kOraInsufficientPrivileges},  // insufficient privileges
    {"42601", kOraInvalidStatement},        // invalid SQL statement
    {"42", kOraInvalidStatement},
    // Logon
    {"28P01", kOraLogonDenied},  // invalid username/password; logon denied
    {"28000", kOraLogonDenied},
    {"3D000", kOraServiceNotKnown},  // service (database) not known
    // Concurrency
    {"40001", kOraCannotSerialize},  // cannot serialize access
    {"40P01", kOraDeadlock},         // deadlock detected
    {"55P03", kOraResourceBusy},     // resource busy: a lock not granted within lock_timeout
    {"57014", kOraCancelled},        // user requested cancel
    // The server or the connection went away
    {"57P01", kOraEndOfChannel},        // terminated by an administrator, or a fast shutdown
    {"57P02", kOraEndOfChannel},        // crash shutdown
    {"57P03", kOraShutdownInProgress},  // initialization or shutdown in progress
    {"57P04", kOraEndOfChannel},        // the database was dropped
    {"57P05", kOraIdleTimeExceeded},    // exceeded maximum idle time
    {"25P03", kOraIdleTimeExceeded},    // idle in transaction too long
    {"08", kOraEndOfChannel},
    // Storage and server resources
    {"53100", kOraCannotExtendTable},   // disk full: unable to extend table
    {"53200", kOraOutOfProcessMemory},  // out of memory
    {"53300", kOraNoHandler},           // too many connections: no handler available
    {"53", kOraOutOfSharedMemory},      // out of server resources
    {"58030", kOraWriteError},          // I/O error
    {"58", kOraWriteError},             // other system errors on the server's files
    {"XX001", kOraBlockCorrupted},      // data corrupted
    {"XX002", kOraBlockCorrupted},      // index corrupted
    {"25006", kOraReadOnly},  // read-only transaction (a standby, default_transaction_read_only)
    // The session's to_date
    {"O1821", kOraDateFormatNotRecognized},  // date format not recognized
    {"O1830", kOraDatePictureEnds},          // format picture ends before converting entire input
    {"O1840", kOraDateInputTooShort},        // input value not long enough for date format
    {"O1841", kOraYearOutOfRange},           // year must be between -4713 and +9999, and not be 0
    {"O1843", kOraInvalidMonth},             // not a valid month
    {"O1847", kOraInvalidDay},               // day of month must be between 1 and last day of month
    {"O1850", kOraInvalidHour},              // hour must be between 0 and 23
    {"O1851", kOraInvalidMinute},            // minutes must be between 0 and 59
    {"O1852", kOraInvalidSecond},            // seconds must be between 0 and 59
    {"O1858", kOraNotNumeric},               // a non-numeric character where a numeric was expected
};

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
    {"no password supplied", kOraNullPassword},  // null password given; logon denied
    {"authentication failed", kOraLogonDenied},
    {"role \"", kOraLogonDenied},  // role ... does not exist: Oracle says the same
    {"pg_hba.conf", kOraLogonDenied},
    {"permission denied for database", kOraNoCreateSession},
    {"database \"", kOraServiceNotKnown},  // database ... does not exist
    {"could not translate host name", kOraUnknownService},
    {"URI", kOraUnknownService,
     kServiceUnreadable},  // the service is no connection URI libpq can read
    {"percent-encoded", kOraUnknownService, kServiceUnreadable},
    {"connection info string", kOraUnknownService, kServiceUnreadable},
    {"invalid connection option", kOraUnknownService, kServiceUnreadable},
    {"invalid integer value", kOraUnknownService, kServiceUnreadable},
    {"is starting up", kOraShutdownInProgress},
    {"is shutting down", kOraShutdownInProgress},
    {"in recovery mode", kOraShutdownInProgress},
    {"too many clients", kOraNoHandler},
    {"connection slots", kOraNoHandler},
    {"timeout expired", kOraConnectTimeout},
};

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
  if (sqlState == nullptr || std::strlen(sqlState) != 5) return kOraInternalError;
  for (const SqlStateCode& entry : kSqlStateCodes) {
    if (std::strcmp(entry.sqlState, sqlState) == 0) return entry.oracleCode;
  }
  for (const SqlStateCode& entry : kSqlStateCodes) {
    if (std::strlen(entry.sqlState) == 2 && std::strncmp(entry.sqlState, sqlState, 2) == 0) {
      return entry.oracleCode;
    }
  }
  return kOraInternalError;
}

SqlResult resultOfFailure(PGconn* connection, const PGresult* result) {
  if (PQstatus(connection) == CONNECTION_BAD) {
    return SqlResult{kOraEndOfChannel, "end-of-file on communication channel"};
  }
  const char* primary =
      result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* sqlState = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (primary != nullptr) return SqlResult{oracleCodeForSqlState(sqlState), primary};
  // An error of libpq itself (no server message): its text, first line only.
  std::string message = PQerrorMessage(connection);
  const size_t lineEnd = message.find('\n');
  if (lineEnd != std::string::npos) message.resize(lineEnd);
  return SqlResult{kOraInternalError, message};
}

SqlResult resultOfFailedConnect(PGconn* connection) {
  if (connection == nullptr) return SqlResult{kOraInternalError, "out of memory"};
  const std::string reason = connectFailureReason(PQerrorMessage(connection));
  for (const ConnectFailure& failure : kConnectFailures) {
    if (reason.find(failure.messagePart) != std::string::npos) {
      return SqlResult{failure.oracleCode,
                       failure.fixedMessage != nullptr ? failure.fixedMessage : reason};
    }
  }
  return SqlResult{kOraNoListener, reason};
}

SqlResult serviceUnreadable() {
  return SqlResult{kOraUnknownService, kServiceUnreadable};
}

}  // namespace dralun
