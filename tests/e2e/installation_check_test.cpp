// "dralun-ini check", run as the real program against real installations on
// every backend: a healthy one, and each set-up mistake operators have made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program_runner.h"
#include "support/installation.h"

namespace {

struct SettingsValues {
  std::string net8, schema, login, pass;
};

class InstallationCheckTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    installation_ = makeTestInstallation(GetParam());
    if (!installation_) return;  // skipped, or failed with the reason
    directory_ = makeTempDirectory();
    installation_->createClientSchema("KUNDE_NORD");
    installation_->createClientSchema("KUNDE_SUED");
    installation_->execute("ZIRODORO",
                           "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) values "
                           "('00001', '001', 0, 0, 'KUNDE_NORD'), "
                           "('00001', '002', 0, 0, 'KUNDE_SUED'), "
                           "('00001', '009', 0, 4, 'GELOESCHT'), "
                           "('00001', '001', 1, 0, 'KONSOLIDIERT')");
  }

  void TearDown() override { removeDirectory(directory_); }

  SettingsValues healthySettings() const {
    return {installation_->service(), "ZIRODORO", installation_->login(),
            installation_->password()};
  }

  // Written the operator's way, with dralun-ini set.
  void writeSettings(const SettingsValues& values) {
    std::remove(settingsPath().c_str());
    const std::pair<const char*, std::string> entries[] = {
        {"NET8", values.net8}, {"SCHEMA", values.schema}, {"LOGIN", values.login}};
    for (const auto& [key, value] : entries) {
      const ProgramRun set = runProgram(DRALUN_INI_BINARY, {"set", settingsPath(), key, value});
      ASSERT_EQ(set.exitCode, 0) << set.errors;
    }
    const ProgramRun set =
        runProgram(DRALUN_INI_BINARY, {"set", settingsPath(), "PASS"}, values.pass + "\n");
    ASSERT_EQ(set.exitCode, 0) << set.errors;
  }

  ProgramRun check(std::vector<std::string> options = {}) {
    std::vector<std::string> arguments{"check", settingsPath()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runProgram(DRALUN_INI_BINARY, arguments);
  }

  std::string settingsPath() const { return directory_ + "/VORANTIUM.INI"; }

  std::unique_ptr<TestInstallation> installation_;
  std::string directory_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_P(InstallationCheckTest, HealthyInstallationPassesEveryCheck) {
  writeSettings(healthySettings());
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
  EXPECT_TRUE(contains(run.output, "The installation can run.\n"));

  const ProgramRun shown = check({"--show-login"});
  EXPECT_TRUE(contains(shown.output, "ok    LOGIN: " + installation_->login() + "\n"));
  // Nothing was written.
  EXPECT_TRUE(installation_->query("ZIRODORO", "select LogPnr from Vrs001Log").empty());
  EXPECT_TRUE(installation_->query("KUNDE_NORD", "select BchPnr from VRS321BCH").empty());

  // The program only inserts into these two; a login without SELECT on them
  // is no problem.
  if (installation_->databaseKind() == "postgresql") {
    installation_->execute("ZIRODORO", "revoke select on Vrs001Log from current_user");
    installation_->execute("KUNDE_NORD", "revoke select on VRS321BCH from current_user");
    const ProgramRun insertOnly = check();
    EXPECT_EQ(insertOnly.exitCode, 0) << insertOnly.output;
  }
}

// An installation that has not created the imports' table can run, without
// rerun protection: a warning naming the script, exit code 0.
TEST_P(InstallationCheckTest, MissingImportTableIsAWarning) {
  writeSettings(healthySettings());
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
  const bool sqlite = GetParam() == "sqlite";
  const Mistake mistakes[] = {
      {"service that cannot be reached",
       [&](SettingsValues& s) {
         // An unknown database on the test server.
         const std::size_t query = std::min(s.net8.find('?'), s.net8.size());
         s.net8 = sqlite ? "sqlite:" + directory_ + "/no-such-dir"
                         : s.net8.substr(0, query) + "_gone" + s.net8.substr(query);
       },
       sqlite ? "FAIL  connection: ORA-12154: " : "FAIL  connection: ORA-12514: "},
      {"service without its prefix",
       [](SettingsValues& s) { s.net8 = s.net8.substr(s.net8.find(':') + 1); },
       "FAIL  NET8 form: names no database the program knows"},
      // Shown without the passwords a URI may hold after all.
      {"server that does not answer, passwords in the URI",
       [](SettingsValues& s) {
         s.net8 = "postgres://u:topsecret@127.0.0.1:1/x?password=alsosecret";
       },
       "ok    NET8: postgres://u:***@127.0.0.1:1/x?password=***\n"},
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
    TearDown();
    SetUp();
    SettingsValues settings = healthySettings();
    mistake.make(settings);
    // The garbage file stands in for the settings written here.
    if (!contains(readFileBytes(settingsPath()), "no settings file")) {
      const char* key = getenv("DRALUN_SETTINGS_KEY");
      const std::string otherKey = key != nullptr ? key : "";
      unsetenv("DRALUN_SETTINGS_KEY");
      writeSettings(settings);
      if (!otherKey.empty()) setenv("DRALUN_SETTINGS_KEY", otherKey.c_str(), 1);
    }
    const ProgramRun run = check();
    unsetenv("DRALUN_SETTINGS_KEY");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "\n" + mistake.expectedLine)) << run.output;
    EXPECT_TRUE(contains(run.output, "the installation cannot run as it is.\n")) << run.output;
    EXPECT_FALSE(contains(run.output + run.errors, installation_->password())) << run.output;
    EXPECT_FALSE(contains(run.output, "secret")) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, InstallationCheckTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace
