// The Oracle behaviour every backend keeps, against real databases: status
// codes, host variables, transactions, schema switching, the program's own
// statements and Oracle's to_date and sysdate. Written once, run on every
// backend of testBackends().
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "batch/dralun_sql.h"
#include "batch/person_lookup.h"
#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "support/installation.h"
#include "support/session.h"

namespace dralun {

namespace {

// Where the backends genuinely differ.
struct BackendTraits {
  // A service that names the backend but no database it can reach.
  std::string (*unresolvableService)(const TestInstallation& installation);
};

// Keyed by the test parameter; at() throws for a backend without an entry, so a new backend needs
// one here. Each text keeps the backend's own form but cannot lead to a database: a path below the
// SQLite service that does not exist, a PostgreSQL address whose host bracket is never closed, and
// an ODBC data source nobody configured.
const std::map<std::string, BackendTraits> kBackendTraits = {
    {"sqlite", {[](const TestInstallation& i) { return i.service() + "/no-such-directory"; }}},
    {"postgresql", {[](const TestInstallation&) { return std::string("postgresql://[::1/x"); }}},
    {"odbc-postgresql",
     {[](const TestInstallation&) { return std::string("odbc:DSN=nosuchdsn"); }}},
};

// Oracle's to_date fills a missing date with the first day of the current month, so expected
// values for pure times are built from this, for example "2024-06" and "-01 13:45:00".
std::string localMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m", &local);
  return text;
}

// Gives 0 for a text that does not parse, which is far below any current time and so fails the
// range check of the sysdate test.
std::time_t parseLocal(const std::string& date) {
  std::tm local{};
  if (strptime(date.c_str(), "%Y-%m-%d %H:%M:%S", &local) == nullptr) return 0;
  // Makes mktime find out itself whether daylight saving applies; the 0 from the initialisation
  // would claim standard time and shift summer times by an hour.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The width comes from the array type, so a plain pointer does not compile. Text beyond Width - 1
// characters is cut, and strnlen reads no further than that: a field of seven bytes takes six
// characters and the terminator.
template <size_t Width>
void put(char (&field)[Width], const char* text) {
  const size_t length = strnlen(text, Width - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// Builds a record as if the file and the lookups had filled it; an empty personnel number or cost
// centre stands for a lookup that gave nothing.
BookingRecord booking(const char* date, const char* time, const char* badge,
                      const char* personnelNumber = "", const char* costCentre = "") {
  BookingRecord record{};
  put(record.bookingDate, date);
  put(record.bookingTime, time);
  put(record.badgeNumber, badge);
  put(record.personnelNumber, personnelNumber);
  // The cost centre is not a character array in the record, so it goes through its setter while
  // the other fields are copied directly.
  record.setCostCentre(costCentre);
  return record;
}

// Each test gets its own installation with two empty client schemas but no session: the test puts
// its rows in through the installation, then calls connect. The session is one for the whole
// process, reached through sqlSession(), while the installation belongs to the fixture.
class DatabaseTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    installation = makeTestInstallation(GetParam());
    if (!installation) return;  // skipped, or failed with the reason
    installation->createClientSchema("CLIENT_A");
    installation->createClientSchema("CLIENT_B");
  }

  // Runs before the fixture's members are destroyed, so the session is closed while its
  // installation still exists. Tests that have disconnected already pass through here again.
  void TearDown() override { sqlDisconnect(); }

  const BackendTraits& traits() const { return kBackendTraits.at(GetParam()); }

  std::int32_t connect(const char* schema = "ZIRODORO") { return connectTo(*installation, schema); }

  // The rows of a one-column query, joined by commas, as the database has them committed.
  std::string column(const char* schema, const std::string& sql) {
    // Uses the installation's own access and not the session under test, so uncommitted work of
    // the session does not show up here. NULL appears as the word NULL, which keeps it apart from
    // an empty text.
    std::string joined;
    for (const TestRow& row : installation->query(schema, sql)) {
      joined += (joined.empty() ? "" : ",") + row[0].value_or("NULL");
    }
    return joined;
  }

  // Sorted, so that a test can compare with one fixed text such as "1,2,8,9" whatever order the
  // rows were stored in.
  std::string costCentres(const char* schema) {
    return column(schema, "select KstApz from O1003KSTSTELLE order by KstApz");
  }

  // Runs a query with one text output (with indicator) and text inputs.
  std::string selectText(const char* sql, std::vector<HostVariable> inputs, std::int32_t& code,
                         std::int16_t* indicator = nullptr) {
    char output[64] = {};
    std::int16_t ignored = 0;
    // The output goes in front, and the inputs follow in the order they have in the statement; the
    // numbers in the placeholder names do not decide this. For "to_date(:b1,:b2) into :b0:b3" the
    // array holds the output, the text and the picture. An indicator is bound even if the caller
    // wants none, since a NULL without one would end in -1405.
    inputs.insert(inputs.begin(),
                  hostString(output, sizeof output, indicator != nullptr ? indicator : &ignored));
    code = sqlRun(sql, inputs.data(), static_cast<int>(inputs.size()));
    // A failure and an empty result both give an empty text, so callers have to look at code as
    // well.
    return code == kSqlOk ? output : "";
  }

  std::unique_ptr<TestInstallation> installation;
};

// --- Status codes and host variables --------------------------------------------

TEST_P(DatabaseTest, SingleRowQueriesGiveOracleStatusAndFillOutputsAsOracleDoes) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('1','K1',0), ('2',NULL,0), ('3','A',0), ('3','B',1), ('4','',0), "
                        "('5','ABCDEFGH',0)");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  const char* withIndicator = "select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz=:b2";
  const char* withoutIndicator = "select KstNum into :b0 from O1003KSTSTELLE where KstApz=:b1";
  struct Case {
    const char* sql;
    const char* workplace;
    // The width told to hostString, not the size of the real buffer, which is 64. With width 6
    // "ABCDEFGH" arrives as "ABCDE", and the indicator gives the full length of 8.
    int width;
    std::int32_t code;
    const char* text;
    std::int16_t indicator;
  } cases[] = {
      {withIndicator, "1", 31, kSqlOk, "K1", 0},
      {withIndicator, "9", 31, kSqlNotFound, "", 0},
      {withIndicator, "3", 31, -1422, "", 0},     // two rows
      {withIndicator, "2", 31, kSqlOk, "", -1},   // NULL with indicator: empty text
      {withoutIndicator, "2", 31, -1405, "", 0},  // NULL without indicator
      {withIndicator, "4", 31, kSqlOk, "", -1},   // an empty text is NULL, as in Oracle
      {withoutIndicator, "4", 31, -1405, "", 0},
      {withIndicator, "5", 6, kSqlOk, "ABCDE", 8},  // cut to width - 1; indicator: whole length
      {withoutIndicator, "5", 6, kSqlOk, "ABCDE", 0},
      {"select KstNum into :b0 from NOSUCHTABLE where KstApz=:b1", "1", 31, -942, "", 0},
      {"select KstNum into :b0 from NOSUCHSCHEMA.O1003KSTSTELLE where KstApz=:b1", "1", 31, -942,
       "", 0},
      // A table of another schema is not reached unqualified.
      {"select FtxDok into :b0 from Vrs102Whl where FtxWhl=:b1", "1065", 31, -942, "", 0},
  };
  for (const Case& c : cases) {
    char output[64];
    // Failed queries are expected to leave an empty text, which only means something if the buffer
    // starts out as zeros.
    std::memset(output, 0, sizeof output);
    char workplace[8] = {};
    std::strncpy(workplace, c.workplace, sizeof workplace - 1);
    std::int16_t indicator = 0;
    // Compares pointers, not characters. This works because the cases hold the very pointer
    // withIndicator; a case with an equal text of its own would be run without an indicator.
    const bool hasIndicator = c.sql == withIndicator;
    const HostVariable variables[] = {
        hostString(output, c.width, hasIndicator ? &indicator : nullptr),
        hostString(workplace, sizeof workplace)};
    EXPECT_EQ(sqlRun(c.sql, variables, 2), c.code) << c.sql << " / " << c.workplace;
    EXPECT_EQ(sqlStatus().code, c.code);
    EXPECT_STREQ(output, c.text) << c.sql << " / " << c.workplace;
    // The indicator is checked only after success; the value in the other rows of the table is
    // just a filler.
    if (hasIndicator && c.code == kSqlOk) {
      EXPECT_EQ(indicator, c.indicator) << c.workplace;
    }
    // Errors are negative and their message must begin with the same number in five digits: -942
    // gives "ORA-00942: ". Not found is no error and has no such message to check.
    if (c.code < 0) {
      char expected[24];
      std::snprintf(expected, sizeof expected, "ORA-%05d: ", -c.code);
      EXPECT_EQ(std::string(sqlStatus().message).rfind(expected, 0), 0u) << sqlStatus().message;
    }
  }
}

