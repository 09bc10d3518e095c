// "dralun-ini check", run as the real program against real installations on
// every backend: a healthy one, and each set-up mistake operators have made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installation_test.h"
#include "program_runner.h"
#include "support/installation.h"

namespace dralun {

namespace {

// Two clients, beside a client of state 4 and a consolidation row that name
// schemas which do not exist.
MasterData twoClients() {
  return {{"KUNDE_NORD", "KUNDE_SUED"},
          {{"ZIRODORO",
            "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) values "
            "('00001', '001', 0, 0, 'KUNDE_NORD'), "
            "('00001', '002', 0, 0, 'KUNDE_SUED'), "
            "('00001', '009', 0, 4, 'GELOESCHT'), "
            "('00001', '001', 1, 0, 'KONSOLIDIERT')"}}};
}

class InstallationCheckTest : public InstallationTest {
 protected:
  InstallationCheckTest() : InstallationTest(twoClients()) {}

  SettingsValues healthySettings() const { return installationSettings("ZIRODORO"); }

  // `line` with {settings} and {directory} standing for this test's paths.
  std::string withPaths(std::string line) const {
    for (const auto& [name, path] :
         {std::pair<std::string, std::string>{"{settings}", settingsPath()},
          {"{directory}", directory_}}) {
      const std::size_t at = line.find(name);
      if (at != std::string::npos) line.replace(at, name.size(), path);
    }
    return line;
  }

