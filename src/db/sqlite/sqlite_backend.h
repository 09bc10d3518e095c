// The embedded default database: SQLite files in one directory.
//
// Service "sqlite:DIR". Oracle schema S is the file DIR/S.db, S trimmed and
// upper-cased, so ZIRODORO, Zirodoro and ZiRodoro are one file; a schema
// file is never created, only opened. LOGIN and PASS are not checked: the
// files' permissions guard them.
//
// Each schema file gets a connection of its own, opened when the schema is
// first switched to or named, and kept for the session; a statement runs on
// the connection of the one schema its tables name, or else on the current
// schema's, and reaches no other file: a table qualified with another schema
// is not found (-942). So the session may use any number of schemas, and no
// file has two connections of it. Oracle's rules hold on top of
// SQLite's: errors come back as Oracle numbers (sqlite_errors.h), to_date and
// sysdate are Oracle's (sqlite_functions.h), and nothing auto-commits.
#pragma once

#include <memory>

#include "db/backend.h"

namespace dralun {

std::unique_ptr<Backend> makeSqliteBackend();

}  // namespace dralun