// The rows a query without INTO gives the program to pick answers from:
// every column selected, NULL as none, up to the rows asked for.
TEST_P(DatabaseTest, QueriesWithoutIntoGiveEveryColumnOfTheirRows) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('1','K1',0), ('2',NULL,1), ('3','K3',2), ('4','K4',4)");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  // The status is bound as text although the column is compared as a number, so the statuses 0, 1
  // and 2 match and the row with 4 does not.
  char status[4] = "4";
  const HostVariable input = hostString(status, sizeof status);
  const char* sql = "select KstApz ,KstNum from O1003KSTSTELLE where KstSta<:b0 order by KstApz";
  const SqlRowValues k1 = {std::string("1"), std::string("K1")};
  const SqlRowValues k2 = {std::string("2"), std::nullopt};
  const SqlRowValues k3 = {std::string("3"), std::string("K3")};
  // Three rows match. With room for exactly three, more must be false, so a full vector alone does
  // not mean that rows are left; with room for two it must be true.
  struct Case {
    const char* sql;
    int maxRows;
    std::int32_t code;
    std::vector<SqlRowValues> rows;
    bool more;
  } cases[] = {
      {sql, 5, kSqlOk, {k1, k2, k3}, false},
      {sql, 3, kSqlOk, {k1, k2, k3}, false},
      {sql, 2, kSqlOk, {k1, k2}, true},
      {"select KstApz ,KstNum from NOSUCHTABLE where KstSta<:b0", 5, -942, {}, false},
  };
  for (const Case& c : cases) {
    // Both outputs start with wrong values, a leftover row and the opposite flag, to show that the
    // call sets them itself, even when the statement fails.
    std::vector<SqlRowValues> rows = {k1};
    bool more = !c.more;
    EXPECT_EQ(sqlQueryRows(c.sql, &input, 1, c.maxRows, rows, more), c.code) << c.maxRows;
    EXPECT_EQ(rows, c.rows) << c.maxRows;
    EXPECT_EQ(more, c.more) << c.maxRows;
  }
}

