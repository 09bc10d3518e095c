// The database session and the run log statements.
//
// dbConnect opens the one session of the run and sets its schema, dbSetSchema
// switches the schema, dbCommit commits. SQLInsertVrs001Log writes a run log
// row. The schema name check keeps a schema name from changing the statement
// it is pasted into.
#pragma once

#include <cstdint>

#include "log/run_log.h"

// Status codes of our own, for what the database never sees.
constexpr std::int32_t kInvalidSchemaName = -44003;  // ORA-44003: invalid SQL name
constexpr std::int32_t kTextTooLong = -972;          // ORA-00972: identifier is too long

// 0, or the status code of the failed CONNECT, name check or schema statement.
std::int32_t dbConnect(const char* login, const char* password, const char* service,
                       const char* schema);
std::int32_t dbSetSchema(const char* schema);
// 1 when the commit succeeded, 0 otherwise.
int dbCommit();

bool isValidSchemaName(const char* schema);

std::int32_t SQLInsertVrs001Log(const RunLogRecord& record);
