// Installations of SQLite files in a fresh temporary directory, removed
// with the installation.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_dialect.h"
#include "support/backends.h"
#include "support/temp_directory.h"

namespace dralun {

namespace {

// Without the sqlite3 shell's own commands (lines starting with a dot).
std::string readScript(const char* name) {
  const std::string path = std::string(DRALUN_SOURCE_DIR) + "/sql/sqlite/" + name;
  std::ifstream file(path);
  // A missing script is recorded as a failure but does not stop here: the text comes back empty.
  EXPECT_TRUE(file) << "cannot read " << path;
  std::string text, line;
  while (std::getline(file, line)) {
    // Only a dot in the first column drops a line; an indented one stays in the SQL.
    if (line.empty() || line[0] != '.') text += line + "\n";
  }
  return text;
}

// sqlite3_close_v2 ignores null, so a handle that was never allocated can be held too.
struct DatabaseCloser {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

class SqliteInstallation : public TestInstallation {
 public:
  SqliteInstallation()
      : directory_((std::filesystem::temp_directory_path() / "dralun-sqlite-").string()) {
    if (directory_.made()) createSchema("ZIRODORO", readScript("zirodoro.sql"));
  }

  std::string backendName() const override { return "sqlite"; }
  // Names the directory, not a file: each schema is a .db file of its own inside it.
  std::string service() const override { return "sqlite:" + directory_.path(); }
  std::string login() const override { return "dralun"; }
  std::string password() const override { return "unchecked"; }
  // SQLite checks every constraint at once, fails a session only with a full
  // disk or a broken file (the fault suite's) and knows no rights.
  TestCapabilities capabilities() const override { return testBackendCapabilities("sqlite"); }
  std::string unreachableService() const override {
    // A subdirectory that this class never creates, so the failure expected is another than the
    // base class's ORA-12514.
    return "sqlite:" + directory_.path() + "/no-such-dir";
  }
  std::string unreachableServiceFailure() const override { return "ORA-12154: "; }

  void createClientSchema(const std::string& name) override {
    createSchema(name, readScript("client.sql"));
  }

  void execute(const std::string& schema, const std::string& sql) override {
    Database database = open(schema, SQLITE_OPEN_READWRITE);
    if (!database) return;
    char* error = nullptr;
    if (sqlite3_exec(database.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite test installation, " << schema << ": " << error << "\nin: " << sql;
    }
    sqlite3_free(error);
  }

  std::vector<TestRow> query(const std::string& schema, const std::string& sql) override {
    std::vector<TestRow> rows;
    // Read-only, so a statement that would change the schema's file fails here; changes go through
    // execute().
    Database database = open(schema, SQLITE_OPEN_READONLY);
    if (!database) return rows;
    sqlite3_stmt* statement = nullptr;
    // Prepares the first statement of `sql` only; text after its semicolon is not run.
    if (sqlite3_prepare_v2(database.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite test installation, " << schema << ": "
                    << sqlite3_errmsg(database.get()) << "\nin: " << sql;
      return rows;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      TestRow row(static_cast<size_t>(sqlite3_column_count(statement)));
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // The type is asked before the value is read as text, since that conversion can change it.
        // A skipped column stays std::nullopt, which keeps NULL apart from an empty string.
        if (sqlite3_column_type(statement, i) == SQLITE_NULL) continue;
        row[static_cast<size_t>(i)] =
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                        static_cast<size_t>(sqlite3_column_bytes(statement, i)));
      }
      rows.push_back(std::move(row));
    }
    // The loop ends on any code but SQLITE_ROW, so an error halfway is told from the normal end
    // here; the rows read before it are still returned.
    if (rc != SQLITE_DONE) {
      ADD_FAILURE() << "SQLite test installation, " << schema << ": "
                    << sqlite3_errmsg(database.get()) << "\nin: " << sql;
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  std::string path(const std::string& schema) const {
    return directory_.path() + "/" + sqliteSchemaName(schema) + ".db";
  }

  Database open(const std::string& schema, int flags) const {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path(schema).c_str(), &raw, flags, nullptr);
    // Owned before `rc` is checked, because SQLite usually hands out a handle even when opening
    // fails, and that one must be closed too.
    Database database(raw);
    if (rc != SQLITE_OK) {
      ADD_FAILURE() << "cannot open schema " << schema << ": " << sqlite3_errstr(rc);
      return nullptr;
    }
    // Waits up to 1000 ms for a lock held by another connection, such as the program under test,
    // before reporting the database busy.
    sqlite3_busy_timeout(raw, 1000);
    return database;
  }

  // The one place that may create a schema file. The script then runs through execute(), which
  // opens the file a second time while this connection is still held. For a name already created,
  // the existing file is opened and the script runs against it again.
  void createSchema(const std::string& name, const std::string& script) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path(name).c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database database(raw);
    if (rc != SQLITE_OK) {
      ADD_FAILURE() << "cannot create schema " << name << ": " << sqlite3_errstr(rc);
      return;
    }
    execute(name, script);
  }

  TempDirectory directory_;
};

}  // namespace

std::unique_ptr<TestInstallation> makeSqliteInstallation() {
  return std::make_unique<SqliteInstallation>();
}

}  // namespace dralun
