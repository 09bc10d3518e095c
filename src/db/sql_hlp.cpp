#include "db/sql_hlp.h"

#include <cstring>
#include <string>

#include "db/runtime.h"
#include "db/schema_name.h"

namespace {

// Room of the runtime's statement buffers, terminator not counted.
constexpr size_t kConnectTextRoom = 100;
constexpr size_t kConnectSchemaStatementRoom = 100;
constexpr size_t kSwitchSchemaStatementRoom = 200;

const char kSchemaStatement[] = "ALTER SESSION SET CURRENT_SCHEMA=";

// The schema name is pasted into the statement unquoted; only a plain SQL
// name may get there.
std::int32_t switchSchema(const char* schema, size_t statementRoom) {
  if (!isPlainSqlName(trimSchemaName(schema))) {
    return sqlRefuse(kInvalidSchemaName, "invalid SQL name");
  }
  const std::string statement = std::string(kSchemaStatement) + schema;
  if (statement.size() > statementRoom) {
    return sqlRefuse(kTextTooLong, "schema statement longer than its buffer");
  }
  sqlPrepare(statement.c_str());
  // The EXECUTE follows whatever the PREPARE said; its status is the result.
  return sqlExecute();
}

}  // namespace

std::int32_t dbConnect(const char* login, const char* password, const char* service,
                       const char* schema) {
  // The connect text "login/password@service" had room for 100 characters; a
  // longer one is refused rather than cut, since a cut login or password
  // would reach the wrong account. The credentials go to the runtime one by
  // one, so a '/' or '@' inside them cannot change where they go.
  const size_t connectTextLength =
      std::strlen(login) + 1 + std::strlen(password) + 1 + std::strlen(service);
  if (connectTextLength > kConnectTextRoom) {
    return sqlRefuse(kTextTooLong, "connect text longer than its buffer");
  }
  const std::int32_t connected = sqlConnect(login, password, service);
  if (connected != kSqlOk) return connected;
  return switchSchema(schema, kConnectSchemaStatementRoom);
}

std::int32_t dbSetSchema(const char* schema) {
  return switchSchema(schema, kSwitchSchemaStatementRoom);
}

int dbCommit() {
  return sqlCommit() == kSqlOk ? 1 : 0;
}
