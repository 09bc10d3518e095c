// The rejects file (DRALUN_REJECTS) and the incomplete last record, from the
// real dralun binary: the bookings a run did not store, fed back once the
// master data is fixed, import exactly those; a run that stops early leaves
// an earlier rejects file alone; the last line of a file of lines is read
// whole even without its line end, and a short last record is named.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "installation_test.h"
#include "program_runner.h"
#include "support/installation.h"

namespace dralun {

namespace {

unsigned modeOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777u;
}

class RejectsFileTest : public InstallationTest {
 protected:
  RejectsFileTest() : InstallationTest(threeClientsWithAPersonEach()) {}

  void prepare() override { writeSettingsFile(installationSettings("ZIRODORO ")); }

  void TearDown() override {
    unsetenv("DRALUN_REJECTS");
    unsetenv("DRALUN_REPORT");
    InstallationTest::TearDown();
  }

  // dralun on `source`, with DRALUN_REJECTS naming `rejects` and the run
  // report written.
  ProgramRun runDralun(const std::string& source, const std::string& rejects,
                       const std::string& parameterFile = "") {
    setenv("DRALUN_REJECTS", rejects.c_str(), 1);
    setenv("DRALUN_REPORT", reportPath().c_str(), 1);
    ProgramRun run = runProgram(
        DRALUN_BINARY,
        {settingsPath(), source, parameterFile.empty() ? parameterPath() : parameterFile});
    EXPECT_EQ(run.errors, "");
    return run;
  }

  std::vector<TestRow> bookings(const std::string& schema) {
    std::vector<TestRow> rows = installation_->query(
        schema, "select BchPnr, BchVon, BchUhr, BchKst from VRS321BCH order by BchPnr, BchVon");
    for (TestRow& row : rows) {
      if (row[1] && row[1]->size() >= 10) row[1] = row[1]->substr(0, 10);
      if (row[2] && row[2]->size() >= 8) row[2] = row[2]->substr(row[2]->size() - 8);
    }
    return rows;
  }

