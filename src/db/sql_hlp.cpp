#include "db/sql_hlp.h"

#include <cstring>
#include <string>

#include "db/runtime.h"
#include "db/text_buffer.h"

namespace {

// Room of the runtime's statement buffers, terminator not counted.
constexpr size_t kConnectTextRoom = 100;
constexpr size_t kConnectSchemaStatementRoom = 100;
constexpr size_t kSwitchSchemaStatementRoom = 200;

const char kSchemaStatement[] = "ALTER SESSION SET CURRENT_SCHEMA=";

bool isNameSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isNameChar(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#';
}

// The schema name is pasted into the statement unquoted; only names that pass
// isValidSchemaName may get there.
std::int32_t switchSchema(const char* schema, size_t statementRoom) {
  if (!isValidSchemaName(schema)) return sqlRefuse(kInvalidSchemaName, "invalid SQL name");
  const std::string statement = std::string(kSchemaStatement) + schema;
  if (statement.size() > statementRoom) {
    return sqlRefuse(kTextTooLong, "schema statement longer than its buffer");
  }
  sqlPrepare(statement.c_str());
  // The EXECUTE follows whatever the PREPARE said; its status is the result.
  return sqlExecute();
}

}  // namespace

bool isValidSchemaName(const char* schema) {
  size_t begin = 0, end = std::strlen(schema);
  while (begin < end && isNameSpace(schema[begin])) ++begin;
  while (end > begin && isNameSpace(schema[end - 1])) --end;
  if (begin == end || !isLetter(schema[begin])) return false;
  for (size_t i = begin + 1; i < end; ++i) {
    if (!isNameChar(schema[i])) return false;
  }
  return true;
}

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

// --- Run log -----------------------------------------------------------------

namespace {

const char kSelectErrorText[] =
    "select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where ((FtxNumSpr=8 and FtxWhl=:b2) "
    "and FtxSpr=1)";

const char kInsertRunLog[] =
    "insert into ZiRodoro.Vrs001Log "
    "(LogPrg,LogStz,LogPrm,LogSch,LogPnr,LogDtm,LogMod,LogFkt,LogTErr,LogTTxt,LogSErr,LogSTxt,"
    "LogMsg,LogTyp,LogDat) values "
    "(:b0,:b1,:b2,:b3,:b4,to_date(:b5,'yyyymmdd'),:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,sysdate)";

RunLogRecord logWorkingCopy;
char errorText[257];
std::int16_t errorTextIndicator;

}  // namespace

std::int32_t SQLInsertVrs001Log(const RunLogRecord& record) {
  logWorkingCopy = record;
  RunLogRecord& row = logWorkingCopy;
  if (row.LogTErr != 0) {
    const HostVariable lookup[] = {hostString(errorText, sizeof errorText, &errorTextIndicator),
                                   hostInteger(&row.LogTErr)};
    if (sqlRun(kSelectErrorText, lookup, 2) == kSqlOk) copyText(row.LogTTxt, errorText);
  }
  const HostVariable insert[] = {
      hostString(row.LogPrg, sizeof row.LogPrg),
      hostString(row.LogStz, sizeof row.LogStz),
      hostString(row.LogPrm, sizeof row.LogPrm),
      hostString(row.LogSch, sizeof row.LogSch),
      hostString(row.LogPnr, sizeof row.LogPnr),
      hostInteger(&row.LogDtm),
      hostString(row.LogMod, sizeof row.LogMod),
      hostString(row.LogFkt, sizeof row.LogFkt),
      hostInteger(&row.LogTErr),
      hostString(row.LogTTxt, sizeof row.LogTTxt),
      hostInteger(&row.LogSErr),
      hostString(row.LogSTxt, sizeof row.LogSTxt),
      hostString(row.LogMsg, sizeof row.LogMsg),
      hostInteger(&row.LogTyp),
  };
  return sqlRun(kInsertRunLog, insert, 14);
}
