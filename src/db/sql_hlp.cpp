#include "db/sql_hlp.h"

#include <cstring>
#include <string_view>

#include "db/runtime.h"
#include "db/schema_name.h"

namespace dralun {

namespace {

// Room of the runtime's statement buffers, terminator not counted.
constexpr size_t kConnectTextRoom = 100;
constexpr size_t kConnectSchemaStatementRoom = 100;
constexpr size_t kSwitchSchemaStatementRoom = 200;

constexpr std::string_view kSchemaStatement = "ALTER SESSION SET CURRENT_SCHEMA=";

// The schema name is pasted into the statement unquoted; only a plain SQL
// name may get there.
bool isPlainName(const char* schema) {
  return isPlainSqlName(trimSchemaName(schema));
}

// The switch is the statement "ALTER SESSION SET CURRENT_SCHEMA=schema" in a
// buffer of `statementRoom` characters; the session is handed the name.
bool fitsRoom(const char* schema, size_t statementRoom) {
  return kSchemaStatement.size() + std::strlen(schema) <= statementRoom;
}

std::int32_t switchSchema(SqlSession& session, const char* schema, size_t statementRoom) {
  if (!isPlainName(schema)) return session.refuse(kInvalidSchemaName, "invalid SQL name");
  if (!fitsRoom(schema, statementRoom)) {
    return session.refuse(kTextTooLong, "schema statement longer than its buffer");
  }
  return session.setSchema(schema);
}

}  // namespace

std::int32_t dbConnect(SqlSession& session, const char* login, const char* password,
                       const char* service, const char* schema) {
  // The connect text "login/password@service" had room for 100 characters; a
  // longer one is refused rather than cut, since a cut login or password
  // would reach the wrong account. The credentials go to the runtime one by
  // one, so a '/' or '@' inside them cannot change where they go.
  const size_t connectTextLength =
      std::strlen(login) + 1 + std::strlen(password) + 1 + std::strlen(service);
  if (connectTextLength > kConnectTextRoom) {
    return session.refuse(kTextTooLong, "connect text longer than its buffer");
  }
  const std::int32_t connected = session.connect(login, password, service);
  if (connected != kSqlOk) return connected;
  return switchSchema(session, schema, kConnectSchemaStatementRoom);
}

std::int32_t dbSetSchema(SqlSession& session, const char* schema) {
  return switchSchema(session, schema, kSwitchSchemaStatementRoom);
}

bool dbSchemaSwitchAllowed(const char* schema) {
  return isPlainName(schema) && fitsRoom(schema, kSwitchSchemaStatementRoom);
}

int dbCommit(SqlSession& session) {
  return session.commit() == kSqlOk ? 1 : 0;
}

}  // namespace dralun
