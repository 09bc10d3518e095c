// The run report (DRALUN_REPORT), from the real dralun binary on every
// backend: its document for a run whose counts are known, for a run that
// stops early, and a console that is the same with and without it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "installation_test.h"
#include "program_runner.h"
#include "support/installation.h"

namespace dralun {

namespace {

// Beside those three clients, 004 is a consolidation row, which the client
// lookup never finds; KUNDE_SUED has a cost centre.
MasterData withConsolidationRow() {
  MasterData data = threeClientsWithAPersonEach();
  data.statements.push_back({"ZIRODORO",
                             "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) "
                             "values ('00001', '004', 1, 0, 'KUNDE_NORD')"});
  data.statements.push_back(
      {"ZIRODORO",
       "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
       "('5001', '2024-01-01 00:00:00', NULL, 0, '7811', '00001', '004')"});
  data.statements.push_back(
      {"KUNDE_SUED",
       "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values ('20', 'KST-S20', 0)"});
  return data;
}

class RunReportTest : public InstallationTest {
 protected:
  RunReportTest() : InstallationTest(withConsolidationRow()) {}

  void prepare() override {
    reports_ = directory_ + "/reports";
    ASSERT_EQ(mkdir(reports_.c_str(), 0700), 0);
    writeSettings("ZIRODORO");
  }

  void writeSettings(const std::string& schema) { setSettings(installationSettings(schema)); }

  // dralun with DRALUN_REPORT naming `report`, or without it when empty.
  ProgramRun runDralun(const std::string& report) {
    if (report.empty()) {
      unsetenv("DRALUN_REPORT");
    } else {
      setenv("DRALUN_REPORT", report.c_str(), 1);
    }
    ProgramRun run = runProgram(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    unsetenv("DRALUN_REPORT");
    return run;
  }

  // The document with its two times replaced by "T", after checking their form.
  std::string reportWithoutTimes(const std::string& path) {
    const std::string document = readFileBytes(path);
    const std::regex time(
        "\"(start|end)\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(document.begin(), document.end(), time),
                            std::sregex_iterator()),
              2)
        << document;
    return std::regex_replace(document, time, "\"$1\": \"T\"");
  }

  std::string paths() const {
    return "  \"settingsFile\": \"" + settingsPath() + "\",\n  \"sourceFile\": \"" + sourcePath() +
           "\",\n  \"parameterFile\": \"" + parameterPath() + "\",\n";
  }

