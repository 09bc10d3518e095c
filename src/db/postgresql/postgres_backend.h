// A PostgreSQL server behind the embedded-SQL runtime, through libpq.
//
// The service is a libpq connection URI ("postgresql://..." or
// "postgres://..."); LOGIN and PASS go to libpq as the user and password and
// win over any in the URI. Oracle schema S is the PostgreSQL schema named S
// trimmed and lower-cased; switching to it sets the session's search path.
// The backend keeps Oracle's rules where PostgreSQL has others: a failed
// statement undoes only itself (each runs under a savepoint), to_date and
// sysdate behave as Oracle's, and every error comes back as an Oracle number
// (postgres_errors.h). Text goes to and from the server as Windows Latin-1.
#pragma once

#include <memory>

#include "db/backend.h"

std::unique_ptr<Backend> makePostgresBackend();
