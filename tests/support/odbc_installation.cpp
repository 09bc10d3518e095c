// Installations reached over ODBC: the PostgreSQL test server's
// installations (a database of their own, made as the PostgreSQL fixture
// makes it), with the program's service an "odbc:" text through PostgreSQL's
// own ODBC driver.
//
// The driver and a data source are registered in odbcinst.ini and odbc.ini
// of a temporary directory (ODBCSYSINI, ODBCINI), written once per test
// process before its first ODBC call, never in /etc or the user's home; a
// dralun started by a test inherits them. The data source is written again
// when the test server changes (a test's own server).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/backends.h"
#include "support/temp_directory.h"

namespace dralun {

namespace {

// From the PostgreSQL installation's service, "postgresql:///DB?host=DIR"
// or "postgresql://HOST[:PORT]/DB": the database, host and port.
struct ServerAddress {
  std::string database, host, port = "5432";
};

ServerAddress addressOf(const std::string& uri) {
  ServerAddress address;
  const std::string scheme = "postgresql://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return address;
  const size_t slash = uri.find('/', scheme.size());
  if (slash == std::string::npos) return address;
  const std::string authority = uri.substr(scheme.size(), slash - scheme.size());
  const size_t query = uri.find('?', slash);
  address.database = uri.substr(slash + 1, query == std::string::npos ? query : query - slash - 1);
  const size_t colon = authority.rfind(':');
  address.host = authority.substr(0, colon);
  if (colon != std::string::npos) address.port = authority.substr(colon + 1);
  if (query == std::string::npos) return address;
  std::string parameters = uri.substr(query + 1);
  while (!parameters.empty()) {
    const size_t end = parameters.find('&');
    const std::string parameter = parameters.substr(0, end);
    if (parameter.compare(0, 5, "host=") == 0) address.host = parameter.substr(5);
    if (parameter.compare(0, 5, "port=") == 0) address.port = parameter.substr(5);
    parameters = end == std::string::npos ? "" : parameters.substr(end + 1);
  }
  return address;
}

// The temporary ODBC configuration of this process, removed at its end.
class OdbcConfiguration {
 public:
  OdbcConfiguration()
      : directory_((std::filesystem::temp_directory_path() / "dralun-odbc-").string()) {
    if (!ready()) return;
    std::ofstream drivers(directory_.path() + "/odbcinst.ini");
    drivers << "[" << kOdbcTestPostgresDriver << "]\nDriver=" << DRALUN_ODBC_PG_DRIVER << "\n\n"
            << "[" << kOdbcTestSqliteDriver << "]\nDriver=" << DRALUN_ODBC_SQLITE_DRIVER << "\n";
    setenv("ODBCSYSINI", directory_.path().c_str(), 1);
    setenv("ODBCINI", (directory_.path() + "/odbc.ini").c_str(), 1);
  }
  bool ready() const { return directory_.made(); }

  // The data source for the server DRALUN_TEST_PG_URI names now: a test
  // with a server of its own (the fault suite) points it there, for the
  // programs it starts.
  void writeDataSource() {
    const std::string uri =
        std::getenv("DRALUN_TEST_PG_URI") != nullptr ? std::getenv("DRALUN_TEST_PG_URI") : "";
    if (dataSourceUri_ == uri) return;
    const ServerAddress server = addressOf(uri);
    std::ofstream sources(directory_.path() + "/odbc.ini");
    sources << "[" << kOdbcTestPostgresDsn << "]\nDriver=" << kOdbcTestPostgresDriver
            << "\nServername=" << server.host << "\nPort=" << server.port << "\n";
    dataSourceUri_ = uri;
  }

 private:
  TempDirectory directory_;
  std::optional<std::string> dataSourceUri_;  // the server the data source names
};

class OdbcPostgresInstallation : public TestInstallation {
 public:
  OdbcPostgresInstallation() : postgres_(makePostgresInstallation()) {
    const ServerAddress server = addressOf(postgres_->service());
    // Short: login, password and service share 100 characters.
    service_ = "odbc:DSN=" + std::string(kOdbcTestPostgresDsn) + ";Database=" + server.database;
  }

  std::string backendName() const override { return "odbc-postgresql"; }
  std::string databaseKind() const override { return "postgresql"; }
  std::string service() const override { return service_; }
  std::string login() const override { return postgres_->login(); }
  std::string password() const override { return postgres_->password(); }
  std::string postgresUri() const override { return postgres_->postgresUri(); }
  TestCapabilities capabilities() const override { return postgres_->capabilities(); }

  void createClientSchema(const std::string& name) override { postgres_->createClientSchema(name); }
  void execute(const std::string& schema, const std::string& sql) override {
    postgres_->execute(schema, sql);
  }
  std::vector<TestRow> query(const std::string& schema, const std::string& sql) override {
    return postgres_->query(schema, sql);
  }

 private:
  std::unique_ptr<TestInstallation> postgres_;
  std::string service_;
};

}  // namespace

bool odbcTestDriversInstalled() {
  return std::string(DRALUN_ODBC_PG_DRIVER).size() > 0;
}

bool odbcTestSqliteDriverInstalled() {
  return std::string(DRALUN_ODBC_SQLITE_DRIVER).size() > 0;
}

bool prepareOdbcTestConfiguration() {
  static OdbcConfiguration configuration;
  if (!configuration.ready()) return false;
  configuration.writeDataSource();
  return true;
}

std::unique_ptr<TestInstallation> makeOdbcPostgresInstallation() {
  if (!odbcTestDriversInstalled()) {
    ADD_FAILURE() << "PostgreSQL's ODBC driver is not installed (Debian package odbc-postgresql)";
    return nullptr;
  }
  if (!prepareOdbcTestConfiguration()) {
    ADD_FAILURE() << "cannot write the ODBC test configuration";
    return nullptr;
  }
  return std::make_unique<OdbcPostgresInstallation>();
}

}  // namespace dralun
