/*
 * Checks what reportError prints on the console, what it stores in the run log table and what it
 * leaves in the session's status. The tests follow one path: a statement or sqlRefuse sets the
 * status, reportError runs while standard output is captured, and after a commit the stored row is
 * read back through the installation. One fixture works without a session and looks at the record
 * in memory; the other connects anew for each test and backend. The status must be set right
 * before the report, because the statements that reportError runs itself change it too.
 */
#include "log/error_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "log/run_log.h"
#include "support/installation.h"

namespace dralun {

namespace {

// Carriage return and vertical tab are not trimmed and stop the trimming: "abc\r\n" loses its
// newline and keeps "abc\r".
TEST(TrimTrailingBlanksTest, RemovesOnlyTrailingBlanksTabsAndNewlines) {
  const char* cases[][2] = {{"", ""},
                            {"   ", ""},
                            {"abc \t\n \n", "abc"},
                            {"  a b  ", "  a b"},
                            {"abc\r\n", "abc\r"},
                            {"abc\v", "abc\v"},
                            {"abc", "abc"}};
  for (const auto& c : cases) {
    char text[32];
    // The trimming shortens the text in the caller's buffer, so each literal is copied into a
    // writable array first.
    std::strcpy(text, c[0]);
    EXPECT_EQ(trimTrailingBlanks(text), text);
    EXPECT_STREQ(text, c[1]) << "input <" << c[0] << ">";
  }
}

void initRunLogForTest(RunLogRecord& runLog) {
  char program[] = "C:\\bin\\dralun.exe";
  char settings[] = "a.ini";
  char source[] = "src.dat";
  char parameters[] = "parm.txt";
  char* argv[] = {program, settings, source, parameters, nullptr};
  initRunLog(4, argv, "DRALUN", runLog);
}

// Without a session every statement fails with ORA-01012, which gives the
// report a failed status without any database.
class ErrorReportWithoutSessionTest : public testing::Test {
 protected:
  // Ends a session that an earlier test may have left open; with one still standing, the commits
  // below would not fail with -1012.
  void SetUp() override {
    sqlDisconnect();
    initRunLogForTest(runLog_);
  }

  // Filled in SetUp and changed by reportError, which writes its failure fields into this record
  // even when no row can be stored.
  RunLogRecord runLog_;
};

TEST_F(ErrorReportWithoutSessionTest, PrintsDetailLinesAndMessageOfTheFailedStatement) {
  ASSERT_EQ(sqlCommit(), -1012);
  // Both texts are longer than their record fields, which hold 50 and 256 characters. The console
  // still shows them whole, so the cutting must not touch what is printed.
  const std::string label(60, 'F');
  const std::string table(300, 'T');
  testing::internal::CaptureStdout();
  reportError(sqlSession(), runLog_, sqlStatus(), table.c_str(), "", 20240315, 1065, label.c_str());
  // The sqlcode line keeps the sign of the status, while the Number line reverses it: -1012
  // becomes 1012. The empty Pnr leaves nothing between its label and the comma.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n\nError in function: " + label +
                "\n"
                "  Pnr: , Datum: 20240315, ErrNr: 1065\n"
                "  sqlcode: -1012, sqlmsg: ORA-01012: not logged on\n\n"
                "Message:\n- Text  : ORA-01012: not logged on\n- Number: 1012\n- Code  : " +
                table + "\n");
}

TEST_F(ErrorReportWithoutSessionTest, SetsFailureFieldsCutToTheirWidths) {
  ASSERT_EQ(sqlCommit(), -1012);
  // Kept to show that a report leaves the fields set at program start as they were: program, start
  // time, parameters and module.
  const RunLogRecord before = runLog_;
  testing::internal::CaptureStdout();
  reportError(sqlSession(), runLog_, sqlStatus(), std::string(300, 'T').c_str(), "123456789",
              20240315, 1065, std::string(60, 'F').c_str());
  testing::internal::GetCapturedStdout();

  const RunLogRecord& record = runLog_;
  // Nine digits were passed and the field holds eight, so the last one is dropped; the other texts
  // are cut in the same way, 60 to 50 and 300 to 256 characters.
  EXPECT_STREQ(record.LogPnr, "12345678");
  EXPECT_EQ(record.LogDtm, 20240315);
  EXPECT_EQ(record.LogFkt, std::string(50, 'F'));
  EXPECT_EQ(record.LogMsg, std::string(256, 'T'));
  EXPECT_EQ(record.LogTErr, 1065);
  // Without a session the text of error 1065 cannot be looked up, so this field stays empty while
  // the number itself is kept.
  EXPECT_STREQ(record.LogTTxt, "");
  EXPECT_EQ(record.LogSErr, -1012);
  EXPECT_STREQ(record.LogSTxt, "ORA-01012: not logged on");
  // initRunLog clears this field to 0, so the 1 comes from the report.
  EXPECT_EQ(record.LogTyp, 1);
  EXPECT_STREQ(record.LogPrg, before.LogPrg);
  EXPECT_STREQ(record.LogStz, before.LogStz);
  EXPECT_STREQ(record.LogPrm, before.LogPrm);
  EXPECT_STREQ(record.LogMod, before.LogMod);
  EXPECT_STREQ(record.LogSch, "");
}

// The run log row on every backend: written with the text of the error
// number, and the console shows the failed statement, never the status of
// the run log statements.
class ErrorReportTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    installation_ = makeTestInstallation(GetParam());
    if (!installation_) return;  // skipped, or failed with the reason
    ASSERT_EQ(
        dbConnect(sqlSession(), installation_->login().c_str(), installation_->password().c_str(),
                  installation_->service().c_str(), "ZIRODORO"),
        0);
    initRunLogForTest(runLog_);
  }
  // Runs before the members are destroyed, so the session is closed while the installation still
  // exists. googletest also calls it after a skipped SetUp, when there is no session to close.
  void TearDown() override { sqlDisconnect(); }

  // Returns the stored rows with their columns in the order of this select list, which the
  // expected rows must follow. Call it after a commit, as the tests do.
  std::vector<TestRow> logRows() {
    return installation_->query("ZIRODORO",
                                "select LogPrg, LogPrm, LogMod, LogPnr, LogDtm, LogFkt, LogTErr, "
                                "LogTTxt, LogSErr, LogSTxt, LogMsg, LogTyp, LogSch "
                                "from Vrs001Log order by LogSErr");
  }

  // Stays null when the backend cannot be used; SetUp then returns before anything reads it.
  std::unique_ptr<TestInstallation> installation_;
  RunLogRecord runLog_;
};

