// The floor of the import benchmark: what the database work of an import
// costs without any program logic.
//
//   dralun-floor [--physical] sqlite DIR PLAN
//   dralun-floor [--physical] postgresql CONNINFO PLAN
//
// It reads the master data an import needs once (all badge assignments, the
// clients, the error text, each client's workplaces), then writes the rows
// listed in PLAN, which bench/floor_plan.py takes from an import of the same
// file: tab-separated lines
//   B SCHEMA BchPnr BchVon BchUhr BchFkt BchFcd BchKst   a booking
//   L LogPrg ... LogDat (15 columns)                       a run log row
//   C                                                      a commit
// in the COPY text form (\N for NULL). SQLite inserts each row with a
// prepared statement, one file per schema as the import has them;
// PostgreSQL sends the rows of one commit with one COPY per table.
//
// --physical ignores the commit points: the same rows in one transaction
// per SQLite file, and on PostgreSQL in one COPY per table, each its own
// transaction. That is what loading the rows costs at the least; the
// import cannot get there, as it commits every failed insert on its own.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dralun-floor: %s\n", what.c_str());
  std::exit(1);
}

Fields split(const std::string& line) {
  Fields fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The COPY text form back to the value; nullopt for \N.
std::optional<std::string> unescape(const std::string& field) {
  if (field == "\\N") return std::nullopt;
  std::string value;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      value += field[i];
      continue;
    }
    const char next = field[++i];
    value += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return value;
}

struct Plan {
  std::vector<Fields> steps;         // without the commits in a physical floor
  std::vector<std::string> schemas;  // the client schemas, in order of first booking
};

Plan readPlan(const char* path, bool physical) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  Plan plan;
  std::map<std::string, bool> seen;
  std::string line;
  while (std::getline(in, line)) {
    Fields fields = split(line);
    if (fields[0] == "B" && !seen[fields[1]]) {
      seen[fields[1]] = true;
      plan.schemas.push_back(fields[1]);
    }
    if (physical && fields[0] == "C") continue;
    plan.steps.push_back(std::move(fields));
  }
  return plan;
}

// --- SQLite ---------------------------------------------------------------------

const char kSqliteBooking[] =
    "INSERT INTO VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) VALUES (?,?,?,?,?,?)";
const char kSqliteLog[] = "INSERT INTO Vrs001Log VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

struct SqliteFile {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  bool inTransaction = false;
};

void sqliteExec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
}

sqlite3* sqliteOpen(const std::string& directory, const std::string& schema) {
  sqlite3* db = nullptr;
  const std::string path = directory + "/" + schema + ".db";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    fail("cannot open " + path);
  }
  sqlite3_busy_timeout(db, 5000);
  sqliteExec(db, "PRAGMA synchronous = FULL");  // as the import commits
  return db;
}

sqlite3_stmt* sqlitePrepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  return statement;
}

std::size_t sqliteReadAll(sqlite3* db, const char* sql, std::vector<std::string>& into) {
  sqlite3_stmt* statement = sqlitePrepare(db, sql);
  std::size_t rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      into.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    ++rows;
  }
  sqlite3_finalize(statement);
  return rows;
}

void sqliteInsert(SqliteFile& file, const Fields& fields, std::size_t first) {
  if (!file.inTransaction) {
    sqliteExec(file.db, "BEGIN");
    file.inTransaction = true;
  }
  for (std::size_t i = first; i < fields.size(); ++i) {
    const std::optional<std::string> value = unescape(fields[i]);
    const int index = static_cast<int>(i - first + 1);
    if (value) {
      sqlite3_bind_text(file.insert, index, value->c_str(), static_cast<int>(value->size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(file.insert, index);
    }
  }
  if (sqlite3_step(file.insert) != SQLITE_DONE) fail(sqlite3_errmsg(file.db));
  sqlite3_reset(file.insert);
}

void sqliteCommit(std::map<std::string, SqliteFile>& files) {
  for (auto& entry : files) {
    if (!entry.second.inTransaction) continue;
    sqliteExec(entry.second.db, "COMMIT");
    entry.second.inTransaction = false;
  }
}

int runSqlite(const std::string& directory, const Plan& plan) {
  std::map<std::string, SqliteFile> files;
  SqliteFile& system = files["ZIRODORO"];
  system.db = sqliteOpen(directory, "ZIRODORO");
  std::vector<std::string> master;
  sqliteReadAll(system.db, "SELECT AswNum,AswGVo,AswGbi,AswSta,AswPnr,AswLiz,AswMnd FROM Vrs301Asw",
                master);
  sqliteReadAll(system.db, "SELECT MndLiz,MndNum,MndSch FROM Vrs112Mnd WHERE MndKon=0", master);
  sqliteReadAll(system.db, "SELECT FtxDok FROM Vrs102Whl", master);
  system.insert = sqlitePrepare(system.db, kSqliteLog);
  for (const std::string& schema : plan.schemas) {
    SqliteFile& file = files[schema];
    file.db = sqliteOpen(directory, schema);
    sqliteReadAll(file.db, "SELECT KstApz,KstNum FROM O1003KSTSTELLE WHERE KstSta<4", master);
    file.insert = sqlitePrepare(file.db, kSqliteBooking);
  }
  for (const Fields& step : plan.steps) {
    if (step[0] == "B") {
      sqliteInsert(files[step[1]], step, 2);
    } else if (step[0] == "L") {
      sqliteInsert(system, step, 1);
    } else {
      sqliteCommit(files);
    }
  }
  sqliteCommit(files);
  for (auto& entry : files) {
    sqlite3_finalize(entry.second.insert);
    sqlite3_close(entry.second.db);
  }
  std::printf("master data values read: %zu\n", master.size());
  return 0;
}

// --- PostgreSQL -------------------------------------------------------------------

void pgCommand(PGconn* connection, const char* sql) {
  PGresult* result = PQexec(connection, sql);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(PQerrorMessage(connection));
  PQclear(result);
}

std::size_t pgReadAll(PGconn* connection, const std::string& sql, std::vector<std::string>& into) {
  PGresult* result = PQexec(connection, sql.c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) fail(PQerrorMessage(connection));
  const int rows = PQntuples(result);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < PQnfields(result); ++column) {
      into.emplace_back(PQgetvalue(result, row, column));
    }
  }
  PQclear(result);
  return static_cast<std::size_t>(rows);
}