  std::string report() const { return readFileBytes(reportPath()); }
  std::string reportPath() const { return directory_ + "/dralun.json"; }
};

// CR LF lines of 31 characters (workplaces in 6), the last without its line end: an earlier run
// stored the first; an unknown badge (twice, the second on the last line); a cost centre not found
// (stored without); a client schema that does not exist; a time no database takes; a booking
// stored.
const std::string kStored = sourceRecord("150324", "070000", "1001", "000012");
const std::vector<std::string> kLines = {
    kStored,
    sourceRecord("150324", "080000", "9999", "000012"),
    sourceRecord("150324", "090000", "2001", "000099"),
    sourceRecord("150324", "110015", "4001", "000012"),
    sourceRecord("150324", "256000", "1001", "000012"),
    sourceRecord("150324", "100000", "1001", "000012"),
    sourceRecord("160324", "080000", "9999", "000012"),
};

TEST_P(RejectsFileTest, RejectedBookingsFedBackAfterTheMasterDataIsFixed) {
  const std::string source = sourcePath();
  writeFileBytes(source, kStored + "\r\n");
  ASSERT_EQ(runDralun(source, directory_ + "/first.rej").exitCode, 0);

  std::string bytes;
  for (const std::string& each : kLines) bytes += (bytes.empty() ? "" : "\r\n") + each;
  writeFileBytes(source, bytes);
  const std::string rejects = directory_ + "/ksw.rej";
  ProgramRun run = runDralun(source, rejects);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // The records as read, CR LF and blanks included; the last one with the
  // line end it lacked.
  EXPECT_EQ(readFileBytes(rejects), kLines[0] + "\r\n" + kLines[1] + "\r\n" + kLines[3] + "\r\n" +
                                        kLines[4] + "\r\n" + kLines[6] + "\r\n");
  const std::string reasons = readFileBytes(rejects + ".reasons");
  if (installation_->databaseKind() == "sqlite") {
    EXPECT_EQ(reasons,
              "1;-1;insert;ORA-00001: UNIQUE constraint failed: VRS321BCH.BchPnr, "
              "VRS321BCH.BchVon, VRS321BCH.BchUhr\n"
              "2;-1400;person;ORA-01400: NOT NULL constraint failed: VRS321BCH.BchPnr\n"
              "4;-1435;schemaSwitch;ORA-01435: user does not exist: no file KUNDE_WEST.db\n"
              "5;-1850;insert;ORA-01850: hour must be between 0 and 23\n"
              "7;-1400;person;ORA-01400: NOT NULL constraint failed: VRS321BCH.BchPnr\n");
  } else {
    const std::regex expected(
        "1;-1;insert;ORA-00001: [^\n]{60,}\n"
        "2;-1400;person;ORA-01400: [^\n]+\n"
        "4;-1435;schemaSwitch;ORA-01435: [^\n]+\n"
        "5;-1850;insert;ORA-01850: [^\n]+\n"
        "7;-1400;person;ORA-01400: [^\n]+\n");
    EXPECT_TRUE(std::regex_match(reasons, expected)) << reasons;
  }
  EXPECT_NE(report().find("  \"storedWithoutCostCentre\": [3]\n"), std::string::npos) << report();
  EXPECT_EQ(modeOf(rejects), 0600u);
  EXPECT_EQ(modeOf(rejects + ".reasons"), 0600u);

  // A new badge assignment, the missing schema with its workplace.
  installation_->execute(
      "ZIRODORO",
      "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
      "('9999', '2024-01-01 00:00:00', NULL, 0, '4799', '00001', '001')");
  installation_->createClientSchema("KUNDE_WEST");
  installation_->execute("KUNDE_WEST",
                         "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                         "('12', 'KST-W12', 0)");
  const std::string again = directory_ + "/ksw-again.rej";
  run = runDralun(rejects, again);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(report().find("    \"recordsRead\": 5,\n"), std::string::npos) << report();
  EXPECT_EQ(readFileBytes(again), kLines[0] + "\r\n" + kLines[4] + "\r\n");
  EXPECT_EQ(bookings("KUNDE_NORD"), (std::vector<TestRow>{
                                        {"4711", "2024-03-15", "07:00:00", "KST-N12"},
                                        {"4711", "2024-03-15", "10:00:00", "KST-N12"},
                                        {"4799", "2024-03-15", "08:00:00", "KST-N12"},
                                        {"4799", "2024-03-16", "08:00:00", "KST-N12"},
                                    }));
  EXPECT_EQ(bookings("KUNDE_SUED"),
            (std::vector<TestRow>{{"5811", "2024-03-15", "09:00:00", std::nullopt}}));
  EXPECT_EQ(bookings("KUNDE_WEST"),
            (std::vector<TestRow>{{"6811", "2024-03-15", "11:00:00", "KST-W12"}}));
}

// A run without rejects replaces an earlier file with an empty one; a run
// that stops early, at the start or at its end, leaves it as it was.
TEST_P(RejectsFileTest, OnlyACompleteRunReplacesTheRejectsFile) {
  const std::string source = sourcePath();
  writeFileBytes(source, kStored + "\r\n");
  const std::string rejects = directory_ + "/ksw.rej";
  const std::string earlier = kLines[1] + "\r\n";
  const std::string earlierReasons = "1;-1400;person;earlier\n";
  writeFileBytes(parameterPath(), "");
  struct Case {
    const char* name;
    std::string rejects;
    std::string parameterFile;
    int exitCode;
    std::string output;  // the last line
    bool replaced;
  };
  const Case cases[] = {
      {"parameter file cannot be opened", rejects, directory_ + "/nowhere/plq.parm", 1,
       "Fehler beim oeffnen der Datei: " + directory_ + "/nowhere/plq.parm\n", false},
      {"rejects file in a missing directory", directory_ + "/nowhere/ksw.rej", parameterPath(), 1,
       "dralun: Start.\nFehler beim oeffnen der Datei: " + directory_ + "/nowhere/ksw.rej\n",
       false},
      {"rejects file names a directory", directory_, parameterPath(), 1,
       "dralun: Start.\nFehler beim oeffnen der Datei: " + directory_ + "\n", false},
      {"complete run without rejects", rejects, parameterPath(), 0, "dralun: Ende.\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(rejects, earlier);
    writeFileBytes(rejects + ".reasons", earlierReasons);
    chmod(rejects.c_str(), 0640);
    const ProgramRun run = runDralun(source, c.rejects, c.parameterFile);
    EXPECT_EQ(run.exitCode, c.exitCode);
    ASSERT_GE(run.output.size(), c.output.size());
    EXPECT_EQ(run.output.substr(run.output.size() - c.output.size()), c.output);
    EXPECT_EQ(readFileBytes(rejects), c.replaced ? "" : earlier);
    EXPECT_EQ(readFileBytes(rejects + ".reasons"), c.replaced ? "" : earlierReasons);
    EXPECT_EQ(modeOf(rejects), 0640u);
    // Nothing half written is left beside them.
    EXPECT_EQ(filesIn(directory_),
              (std::vector<std::string>{"VORANTIUM.INI", "dralun.json", "ksw.dat", "ksw.rej",
                                        "ksw.rej.reasons", "plq.parm"}));
  }
}

// How the file ends, from the bytes alone: lines of 31 characters whose last
// one lacks its line end are read whole; any other short end is dropped
// with one line naming its number and length, and counted in the report.
// Reading, and a message's line ends, are the same whatever the database:
// SQLite only.
class SqliteRejectsFileTest : public RejectsFileTest {};

TEST_P(SqliteRejectsFileTest, IncompleteLastRecord) {
  const std::string first = sourceRecord("150324", "070000", "1001", "000012");
  const std::string second = sourceRecord("150324", "100000", "1001", "000012");
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t stored;
    std::string droppedLine;  // empty: none
  };
  const Case cases[] = {
      {"LF lines", first + "\n" + second + "\n", 2, ""},
      {"LF, last line without its end", first + "\n" + second, 2, ""},
      {"CR LF lines", first + "\r\n" + second + "\r\n", 2, ""},
      {"CR LF, last line without its end", first + "\r\n" + second, 2, ""},
      {"no line ends, a record without its last byte", first.substr(0, 25) + "0000012" + second, 1,
       "[2]: Unvollstaendige Buchung am Dateiende (31 Bytes) verworfen.\n"},
      {"CR LF, a short last line", first + "\r\n" + second.substr(0, 20), 1,
       "[2]: Unvollstaendige Buchung am Dateiende (20 Bytes) verworfen.\n"},
      {"CR LF, a last line of 30 and a CR", first + "\r\n" + second.substr(0, 30) + "\r", 1,
       "[2]: Unvollstaendige Buchung am Dateiende (31 Bytes) verworfen.\n"},
      {"mixed line ends", first + "\n" + second + "\r\n" + first, 2,
       "[3]: Unvollstaendige Buchung am Dateiende (31 Bytes) verworfen.\n"},
      {"a single line without its end", first, 0,
       "[1]: Unvollstaendige Buchung am Dateiende (31 Bytes) verworfen.\n"},
  };
  const std::string source = sourcePath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installation_->execute("KUNDE_NORD", "delete from VRS321BCH");
    writeFileBytes(source, c.bytes);
    const ProgramRun run = runDralun(source, directory_ + "/ksw.rej");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(bookings("KUNDE_NORD").size(), c.stored);
    const std::string sorted = "Sortierte Liste:\n";
    const std::size_t before = run.output.find(sorted);
    ASSERT_NE(before, std::string::npos) << run.output;
    const std::size_t named = run.output.find("Unvollstaendige");
    if (c.droppedLine.empty()) {
      EXPECT_EQ(named, std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output.rfind(c.droppedLine, before), before - c.droppedLine.size())
          << run.output;
      EXPECT_EQ(run.output.rfind("Unvollstaendige"), named);
    }
    EXPECT_NE(report().find("    \"recordsRead\": " + std::to_string(c.stored) +
                            ",\n    \"incompleteRecordsDropped\": " +
                            (c.droppedLine.empty() ? "0" : "1") + ",\n"),
              std::string::npos)
        << report();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RejectsFileTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

// A message longer than the console's 70 characters, with line ends in it,
// stays whole on its one line.
TEST_P(SqliteRejectsFileTest, MessageWithLineEndsStaysWholeOnOneLine) {
  installation_->execute(
      "KUNDE_NORD",
      "create trigger refuse before insert on VRS321BCH begin select "
      "raise(abort, 'Buchungen dieses Tages sind gesperrt:\nder Monat ist abgeschlossen, "
      "bitte die Personalabteilung fragen'); end");
  const std::string source = sourcePath();
  writeFileBytes(source, kStored + "\r\n");
  const std::string rejects = directory_ + "/ksw.rej";
  ASSERT_EQ(runDralun(source, rejects).exitCode, 0);
  EXPECT_EQ(readFileBytes(rejects + ".reasons"),
            "1;-20000;insert;ORA-20000: Buchungen dieses Tages sind gesperrt: der Monat ist "
            "abgeschlossen, bitte die Personalabteilung fragen\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteRejectsFileTest, testing::Values(std::string("sqlite")),
                         [](const auto& backendInfo) { return backendInfo.param; });

}  // namespace

}  // namespace dralun