TEST_P(DatabaseTest, WindowsLatin1TextKeepsItsBytes) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
  // and the "e" is one. The bytes above 0x7F are not valid UTF-8 in this order, so a path that
  // treats the text as UTF-8 would refuse or change them.
  char costCentre[31] =
      "Gr\xf6\xdf"
      "e M\xfc"
      "ller \x80";
  char workplace[8] = "1";
  const HostVariable inputs[] = {hostString(workplace, sizeof workplace),
                                 hostString(costCentre, sizeof costCentre)};
  ASSERT_EQ(sqlRun("insert into O1003KSTSTELLE (KstApz,KstNum) values (:b0,:b1)", inputs, 2),
            kSqlOk)
      << sqlStatus().message;
  std::int32_t code = 0;
  EXPECT_EQ(selectText("select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz=:b2",
                       {hostString(workplace, sizeof workplace)}, code),
            costCentre);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  // Reads the committed value a second way, past the session, so two conversions in the session
  // that cancel each other out would still be noticed.
  EXPECT_EQ(column("CLIENT_A", "select KstNum from O1003KSTSTELLE"), costCentre);
}

TEST_P(DatabaseTest, UnresolvableServicesFailTheConnect) {
  // The first has a prefix that belongs to no backend, the second one that does but leads nowhere;
  // both must end in the same Oracle code.
  const std::string services[] = {"nosuchbackend:x", traits().unresolvableService(*installation)};
  for (const std::string& service : services) {
    EXPECT_EQ(sqlConnect(installation->login().c_str(), installation->password().c_str(),
                         service.c_str()),
              -12154)
        << service;
    EXPECT_EQ(insertCostCentre("1"), -1012) << "no session after a failed connect";
  }
}

// --- Transactions ----------------------------------------------------------------

TEST_P(DatabaseTest, FailedStatementUndoesOnlyItselfAndNothingCommitsUnasked) {
  // KstNum holds date texts here for the insert below that selects from this table: "010124"
  // converts, while "320124" has day 32 and makes the whole statement fail.
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('8','010124',0), ('9','320124',0)");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  EXPECT_EQ(insertCostCentre("1"), -1);    // unique constraint
  EXPECT_EQ(insertCostCentre(""), -1400);  // '' is NULL
  // to_date fails on the second row: the first one goes too.
  EXPECT_EQ(sqlRun("insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt) select KstApz, "
                   "to_date(KstNum,'ddmmyy'), sysdate, 25 from O1003KSTSTELLE "
                   "where KstApz in ('8','9')",
                   nullptr, 0),
            -1847);
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);   // the transaction goes on
  EXPECT_EQ(costCentres("CLIENT_A"), "8,9");  // nothing auto-commits
  // Commits 1 and 2 together: the three failures in between neither ended the transaction nor took
  // the first insert with them.
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2,8,9");
  // Zero even after the commit, so the row converted from "010124" was undone along with its
  // failed statement.
  EXPECT_EQ(column("CLIENT_A", "select count(*) from VRS321BCH"), "0");
  EXPECT_EQ(dbCommit(sqlSession()), 1);  // nothing to commit
  EXPECT_EQ(insertCostCentre("3"), kSqlOk);
  sqlDisconnect();  // uncommitted work is lost
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2,8,9");
}

