// A generated run of 20,000 records on the runtime's plain path
// (DRALUN_PLAIN_PATH=1) and on its fast one, on the same installation and
// file: console, parameter file and the rows stored must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "installation_test.h"
#include "program_runner.h"
#include "support/installation.h"

namespace dralun {

namespace {

const char* const kClientSchemas[] = {"NORD", "SUED", "OST"};
constexpr int kPeople = 400;
constexpr int kWorkplaces = 60;
constexpr int kRecords = 20000;

struct RunResult {
  ProgramRun run;
  std::string parameterFile;
  std::vector<TestRow> rows;
};

int pick(std::mt19937& random, int count) {
  return static_cast<int>(random() % static_cast<unsigned>(count));
}

// Clients 1 to 3 have a schema each, client 4 names one that does not
// exist. People: open and closed validity windows with time parts, status
// 4, two valid assignments, a missing licence.
MasterData generatedMasterData(std::mt19937& random) {
  MasterData data;
  std::string clients = "insert into Vrs112Mnd (MndLiz,MndNum,MndKon,MndSta,MndSch) values ";
  for (int c = 0; c < 3; ++c) {
    data.clientSchemas.push_back(kClientSchemas[c]);
    clients += "('00001','00" + std::to_string(c + 1) + "',0,0,'" + kClientSchemas[c] + "'),";
    std::string workplaces = "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ";
    for (int w = 1; w <= kWorkplaces; ++w) {
      const std::string costCentre =
          w % 17 == 0 ? "NULL" : "'K" + std::to_string(c) + "-" + std::to_string(w) + " '";
      workplaces += std::string(w > 1 ? "," : "") + "('" + std::to_string(w) + "'," + costCentre +
                    "," + (w % 23 == 0 ? "4" : "0") + ")";
    }
    data.statements.emplace_back(kClientSchemas[c], workplaces);
  }
  data.statements.emplace_back("ZIRODORO", clients + "('00001','004',0,0,'WEST')");

  // Most people hold one badge all year; a few have a window that closes,
  // a second one that overlaps it, one passed over by its status.
  const char* times[] = {"00:00:00", "08:15:00", "23:59:59"};
  std::string people =
      "insert into Vrs301Asw (AswNum,AswGVo,AswGbi,AswSta,AswPnr,AswLiz,AswMnd) values ";
  for (int p = 1; p <= kPeople; ++p) {
    const bool closes = p % 10 == 0;
    const bool overlaps = p % 80 == 0;
    char from[64], until[64];
    std::snprintf(from, sizeof from, "2024-01-01 %s", times[pick(random, 3)]);
    const int month = 6 + pick(random, 6);
    const int day = 1 + pick(random, 28);
    std::snprintf(until, sizeof until, "2024-%02d-%02d %s", month, day, times[pick(random, 3)]);
    const std::string client = p == 50 ? "004" : "00" + std::to_string(1 + p % 3);
    const std::string licence = p % 97 == 0 ? "NULL" : "'00001'";
    people += std::string(p > 1 ? "," : "") + "('" + std::to_string(p) + "','" + from + "'," +
              (closes ? "'" + std::string(until) + "'" : "NULL") + ",0,'" + std::to_string(p) +
              " '," + licence + ",'" + client + "')";
    if (closes) {
      // Takes over from the day the first ends, or from before it ends.
      std::snprintf(from, sizeof from, "2024-%02d-%02d %s", overlaps ? month - 2 : month, day,
                    times[pick(random, 3)]);
      people += ",('" + std::to_string(p) + "','" + from + "',NULL," + (p % 150 == 0 ? "4" : "1") +
                ",'" + std::to_string(p + 1000) + "'," + licence + ",'" + client + "')";
    }
  }
  data.statements.emplace_back("ZIRODORO", people);
  return data;
}

// Swipes of known and unknown badges on real and impossible dates, at
// times the insert refuses now and then, some twice.
std::vector<std::string> generatedRecords(std::mt19937& random) {
  std::vector<std::string> records;
  std::string record;
  for (int i = 0; i < kRecords; ++i) {
    if (i % 1000 != 7 || record.empty()) {
      char text[96];
      const int day = pick(random, 1000) == 0 ? 30 + pick(random, 3) : 1 + pick(random, 28);
      const int hour = pick(random, 1000) == 0 ? 24 : 6 + pick(random, 14);
      const int badge = pick(random, 1000) == 0 ? kPeople + 1 : 1 + pick(random, kPeople);
      std::snprintf(text, sizeof text, "%02d%02d24%02d%02d%02d%-13d%07d", day, 1 + pick(random, 12),
                    hour, pick(random, 60), pick(random, 60), badge,
                    1 + pick(random, kWorkplaces + 1));
      record = text;
    }
    records.push_back(record.substr(0, 31) + "\n");
  }
  return records;
}

// The master data and the file come from one generator, in that order.
struct GeneratedRun {
  MasterData masterData;
  std::vector<std::string> records;
};

const GeneratedRun& generatedRun() {
  static const GeneratedRun run = [] {
    std::mt19937 random(4711);
    GeneratedRun generated;
    generated.masterData = generatedMasterData(random);
    generated.records = generatedRecords(random);
    return generated;
  }();
  return run;
}

class FastPathRunTest : public InstallationTest {
 protected:
  FastPathRunTest() : InstallationTest(generatedRun().masterData) {}

