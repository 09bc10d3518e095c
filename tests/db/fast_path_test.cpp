// The runtime's shortcuts against the statements as written: a generated
// installation with awkward validity windows and values, every person lookup
// and booking insert answered once on the plain path (DRALUN_PLAIN_PATH=1)
// and once on the fast one, all outcomes compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batch/dralun_sql.h"
#include "batch/lookup_pass.h"
#include "batch/person_lookup.h"
#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "support/installation.h"
#include "support/session.h"

namespace dralun {

namespace {

struct Outcome {
  std::int32_t code;
  std::string message;
  std::string personnelNumber, licence, client;

  bool operator==(const Outcome& other) const {
    return code == other.code && message == other.message &&
           personnelNumber == other.personnelNumber && licence == other.licence &&
           client == other.client;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.code << " [" << o.message << "] <" << o.personnelNumber << "> <" << o.licence
             << "> <" << o.client << ">";
}

template <size_t Width>
void put(char (&field)[Width], const std::string& text) {
  const size_t length = std::min(text.size(), Width - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Assignments of 60 badges: up to three each, valid from and until dates
// with time parts around the booking dates, open ends, every status, values
// that are NULL, empty or longer than the program's buffers.
std::string assignmentRows(std::mt19937& random) {
  const char* times[] = {"00:00:00", "12:30:00", "23:59:59"};
  const char* texts[] = {"NULL", "''", "'1'", "'12345'", "'1234567'"};
  const char* personnelNumbers[] = {"'7'", "'12345678'", "'123456789012'", "'0815  '"};
  const int statuses[] = {0, 1, 3, 4, 5};
  auto pick = [&random](int count) {
    return static_cast<int>(random() % static_cast<unsigned>(count));
  };
  std::string rows;
  for (int badge = 0; badge < 60; ++badge) {
    const int assignments = pick(4);
    std::set<int> starts;
    for (int a = 0; a < assignments; ++a) {
      const int start = 5 + pick(15);  // June 2024
      if (!starts.insert(start).second) continue;
      const int length = pick(12) - 2;
      char from[32], until[32];
      std::snprintf(from, sizeof from, "'2024-06-%02d %s'", start, times[pick(3)]);
      std::snprintf(until, sizeof until, "'2024-06-%02d %s'", start + length, times[pick(3)]);
      rows += std::string(rows.empty() ? "" : ",") + "('B" + std::to_string(badge) + "'," + from +
              "," + (pick(3) == 0 ? "NULL" : until) + "," + std::to_string(statuses[pick(5)]) +
              "," + personnelNumbers[pick(4)] + "," + texts[pick(5)] + "," + texts[pick(5)] + ")";
    }
  }
  return rows;
}

std::vector<std::string> bookingDates() {
  std::vector<std::string> dates;
  for (int day = 3; day <= 30; ++day) {
    char date[8];
    std::snprintf(date, sizeof date, "%02d0624", day);
    dates.push_back(date);
  }
  // Dates to_date rejects, a short one and an empty one (bound as NULL).
  for (const char* date : {"310624", "011324", "290223", "ab0624", "1506", "", "15 624"}) {
    dates.push_back(date);
  }
  return dates;
}

// One record per badge (B60 is unknown; b1 and b7 differ from B1 and B7 in
// case only, B-8 is not read with others) and booking date.
std::vector<BookingRecord> lookupRecords() {
  std::vector<std::string> badges;
  for (int badge = 0; badge <= 60; ++badge) badges.push_back("B" + std::to_string(badge));
  badges.insert(badges.begin() + 3, {"b1", "b7", "B-8"});
  std::vector<BookingRecord> records;
  for (const std::string& badge : badges) {
    for (const std::string& date : bookingDates()) {
      BookingRecord record{};
      put(record.bookingDate, date);
      put(record.bookingTime, "120000");
      put(record.badgeNumber, badge);
      put(record.personnelNumber, "OLD");
      records.push_back(record);
    }
  }
  return records;
}

class FastPathTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    installation = makeTestInstallation(GetParam());
    ASSERT_NE(installation, nullptr);
    installation->createClientSchema("CLIENT_A");
    installation->createClientSchema("CLIENT_B");
  }

  void TearDown() override {
    sqlDisconnect();
    unsetenv("DRALUN_PLAIN_PATH");
  }

  void connectOnPath(bool plain, const char* schema) {
    sqlDisconnect();
    if (plain) {
      setenv("DRALUN_PLAIN_PATH", "1", 1);
    } else {
      unsetenv("DRALUN_PLAIN_PATH");
    }
    if (serviceSuffix.empty()) {
      ASSERT_EQ(connectTo(*installation, schema), kSqlOk) << sqlStatus().message;
    } else {
      const std::string service = installation->service() + serviceSuffix;
      ASSERT_EQ(dbConnect(sqlSession(), installation->login().c_str(),
                          installation->password().c_str(), service.c_str(), schema),
                kSqlOk)
          << sqlStatus().message;
    }
  }

  // Attributes added to the service for the fast path's connection.
  std::string serviceSuffix;

  void fillAssignments(unsigned seed) {
    if (installation->databaseKind() == "postgresql") {
      // Room for values longer than the program's buffers, as SQLite allows.
      installation->execute("ZIRODORO",
                            "alter table Vrs301Asw alter column AswPnr type varchar(20), "
                            "alter column AswLiz type varchar(20), "
                            "alter column AswMnd type varchar(20)");
    }
    std::mt19937 random(seed);
    installation->execute(
        "ZIRODORO",
        "insert into Vrs301Asw (AswNum,AswGVo,AswGbi,AswSta,AswPnr,AswLiz,AswMnd) values " +
            assignmentRows(random));
  }

  std::vector<Outcome> lookUpAll(bool plain) {
    connectOnPath(plain, "ZIRODORO");
    std::vector<Outcome> outcomes;
    for (BookingRecord& record : lookupRecords()) {
      char licence[kLicenceNumberWidth] = "L";
      char client[kClientNumberWidth] = "C";
      const std::int32_t code = SQLSelectVrs301Asw(sqlSession(), record, licence, client);
      outcomes.push_back({code, sqlStatus().message, record.personnelNumber, licence, client});
    }
    return outcomes;
  }

  // The lookups of lookUpAll as the lookup pass asks them, answered from
  // each badge's assignments where that gives the statement's answer; with
  // a `window`, the badges of that many records ahead read together first.
  std::vector<Outcome> lookUpFromAssignments(std::size_t window) {
    connectOnPath(false, "ZIRODORO");
    RunReport report;
    RejectsFile rejects(report);
    LookupState state(sqlSession(), report, rejects);
    state.answers.tablesInUse = true;
    std::vector<Outcome> outcomes;
    std::vector<BookingRecord> records = lookupRecords();
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (window > 0 && i % window == 0) {
        askPeopleAhead(records.data() + i, std::min(window, records.size() - i), state);
        // Read before their records ask.
        if (i == 0) {
          EXPECT_TRUE(state.answers.badges.contains("B3"));
        }
      }
      BookingRecord& record = records[i];
      put(state.licenceNumber, "L");
      put(state.clientNumber, "C");
      const std::int32_t code = selectPerson(record, state);
      outcomes.push_back({code, sqlStatus().message, record.personnelNumber, state.licenceNumber,
                          state.clientNumber});
    }
    return outcomes;
  }

