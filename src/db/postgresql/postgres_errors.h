// PostgreSQL's errors as Oracle status codes.
//
// Every error the server reports carries a SQLSTATE; one table turns it into
// the Oracle number the program's callers and the run log know. A failed
// connection has no SQLSTATE on the client side, so its message is read
// instead.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>

#include "db/backend.h"

namespace dralun {

// The Oracle code of a SQLSTATE: an exact entry, else the entry of its class
// (first two characters), else a generic internal error.
std::int32_t oracleCodeForSqlState(const char* sqlState);

// The outcome of a failed command: its Oracle code and the server's primary
// message. `result` may be null (libpq could not even queue the command).
SqlResult resultOfFailure(PGconn* connection, const PGresult* result);

// A connection attempt that did not reach CONNECTION_OK. The message is the
// server's (or libpq's) last line without libpq's "connection to server ...
// failed:" preamble, or a fixed text for a service libpq cannot read (its
// message would quote the service, which may hold a password).
SqlResult resultOfFailedConnect(PGconn* connection);

// A service the program cannot read (-12154), with a text that quotes none
// of it.
SqlResult serviceUnreadable();

}  // namespace dralun
