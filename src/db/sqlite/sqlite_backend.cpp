#include "db/sqlite/sqlite_backend.h"

std::unique_ptr<Backend> makeSqliteBackend() { return nullptr; }
