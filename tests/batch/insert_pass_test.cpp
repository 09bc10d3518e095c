// The lookup and insert passes on a real installation, driven directly so
// that the installation can change between them.

#include "batch/insert_pass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "batch/booking_record.h"
#include "batch/lookup_pass.h"
#include "db/runtime.h"
#include "db/text_buffer.h"
#include "log/error_report.h"
#include "log/run_log.h"
#include "support/installation.h"
#include "support/session.h"

namespace dralun {

namespace {

BookingRecord swipe(const char* date, const char* time, const char* badge, const char* workplace) {
  BookingRecord record{};
  copyText(record.bookingDate, sizeof record.bookingDate, date);
  copyText(record.bookingTime, sizeof record.bookingTime, time);
  copyText(record.badgeNumber, sizeof record.badgeNumber, badge);
  copyText(record.workplace, sizeof record.workplace, workplace);
  return record;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class InsertPassTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    installation_ = makeTestInstallation(GetParam());
    if (!installation_) return;  // skipped, or failed with the reason
    installation_->createClientSchema("KUNDE_NORD");
    installation_->execute("ZIRODORO",
                           "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) values "
                           "('00001', '001', 0, 0, 'KUNDE_NORD'), "
                           "('00001', '003', 0, 0, 'KUNDE_WEST')");
    installation_->execute(
        "ZIRODORO",
        "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
        "('1001', '2024-01-01 00:00:00', NULL, 0, '4711', '00001', '001'), "
        "('4001', '2024-01-01 00:00:00', NULL, 0, '6811', '00001', '003')");
    installation_->execute("KUNDE_NORD",
                           "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                           "('12', 'KST-N12', 0), ('13', 'KST-N13', 0)");
    char program[] = "dralun";
    char* argv[] = {program, nullptr};
    initRunLog(1, argv, "DRALUN", runLog_);
    ASSERT_EQ(connectTo(*installation_), kSqlOk) << sqlStatus().message;
  }

  void TearDown() override { sqlDisconnect(); }

  std::vector<TestRow> bookedPeople(const std::string& schema) {
    return installation_->query(schema, "select BchPnr, BchKst from VRS321BCH order by BchUhr");
  }

  std::unique_ptr<TestInstallation> installation_;
  RunLogRecord runLog_;
};

// The client's schema cannot be reached during the lookups, so its records'
// cost centres come from the schema the session stayed in. When the schema
// can be reached by the time of the inserts, those records must still not be
// stored there with another client's cost centres.
TEST_P(InsertPassTest, RecordsLookedUpOutsideTheirSchemaAreNotStoredInItLater) {
  std::vector<BookingRecord> bookings = {swipe("150324", "070000", "1001", "12"),
                                         swipe("150324", "080000", "4001", "12"),
                                         swipe("150324", "090000", "4001", "13")};
  RunReport report;
  RejectsFile rejects(report);
  LookupState lookups(sqlSession(), report, rejects);
  testing::internal::CaptureStdout();
  for (BookingRecord& record : bookings) EXPECT_FALSE(lookUpBooking(record, lookups));
  std::fflush(stdout);
  const std::string lookupOutput = testing::internal::GetCapturedStdout();
  ASSERT_NE(lookupOutput.find("- Schema konnte nicht gewechselt werden: KUNDE_WEST"),
            std::string::npos)
      << lookupOutput;
  EXPECT_STREQ(bookings[2].costCentre(), "KST-N13");  // the other client's

  installation_->createClientSchema("KUNDE_WEST");
  installation_->execute("KUNDE_WEST",
                         "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                         "('12', 'KST-W12', 0), ('13', 'KST-W13', 0)");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(insertBookings(bookings, "KSW", lookups, ImportRegistry{}, runLog_));
  std::fflush(stdout);
  const std::string insertOutput = testing::internal::GetCapturedStdout();

  EXPECT_EQ(occurrences(insertOutput, "Fehler beim Einfuegen der Buchung in Vrs321Bch (-1435)"), 2u)
      << insertOutput;
  // The report names the switch that failed, not whatever ran last.
  EXPECT_EQ(occurrences(insertOutput, "  sqlcode: -1435, sqlmsg: ORA-01435: "), 2u) << insertOutput;
  EXPECT_TRUE(bookedPeople("KUNDE_WEST").empty());
  EXPECT_EQ(bookedPeople("KUNDE_NORD"), (std::vector<TestRow>{{"4711", "KST-N12"}}));
  EXPECT_EQ(installation_->query("ZIRODORO", "select LogPnr from Vrs001Log").size(), 2u);
}

// An answer the database gave is reused; a failed statement is asked again,
// since what made it fail (here data the statement cannot take, elsewhere a
// busy file or a passing server error) may be gone for the next record.
TEST_P(InsertPassTest, FailedLookupsAreAskedAgain) {
  installation_->execute("ZIRODORO",
                         "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) values "
                         "('00001', '009', 0, 0, NULL)");
  installation_->execute(
      "ZIRODORO",
      "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
      "('6001', '2024-01-01 00:00:00', NULL, 0, '8811', '00001', '009')");
  RunReport report;
  RejectsFile rejects(report);
  LookupState lookups(sqlSession(), report, rejects);
  BookingRecord first = swipe("150324", "070000", "6001", "12");
  BookingRecord second = swipe("150324", "080000", "6001", "12");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(lookUpBooking(first, lookups));
  installation_->execute("ZIRODORO",
                         "update Vrs112Mnd set MndSch = 'KUNDE_NORD' where MndNum = '009'");
  EXPECT_FALSE(lookUpBooking(second, lookups));
  std::fflush(stdout);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(occurrences(output, "-Schemaname konnte der Mandantentabelle nicht entnommen werden:"),
            1u)
      << output;
  EXPECT_STREQ(first.schema(), "");
  EXPECT_STREQ(second.personnelNumber, "8811");
  EXPECT_EQ(std::string(second.schema()).rfind("KUNDE_NORD", 0), 0u)
      << second.schema();  // CHAR(20)
  EXPECT_STREQ(second.costCentre(), "KST-N12");
}

INSTANTIATE_TEST_SUITE_P(Backends, InsertPassTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace

}  // namespace dralun