// What a backend prepared lives in the statement's handle only as long as
// that backend: a session opened again prepares its statements anew, on
// its own connection (under AddressSanitizer, nothing of the old one is
// touched).
TEST_P(DatabaseTest, StatementsArePreparedAnewWhenTheSessionIsOpenedAgain) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  // Connects again without a disconnect in between, so the second connect itself has to replace
  // the session that is still open on CLIENT_A.
  ASSERT_EQ(connect("CLIENT_B"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);
  // The duplicate shows that the insert before it reached the same table in the new session.
  EXPECT_EQ(insertCostCentre("2"), -1);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  sqlDisconnect();
  EXPECT_EQ(insertCostCentre("3"), -1012);
  EXPECT_EQ(costCentres("CLIENT_A"), "1");
  EXPECT_EQ(costCentres("CLIENT_B"), "2");
}

// As the run-log text lookup after a failed insert: it runs inside the
// open transaction and must not take the inserts before it along if it fails.
TEST_P(DatabaseTest, FailingQueryInsideATransactionFailsAlone) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  std::int32_t code = 0;
  selectText("select KstNum into :b0:b1 from NOSUCHTABLE", {}, code);
  EXPECT_EQ(code, -942);
  // Finds just the row inserted above and not yet committed. Had the failed query undone it, the
  // code would be kSqlNotFound. A NULL in KstNum is no error, as selectText always binds an
  // indicator.
  selectText("select KstNum into :b0:b1 from O1003KSTSTELLE", {}, code);
  EXPECT_EQ(code, kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2");
}

TEST_P(DatabaseTest, SeveralStatementsInOneTextAreRefusedNotCutShort) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  // sqlPrepare reports nothing here; the refusal comes from sqlExecute. A semicolon counts as a
  // separator only if another statement follows: comments and blanks after it are accepted, and
  // one inside quotes is data.
  sqlPrepare("insert into O1003KSTSTELLE (KstApz) values ('1'); delete from O1003KSTSTELLE");
  EXPECT_EQ(sqlExecute(), -911);
  sqlPrepare("insert into O1003KSTSTELLE (KstApz) values ('2'); -- a comment\n");
  EXPECT_EQ(sqlExecute(), kSqlOk);
  sqlPrepare("insert into O1003KSTSTELLE (KstApz) values (';3')");  // in a literal
  EXPECT_EQ(sqlExecute(), kSqlOk);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  // The '1' is missing, so no part of the refused text was carried out, not even its first
  // statement.
  EXPECT_EQ(costCentres("CLIENT_A"), "2,;3");
}

// --- Schemas ---------------------------------------------------------------------

TEST_P(DatabaseTest, SchemaSwitchChangesWhereUnqualifiedNamesGoOnlyWhenItSucceeds) {
  ASSERT_EQ(connect(), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk);
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  // Letter case and trailing blanks do not matter, because the names come from a column that may
  // be padded.
  EXPECT_EQ(dbSetSchema(sqlSession(), "Client_B   "), kSqlOk);  // as a fixed-width column gives it
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);
  EXPECT_EQ(dbSetSchema(sqlSession(), "NOSUCHSCHEMA"), -1435);
  // The target of this insert is the proof: a failed switch must neither fall back to the schema
  // of the connect nor leave the session without one.
  EXPECT_EQ(insertCostCentre("3"), kSqlOk);                  // still CLIENT_B
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_B"), kSqlOk);  // the same schema again
  // One commit at the end covers the inserts made in both schemas.
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_A"), "1");
  EXPECT_EQ(costCentres("CLIENT_B"), "2,3");
}

TEST_P(DatabaseTest, SchemaNameCheckRefusesNamesWithoutSendingAnything) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  // Covers a blank inside, quotes, separators, a leading digit and names with nothing left after
  // trimming. Whitespace around a valid name is removed instead, as the switch to CLIENT_B below
  // shows.
  const char* refused[] = {"CLIENT B", "CLIENT'B",  "CLIENT;B", "CLIENT,B", "CLIENT=B",
                           "1CLIENT",  "CLIENT\"B", "",         "   ",      "CLIENT_B;DROP"};
  // Stays uncommitted as a marker: inserting "1" again gives -1 only as long as the session is
  // still in CLIENT_A, whereas in CLIENT_B it would succeed.
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  for (const char* name : refused) {
    EXPECT_EQ(dbSetSchema(sqlSession(), name), kInvalidSchemaName) << name;
    // The refusal is the last status, so an error report names it.
    EXPECT_EQ(sqlStatus().code, kInvalidSchemaName) << name;
    EXPECT_STREQ(sqlStatus().message, "ORA-44003: invalid SQL name") << name;
    // Nothing reached the database: the session is still in CLIENT_A.
    EXPECT_EQ(insertCostCentre("1"), -1) << name;
  }
  EXPECT_EQ(dbSetSchema(sqlSession(), " \tCLIENT_B\r\n"), kSqlOk);
  // In dbConnect the session is open, but keeps no schema.
  EXPECT_EQ(connect("CLIENT B"), kInvalidSchemaName);
  EXPECT_EQ(sqlStatus().code, kInvalidSchemaName);
  std::int32_t code = 0;
  // The table is named with its schema because the session has none of its own at this point; the
  // result shows that it is open and usable all the same.
  EXPECT_EQ(selectText("select FtxDok into :b0:b1 from ZIRODORO.Vrs102Whl", {}, code),
            "Buchung konnte nicht eingefuegt werden");
  EXPECT_EQ(code, kSqlOk) << sqlStatus().message;
}