TEST_P(ErrorReportTest, WritesRowForNotFoundStatusAndPrintsItsSignReversed) {
  char text[257];
  std::int16_t indicator = 0;
  std::int32_t unknownNumber = 999;
  // Two entries serve three placeholders: the first covers :b0 together with its indicator :b1,
  // the second is :b2.
  HostVariable variables[] = {hostString(text, sizeof text, &indicator),
                              hostInteger(&unknownNumber)};
  // No row has the number 999, so the select ends with the positive status 1403, unlike the
  // negative codes of real failures.
  ASSERT_EQ(
      sqlRun("select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where FtxWhl=:b2", variables, 2),
      1403);
  testing::internal::CaptureStdout();
  reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240315, 1065,
              "SQLInsertVrs321Bch");
  const std::string output = testing::internal::GetCapturedStdout();
  // The sign is reversed for positive codes too: sqlcode 1403 is printed as Number -1403, whereas
  // the row stores 1403.
  EXPECT_EQ(output,
            "\n\nError in function: SQLInsertVrs321Bch\n"
            "  Pnr: 4711, Datum: 20240315, ErrNr: 1065\n"
            "  sqlcode: 1403, sqlmsg: ORA-01403: no data found\n\n"
            "Message:\n- Text  : ORA-01403: no data found\n- Number: -1403\n"
            "- Code  : Vrs321Bch\n");
  ASSERT_EQ(dbCommit(sqlSession()), 1);

  const std::vector<TestRow> rows = logRows();
  ASSERT_EQ(rows.size(), 1u);
  // The date number 20240315 is stored as a date at midnight, the text of error 1065 comes from
  // Vrs102Whl, and the empty LogSch is read back as NULL.
  const TestRow expected = {"dralun.exe",
                            "a.ini src.dat parm.txt",
                            "DRALUN",
                            "4711",
                            "2024-03-15 00:00:00",
                            "SQLInsertVrs321Bch",
                            "1065",
                            "Buchung konnte nicht eingefuegt werden",
                            "1403",
                            "ORA-01403: no data found",
                            "Vrs321Bch",
                            "1",
                            std::nullopt};
  EXPECT_EQ(rows[0], expected);
}

