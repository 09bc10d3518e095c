#include "installation_test.h"

#include <cstdio>

#include "program_runner.h"
#include "support/temp_directory.h"

namespace dralun {

MasterData threeClientsWithAPersonEach() {
  return {{"KUNDE_NORD", "KUNDE_SUED"},
          {{"ZIRODORO",
            "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) values "
            "('00001', '001', 0, 0, 'KUNDE_NORD'), "
            "('00001', '002', 0, 0, 'KUNDE_SUED'), "
            "('00001', '003', 0, 0, 'KUNDE_WEST')"},
           {"ZIRODORO",
            "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
            "('1001', '2024-01-01 00:00:00', NULL, 0, '4711', '00001', '001'), "
            "('2001', '2024-01-01 00:00:00', NULL, 0, '5811', '00001', '002'), "
            "('4001', '2024-01-01 00:00:00', NULL, 0, '6811', '00001', '003')"},
           {"KUNDE_NORD",
            "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values ('12', 'KST-N12', 0)"}}};
}

void InstallationTest::TearDown() {
  removeRunFiles();
}

void InstallationTest::startAfresh() {
  removeRunFiles();
  if (making_ == Making::AtSetUp) {
    makeInstallation();
    return;
  }
  installation_.reset();
  directory_ = makeTempDirectory();
}

void InstallationTest::makeInstallation() {
  installation_ = makeTestInstallation(GetParam());
  if (!installation_) return;  // skipped, or failed with the reason
  if (directory_.empty()) directory_ = makeTempDirectory();
  createMasterData();
  prepare();
}

void InstallationTest::removeRunFiles() {
  removeDirectory(directory_);
  directory_.clear();
}

void InstallationTest::createMasterData() {
  for (const std::string& schema : masterData_.clientSchemas) {
    installation_->createClientSchema(schema);
  }
  for (const auto& [schema, sql] : masterData_.statements) installation_->execute(schema, sql);
}

SettingsValues InstallationTest::installationSettings(const std::string& schema) const {
  return {installation_->service(), schema, installation_->login(), installation_->password()};
}

void InstallationTest::writeSettingsFile(const SettingsValues& values) const {
  writeFileBytes(settingsPath(), settingsLines(1, "NET8", values.net8) +
                                     settingsLines(2, "SCHEMA", values.schema) +
                                     settingsLines(3, "LOGIN", values.login) +
                                     settingsLines(4, "PASS", values.pass));
}

void InstallationTest::setSettings(const SettingsValues& values) const {
  std::remove(settingsPath().c_str());
  const std::pair<const char*, std::string> entries[] = {
      {"NET8", values.net8}, {"SCHEMA", values.schema}, {"LOGIN", values.login}};
  for (const auto& [key, value] : entries) {
    const ProgramRun set = runProgram(DRALUN_INI_BINARY, {"set", settingsPath(), key, value});
    ASSERT_EQ(set.exitCode, 0) << set.errors;
  }
  // The password comes on standard input, as the tool asks for it.
  const ProgramRun set =
      runProgram(DRALUN_INI_BINARY, {"set", settingsPath(), "PASS"}, values.pass + "\n");
  ASSERT_EQ(set.exitCode, 0) << set.errors;
}

void InstallationTest::writeSource(const std::vector<std::string>& records) const {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  writeFileBytes(sourcePath(), bytes);
}

}  // namespace dralun