// The connect text had room for 100 characters, the schema statement
// ("ALTER SESSION SET CURRENT_SCHEMA=" and the name) for 100 at connect and
// 200 later. A text that does not fit is refused whole: a cut login or
// schema name would reach another account or client.
TEST_P(DatabaseTest, TextsLongerThanTheirRoomAreRefusedNotCut) {
  const std::string password = installation->password();
  const std::string service = installation->service();
  // Keeps the subtraction below from wrapping round, as the sizes are unsigned, and leaves at
  // least one character for the login.
  ASSERT_LT(password.size() + service.size() + 2, 100u);
  for (const size_t length : {size_t{100}, size_t{101}}) {
    SCOPED_TRACE(length);
    sqlDisconnect();
    // Fills the login with x until the connect text has exactly the wanted length, with two
    // characters counted for what stands between its parts. If password and service take 40
    // together, the logins have 58 and 59 characters.
    const std::string login(length - password.size() - service.size() - 2, 'x');
    const std::int32_t code =
        dbConnect(sqlSession(), login.c_str(), password.c_str(), service.c_str(), "ZIRODORO");
    if (length == 100) {
      // A text of 100 characters fits, so whatever this made-up login ends in, it must not be the
      // length error.
      EXPECT_NE(code, kTextTooLong);
      continue;
    }
    EXPECT_EQ(code, kTextTooLong);
    EXPECT_STREQ(sqlStatus().message, "ORA-00972: connect text longer than its buffer");
    EXPECT_EQ(insertCostCentre("1"), -1012) << "nothing was connected";
  }

  struct Case {
    size_t nameLength;
    bool atConnect;
    bool fits;
  };
  // The fixed part of the schema statement has 33 characters. At connect 33 + 67 = 100 fits and 68
  // is one too many; later 33 + 167 = 200 fits and 168 does not.
  const Case cases[] = {
      {67, true, true}, {68, true, false}, {167, false, true}, {168, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    // A letter followed by more letters passes the name check, so only the length can lead to a
    // refusal.
    const std::string name = "C" + std::string(c.nameLength - 1, 'X');
    // Each case starts from a fresh session in CLIENT_A, so the previous case has no influence.
    ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
    const std::int32_t code =
        c.atConnect ? connect(name.c_str()) : dbSetSchema(sqlSession(), name.c_str());
    if (c.fits) {
      EXPECT_NE(code, kTextTooLong);  // it went to the database, which knows no such schema
      continue;
    }
    EXPECT_EQ(code, kTextTooLong);
    EXPECT_STREQ(sqlStatus().message, "ORA-00972: schema statement longer than its buffer");
    if (!c.atConnect) {
      EXPECT_EQ(insertCostCentre("1"), kSqlOk);  // still in CLIENT_A
      EXPECT_EQ(dbCommit(sqlSession()), 1);
      EXPECT_EQ(costCentres("CLIENT_A"), "1");
    }
  }
}

TEST_P(DatabaseTest, MoreClientSchemasThanOneConnectionCanAttach) {
  // SQLite attaches at most ten databases to a connection by default, so twelve schemas force a
  // backend that attaches one file per schema to let some go and fetch them again.
  constexpr int kClients = 12;
  std::string clients;
  for (int i = 1; i <= kClients; ++i) {
    const std::string schema = "KUNDE_" + std::to_string(i);
    installation->createClientSchema(schema);
    installation->execute(schema,
                          "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('77','KST" +
                              std::to_string(i) + "',0)");
    // Appends one row to the value list, such as ('00001','3',0,0,'KUNDE_3'). Both zeros matter,
    // because the client lookup passes over rows with another MndKon or with status 4.
    clients += std::string(clients.empty() ? "" : ",") + "('00001','" + std::to_string(i) +
               "',0,0,'" + schema + "')";
  }
  installation->execute(
      "ZIRODORO", "insert into Vrs112Mnd (MndLiz,MndNum,MndKon,MndSta,MndSch) values " + clients);
  ASSERT_EQ(connect(), kSqlOk) << sqlStatus().message;
  for (int round = 0; round < 2; ++round) {  // the second round comes back to every schema
    for (int i = 1; i <= kClients; ++i) {
      char schema[kSchemaWidth] = {};
      // From the second client on, this lookup runs while the session is in the schema of the
      // client before, and it still has to find the central table.
      ASSERT_EQ(SQLSelectVrs112Mnd(sqlSession(), "00001", std::to_string(i).c_str(), schema),
                kSqlOk);
      ASSERT_EQ(dbSetSchema(sqlSession(), schema), kSqlOk) << schema << ": " << sqlStatus().message;
      // The rounds differ in time because a second booking of the same person at the same date and
      // time would break the unique constraint with -1.
      BookingRecord record = booking("150624", round == 0 ? "080000" : "160000", "", "4711");
      char costCentre[kCostCentreWidth] = {};
      ASSERT_EQ(SQLSelectO1003KstStelle(sqlSession(), "77", costCentre), kSqlOk) << schema;
      EXPECT_STREQ(costCentre, ("KST" + std::to_string(i)).c_str());
      record.setCostCentre(costCentre);
      EXPECT_EQ(SQLInsertVrs321Bch(sqlSession(), record, "KSW"), kSqlOk)
          << schema << ": " << sqlStatus().message;
    }
  }
  // A single commit for 24 inserts in twelve schemas: letting a schema go on the way must not lose
  // the rows written to it.
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  for (int i = 1; i <= kClients; ++i) {
    const std::string schema = "KUNDE_" + std::to_string(i);
    // Each schema holds its own number twice, once per round; a switch that went to the wrong
    // schema would show as a foreign number.
    EXPECT_EQ(column(schema.c_str(), "select BchKst from VRS321BCH"),
              "KST" + std::to_string(i) + ",KST" + std::to_string(i))
        << schema;
  }
}

// --- The program's statements ----------------------------------------------------

TEST_P(DatabaseTest, PersonLookupFindsTheAssignmentValidOnTheBookingDate) {
  // The bookings below are all of 15 June 2024. AswGVo and AswGbi are the first and last valid
  // day, both included, and a NULL in AswGbi leaves the end open. B1 ends on that day and is
  // found, B5 ended on the 14th and is not. B7 has two rows that both cover the day, which gives
  // -1422 and no choice between them.
  installation->execute(
      "ZIRODORO",
      "insert into Vrs301Asw (AswNum,AswGVo,AswGbi,AswSta,AswPnr,AswLiz,AswMnd) values "
      "('B1','2024-01-01 00:00:00','2024-06-15 00:00:00',0,'101','00001','001'),"
      "('B2','2024-06-16 00:00:00',NULL,0,'102','00001','001'),"
      "('B3','2024-06-15 00:00:00',NULL,0,'103','00002','002'),"
      "('B4','2020-01-01 00:00:00',NULL,3,'104','00001','001'),"
      "('B5','2024-01-01 00:00:00','2024-06-14 00:00:00',0,'105','00001','001'),"
      "('B6','2024-01-01 00:00:00',NULL,4,'106','00001','001'),"
      "('B7','2024-01-01 00:00:00',NULL,0,'107','00001','001'),"
      "('B7','2024-03-01 00:00:00','2024-12-31 00:00:00',0,'108','00001','001'),"
      "('B8','2024-01-01 00:00:00',NULL,0,'109',NULL,'003')");
  ASSERT_EQ(connect(), kSqlOk) << sqlStatus().message;
  struct Case {
    const char* badge;
    std::int32_t code;
    const char* personnelNumber;
    const char* licence;
    const char* client;
  } cases[] = {
      {"B1", kSqlOk, "101", "00001", "001"},  // valid until the booking date itself
      {"B2", kSqlNotFound, "", "", ""},       // valid from the day after
      {"B3", kSqlOk, "103", "00002", "002"},  // valid from the booking date
      {"B4", kSqlOk, "104", "00001", "001"},  // no end date, status 3
      {"B5", kSqlNotFound, "", "", ""},       // ended the day before
      {"B6", kSqlNotFound, "", "", ""},       // status 4 is passed over
      {"B7", -1422, "", "", ""},              // two valid assignments
      {"B8", kSqlOk, "109", "", "003"},       // no licence number
      {"UNKNOWN", kSqlNotFound, "", "", ""},
  };
  for (const Case& c : cases) {
    // The booking date is bound to two placeholders (:b7 twice).
    BookingRecord record = booking("150624", "120000", c.badge, "OLD", "KST");
    char licence[kLicenceNumberWidth] = "L";
    char client[kClientNumberWidth] = "C";
    EXPECT_EQ(SQLSelectVrs301Asw(sqlSession(), record, licence, client), c.code)
        << c.badge << ": " << sqlStatus().message;
    // Only a hit may change the outputs; after not found or two rows the marks must still stand.
    // B8 is a hit with a NULL licence number, which empties the licence but is no error.
    const bool found = c.code == kSqlOk;
    EXPECT_STREQ(record.personnelNumber, found ? c.personnelNumber : "OLD") << c.badge;
    EXPECT_STREQ(licence, found ? c.licence : "L") << c.badge;
    EXPECT_STREQ(client, found ? c.client : "C") << c.badge;
    EXPECT_STREQ(record.costCentre(), "KST") << c.badge;
  }
}

TEST_P(DatabaseTest, ClientSchemaAndCostCentreLookups) {
  installation->execute("ZIRODORO",
                        "insert into Vrs112Mnd (MndLiz,MndNum,MndKon,MndSta,MndSch) values "
                        "('00001','001',0,0,'CLIENT_A'), ('00001','002',1,0,'CLIENT_B'),"
                        "('00001','003',0,4,'CLIENT_B'), ('00001','004',0,0,NULL)");
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('1','K1',0), ('2',NULL,0), ('3','K3',4), "
                        "('4','123456789012345678901234567890',0)");
  // The session is in CLIENT_A, while the client rows were put into ZIRODORO: the client lookup
  // has to reach them from any client's schema, and the cost centre lookup reads the current one.
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  struct ClientCase {
    const char* client;
    std::int32_t code;
    const char* schema;
  } clientCases[] = {
      {"001", kSqlOk, "CLIENT_A"},
      {"002", kSqlNotFound, "OLD"},  // MndKon not 0
      {"003", kSqlNotFound, "OLD"},  // status 4
      {"004", -1405, "OLD"},         // NULL schema, no indicator
  };
  for (const ClientCase& c : clientCases) {
    char schema[kSchemaWidth] = "OLD";
    EXPECT_EQ(SQLSelectVrs112Mnd(sqlSession(), "00001", c.client, schema), c.code) << c.client;
    // CHAR(20) may come back padded with blanks.
    EXPECT_EQ(std::string(schema).substr(0, std::strlen(c.schema)), c.schema) << c.client;
  }
  struct CostCentreCase {
    const char* workplace;
    std::int32_t code;
    const char* costCentre;
  } costCentreCases[] = {
      {"1", kSqlOk, "K1"},
      {"2", kSqlOk, ""},  // NULL cost centre: empty, as the output has an indicator
      {"3", kSqlNotFound, "OLD"},
      {"4", kSqlOk, "123456789012345678901234567890"},
  };
  for (const CostCentreCase& c : costCentreCases) {
    // The case with 30 digits has to come back whole, so the array needs room for them and the
    // terminator.
    char costCentre[kCostCentreWidth] = "OLD";
    EXPECT_EQ(SQLSelectO1003KstStelle(sqlSession(), c.workplace, costCentre), c.code)
        << c.workplace;
    EXPECT_STREQ(costCentre, c.costCentre) << c.workplace;
  }
}