  void prepare() override {
    writeSource(generatedRun().records);
    setSettings(installationSettings("ZIRODORO "));
  }

  void TearDown() override {
    unsetenv("DRALUN_PLAIN_PATH");
    InstallationTest::TearDown();
  }

  // Runs dralun, takes what it left and empties the tables it writes, so
  // that the next run starts from the same state.
  RunResult runOnPath(bool plain) {
    if (plain) {
      setenv("DRALUN_PLAIN_PATH", "1", 1);
    } else {
      unsetenv("DRALUN_PLAIN_PATH");
    }
    RunResult result;
    result.run = runProgram(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    result.parameterFile = readFileBytes(parameterPath());
    std::remove(parameterPath().c_str());
    for (const char* schema : kClientSchemas) {
      for (TestRow& row : installation_->query(
               schema, "select BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst from VRS321BCH")) {
        row.insert(row.begin(), std::string(schema));
        result.rows.push_back(row);
      }
      installation_->execute(schema, "delete from VRS321BCH");
    }
    for (const TestRow& row : installation_->query(
             "ZIRODORO",
             "select LogPrg, LogPrm, LogSch, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, "
             "LogSErr, LogSTxt, LogMsg, LogTyp from Vrs001Log")) {
      result.rows.push_back(row);
    }
    installation_->execute("ZIRODORO", "delete from Vrs001Log");
    installation_->execute("ZIRODORO", "delete from DRALUN_IMPORT");
    std::sort(result.rows.begin(), result.rows.end());
    return result;
  }
};

TEST_P(FastPathRunTest, GeneratedRunGivesThePlainPathsConsoleFileAndRows) {
  const RunResult plain = runOnPath(true);
  const RunResult fast = runOnPath(false);
  EXPECT_EQ(plain.run.exitCode, 0);
  EXPECT_EQ(fast.run.exitCode, plain.run.exitCode);
  EXPECT_EQ(fast.run.errors, "");
  EXPECT_TRUE(fast.run.output == plain.run.output) << "the consoles differ";
  EXPECT_TRUE(fast.parameterFile == plain.parameterFile) << "the parameter files differ";
  EXPECT_EQ(fast.rows.size(), plain.rows.size());
  EXPECT_TRUE(fast.rows == plain.rows) << "the stored rows differ";
  // The run reaches the paths that matter.
  for (const char* text :
       {"Fehler beim Einfuegen", "konnte keine Personalnummer",
        "- Schema konnte nicht gewechselt werden", "konnte keine Kostenstelle"}) {
    EXPECT_NE(plain.run.output.find(text), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FastPathRunTest, testing::ValuesIn(testBackends()),
                         [](const testing::TestParamInfo<std::string>& backend) {
                           return testBackendLabel(backend.param);
                         });

}  // namespace

}  // namespace dralun
