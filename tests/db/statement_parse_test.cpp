// Taking the program's statement texts apart: the INTO list, the inputs in
// placeholder order, and the schema statement.
#include <gtest/gtest.h>

#include "db/statement.h"
#include "support/session.h"

namespace dralun {

namespace {

// Checks how statement text is split into parts and put back together. Each parsing test feeds one
// text to the parser, then checks the query flag, the output and input counts or the SQL that
// renderSql rebuilds with a caller-chosen placeholder prefix. The last test covers the separate
// recognizer for schema switches. The tests share no state and need no database.
TEST(ParseStatement, SplitsOffIntoListWithIndicatorsAndNumbersRepeatedInputsOnce) {
  const ParsedStatement s = parsedStatement(
      "select AswPnr ,AswLiz ,AswMnd into :b0:b1,:b2:b3,:b4:b5  from ZIRODORO.Vrs301Asw where "
      "(((AswNum=:b6 and AswGVo<=to_date(:b7,'ddmmyy')) and (AswGbi>=to_date(:b7,'ddmmyy') or "
      "AswGbi is null )) and AswSta<4)");
  EXPECT_TRUE(s.isQuery);
  EXPECT_EQ(s.outputCount, 3);
  EXPECT_EQ(s.outputHasIndicator, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(s.inputCount, 2);
  // Only the INTO list is cut out, so the blank before it and the two after it stay as three. Both
  // uses of :b7 become ?2, so its value is bound once.
  EXPECT_EQ(renderSql(s, "?"),
            "select AswPnr ,AswLiz ,AswMnd   from ZIRODORO.Vrs301Asw where "
            "(((AswNum=?1 and AswGVo<=to_date(?2,'ddmmyy')) and (AswGbi>=to_date(?2,'ddmmyy') or "
            "AswGbi is null )) and AswSta<4)");
}

TEST(ParseStatement, OutputsWithoutIndicatorAndTheIndicatorKeyword) {
  const ParsedStatement s =
      parsedStatement("SELECT a, b INTO :x, :y INDICATOR :yi FROM t WHERE c = :z AND d = ':w'");
  EXPECT_EQ(s.outputCount, 2);
  EXPECT_EQ(s.outputHasIndicator, (std::vector<bool>{false, true}));
  EXPECT_EQ(s.inputCount, 1);
  // The quoted ':w' is literal text, so it stays unchanged and takes no number.
  EXPECT_EQ(renderSql(s, "$"), "SELECT a, b  FROM t WHERE c = $1 AND d = ':w'");
}

TEST(ParseStatement, InsertIntoNamesATableNotHostVariables) {
  const ParsedStatement s = parsedStatement(
      "insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) values "
      "(:b0,to_date(:b1,'ddmmyy'),to_date(:b2,'hh24miss'),25,:b3,:b4)");
  EXPECT_FALSE(s.isQuery);
  EXPECT_EQ(s.outputCount, 0);
  EXPECT_EQ(s.inputCount, 5);
  // The literal 25 takes no number, so :b3 after it becomes $4.
  EXPECT_EQ(renderSql(s, "$"),
            "insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) values "
            "($1,to_date($2,'ddmmyy'),to_date($3,'hh24miss'),25,$4,$5)");
}

TEST(ParseStatement, CastsAndCommentsAreNotPlaceholders) {
  // The newline ends the -- comment, so :in after it still counts as the one input.
  const ParsedStatement s =
      parsedStatement("select x::text into :o from t -- :not\n where y = :in /* :no */");
  EXPECT_EQ(s.outputCount, 1);
  EXPECT_EQ(s.inputCount, 1);
}

TEST(ParseStatement, RefusesABrokenIntoList) {
  ParsedStatement s;
  std::string error;
  // The comma promises another host variable, but FROM follows.
  EXPECT_FALSE(parseStatement("select a into :x, from t", s, error));
  EXPECT_FALSE(parseStatement("   ", s, error));
}

TEST(ParseSchemaSwitch, KeepsTheNameAsWritten) {
  struct Case {
    const char* text;
    bool isSwitch;
    const char* name;
  };
  // Everything after the equals sign belongs to the name, blanks included, while keyword case and
  // doubled blanks don't matter.
  const Case cases[] = {
      {"ALTER SESSION SET CURRENT_SCHEMA=ZIRODORO", true, "ZIRODORO"},
      {"ALTER SESSION SET CURRENT_SCHEMA=Client1   ", true, "Client1   "},
      {"alter  session set current_schema = x", true, " x"},
      {"ALTER SESSION SET NLS_DATE_FORMAT='DD'", false, ""},
      {"select 1 from dual", false, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(parseSchemaSwitch(c.text, name), c.isSwitch) << c.text;
    if (c.isSwitch) {
      EXPECT_EQ(name, c.name) << c.text;
    }
  }
}

}  // namespace

}  // namespace dralun
