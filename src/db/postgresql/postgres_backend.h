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
//
// Waiting is bounded: a lock not granted within lock_timeout (60 s unless
// the installation sets it) fails with -54, a connect gives up after
// connect_timeout (30 s), and on TCP a silent server is noticed by
// keepalives and tcp_user_timeout (about a minute). Parameters in the
// service URI change any of them.
#pragma once

#include <memory>
#include <vector>

#include "db/backend.h"

std::unique_ptr<Backend> makePostgresBackend();

// The keywords and values (each list ending in a null) that the session
// hands to PQconnectdbParams with the service expanded.
struct PgConnectParameters {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
};
PgConnectParameters postgresConnectParameters(const char* login, const char* password,
                                              const char* service);