TEST_P(ErrorReportTest, SuccessfulLastStatementGivesNoSqlcodeLineAndEmptyTexts) {
  // A successful commit leaves status 0, which is what makes the report drop its sqlcode line and
  // print an empty text.
  ASSERT_EQ(dbCommit(sqlSession()), 1);
  // A text for error number 0 that only a lookup made anyway would find.
  installation_->execute("ZIRODORO",
                         "insert into Vrs102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxDok) "
                         "values (8, 0, 1, 'Text zu Nummer 0')");
  testing::internal::CaptureStdout();
  reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240315, 1065,
              "SQLInsertVrs321Bch");
  // Takes the status that the first report left behind, still 0. A new Pnr and error number 0 tell
  // its row from the first one.
  reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4712", 20240316, 0,
              "SQLInsertVrs321Bch");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n\nError in function: SQLInsertVrs321Bch\n"
            "  Pnr: 4711, Datum: 20240315, ErrNr: 1065\n"
            "Message:\n- Text  : \n- Number: 0\n- Code  : Vrs321Bch\n"
            "\n\nError in function: SQLInsertVrs321Bch\n"
            "  Pnr: 4712, Datum: 20240316, ErrNr: 0\n"
            "Message:\n- Text  : \n- Number: 0\n- Code  : Vrs321Bch\n");
  ASSERT_EQ(dbCommit(sqlSession()), 1);

  const std::vector<TestRow> rows = installation_->query(
      "ZIRODORO",
      "select LogPnr, LogTErr, LogTTxt, LogSErr, LogSTxt from Vrs001Log order by LogPnr");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (TestRow{"4711", "1065", "Buchung konnte nicht eingefuegt werden", "0", std::nullopt}));
  // Error number 0: no text lookup, so nothing of the first row's text remains.
  EXPECT_EQ(rows[1], (TestRow{"4712", "0", std::nullopt, "0", std::nullopt}));
}

TEST_P(ErrorReportTest, DateNumberThatIsNoDateLosesOnlyTheRow) {
  ASSERT_EQ(dbCommit(sqlSession()), 1);
  testing::internal::CaptureStdout();
  // There is no 31 February, so the row cannot be stored. The console prints the number as it was
  // passed, with no sign of the failed write.
  reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240231, 1065,
              "SQLInsertVrs321Bch");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n\nError in function: SQLInsertVrs321Bch\n"
            "  Pnr: 4711, Datum: 20240231, ErrNr: 1065\n"
            "Message:\n- Text  : \n- Number: 0\n- Code  : Vrs321Bch\n");
  // The lost row must not harm the session: the commit after it still succeeds, and the table
  // stays empty.
  ASSERT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_TRUE(logRows().empty());
}

TEST_P(ErrorReportTest, MessageIsPrintedWithoutTrailingBlanksAndStoredWithoutSingleQuotes) {
  // Sets the status without running a statement. Code -1 puts "ORA-00001: " before the given text,
  // and the trailing blank, tab and newline are there to be trimmed.
  sqlRefuse(-1, "unique constraint 'BCH_KEY' violated \t\n");
  testing::internal::CaptureStdout();
  reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240315, 1065,
              "SQLInsertVrs321Bch");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n\nError in function: SQLInsertVrs321Bch\n"
            "  Pnr: 4711, Datum: 20240315, ErrNr: 1065\n"
            "  sqlcode: -1, sqlmsg: ORA-00001: unique constraint 'BCH_KEY' violated\n\n"
            "Message:\n- Text  : ORA-00001: unique constraint 'BCH_KEY' violated\n"
            "- Number: 1\n- Code  : Vrs321Bch\n");
  ASSERT_EQ(dbCommit(sqlSession()), 1);
  const std::vector<TestRow> rows =
      installation_->query("ZIRODORO", "select LogSErr, LogSTxt from Vrs001Log");
  ASSERT_EQ(rows.size(), 1u);
  // The stored text has double quotes where the console showed single ones.
  EXPECT_EQ(rows[0], (TestRow{"-1", "ORA-00001: unique constraint \"BCH_KEY\" violated"}));
}