TEST_P(DatabaseTest, BookingInsertConvertsDateAndTime) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  // The order counts: the last case repeats the first and gets -1 only because that one has
  // already been inserted. The failures in between show one rule each, such as 31 June, month 13,
  // the letter O in place of a zero, and minute 60.
  struct Case {
    BookingRecord record;
    std::int32_t code;
  } cases[] = {
      {booking("150624", "134500", "", "4711", "KST1"), kSqlOk},
      {booking("290224", "000000", "", "4711", ""), kSqlOk},  // empty cost centre: NULL
      {booking("150624", "134500", "", "", "KST1"), -1400},   // its lookups failed
      {booking("310624", "134500", "", "4711", "KST1"), -1847},
      {booking("151324", "134500", "", "4711", "KST1"), -1843},
      {booking("15O624", "134500", "", "4711", "KST1"), -1858},
      {booking("150624", "136000", "", "4711", "KST1"), -1851},
      {booking("150624", "134500", "", "4711", "KST1"), -1},  // the same booking again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SQLInsertVrs321Bch(sqlSession(), c.record, "KSW"), c.code)
        << c.record.bookingDate << " " << c.record.bookingTime << ": " << sqlStatus().message;
  }
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  // Two of the eight inserts succeed, so just two rows may exist after the commit. Sorting by
  // BchVon puts the booking of 29 February first although it was inserted second.
  const std::vector<TestRow> rows =
      installation->query("CLIENT_A",
                          "select BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst from VRS321BCH "
                          "order by BchVon");
  // BchUhr keeps a time of day with the first of the current month as its date: "134500" becomes
  // 13:45:00 on that day.
  const std::string month = localMonth();
  const std::vector<TestRow> expected = {
      {"4711", "2024-02-29 00:00:00", month + "-01 00:00:00", "25", "KSW", std::nullopt},
      {"4711", "2024-06-15 00:00:00", month + "-01 13:45:00", "25", "KSW", "KST1"},
  };
  EXPECT_EQ(rows, expected);
}

