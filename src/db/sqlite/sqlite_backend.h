// The embedded default: every Oracle schema S is the SQLite file DIR/S.db
// (S trimmed and upper-cased) of the service "sqlite:DIR".
#pragma once

#include <memory>

#include "db/backend.h"

std::unique_ptr<Backend> makeSqliteBackend();