// The text lookup keeps its buffer from call to call; a row only gets the
// text that its own lookup found.
TEST_P(ErrorReportTest, EachRowGetsOnlyTheTextOfItsOwnErrorNumber) {
  installation_->execute("ZIRODORO",
                         "insert into Vrs102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxDok) values "
                         "(8, 1067, 1, NULL), (8, 1068, 2, 'other language')");
  // 1065 comes first because it has a text; the three numbers after it find none and would show
  // that text if the buffer were not cleared.
  const std::int32_t errorNumbers[] = {1065, 1066, 1067, 1068};
  testing::internal::CaptureStdout();
  for (const std::int32_t errorNumber : errorNumbers) {
    // Set again in each pass, since the statements of the previous report and the commit have
    // replaced the status.
    sqlRefuse(-1, "failed");
    reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240315, errorNumber,
                "SQLInsertVrs321Bch");
  }
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(dbCommit(sqlSession()), 1);
  const std::vector<TestRow> rows =
      installation_->query("ZIRODORO", "select LogTErr, LogTTxt from Vrs001Log order by LogTErr");
  const std::vector<TestRow> expected = {{"1065", "Buchung konnte nicht eingefuegt werden"},
                                         {"1066", std::nullopt},   // no text row
                                         {"1067", std::nullopt},   // text is NULL
                                         {"1068", std::nullopt}};  // other language only
  EXPECT_EQ(rows, expected);
}

// A session keeps the texts it has read; the next session reads them again.
TEST_P(ErrorReportTest, ANewSessionReadsTheErrorTextsAgain) {
  // An ASSERT inside a lambda leaves the lambda and not the test, so a failed commit here is
  // recorded and the test goes on.
  auto reportFailure = [this] {
    sqlRefuse(-1, "failed");
    testing::internal::CaptureStdout();
    reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240315, 1065,
                "SQLInsertVrs321Bch");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(dbCommit(sqlSession()), 1);
  };
  // Makes the session read and keep the old text before the table is changed; without this call
  // the test could not tell a kept text from a fresh one.
  reportFailure();
  installation_->execute("ZIRODORO",
                         "update Vrs102Whl set FtxDok = 'Neuer Text' "
                         "where FtxNumSpr = 8 and FtxWhl = 1065 and FtxSpr = 1");
  sqlDisconnect();
  ASSERT_EQ(
      dbConnect(sqlSession(), installation_->login().c_str(), installation_->password().c_str(),
                installation_->service().c_str(), "ZIRODORO"),
      0);
  reportFailure();
  // Sorted by text, the row of the first session comes before that of the second, "Buchung" before
  // "Neuer".
  const std::vector<TestRow> rows =
      installation_->query("ZIRODORO", "select LogTTxt from Vrs001Log order by LogTTxt");
  const std::vector<TestRow> expected = {{"Buchung konnte nicht eingefuegt werden"},
                                         {"Neuer Text"}};
  EXPECT_EQ(rows, expected);
}

// The caller learns how the run log write went (to tell whether the session
// still stands); the console does not.
TEST_P(ErrorReportTest, MissingRunLogTableChangesNothingOnTheConsole) {
  std::int32_t logStatus = 0;
  // Returns the console output and leaves the result of the run log write in logStatus, so that
  // both can be compared with and without the table.
  auto report = [this, &logStatus] {
    sqlRefuse(-1, "failed");
    testing::internal::CaptureStdout();
    logStatus = reportError(sqlSession(), runLog_, sqlStatus(), "Vrs321Bch", "4711", 20240315, 1065,
                            "SQLInsertVrs321Bch");
    return testing::internal::GetCapturedStdout();
  };
  const std::string withTable = report();
  EXPECT_EQ(logStatus, kSqlOk);
  ASSERT_EQ(dbCommit(sqlSession()), 1);
  ASSERT_EQ(logRows().size(), 1u);
  installation_->execute("ZIRODORO", "drop table Vrs001Log");
  // The output must match to the last character, although the insert now fails with -942, the code
  // for a missing table.
  EXPECT_EQ(report(), withTable);
  EXPECT_EQ(logStatus, -942);
  // The session's status now belongs to the failed run log write and no longer to the reported
  // statement; a caller that needs the first status has to take it before reporting.
  EXPECT_EQ(sqlStatus().code, -942);
  // A second report after a failed write checks that the failure has no effect on later ones.
  EXPECT_EQ(report(), withTable);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
}

// Runs each ErrorReportTest case once for every backend that testBackends gives. The label becomes
// part of the test name, so it must be unique and made of characters that googletest allows there.
INSTANTIATE_TEST_SUITE_P(Backends, ErrorReportTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace

}  // namespace dralun