  ProgramRun check(std::vector<std::string> options = {}) {
    std::vector<std::string> arguments{"check", settingsPath()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runProgram(DRALUN_INI_BINARY, arguments);
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_P(InstallationCheckTest, HealthyInstallationPassesEveryCheck) {
  setSettings(healthySettings());
  const ProgramRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(contains(run.output, "ok    NET8: " + installation_->service() + "\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "ok    SCHEMA: ZIRODORO\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "ok    LOGIN: found (--show-login shows it)\n"));
  EXPECT_TRUE(contains(run.output, "ok    PASS: found (never shown)\n"));
  EXPECT_TRUE(contains(run.output, "ok    run-log text 1065: "));
  EXPECT_TRUE(contains(run.output, "ok    ZIRODORO.DRALUN_IMPORT: the imports' table"));
  EXPECT_TRUE(contains(run.output,
                       "ok    client 00001/001: schema KUNDE_NORD with O1003KSTSTELLE and "
                       "VRS321BCH\nok    client 00001/002: schema KUNDE_SUED"))
      << run.output;
  // Deleted and consolidation rows are clients the program never looks up.
  EXPECT_FALSE(contains(run.output, "GELOESCHT"));
  EXPECT_FALSE(contains(run.output, "KONSOLIDIERT"));
  EXPECT_FALSE(contains(run.output, "FAIL"));
  EXPECT_FALSE(contains(run.output, "WARN")) << run.output;
  EXPECT_FALSE(contains(run.output, "\n--")) << run.output;
  EXPECT_TRUE(contains(run.output, "The installation can run.\n"));

  const ProgramRun shown = check({"--show-login"});
  EXPECT_TRUE(contains(shown.output, "ok    LOGIN: " + installation_->login() + "\n"));
  // Nothing was written.
  EXPECT_TRUE(installation_->query("ZIRODORO", "select LogPnr from Vrs001Log").empty());
  EXPECT_TRUE(installation_->query("KUNDE_NORD", "select BchPnr from VRS321BCH").empty());

  // The program only inserts into these two; a login without SELECT on them
  // is no problem.
  if (installation_->capabilities().privileges) {
    installation_->execute("ZIRODORO", "revoke select on Vrs001Log from current_user");
    installation_->execute("KUNDE_NORD", "revoke select on VRS321BCH from current_user");
    const ProgramRun insertOnly = check();
    EXPECT_EQ(insertOnly.exitCode, 0) << insertOnly.output;
  }
}

// What only shows when the run tries it: an insert the server refuses, a
// workplace stored so that no lookup finds it, a directory found from here only.
TEST_P(InstallationCheckTest, TriesWhatTheRunWillDo) {
  installation_->execute("KUNDE_SUED",
                         "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                         "('0012', 'KST-12', 0), ('0013', 'KST-13', 4)");
  SettingsValues settings = healthySettings();
  if (installation_->capabilities().filesInADirectory) {
    const std::string absolute = settings.net8.substr(std::strlen("sqlite:"));
    settings.net8 = "sqlite:" + std::filesystem::relative(absolute).string();
  }
  setSettings(settings);
  ProgramRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(contains(run.output,
                       "\nWARN  client 00001/002, KUNDE_SUED.O1003KSTSTELLE: 1 workplace(s) in "
                       "KstApz begin with 0; the program looks a workplace up without its leading "
                       "zeros, so no booking ever finds them. To do: store KstApz without leading "
                       "zeros.\n"))
      << run.output;
  if (installation_->capabilities().filesInADirectory) {
    const std::string relative = settings.net8.substr(std::strlen("sqlite:"));
    const std::string resolved = std::filesystem::current_path().string() + "/" + relative;
    EXPECT_TRUE(contains(run.output, "\nWARN  NET8 directory: the directory " + relative +
                                         " is relative: from here it is " + resolved +
                                         ", from any other directory another one. To do: store "
                                         "the absolute path: dralun-ini set " +
                                         settingsPath() + " NET8 sqlite:" + resolved + ".\n"))
        << run.output;
  }
  if (!installation_->capabilities().privileges) return;
  installation_->execute("KUNDE_NORD", "revoke insert on VRS321BCH from current_user");
  installation_->execute("ZIRODORO", "revoke insert on Vrs001Log from current_user");
  run = check();
  EXPECT_EQ(run.exitCode, 1) << run.output;
  for (const std::string table : {"ZIRODORO.Vrs001Log", "KUNDE_NORD.VRS321BCH"}) {
    EXPECT_TRUE(contains(run.output, table +
                                         ": the login may not insert into it; the run would "
                                         "fail every such insert. To do: GRANT INSERT ON " +
                                         table + " TO the login.\n"))
        << run.output;
  }
}

// One 32-byte record: date DDMMYY, time HHMMSS, badge in 13, workplace in 7.
std::string bookingRecord(const std::string& date, const std::string& time,
                          const std::string& badge, const std::string& workplace) {
  std::string record =
      sourceRecord(date, time, badge, workplace + std::string(7 - workplace.size(), ' '));
  EXPECT_EQ(record.size(), 32u) << record;
  return record;
}

// The dry run names each record the import would not store, and why, and
// writes nothing.
TEST_P(InstallationCheckTest, DryRunOfABookingFileNamesEveryRecordThatWouldNotBeStored) {
  installation_->execute(
      "ZIRODORO",
      "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
      "('4711', '2024-01-01 00:00:00', NULL, 0, '1001', '00001', '001'), "
      "('4712', '2024-01-01 00:00:00', '2024-03-31 00:00:00', 0, '1002', '00001', '002'), "
      "('100001', '2024-01-01 00:00:00', NULL, 0, '1003', '00001', '001'), "
      "('4713', '2024-01-01 00:00:00', NULL, 0, '1004', '00001', '003')");
  installation_->execute("KUNDE_NORD",
                         "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                         "('12', 'KST-12', 0), ('0077', 'KST-77', 0)");
  setSettings(healthySettings());
  const std::string source = directory_ + "/buchungen.dat";
  const std::string good = bookingRecord("150524", "080000", "4711", "12");
  writeFileBytes(source, good + bookingRecord("150524", "160000", "4711", "12"));
  ProgramRun run = check({"--source", source});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "\nok    source " + source +
                                       ": 2 record(s), each would be stored with its cost "
                                       "centre\nThe installation can run.\n"))
      << run.output;

  writeFileBytes(source, good + bookingRecord("150524", "080000", "4712", "20") +
                             bookingRecord("150524", "080000", "9999", "12") +
                             bookingRecord("150524", "080000", "       100001", "12") +
                             bookingRecord("150524", "080000", "4711", "77") +
                             bookingRecord("310224", "080000", "4711", "12") +
                             bookingRecord("150524", "250000", "4711", "12") +
                             bookingRecord("150524", "080000", "4713", "12") +
                             bookingRecord("150524", "080059", "4711", "12") + "15052408");
  run = check({"--source", source});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::string hint =
      "; a stored value differs from it only in leading blanks or zeros: the file writes it "
      "otherwise aligned or padded";
  for (const std::string& line : std::vector<std::string>{
           "FAIL  source " + source +
               ": the file ends in an incomplete record of 8 byte(s) after record 9; the import "
               "discards it. To do: complete or remove the last record.\n",
           "FAIL  source record 2: badge \"4712\": no assignment valid on 15.05.2024. To do: ",
           "FAIL  source record 3: badge \"9999\": no assignment in ZIRODORO.Vrs301Asw (AswSta "
           "below 4). To do: add or correct the badge's assignment in ZIRODORO.Vrs301Asw.\n",
           "FAIL  source record 4: badge \"       100001\": no assignment in ZIRODORO.Vrs301Asw "
           "(AswSta below 4)" +
               hint + ". To do: ",
           "FAIL  source record 5: workplace \"77\": no cost centre in KUNDE_NORD.O1003KSTSTELLE" +
               hint + ". To do: ",
           "FAIL  source record 6: date \"310224\" is no date DDMMYY: ",
           "FAIL  source record 7: time \"250000\" is no time HHMMSS: ",
           "FAIL  source record 8: badge \"4713\": no client schema for licence 00001, client 003 "
           "in ZIRODORO.Vrs112Mnd",
           "FAIL  source record 9: personnel number \"1001\" has a booking at 15.05.2024 08:00 "
           "in record 1 already; the booking table takes one a minute, so this insert would "
           "fail. To do: remove the repeated swipe.\n",
           "info  source " + source +
               ": 9 record(s): 1 would be stored as they are, 1 without a cost centre, 7 not at "
               "all "
               "or not where they belong (date or time 2, person 3, client schema 1, cost centre "
               "1, duplicate 1)\n"}) {
    EXPECT_TRUE(contains(run.output, "\n" + line)) << line << "\n" << run.output;
  }
  // Record 2's workplace and record 1 are fine; nothing of the import's
  // console shows, and nothing was written.
  EXPECT_FALSE(contains(run.output, "source record 1:")) << run.output;
  EXPECT_FALSE(contains(run.output, "eingelesen")) << run.output;
  EXPECT_TRUE(installation_->query("KUNDE_NORD", "select BchPnr from VRS321BCH").empty());

  // Lines of 32 characters ended by LF alone shift every record after the first.
  writeFileBytes(source, good + "\n" + good + "\n");
  run = check({"--source", source});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "\nFAIL  source " + source +
                                       ": 2 line end(s) fall inside records, the first in "
                                       "record 2 at byte 1: "))
      << run.output;
}

// An installation that has not created the imports' table can run, without
// rerun protection: a warning naming the script, exit code 0.
TEST_P(InstallationCheckTest, MissingImportTableIsAWarning) {
  setSettings(healthySettings());
  installation_->execute("ZIRODORO", "drop table DRALUN_IMPORT");
  const ProgramRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "\nWARN  ZIRODORO.DRALUN_IMPORT: ")) << run.output;
  EXPECT_TRUE(contains(run.output, "; reruns are not protected. To do: create it as in "))
      << run.output;
  EXPECT_TRUE(contains(run.output, "The installation can run.\n"));
}

struct Mistake {
  const char* name;
  std::function<void(SettingsValues&)> make;
  std::string expectedLine;  // the beginning of the line that names it
};

TEST_P(InstallationCheckTest, EachMistakeFailsWithALineNamingIt) {
  const Mistake mistakes[] = {
      {"service that cannot be reached",
       [this](SettingsValues& s) { s.net8 = installation_->unreachableService(); },
       "FAIL  connection: " + installation_->unreachableServiceFailure()},
      {"service without its prefix",
       [](SettingsValues& s) { s.net8 = s.net8.substr(s.net8.find(':') + 1); },
       "FAIL  NET8 form: names no database the program knows"},
      {"directory without sqlite: in front", [this](SettingsValues& s) { s.net8 = directory_; },
       "FAIL  NET8 form: names no database the program knows. To do: if the files are there: "
       "dralun-ini set {settings} NET8 sqlite:{directory}.\n"},
      // Shown without the passwords a URI may hold after all.
      {"server that does not answer, passwords in the URI",
       [](SettingsValues& s) {
         s.net8 = "postgres://u:topsecret@127.0.0.1:1/x?password=alsosecret";
       },
       "ok    NET8: postgres://u:***@127.0.0.1:1/x?password=***\n"},
      {"data source that cannot be found, passwords in the connection string",
       [](SettingsValues& s) {
         s.net8 = "odbc:DSN=dralun_no_such_source;Uid=u;PWD={top;secret};pqopt={password=secret2}";
       },
       "ok    NET8: odbc:DSN=dralun_no_such_source;Uid=u;PWD=***;pqopt={password=***}\n"},
      {"connection string with a lower-case password key",
       [](SettingsValues& s) { s.net8 = "odbc:Driver=none;password=topsecret;Database=x"; },
       "ok    NET8: odbc:Driver=none;password=***;Database=x\n"},
      {"another cipher key", [](SettingsValues&) { setenv("DRALUN_SETTINGS_KEY", "other", 1); },
       "FAIL  NET8: the stored value does not decipher with this cipher key"},
      {"settings file of garbage",
       [this](SettingsValues&) {
         writeFileBytes(settingsPath(), "this is\nno settings file\nat all\n");
       },
       "FAIL  NET8: the program takes the entry of line 1 instead"},
      {"schema missing", [](SettingsValues& s) { s.schema = "NICHTDA"; },
       "FAIL  SCHEMA NICHTDA: ORA-01435: "},
      {"client schema missing",
       [this](SettingsValues&) {
         installation_->execute("ZIRODORO",
                                "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) "
                                "values ('00001', '003', 0, 0, 'KUNDE_WEST')");
       },
       "FAIL  client 00001/003, schema KUNDE_WEST: ORA-01435: "},
      {"client table missing",
       [this](SettingsValues&) {
         installation_->execute("KUNDE_SUED", "drop table O1003KSTSTELLE");
       },
       "FAIL  client 00001/002, KUNDE_SUED.O1003KSTSTELLE: ORA-00942: "},
      {"client column missing",
       [this](SettingsValues&) {
         installation_->execute("KUNDE_NORD", "alter table VRS321BCH drop column BchKst");
       },
       "FAIL  client 00001/001, KUNDE_NORD.VRS321BCH: column BchKst missing (ORA-00904: "},
      {"system column missing",
       [this](SettingsValues&) {
         installation_->execute("ZIRODORO", "alter table Vrs001Log drop column LogDat");
       },
       "FAIL  ZIRODORO.Vrs001Log: column LogDat missing (ORA-00904: "},
      {"run-log text missing",
       [this](SettingsValues&) { installation_->execute("ZIRODORO", "delete from Vrs102Whl"); },
       "FAIL  run-log text 1065: missing in ZIRODORO.Vrs102Whl"},
  };
  for (const Mistake& mistake : mistakes) {
    SCOPED_TRACE(mistake.name);
    startAfresh();
    SettingsValues settings = healthySettings();
    mistake.make(settings);
    // The garbage file stands in for the settings written here.
    if (!contains(readFileBytes(settingsPath()), "no settings file")) {
      const char* key = getenv("DRALUN_SETTINGS_KEY");
      const std::string otherKey = key != nullptr ? key : "";
      unsetenv("DRALUN_SETTINGS_KEY");
      setSettings(settings);
      if (!otherKey.empty()) setenv("DRALUN_SETTINGS_KEY", otherKey.c_str(), 1);
    }
    const ProgramRun run = check();
    unsetenv("DRALUN_SETTINGS_KEY");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "\n" + withPaths(mistake.expectedLine))) << run.output;
    EXPECT_TRUE(contains(run.output, "the installation cannot run as it is.\n")) << run.output;
    EXPECT_FALSE(contains(run.output + run.errors, installation_->password())) << run.output;
    EXPECT_FALSE(contains(run.output, "secret")) << run.output;
    // What it suggests names this installation's files, not the README's samples.
    EXPECT_FALSE(contains(run.output, "/srv/zeit")) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, InstallationCheckTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace

}  // namespace dralun