void pgCopy(PGconn* connection, const std::string& table, const std::string& data) {
  const std::string sql = "COPY " + table + " FROM STDIN";
  PGresult* started = PQexec(connection, sql.c_str());
  if (PQresultStatus(started) != PGRES_COPY_IN) fail(PQerrorMessage(connection));
  PQclear(started);
  if (PQputCopyData(connection, data.data(), static_cast<int>(data.size())) != 1 ||
      PQputCopyEnd(connection, nullptr) != 1) {
    fail(PQerrorMessage(connection));
  }
  PGresult* result = PQgetResult(connection);
  if (PQresultStatus(result) != PGRES_COMMAND_OK) fail(PQerrorMessage(connection));
  PQclear(result);
  PQclear(PQgetResult(connection));
}

// The rows of one commit, by table; each table on its own in a physical
// floor, where the last flush holds all rows.
void pgFlush(PGconn* connection, std::map<std::string, std::string>& pending, bool physical) {
  if (pending.empty()) return;
  if (!physical) pgCommand(connection, "BEGIN");
  for (const auto& entry : pending) pgCopy(connection, entry.first, entry.second);
  if (!physical) pgCommand(connection, "COMMIT");
  pending.clear();
}

std::string joinFrom(const Fields& fields, std::size_t first) {
  std::string row;
  for (std::size_t i = first; i < fields.size(); ++i) {
    if (i > first) row += '\t';
    row += fields[i];
  }
  return row + '\n';
}

int runPostgres(const char* conninfo, const Plan& plan, bool physical) {
  PGconn* connection = PQconnectdb(conninfo);
  if (PQstatus(connection) != CONNECTION_OK) fail(PQerrorMessage(connection));
  std::vector<std::string> master;
  pgReadAll(connection,
            "SELECT AswNum,AswGVo,AswGbi,AswSta,AswPnr,AswLiz,AswMnd FROM zirodoro.Vrs301Asw",
            master);
  pgReadAll(connection, "SELECT MndLiz,MndNum,MndSch FROM zirodoro.Vrs112Mnd WHERE MndKon=0",
            master);
  pgReadAll(connection, "SELECT FtxDok FROM zirodoro.Vrs102Whl", master);
  for (const std::string& schema : plan.schemas) {
    pgReadAll(connection, "SELECT KstApz,KstNum FROM " + schema + ".O1003KSTSTELLE WHERE KstSta<4",
              master);
  }
  std::map<std::string, std::string> pending;
  for (const Fields& step : plan.steps) {
    if (step[0] == "B") {
      pending[step[1] + ".VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst)"] +=
          joinFrom(step, 2);
    } else if (step[0] == "L") {
      pending["zirodoro.Vrs001Log"] += joinFrom(step, 1);
    } else {
      pgFlush(connection, pending, physical);
    }
  }
  pgFlush(connection, pending, physical);
  PQfinish(connection);
  std::printf("master data values read: %zu\n", master.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool physical = argc > 1 && std::strcmp(argv[1], "--physical") == 0;
  if (physical) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    fail("usage: dralun-floor [--physical] sqlite DIR PLAN | postgresql CONNINFO PLAN");
  }
  const Plan plan = readPlan(argv[3], physical);
  if (std::strcmp(argv[1], "sqlite") == 0) return runSqlite(argv[2], plan);
  if (std::strcmp(argv[1], "postgresql") == 0) return runPostgres(argv[2], plan, physical);
  fail(std::string("unknown backend ") + argv[1]);
}
