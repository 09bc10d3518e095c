// SQLite's errors as Oracle numbers.
//
// The one table of this backend: SQLite's extended result codes, and where
// SQLite has only the generic SQLITE_ERROR, the start of its message ("no
// such table"), each to the closest Oracle error number; where SQLite only
// says that a file could not be opened, read or written, the system's error
// number (permission, read-only file system, full disk) decides. The
// message itself stays SQLite's.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/oracle_codes.h"

namespace dralun {

// `systemErrno`: sqlite3_system_errno() after the failure, 0 when unknown.
std::int32_t oracleCodeForSqlite(int extendedResultCode, std::string_view message,
                                 int systemErrno = 0);

// Whether the code says that SQLite could not open, read or write a file,
// so that the system's error number tells why.
bool isFileFailure(int extendedResultCode);

}  // namespace dralun