  // The lookups of lookUpAll asked together: nullopt when the session
  // does not ask them so. No message of its own per lookup.
  std::optional<std::vector<Outcome>> lookUpTogether(bool plain) {
    connectOnPath(plain, "ZIRODORO");
    std::vector<BookingRecord> records = lookupRecords();
    std::vector<PersonNumbers> numbers(records.size(), PersonNumbers{"L", "C"});
    std::vector<std::int32_t> codes(records.size());
    if (!SQLSelectVrs301AswTogether(sqlSession(), records.data(), records.size(), numbers.data(),
                                    codes.data())) {
      return std::nullopt;
    }
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < records.size(); ++i) {
      outcomes.push_back({codes[i], "", records[i].personnelNumber, numbers[i].licenceNumber,
                          numbers[i].clientNumber});
    }
    return outcomes;
  }

  // Inserts into `schema`; the outcomes, then the rows committed.
  // Every booking date with valid and invalid times, each with and without
  // a personnel number; `twice`: each of them a second time after it.
  static std::vector<BookingRecord> bookingRecords(bool twice) {
    std::vector<BookingRecord> records;
    const char* times[] = {"120000", "000000", "235900", "240000", "126000", "12", "", "1200x0"};
    for (const std::string& date : bookingDates()) {
      for (const char* time : times) {
        for (const char* personnelNumber : {"4711", ""}) {
          BookingRecord record{};
          put(record.bookingDate, date);
          put(record.bookingTime, time);
          put(record.personnelNumber, personnelNumber);
          record.setCostCentre("KST");
          records.push_back(record);
          if (twice) records.push_back(record);
        }
      }
    }
    return records;
  }

