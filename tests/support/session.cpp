/*
 * Thin wrappers that let a test use the program's own statement parser, connect call and SQL
 * runner; the last two hand back the runtime's return code for the test to check.
 */
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/runtime.h"
#include "db/sql_hlp.h"

namespace dralun {

ParsedStatement parsedStatement(const char* text) {
  ParsedStatement statement;
  std::string error;
  EXPECT_TRUE(parseStatement(text, statement, error)) << error;
  return statement;
}

std::int32_t connectTo(const TestInstallation& installation, const char* schema) {
  return dbConnect(sqlSession(), installation.login().c_str(), installation.password().c_str(),
                   installation.service().c_str(), schema);
}

std::int32_t insertCostCentre(const char* workplace) {
  char place[16] = {};
  // Copies at most 15 characters, so the last zero byte stays as terminator; a longer workplace is
  // cut to 15.
  std::strncpy(place, workplace, sizeof place - 1);
  const HostVariable inputs[] = {hostString(place, sizeof place)};
  return sqlRun("insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values (:b0,'KST',0)", inputs,
                1);
}

}  // namespace dralun
