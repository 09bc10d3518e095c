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
// service URI change any of them. Beyond these, no wait for the server's
// answer lasts longer than answer_timeout seconds of silence (300 unless
// the URI's answer_timeout=SECONDS says otherwise, 0: no limit): a stopped
// server process whose system still answers keepalives would hold the run
// for ever. The connection is then closed, so that the server rolls back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "db/postgresql/postgres_pipeline.h"

namespace dralun {

std::unique_ptr<Backend> makePostgresBackend();

// The keywords and values (each list ending in a null) that the session
// hands to PQconnectdbParams with the service expanded, and the answer limit
// the service sets. `serviceReadable` is false when its answer_timeout is no
// whole number of seconds.
struct PgConnectParameters {
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  // The service as libpq gets it, without the program's own parameter; held
  // apart, so that `values` keeps pointing at it when this moves.
  std::unique_ptr<std::string> service;
  PgAnswerLimit answerLimit;
  bool serviceReadable = true;
};
PgConnectParameters postgresConnectParameters(const char* login, const char* password,
                                              const char* service);

}  // namespace dralun