  // `many`: handed over as the insert pass does, as many at a time as are
  // left, going on after each failure.
  std::vector<Outcome> insertAll(bool plain, const char* schema, bool many = false) {
    connectOnPath(plain, schema);
    std::vector<Outcome> outcomes;
    const std::vector<BookingRecord> records = bookingRecords(many);
    for (std::size_t next = 0; next < records.size();) {
      const BookingRecord& record = records[next];
      if (many) {
        // All in the session's schema: no switches.
        const std::vector<std::string> switches(records.size() - next);
        bool switchFailed = false;
        const std::size_t inserted = SQLInsertVrs321BchInSchemas(
            sqlSession(), &records[next], records.size() - next, switches, "KSW", switchFailed);
        outcomes.push_back({sqlStatus().code, sqlStatus().message, std::to_string(next),
                            std::to_string(inserted), ""});
        next += inserted + 1;
      } else {
        const std::int32_t code = SQLInsertVrs321Bch(sqlSession(), record, "KSW");
        outcomes.push_back({code, sqlStatus().message, record.bookingDate, record.bookingTime,
                            record.personnelNumber});
        ++next;
      }
    }
    EXPECT_EQ(dbCommit(sqlSession()), 1);
    for (const TestRow& row : installation->query(
             schema, "select BchPnr, BchVon, BchUhr from VRS321BCH order by 2, 3, 1")) {
      outcomes.push_back(
          {0, "row", row[0].value_or("NULL"), row[1].value_or("NULL"), row[2].value_or("NULL")});
    }
    return outcomes;
  }

  std::unique_ptr<TestInstallation> installation;
};

// The person lookups of the fast path answer as the plain path's, and the
// data reaches every kind of answer.
void expectSameAnswersOfEveryKind(const std::vector<Outcome>& plain,
                                  const std::vector<Outcome>& fast) {
  ASSERT_EQ(plain.size(), fast.size());
  std::set<std::int32_t> codes;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(fast[i], plain[i]) << "lookup " << i;
    codes.insert(plain[i].code);
  }
  for (const std::int32_t code : {kSqlOk, kSqlNotFound, -1422, -1847, -1843}) {
    EXPECT_EQ(codes.count(code), 1u) << code;
  }
}

TEST_P(FastPathTest, PersonLookupsGiveThePlainStatementsAnswers) {
  fillAssignments(20240615);
  expectSameAnswersOfEveryKind(lookUpAll(true), lookUpAll(false));
}

TEST_P(FastPathTest, PersonLookupsFromTheBadgesAssignmentsGiveThePlainStatementsAnswers) {
  fillAssignments(20240617);
  // A badge with more assignments than are kept: its lookups run the
  // statement.
  std::string rows;
  for (int year = 1980; year < 1980 + kBadgeAssignmentsKept + 8; ++year) {
    rows += std::string(rows.empty() ? "" : ",") + "('B5','" + std::to_string(year) +
            "-01-01 00:00:00','" + std::to_string(year) + "-12-31 23:59:59',0,'5','1','2')";
  }
  installation->execute(
      "ZIRODORO",
      "insert into Vrs301Asw (AswNum,AswGVo,AswGbi,AswSta,AswPnr,AswLiz,AswMnd) values " + rows +
          ",('B-8','2024-06-01 00:00:00',NULL,0,'8','1','2')");
  const std::vector<Outcome> plain = lookUpAll(true);
  // Each badge read alone, and those of the lookup pass's window together.
  for (const std::size_t window : {0, 256}) {
    SCOPED_TRACE(window);
    expectSameAnswersOfEveryKind(plain, lookUpFromAssignments(window));
  }
}

