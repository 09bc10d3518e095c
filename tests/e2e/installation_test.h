// The fixture of the runs against a real installation, on every backend: a
// fresh installation with the master data a family of tests starts from, a
// temporary directory for the run's files, and the settings written into it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/installation.h"

namespace dralun {

// What the settings file's four entries hold.
struct SettingsValues {
  std::string net8, schema, login, pass;
};

// Client schemas created empty, then statements run in order: (schema, SQL).
struct MasterData {
  std::vector<std::string> clientSchemas;
  std::vector<std::pair<std::string, std::string>> statements;
};

// Clients 00001/001 (KUNDE_NORD), 002 (KUNDE_SUED) and 003 (KUNDE_WEST, named
// but not created), a person each (4711, 5811, 6811 with badges 1001, 2001,
// 4001) and one cost centre, KST-N12 at workplace 12 of KUNDE_NORD.
MasterData threeClientsWithAPersonEach();

class InstallationTest : public testing::TestWithParam<std::string> {
 protected:
  // Who makes the installation: SetUp, or the test once it has set the
  // scene for it (a server of its own, a small disk for its files).
  enum class Making { AtSetUp, ByTheTest };

  explicit InstallationTest(MasterData masterData, Making making = Making::AtSetUp)
      : masterData_(std::move(masterData)), making_(making) {}

  void SetUp() override { startAfresh(); }
  void TearDown() override;

  // A new installation and directory, as SetUp leaves them: for a test that
  // tries several cases, each from the start.
  void startAfresh();
  // A new installation with the master data, prepared; nullptr when it
  // could not be had (the test is then skipped, or failed under CI).
  void makeInstallation();
  // Runs after the master data at each start (the settings, say); nothing
  // when the installation could not be had.
  virtual void prepare() {}

  // The installation's own service and credentials, with `schema`.
  SettingsValues installationSettings(const std::string& schema) const;
  // The settings file as its entries, enciphered: any bytes a test wants.
  void writeSettingsFile(const SettingsValues& values) const;
  // The settings file written the operator's way, with dralun-ini set.
  void setSettings(const SettingsValues& values) const;
  void writeSource(const std::vector<std::string>& records) const;

  std::string settingsPath() const { return directory_ + "/VORANTIUM.INI"; }
  std::string sourcePath() const { return directory_ + "/ksw.dat"; }
  std::string parameterPath() const { return directory_ + "/plq.parm"; }

  std::unique_ptr<TestInstallation> installation_;
  std::string directory_;

 private:
  void removeRunFiles();
  void createMasterData();

  MasterData masterData_;
  Making making_;
};

}  // namespace dralun