  std::string reports_;
};

// One record of each kind: stored; unknown badge (its insert fails, no
// personnel number); unknown workplace (stored without cost centre); no
// client schema (stored where its cost centre was found); a client schema
// that does not exist (its booking fails with the switch's status).
const std::vector<std::string> kMixedRecords = {
    sourceRecord("150324", "070000", "1001", "0000012"),
    sourceRecord("150324", "080000", "9999", "0000012"),
    sourceRecord("150324", "090000", "2001", "0000099"),
    sourceRecord("150324", "100000", "5001", "0000020"),
    sourceRecord("150324", "110015", "4001", "0000012"),
};

TEST_P(RunReportTest, CountsAndFailedRecordsOfARunWithEveryKindOfFailure) {
  writeSource(kMixedRecords);
  const std::string report = reports_ + "/dralun.json";
  const ProgramRun run = runDralun(report);
  EXPECT_EQ(run.exitCode, 0) << run.output;

  const std::string expected =
      "{\n"
      "  \"program\": \"dralun\",\n"
      "  \"start\": \"T\",\n"
      "  \"end\": \"T\",\n"
      "  \"exitCode\": 0,\n"
      "  \"stopReason\": null,\n" +
      paths() +
      "  \"counts\": {\n"
      "    \"recordsRead\": 5,\n"
      "    \"incompleteRecordsDropped\": 0,\n"
      "    \"personNotFound\": 1,\n"
      "    \"clientSchemaNotFound\": 1,\n"
      "    \"schemaSwitchFailed\": 1,\n"
      "    \"costCentreNotFound\": 1,\n"
      "    \"bookingsInserted\": 3,\n"
      "    \"insertsFailed\": 2,\n"
      "    \"insertsFailedByStatus\": {\"-1435\": 1, \"-1400\": 1},\n"
      "    \"storedByEarlierRun\": 0,\n"
      "    \"runLogRowsWritten\": 2,\n"
      "    \"runLogRowsFailed\": 0,\n"
      "    \"parameterFileLines\": 4,\n"
      "    \"commits\": 3,\n"
      "    \"commitsFailed\": 0\n"
      "  },\n"
      "  \"failedRecordsComplete\": true,\n"
      "  \"failedRecords\": [\n"
      "    {\"record\": 2, \"badge\": \"9999\", \"date\": \"150324\", \"time\": \"080000\", "
      "\"status\": -1400, \"lookupFailure\": \"person\"},\n"
      "    {\"record\": 5, \"badge\": \"4001\", \"date\": \"150324\", \"time\": \"110000\", "
      "\"status\": -1435, \"lookupFailure\": \"schemaSwitch\"}\n"
      "  ],\n"
      "  \"storedWithoutCostCentre\": [3]\n"
      "}\n";
  EXPECT_EQ(reportWithoutTimes(report), expected);
  // Replaced whole: no temporary file is left beside it.
  EXPECT_EQ(filesIn(reports_), std::vector<std::string>{"dralun.json"});
}

TEST_P(RunReportTest, ConsoleIsTheSameByteForByteWithAndWithoutTheReport) {
  writeSource(kMixedRecords);
  const ProgramRun without = runDralun("");
  startAfresh();
  writeSource(kMixedRecords);
  const ProgramRun with = runDralun(reports_ + "/dralun.json");
  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(with.errors, "");
  EXPECT_EQ(with.exitCode, without.exitCode);
}

TEST_P(RunReportTest, FailedConnectNamesItsCause) {
  writeSource(kMixedRecords);
  const std::string report = reports_ + "/dralun.json";
  setenv("DRALUN_SETTINGS_KEY", "not the key the file was written with", 1);
  const ProgramRun run = runDralun(report);
  unsetenv("DRALUN_SETTINGS_KEY");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output.rfind("dralun: Start.\ndbConnect_Error: -", 0), 0u) << run.output;
  EXPECT_NE(readFileBytes(report).find("the settings do not decipher to text: "
                                       "DRALUN_SETTINGS_KEY differs from the key the file was "
                                       "written with): ORA-"),
            std::string::npos)
      << readFileBytes(report);
}

TEST_P(RunReportTest, EarlyStopsGiveTheirReasonAndExitCode) {
  writeSource(kMixedRecords);
  writeSettings("NICHTDA");
  const std::string report = reports_ + "/dralun.json";
  ProgramRun run = runDralun(report);
  EXPECT_EQ(run.output, "dralun: Start.\ndbConnect_Error: -1435\n");
  std::string document = reportWithoutTimes(report);
  // The console keeps its bare number; the report says which setting and
  // what the database said, whole.
  EXPECT_NE(document.find("  \"exitCode\": 1,\n  \"stopReason\": \"dbConnect_Error: -1435 "
                          "(setting SCHEMA): ORA-01435: "),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("    \"recordsRead\": 0,\n"), std::string::npos) << document;
  EXPECT_NE(document.find("  \"failedRecords\": [],\n  \"storedWithoutCostCentre\": []\n"),
            std::string::npos)
      << document;

  // A session-level failure. SQLite: a trigger rolls the whole transaction
  // back at the second booking of 4711. PostgreSQL: the commit after the
  // failed booking of 6811 breaks a constraint checked only then.
  writeSettings("ZIRODORO");
  if (installation_->capabilities().deferredConstraints) {
    installation_->execute("KUNDE_NORD",
                           "alter table VRS321BCH add constraint one_booking_a_day unique "
                           "(BchPnr, BchVon) deferrable initially deferred");
  } else {
    installation_->execute("KUNDE_NORD",
                           "create trigger noon_loses_all before insert on VRS321BCH "
                           "when substr(NEW.BchUhr, 12) = '12:00:00' "
                           "begin select raise(rollback, 'noon booking'); end");
  }
  writeSource({sourceRecord("150324", "070000", "1001", "0000012"),
               sourceRecord("150324", "120000", "1001", "0000012"),
               sourceRecord("150324", "110000", "4001", "0000012")});
  run = runDralun(report);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::string stopLine = "dralun: Abbruch wegen Datenbankfehler (";
  const std::size_t at = run.output.rfind(stopLine);
  ASSERT_NE(at, std::string::npos) << run.output;
  document = reportWithoutTimes(report);
  std::string reason;
  for (const char c : run.output.substr(at, run.output.size() - at - 1)) {
    if (c == '"' || c == '\\') reason += '\\';
    reason += c;
  }
  EXPECT_NE(document.find("  \"exitCode\": 1,\n  \"stopReason\": \"" + reason + "\",\n"),
            std::string::npos)
      << document << reason;
  EXPECT_NE(document.find("    \"recordsRead\": 3,\n"), std::string::npos) << document;
  EXPECT_NE(document.find("    \"parameterFileLines\": 0,\n"), std::string::npos) << document;
  EXPECT_NE(document.find("    \"commits\": 0,\n"), std::string::npos) << document;
  EXPECT_EQ(filesIn(reports_), std::vector<std::string>{"dralun.json"});
}

INSTANTIATE_TEST_SUITE_P(Backends, RunReportTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace

}  // namespace dralun
