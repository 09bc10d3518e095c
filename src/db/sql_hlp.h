// The database session.
//
// dbConnect opens the session of the run and sets its schema, dbSetSchema
// switches the schema, dbCommit commits. A schema name that is no plain SQL
// name (db/schema_name.h) is refused before it can change the statement it
// would be pasted into.
#pragma once

#include <cstdint>

#include "db/oracle_codes.h"
#include "db/runtime.h"

namespace dralun {

// Status codes of our own, for what the database never sees.
constexpr std::int32_t kInvalidSchemaName = kOraInvalidSqlName;
constexpr std::int32_t kTextTooLong = kOraIdentifierTooLong;

// 0, or the status code of the failed CONNECT, name check or schema statement.
std::int32_t dbConnect(SqlSession& session, const char* login, const char* password,
                       const char* service, const char* schema);
std::int32_t dbSetSchema(SqlSession& session, const char* schema);
// Whether dbSetSchema would hand `schema` to the session: a plain SQL name
// whose statement fits its room.
bool dbSchemaSwitchAllowed(const char* schema);
// 1 when the commit succeeded, 0 otherwise.
int dbCommit(SqlSession& session);

}  // namespace dralun
