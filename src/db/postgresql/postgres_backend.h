// A PostgreSQL server, through libpq: the service is a libpq connection URI
// ("postgresql://..." or "postgres://..."); Oracle schema S is the PostgreSQL
// schema named S trimmed and lower-cased.
#pragma once

#include <memory>

#include "db/backend.h"

std::unique_ptr<Backend> makePostgresBackend();
