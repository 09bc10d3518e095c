#include "db/sqlite/sqlite_errors.h"

#include <sqlite3.h>

#include <cerrno>

namespace dralun {

namespace {

struct ResultCodeMapping {
  int resultCode;  // extended, or primary (below 256) for the whole family
  std::int32_t oracle;
};

// Extended codes first: a primary code stands for all its extended codes
// that are not listed.
const ResultCodeMapping kResultCodes[] = {
    // Integrity constraints
    {SQLITE_CONSTRAINT_UNIQUE, kOraUniqueConstraint},      // unique constraint violated
    {SQLITE_CONSTRAINT_PRIMARYKEY, kOraUniqueConstraint},  //
    {SQLITE_CONSTRAINT_NOTNULL, kOraCannotInsertNull},     // cannot insert NULL
    {SQLITE_CONSTRAINT_FOREIGNKEY,
     kOraParentKeyNotFound},  // integrity constraint violated - parent key not found
    {SQLITE_CONSTRAINT_TRIGGER,
     kOraRaisedByTrigger},  // raised by a trigger, as raise_application_error
    {SQLITE_CONSTRAINT_DATATYPE, kOraInvalidNumber},  // invalid number (a STRICT column's type)
    {SQLITE_CONSTRAINT, kOraCheckConstraint},         // check constraint violated
    // Whole-transaction outcomes
    {SQLITE_ABORT_ROLLBACK, kOraTransactionRolledBack},  // transaction rolled back
    // Concurrency
    {SQLITE_BUSY, kOraResourceBusy},    // resource busy, timeout expired
    {SQLITE_LOCKED, kOraResourceBusy},  //
    // Storage
    {SQLITE_READONLY, kOraReadOnly},               // database open for read-only access
    {SQLITE_FULL, kOraCannotExtendTable},          // unable to extend table
    {SQLITE_IOERR, kOraWriteError},                // IO error writing block to file
    {SQLITE_CORRUPT, kOraBlockCorrupted},          // data block corrupted
    {SQLITE_NOTADB, kOraBlockCorrupted},           //
    {SQLITE_CANTOPEN, kOraDataFileLocked},         // cannot identify/lock data file
    {SQLITE_PROTOCOL, kOraDataFileLocked},         //
    {SQLITE_NOLFS, kOraDataFileLocked},            //
    {SQLITE_NOMEM, kOraOutOfProcessMemory},        // out of process memory
    {SQLITE_IOERR_NOMEM, kOraOutOfProcessMemory},  //
    {SQLITE_TOOBIG, kOraConcatenationTooLong},     // result of string concatenation is too long
    // Statements and values
    {SQLITE_MISMATCH, kOraInconsistentDatatypes},  // inconsistent datatypes
    {SQLITE_RANGE, kOraBindVariableMissing},       // bind variable does not exist
    {SQLITE_INTERRUPT, kOraCancelled},             // user requested cancel of current operation
    {SQLITE_ABORT, kOraCancelled},                 //
    {SQLITE_PERM, kOraInsufficientPrivileges},     // insufficient privileges
    {SQLITE_AUTH, kOraInsufficientPrivileges},     //
};

struct MessageMapping {
  std::string_view text;  // found anywhere in SQLite's message
  std::int32_t oracle;
};

// SQLITE_ERROR by its message.
const MessageMapping kMessages[] = {
    {"no such table", kOraTableNotFound},            // table or view does not exist
    {"no such column", kOraInvalidIdentifier},       // invalid identifier
    {"has no column named", kOraInvalidIdentifier},  //
    {"no such function", kOraInvalidIdentifier},     //
    {"ambiguous column name", kOraColumnAmbiguous},  // column ambiguously defined
    {"wrong number of arguments to function",
     kOraInvalidArgumentCount},                    // invalid number of arguments
    {"unrecognized token", kOraInvalidCharacter},  // invalid character
    {"syntax error", kOraInvalidStatement},        // invalid SQL statement
    {"incomplete input", kOraInvalidStatement},    //
};

struct SystemErrorMapping {
  int systemErrno;
  std::int32_t oracle;
};

// Where SQLite says only that a file could not be opened, read or written,
// the system's reason tells which of these it is.
const SystemErrorMapping kSystemErrors[] = {
    {EACCES, kOraInsufficientPrivileges},  // insufficient privileges
    {EPERM, kOraInsufficientPrivileges},   //
    {EROFS, kOraReadOnly},                 // database open for read-only access
    {ENOSPC, kOraCannotExtendTable},       // unable to extend table
    {EDQUOT, kOraCannotExtendTable},       //
    {ENOMEM, kOraOutOfProcessMemory},      // out of process memory
};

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
  return kOraInternalError;
}

}  // namespace dralun