// Asked together, every lookup gets the statement's own status and outputs
// (its message is asked again alone when it is no answer).
TEST_P(FastPathTest, PersonLookupsAskedTogetherGiveThePlainStatementsAnswers) {
  fillAssignments(20240616);
  const std::vector<Outcome> plain = lookUpAll(true);
  // Never on the plain path; on the fast one where the session can.
  EXPECT_FALSE(lookUpTogether(true).has_value());
  const std::optional<std::vector<Outcome>> together = lookUpTogether(false);
  ASSERT_EQ(together.has_value(), sqlRunsQueriesTogether());
  if (!together) return;
  ASSERT_EQ(plain.size(), together->size());
  for (size_t i = 0; i < plain.size(); ++i) {
    Outcome expected = plain[i];
    expected.message = "";
    EXPECT_EQ((*together)[i], expected) << "lookup " << i;
  }
}

TEST_P(FastPathTest, BookingInsertsGiveThePlainStatementsOutcomes) {
  const std::vector<Outcome> plain = insertAll(true, "CLIENT_A");
  const std::vector<Outcome> fast = insertAll(false, "CLIENT_B");
  ASSERT_EQ(plain.size(), fast.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "outcome " << i;
}

// The same bookings, each twice, handed over many at a time: valid dates
// and invalid ones, duplicates and missing personnel numbers in one call.
TEST_P(FastPathTest, BookingInsertCallsGiveThePlainStatementsOutcomes) {
  const std::vector<Outcome> plain = insertAll(true, "CLIENT_A", true);
  const std::vector<Outcome> fast = insertAll(false, "CLIENT_B", true);
  ASSERT_EQ(plain.size(), fast.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "outcome " << i;
}

// Inserts handed over many at a time, as the insert pass does: sets that
// fail at the start, in the middle and at the end of a call's stretches,
// each failure followed by the next call from the set after it and a
// commit; every call's count and status and the rows committed compared.
TEST_P(FastPathTest, InsertCallsFailingAnywhereGiveThePlainStatementsOutcomes) {
  constexpr int kSets = 420;
  // 277 and 406 stand at positions 127 and 128 of the calls after 149 and 277.
  const std::set<int> duplicates = {0, 1, 15, 16, 17, 31, 33, 47, 64, 100, 101, 149, 277, 406};
  const auto insertAll = [&](bool plain, const char* schema) {
    installation->execute(schema,
                          "create table stretches (n integer not null, t varchar(8) unique)");
    connectOnPath(plain, schema);
    std::vector<std::int32_t> numbers(kSets);
    std::vector<std::array<char, 8>> texts(kSets);
    std::vector<HostVariable> variables;
    for (int i = 0; i < kSets; ++i) {
      numbers[static_cast<size_t>(i)] = i;
      if (duplicates.count(i) != 0) {
        std::snprintf(texts[static_cast<size_t>(i)].data(), 8, "dup");
      } else {
        std::snprintf(texts[static_cast<size_t>(i)].data(), 8, "t%d", i);
      }
      variables.push_back(hostInteger(&numbers[static_cast<size_t>(i)]));
      variables.push_back(hostString(texts[static_cast<size_t>(i)].data(), 8));
    }
    std::vector<Outcome> outcomes;
    EXPECT_EQ(sqlRun("insert into stretches (n, t) values (-1, 'dup')", nullptr, 0), kSqlOk);
    for (int next = 0; next < kSets;) {
      const int succeeded = sqlRunEach("insert into stretches (n, t) values (:b0, :b1)",
                                       variables.data() + 2 * next, 2, kSets - next);
      outcomes.push_back({sqlStatus().code, sqlStatus().message, std::to_string(next),
                          std::to_string(succeeded), ""});
      next += succeeded;
      if (next < kSets) {
        EXPECT_EQ(duplicates.count(next), 1u) << "failed at " << next;
      }
      ++next;
      EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
    }
    for (const TestRow& row :
         installation->query(schema, "select n, t from stretches order by n")) {
      outcomes.push_back({0, "row", row[0].value_or("NULL"), row[1].value_or("NULL"), ""});
    }
    return outcomes;
  };
  const std::vector<Outcome> plain = insertAll(true, "CLIENT_A");
  const std::vector<Outcome> fast = insertAll(false, "CLIENT_B");
  ASSERT_EQ(plain.size(), fast.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "outcome " << i;
  if (installation->backendName() == "odbc-postgresql") {
    // The installation's own way of sending: the arrays go under the
    // backend's savepoint instead of the driver's.
    installation->createClientSchema("CLIENT_C");
    serviceSuffix = ";UseServerSidePrepare=1";
    const std::vector<Outcome> ownSavepoints = insertAll(false, "CLIENT_C");
    ASSERT_EQ(plain.size(), ownSavepoints.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(ownSavepoints[i], plain[i]) << "outcome " << i << " under the backend's savepoints";
    }
  }
  // A call for each duplicate and the one ending the file; then the rows,
  // the one made before among them.
  EXPECT_EQ(plain.size(), duplicates.size() + 1 + (kSets - duplicates.size() + 1));
}

// Texts that mean something inside a statement or a list of values
// (quotes, backslashes, commas, braces, the word NULL, blanks, a byte past
// ASCII) go in one call with a value that is there already among them: the
// same rows stored and the same failure as on the plain path.
TEST_P(FastPathTest, InsertCallsOfAwkwardTextsStoreThePlainStatementsRows) {
  const std::vector<std::string> texts = {
      "c\\d", "{e}",     "f,g",  " h ", "",  "NULL", "\xC4rger", "'q'", "x{y}z", "\t",
      "a\"b", "NULL,\"", "\\\"", "}",   "i", "j",    "i",        "k",   "l",     "m"};
  const auto insertAll = [&](bool plain, const char* schema) {
    installation->execute(schema,
                          "create table awkward (n integer not null, t varchar(20) unique)");
    connectOnPath(plain, schema);
    const int sets = static_cast<int>(texts.size());
    std::vector<std::int32_t> numbers(texts.size());
    std::vector<std::array<char, 24>> buffers(texts.size());
    std::vector<HostVariable> variables;
    for (int i = 0; i < sets; ++i) {
      const auto at = static_cast<size_t>(i);
      numbers[at] = i;
      std::snprintf(buffers[at].data(), buffers[at].size(), "%s", texts[at].c_str());
      variables.push_back(hostInteger(&numbers[at]));
      variables.push_back(hostString(buffers[at].data(), static_cast<int>(buffers[at].size())));
    }
    std::vector<Outcome> outcomes;
    for (int next = 0; next < sets;) {
      const int succeeded = sqlRunEach("insert into awkward (n, t) values (:b0, :b1)",
                                       variables.data() + 2 * next, 2, sets - next);
      outcomes.push_back({sqlStatus().code, sqlStatus().message, std::to_string(next),
                          std::to_string(succeeded), ""});
      next += succeeded + 1;
      EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
    }
    // Calls of one set each, as a likely failure goes: stored already, and
    // an empty text (NULL) that the unique key lets in again.
    for (int set = 0; set < 5; ++set) {
      const int succeeded = sqlRunEach("insert into awkward (n, t) values (:b0, :b1)",
                                       variables.data() + 2 * set, 2, 1);
      outcomes.push_back({sqlStatus().code, sqlStatus().message, "alone " + std::to_string(set),
                          std::to_string(succeeded), ""});
      EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
    }
    for (const TestRow& row : installation->query(schema, "select n, t from awkward order by n")) {
      outcomes.push_back({0, "row", row[0].value_or("NULL"), row[1].value_or("(null)"), ""});
    }
    return outcomes;
  };
  const std::vector<Outcome> plain = insertAll(true, "CLIENT_A");
  const std::vector<Outcome> fast = insertAll(false, "CLIENT_B");
  ASSERT_EQ(plain.size(), fast.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "outcome " << i;
  ASSERT_GE(plain.size(), 2u);
  EXPECT_NE(plain[0].code, 0) << "the second \"i\" fails";
  EXPECT_EQ(plain[0].licence, "16");
}

// Inserts handed over many at a time across schemas, as the insert pass
// hands them over: the schema changes after runs of 1 to 17 sets and comes
// back to one the session had; failures stand first after a switch, in a
// run, at a run's end and at positions 16 and 17 of a call; one set goes to
// a schema that does not exist. Every call's count, status and switch
// failure and every schema's rows compared with the plain path's.
// A statement the server cannot take apart (its table is missing) fails at
// its first set as written; once the table is there, the same statement in
// the same session goes through.
TEST_P(FastPathTest, InsertCallsIntoATableMadeDuringTheSessionGiveThePlainStatementsOutcomes) {
  constexpr int kSets = 40;
  const auto insertAll = [&](bool plain, const char* schema) {
    connectOnPath(plain, schema);
    std::vector<std::int32_t> numbers(kSets);
    std::vector<HostVariable> variables;
    for (int i = 0; i < kSets; ++i) {
      numbers[static_cast<size_t>(i)] = i;
      variables.push_back(hostInteger(&numbers[static_cast<size_t>(i)]));
    }
    std::vector<Outcome> outcomes;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int succeeded =
          sqlRunEach("insert into made_later (n) values (:b0)", variables.data(), 1, kSets);
      outcomes.push_back({sqlStatus().code, sqlStatus().message, std::to_string(attempt),
                          std::to_string(succeeded), ""});
      EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
      if (attempt == 0) installation->execute(schema, "create table made_later (n integer)");
    }
    outcomes.push_back(
        {0, "rows",
         installation->query(schema, "select count(*) from made_later")[0][0].value_or(""), "",
         ""});
    return outcomes;
  };
  const std::vector<Outcome> plain = insertAll(true, "CLIENT_A");
  const std::vector<Outcome> fast = insertAll(false, "CLIENT_B");
  EXPECT_EQ(fast, plain);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_NE(plain[0].code, 0);
  EXPECT_EQ(plain[1].code, 0);
  EXPECT_EQ(plain[2].personnelNumber, std::to_string(kSets));
}

TEST_P(FastPathTest, InsertCallsAcrossSchemasGiveThePlainStatementsOutcomes) {
  constexpr int kSets = 260;
  // 25, 40, 62 and 75 stand first after a switch in the middle of a call,
  // with a set of the same schema behind them; after 75 the sets go back to
  // the schema the call began in.
  const std::set<int> duplicates = {0, 3, 4, 16, 17, 25, 40, 62, 68, 75, 100, 129, 130, 200, 259};
  constexpr int kMissingSchemaSet = 150;
  const int runLengths[] = {1, 2, 5, 17, 3, 1, 8};
  const int runSchemas[] = {0, 1, 2, 1, 0, 2, 1};
  std::vector<int> schemaOf(kSets);
  for (int set = 0, run = 0, previous = -1; set < kSets; ++run) {
    int schema = runSchemas[(run + run / 7) % 7];
    if (schema == previous) schema = (schema + 1) % 3;
    for (int i = 0; i < runLengths[run % 7] && set < kSets; ++i) schemaOf[set++] = schema;
    previous = schema;
  }
  const auto insertAll = [&](bool plain, const std::vector<std::string>& schemas) {
    for (const std::string& schema : schemas) {
      installation->execute(schema,
                            "create table stretches (n integer not null, t varchar(8) unique)");
      installation->execute(schema, "insert into stretches (n, t) values (-1, 'dup')");
    }
    const auto nameOf = [&](int set) {
      return set == kMissingSchemaSet ? std::string("NO_SUCH_SCHEMA")
                                      : schemas[static_cast<size_t>(schemaOf[set])];
    };
    connectOnPath(plain, schemas[0].c_str());
    std::vector<std::int32_t> numbers(kSets);
    std::vector<std::array<char, 8>> texts(kSets);
    std::vector<HostVariable> variables;
    for (int i = 0; i < kSets; ++i) {
      numbers[static_cast<size_t>(i)] = i;
      std::snprintf(texts[static_cast<size_t>(i)].data(), 8, duplicates.count(i) ? "dup" : "t%d",
                    i);
      variables.push_back(hostInteger(&numbers[static_cast<size_t>(i)]));
      variables.push_back(hostString(texts[static_cast<size_t>(i)].data(), 8));
    }
    std::vector<Outcome> outcomes;
    std::string current = schemas[0];
    for (int next = 0; next < kSets;) {
      std::vector<std::string> switches;
      std::string previous = current;
      for (int set = next; set < kSets; ++set) {
        switches.push_back(nameOf(set) != previous ? nameOf(set) : "");
        previous = nameOf(set);
      }
      bool switchFailed = false;
      const int succeeded = sqlSession().runEachInSchemas(
          "insert into stretches (n, t) values (:b0, :b1)", variables.data() + 2 * next, 2,
          kSets - next, switches, switchFailed);
      outcomes.push_back({sqlStatus().code, sqlStatus().message, std::to_string(next),
                          std::to_string(succeeded), switchFailed ? "switch failed" : ""});
      for (int set = next; set < next + succeeded + (switchFailed ? 0 : 1) && set < kSets; ++set) {
        current = nameOf(set);
      }
      next += succeeded + 1;
      EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
    }
    for (const std::string& schema : schemas) {
      for (const TestRow& row :
           installation->query(schema, "select n, t from stretches order by n")) {
        outcomes.push_back({0, "row", row[0].value_or("NULL"), row[1].value_or("NULL"), ""});
      }
    }
    return outcomes;
  };
  for (const char* schema : {"CLIENT_C", "CLIENT_D", "CLIENT_E", "CLIENT_F"}) {
    installation->createClientSchema(schema);
  }
  const std::vector<Outcome> plain = insertAll(true, {"CLIENT_A", "CLIENT_B", "CLIENT_C"});
  const std::vector<Outcome> fast = insertAll(false, {"CLIENT_D", "CLIENT_E", "CLIENT_F"});
  ASSERT_EQ(plain.size(), fast.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "outcome " << i;
  // A call for each failure: the duplicates (the last set among them) and
  // the missing schema.
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(),
                          [](const Outcome& outcome) { return outcome.message != "row"; }),
            static_cast<std::ptrdiff_t>(duplicates.size() + 1));
}

// Cost-centre lookups answered from their schema's rows read once: a
// workplace with one, two or no rows, a NULL and an empty cost centre, one
// longer than the buffer, rows passed over by their status, workplaces
// that differ in case, leading zeros or blanks; a schema whose workplaces
// the program cannot compare, one with more rows than are kept.
TEST_P(FastPathTest, CostCentreLookupsGiveThePlainStatementsAnswers) {
  if (installation->databaseKind() == "postgresql") {
    // Room for a cost centre longer than the program's buffer, as SQLite allows.
    installation->execute("CLIENT_A",
                          "alter table O1003KSTSTELLE alter column KstNum type varchar(40)");
  }
  installation->createClientSchema("CLIENT_C");
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('1','K1',0), ('2','K2a',0), ('2','K2b',1), ('3',NULL,0), "
                        "('4','1234567890123456789012345678901234567890',0), ('5','K5',4), "
                        "('6','K6a',3), ('6','K6b',5), ('a7','K7',0), ('8','',0), "
                        "('09','K09',0)");
  installation->execute("CLIENT_B",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('1','B1',0), ('2 ','B2',0), ('3','B3',0), ('3','B3b',2)");
  std::string many;
  for (int w = 0; w <= kCostCentresOfSchemaKept; ++w) {
    many += std::string(w == 0 ? "" : ",") + "('" + std::to_string(w) + "','C" + std::to_string(w) +
            "',0)";
  }
  installation->execute("CLIENT_C",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values " + many);
  const char* workplaces[] = {"1", "2",  "3",  "4", "5",  "6",   "A7", "a7", "8",
                              "9", "09", "10", "",  "2 ", "x-1", "1 ", "3"};
  const auto lookUpAllCostCentres = [&](bool plain) -> std::vector<Outcome> {
    std::vector<Outcome> outcomes;
    for (const char* schema : {"CLIENT_A", "CLIENT_B", "CLIENT_C"}) {
      connectOnPath(plain, schema);
      RunReport report;
      RejectsFile rejects(report);
      LookupState state(sqlSession(), report, rejects);
      state.answers.tablesInUse = true;
      for (const char* workplace : workplaces) {
        char costCentre[kCostCentreWidth] = "OLD";
        const std::int32_t code = plain
                                      ? SQLSelectO1003KstStelle(sqlSession(), workplace, costCentre)
                                      : selectCostCentre(workplace, costCentre, state);
        outcomes.push_back({code, sqlStatus().message, schema, workplace, costCentre});
      }
      if (!plain) {
        // Only the first schema's rows can answer.
        const auto& tables = state.answers.costCentreTables;
        EXPECT_EQ(tables.size(), 1u);
        EXPECT_EQ(!tables.empty() && tables.begin()->second.usable,
                  std::string(schema) == "CLIENT_A")
            << schema;
      }
    }
    return outcomes;
  };
  const std::vector<Outcome> plain = lookUpAllCostCentres(true);
  const std::vector<Outcome> fast = lookUpAllCostCentres(false);
  ASSERT_EQ(plain.size(), fast.size());
  std::set<std::int32_t> codes;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(fast[i], plain[i]) << "lookup " << i;
    codes.insert(plain[i].code);
  }
  EXPECT_EQ(codes, (std::set<std::int32_t>{kSqlOk, kSqlNotFound, -1422}));
  // The cut one and the NULL.
  EXPECT_EQ(plain[3].client, "123456789012345678901234567890");
  EXPECT_EQ(plain[2].code, kSqlOk);
  EXPECT_EQ(plain[2].client, "");
}

// to_date of a host variable, for pictures beyond the program's own: those
// a backend converts itself and those it leaves to the database.
TEST_P(FastPathTest, DateConversionsGiveThePlainStatementsAnswers) {
  const char* pictures[] = {"ddmmyy", "DDMMYY", "yyyymmdd", "mmyy", "hh24miss",
                            "hh24mi", "ddmm",   "dd",       "yyyy", "dd.mm.yy"};
  const char* inputs[] = {"010224", "310224", "20240229", "20230229", "0224",
                          "1324",   "235959", "240000",   "12",       "",
                          "2359",   "ab0224", "01.02.24", "0000"};
  const auto convertAll = [&](bool plain) {
    connectOnPath(plain, "CLIENT_A");
    std::vector<Outcome> outcomes;
    for (const char* picture : pictures) {
      const std::string sql = std::string("select to_date(:b1,'") + picture +
                              "') into :b0:b2 from ZIRODORO.Vrs102Whl where FtxWhl=1065";
      for (const char* input : inputs) {
        char text[16] = {}, value[40] = {};
        std::int16_t indicator = 0;
        put(text, input);
        const HostVariable variables[] = {hostString(value, sizeof value, &indicator),
                                          hostString(text, sizeof text)};
        const std::int32_t code = sqlRun(sql.c_str(), variables, 2);
        outcomes.push_back({code, sqlStatus().message, picture, input,
                            indicator < 0 ? "NULL" : std::string(value)});
      }
    }
    return outcomes;
  };
  const std::vector<Outcome> plain = convertAll(true);
  const std::vector<Outcome> fast = convertAll(false);
  ASSERT_EQ(plain.size(), fast.size());
  int converted = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(fast[i], plain[i]) << "conversion " << i;
    if (plain[i].code == kSqlOk) ++converted;
  }
  EXPECT_GT(converted, 20);
}

INSTANTIATE_TEST_SUITE_P(Backends, FastPathTest, testing::ValuesIn(testBackends()),
                         [](const testing::TestParamInfo<std::string>& backend) {
                           return testBackendLabel(backend.param);
                         });

}  // namespace

}  // namespace dralun