// --- Oracle's functions ----------------------------------------------------------

TEST_P(DatabaseTest, ToDateAndSysdateKeepOracleRules) {
  ASSERT_EQ(connect(), kSqlOk) << sqlStatus().message;
  const std::string firstOfMonth = localMonth() + "-01";
  // Two-digit years belong to the current century, so 99 is 2099. The day's range is checked
  // before the month: "001324" fails with -1847 for day 00, "011324" with -1843 for month 13. Days
  // that the month lacks also give -1847, and 2100 is no leap year although 2000 is. A text
  // shorter or longer than its picture has its own code, and a picture with dots is refused with
  // -1821.
  struct Case {
    const char* text;
    const char* picture;
    std::int32_t code;
    std::string date;
  } cases[] = {
      {"130624", "ddmmyy", kSqlOk, "2024-06-13 00:00:00"},
      {"010199", "DDMMYY", kSqlOk, "2099-01-01 00:00:00"},  // PostgreSQL's would say 1999
      {"290224", "ddmmyy", kSqlOk, "2024-02-29 00:00:00"},
      {"290223", "ddmmyy", -1847, ""},
      {"310424", "ddmmyy", -1847, ""},
      {"320124", "ddmmyy", -1847, ""},
      {"001324", "ddmmyy", -1847, ""},
      {"011324", "ddmmyy", -1843, ""},
      {"010024", "ddmmyy", -1843, ""},
      {"01a124", "ddmmyy", -1858, ""},
      {" 10624", "ddmmyy", -1858, ""},
      {"0106", "ddmmyy", -1840, ""},
      {"0106241", "ddmmyy", -1830, ""},
      {"235900", "hh24miss", kSqlOk, firstOfMonth + " 23:59:00"},
      {"000000", "hh24miss", kSqlOk, firstOfMonth + " 00:00:00"},
      {"240000", "hh24miss", -1850, ""},
      {"106000", "hh24miss", -1851, ""},
      {"105960", "hh24miss", -1852, ""},
      {"20240613", "yyyymmdd", kSqlOk, "2024-06-13 00:00:00"},
      {"20000229", "yyyymmdd", kSqlOk, "2000-02-29 00:00:00"},
      {"21000229", "yyyymmdd", -1847, ""},
      {"00000613", "yyyymmdd", -1841, ""},
      {"13.06.24", "dd.mm.yy", -1821, ""},
  };
  for (const Case& c : cases) {
    char text[16] = {}, picture[16] = {};
    std::strncpy(text, c.text, sizeof text - 1);
    std::strncpy(picture, c.picture, sizeof picture - 1);
    std::int32_t code = 0;
    // Vrs102Whl has one row, so selecting from it gives exactly one result, as a query without a
    // table would. The date comes back as text with a four-digit year and the time.
    const std::string date =
        selectText("select to_date(:b1,:b2) into :b0:b3 from ZIRODORO.Vrs102Whl",
                   {hostString(text, sizeof text), hostString(picture, sizeof picture)}, code);
    EXPECT_EQ(code, c.code) << c.text << " " << c.picture << ": " << sqlStatus().message;
    EXPECT_EQ(date, c.date) << c.text << " " << c.picture;
  }

  std::int32_t code = 0;
  // Bound as an integer, it has to reach to_date as its eight digits.
  std::int32_t number = 20240613;  // as the run log binds its date number
  EXPECT_EQ(selectText("select to_date(:b1,'yyyymmdd') into :b0:b2 from ZIRODORO.Vrs102Whl",
                       {hostInteger(&number)}, code),
            "2024-06-13 00:00:00");
  char empty[7] = "";  // bound as NULL
  // Starts at 0, the value for a result that is there, so that -1 can only come from the query.
  std::int16_t indicator = 0;
  EXPECT_EQ(selectText("select to_date(:b1,'ddmmyy') into :b0:b2 from ZIRODORO.Vrs102Whl",
                       {hostString(empty, sizeof empty)}, code, &indicator),
            "");
  EXPECT_EQ(code, kSqlOk) << sqlStatus().message;
  EXPECT_EQ(indicator, -1);  // NULL in, NULL out

  // The precise clock, as the servers read it: time() reads a coarse one
  // that may still show the second before.
  const auto clock = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  // Read right before and right after the query, so the database's time has to fall between the
  // two.
  const std::time_t before = clock();
  const std::string now =
      selectText("select sysdate into :b0:b1 from ZIRODORO.Vrs102Whl", {}, code);
  const std::time_t after = clock();
  ASSERT_EQ(code, kSqlOk) << sqlStatus().message;
  // The length of "2024-06-13 00:00:00": whole seconds, with no fraction or time zone behind them.
  EXPECT_EQ(now.size(), 19u) << now;
  // Allows the database to be one second behind the program but not ahead of it. A text that did
  // not parse counts as time 0 and fails here.
  EXPECT_GE(parseLocal(now), before - 1) << now;
  EXPECT_LE(parseLocal(now), after) << now;
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           // gtest takes only letters, digits and underscores in test names, and a
                           // backend such as odbc-postgresql has a hyphen, so its label is used
                           // here.
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace

}  // namespace dralun
