#include "db/sqlite/sqlite_errors.h"

#include <sqlite3.h>

#include <cerrno>

namespace {

struct ResultCodeMapping {
  int resultCode;  // extended, or primary (below 256) for the whole family
  std::int32_t oracle;
};

// Extended codes first: a primary code stands for all its extended codes
// that are not listed.
const ResultCodeMapping kResultCodes[] = {
    // Integrity constraints
    {SQLITE_CONSTRAINT_UNIQUE, -1},         // unique constraint violated
    {SQLITE_CONSTRAINT_PRIMARYKEY, -1},     //
    {SQLITE_CONSTRAINT_NOTNULL, -1400},     // cannot insert NULL
    {SQLITE_CONSTRAINT_FOREIGNKEY, -2291},  // integrity constraint violated - parent key not found
    {SQLITE_CONSTRAINT_TRIGGER, -20000},    // raised by a trigger, as raise_application_error
    {SQLITE_CONSTRAINT_DATATYPE, -1722},    // invalid number (a STRICT column's type)
    {SQLITE_CONSTRAINT, -2290},             // check constraint violated
    // Whole-transaction outcomes
    {SQLITE_ABORT_ROLLBACK, -2091},  // transaction rolled back
    // Concurrency
    {SQLITE_BUSY, -54},    // resource busy, timeout expired
    {SQLITE_LOCKED, -54},  //
    // Storage
    {SQLITE_READONLY, -16000},    // database open for read-only access
    {SQLITE_FULL, -1653},         // unable to extend table
    {SQLITE_IOERR, -1114},        // IO error writing block to file
    {SQLITE_CORRUPT, -1578},      // data block corrupted
    {SQLITE_NOTADB, -1578},       //
    {SQLITE_CANTOPEN, -1157},     // cannot identify/lock data file
    {SQLITE_PROTOCOL, -1157},     //
    {SQLITE_NOLFS, -1157},        //
    {SQLITE_NOMEM, -4030},        // out of process memory
    {SQLITE_IOERR_NOMEM, -4030},  //
    {SQLITE_TOOBIG, -1489},       // result of string concatenation is too long
    // Statements and values
    {SQLITE_MISMATCH, -932},    // inconsistent datatypes
    {SQLITE_RANGE, -1006},      // bind variable does not exist
    {SQLITE_INTERRUPT, -1013},  // user requested cancel of current operation
    {SQLITE_ABORT, -1013},      //
    {SQLITE_PERM, -1031},       // insufficient privileges
    {SQLITE_AUTH, -1031},       //
};

struct MessageMapping {
  std::string_view text;  // found anywhere in SQLite's message
  std::int32_t oracle;
};

// SQLITE_ERROR by its message.
const MessageMapping kMessages[] = {
    {"no such table", -942},                          // table or view does not exist
    {"no such column", -904},                         // invalid identifier
    {"has no column named", -904},                    //
    {"no such function", -904},                       //
    {"ambiguous column name", -918},                  // column ambiguously defined
    {"wrong number of arguments to function", -909},  // invalid number of arguments
    {"unrecognized token", -911},                     // invalid character
    {"syntax error", -900},                           // invalid SQL statement
    {"incomplete input", -900},                       //
};

struct SystemErrorMapping {
  int systemErrno;
  std::int32_t oracle;
};

// Where SQLite says only that a file could not be opened, read or written,
// the system's reason tells which of these it is.
const SystemErrorMapping kSystemErrors[] = {
    {EACCES, -1031},  // insufficient privileges
    {EPERM, -1031},   //
    {EROFS, -16000},  // database open for read-only access
    {ENOSPC, -1653},  // unable to extend table
    {EDQUOT, -1653},  //
    {ENOMEM, -4030},  // out of process memory
};

constexpr std::int32_t kOtherError = -600;  // internal error

}  // namespace

bool isFileFailure(int extendedResultCode) {
  const int primary = extendedResultCode & 0xff;
  return primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR;
}

std::int32_t oracleCodeForSqlite(int extendedResultCode, std::string_view message,
                                 int systemErrno) {
  const int primary = extendedResultCode & 0xff;
  if (isFileFailure(extendedResultCode) && systemErrno != 0) {
    for (const SystemErrorMapping& mapping : kSystemErrors) {
      if (mapping.systemErrno == systemErrno) return mapping.oracle;
    }
  }
  for (const ResultCodeMapping& mapping : kResultCodes) {
    if (mapping.resultCode == extendedResultCode) return mapping.oracle;
  }
  for (const ResultCodeMapping& mapping : kResultCodes) {
    if (mapping.resultCode == primary) return mapping.oracle;
  }
  if (primary == SQLITE_ERROR) {
    for (const MessageMapping& mapping : kMessages) {
      if (message.find(mapping.text) != std::string_view::npos) return mapping.oracle;
    }
  }
  return kOtherError;
}
