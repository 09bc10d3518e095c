#include "batch/person_lookup.h"

#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "batch/ascii_text.h"
#include "db/oracle_date.h"
#include "db/text_buffer.h"

namespace dralun {

namespace {

const char kSelectPerson[] =
    "select AswPnr ,AswLiz ,AswMnd into :b0:b1,:b2:b3,:b4:b5  from ZIRODORO.Vrs301Asw where "
    "(((AswNum=:b6 and AswGVo<=to_date(:b7,'ddmmyy')) and (AswGbi>=to_date(:b7,'ddmmyy') or "
    "AswGbi is null )) and AswSta<4)";

// Every assignment of a badge that some booking date could find with
// kSelectPerson: its outputs, then the validity window.
const char kSelectBadgeAssignments[] =
    "select AswPnr ,AswLiz ,AswMnd ,AswGVo ,AswGbi from ZIRODORO.Vrs301Asw where (AswNum=:b0 "
    "and AswSta<4)";

// kSelectBadgeAssignments for kBadgesAskedTogether badges at once, each
// row led by its badge number; a badge not asked is bound as NULL, which
// finds nothing.
const std::string& selectAssignmentsOfBadges() {
  static const std::string text = [] {
    std::string sql =
        "select AswNum ,AswPnr ,AswLiz ,AswMnd ,AswGVo ,AswGbi from ZIRODORO.Vrs301Asw where "
        "(AswNum in (";
    for (int i = 0; i < kBadgesAskedTogether; ++i) {
      sql += (i == 0 ? ":b" : ",:b") + std::to_string(i);
    }
    return sql + ") and AswSta<4)";
  }();
  return text;
}

}  // namespace

// --- The statement's condition, for a badge's assignments -------------------
// The broader query keeps AswNum=:b6 and AswSta<4; the program adds the
// validity window with the date as to_date(:b7,'ddmmyy') gives it.

namespace {

// A timestamp as the databases give one, 'YYYY-MM-DD HH:MM:SS', which sorts
// as text as it does in time.
bool isPlainTimestamp(const std::string& value) {
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
  if (value.size() != sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool digit = value[i] >= '0' && value[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : value[i] != kPattern[i]) return false;
  }
  return true;
}

}  // namespace

bool personLookupDate(const BookingRecord& record, std::string& date) {
  std::string message;
  const std::tm noClock{};  // a date with year and month takes nothing from it
  return oracleToDate(record.bookingDate, "ddmmyy", noClock, date, message) == 0;
}

bool badgeAskedInSet(const char* badgeNumber) {
  return badgeNumber[0] != '\0' && isAsciiLettersAndDigits(badgeNumber);
}

std::string badgeSetKey(const char* badgeNumber) {
  return asciiLowerCase(badgeNumber);
}

namespace {

constexpr std::size_t kValuesPerAssignment = 5;
constexpr std::size_t kValuesFound = 3;  // personnel number, licence, client
constexpr unsigned char kPackedNull = 0xFF;
constexpr std::size_t kLongestPacked = 0xFE;

// Whether the program compares the rows' validity windows with a booking
// date as the database does: every bound a plain 'YYYY-MM-DD HH:MM:SS'.
bool assignmentsComparable(const std::vector<SqlRowValues>& rows) {
  for (const SqlRowValues& row : rows) {
    const bool plain = row.size() == kValuesPerAssignment &&
                       (!row[3] || isPlainTimestamp(*row[3])) &&
                       (!row[4] || isPlainTimestamp(*row[4]));
    if (!plain) return false;
  }
  return true;
}

void packValue(const std::optional<std::string>& value, std::string& bytes) {
  if (!value) {
    bytes += static_cast<char>(kPackedNull);
    return;
  }
  bytes += static_cast<char>(value->size());
  bytes += *value;
}

// The next packed value, read in place; null for NULL.
std::optional<std::string_view> nextValue(const std::string& bytes, std::size_t& at) {
  const auto length = static_cast<unsigned char>(bytes[at++]);
  if (length == kPackedNull) return std::nullopt;
  const std::string_view value(bytes.data() + at, length);
  at += length;
  return value;
}

// In place, so that a vector of rows filled again keeps its texts' memory.
void assignValue(std::optional<std::string>& target, const std::optional<std::string_view>& value) {
  if (!value) {
    target.reset();
  } else if (target) {
    target->assign(value->data(), value->size());
  } else {
    target.emplace(*value);
  }
}

}  // namespace

bool PackedAssignments::pack(const std::vector<SqlRowValues>& rows) {
  bytes_.clear();
  if (!assignmentsComparable(rows)) return false;
  std::string bytes;
  for (const SqlRowValues& row : rows) {
    for (const std::optional<std::string>& value : row) {
      if (value && value->size() > kLongestPacked) return false;
      packValue(value, bytes);
    }
  }
  bytes_ = std::move(bytes);
  bytes_.shrink_to_fit();
  return true;
}

// kSelectPerson's condition on the validity window: valid from at or before
// the date, valid until at or after it or open.
void PackedAssignments::holding(std::string_view date, std::vector<SqlRowValues>& found) const {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < bytes_.size()) {
    std::optional<std::string_view> values[kValuesPerAssignment];
    for (std::optional<std::string_view>& value : values) value = nextValue(bytes_, at);
    const std::optional<std::string_view>& from = values[3];
    const std::optional<std::string_view>& until = values[4];
    if (from && *from <= date && (!until || *until >= date)) {
      if (count == found.size()) found.emplace_back();
      SqlRowValues& row = found[count++];
      row.resize(kValuesFound);
      for (std::size_t i = 0; i < kValuesFound; ++i) assignValue(row[i], values[i]);
    }
  }
  found.resize(count);
}

// --- The statements ---------------------------------------------------------

namespace {

// The statements' own bound buffers; a statement never binds the caller's storage.
BookingRecord workingRecord;
char licenceNumberBuffer[kLicenceNumberWidth];
char clientNumberBuffer[kClientNumberWidth];
std::int16_t indicator;

// kSelectPerson's outputs, then its inputs.
void bindPerson(BookingRecord& r, HostVariable (&variables)[5]) {
  variables[0] = hostString(r.personnelNumber, sizeof r.personnelNumber, &indicator);
  variables[1] = hostString(licenceNumberBuffer, sizeof licenceNumberBuffer, &indicator);
  variables[2] = hostString(clientNumberBuffer, sizeof clientNumberBuffer, &indicator);
  variables[3] = hostString(r.badgeNumber, sizeof r.badgeNumber);
  variables[4] = hostString(r.bookingDate, sizeof r.bookingDate);
}

// The outputs of a person lookup reach the caller only on success.
std::int32_t takePerson(std::int32_t code, BookingRecord& record, char* licenceNumber,
                        char* clientNumber) {
  if (code != kSqlOk) return code;
  copyText(licenceNumber, kLicenceNumberWidth, licenceNumberBuffer);
  copyText(clientNumber, kClientNumberWidth, clientNumberBuffer);
  record = workingRecord;
  return kSqlOk;
}

}  // namespace

std::int32_t SQLSelectVrs301Asw(SqlSession& session, BookingRecord& record, char* licenceNumber,
                                char* clientNumber) {
  workingRecord = record;
  HostVariable variables[5];
  bindPerson(workingRecord, variables);
  return takePerson(session.run(kSelectPerson, variables, 5), record, licenceNumber, clientNumber);
}

std::int32_t SQLAnswerVrs301Asw(SqlSession& session, const std::vector<SqlRowValues>& rows,
                                BookingRecord& record, char* licenceNumber, char* clientNumber) {
  workingRecord = record;
  HostVariable variables[5];
  bindPerson(workingRecord, variables);
  return takePerson(session.answerFromRows(rows, variables, 3), record, licenceNumber,
                    clientNumber);
}

std::int32_t SQLSelectVrs301AswOfBadges(SqlSession& session,
                                        const std::vector<std::string>& badgeNumbers,
                                        std::vector<std::vector<SqlRowValues>>& rows,
                                        std::vector<bool>& more, bool& answered) {
  static char badgeBuffers[kBadgesAskedTogether][kBadgeNumberWidth];
  answered = false;
  const std::size_t count = badgeNumbers.size();
  if (count > static_cast<std::size_t>(kBadgesAskedTogether)) return kSqlOk;
  HostVariable inputs[kBadgesAskedTogether];
  std::unordered_map<std::string, std::size_t> asked;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kBadgesAskedTogether); ++i) {
    copyText(badgeBuffers[i], i < count ? badgeNumbers[i].c_str() : "");
    inputs[i] = hostString(badgeBuffers[i], kBadgeNumberWidth);
    if (i < count) asked.emplace(badgeBuffers[i], i);
  }
  // Room for every row of badges that have no more than are kept.
  const int maxRows = static_cast<int>(count) * (kBadgeAssignmentsKept + 1);
  std::vector<SqlRowValues> found;
  bool tooMany = false;
  const std::int32_t code = session.queryRows(selectAssignmentsOfBadges().c_str(), inputs,
                                              kBadgesAskedTogether, maxRows, found, tooMany);
  if (code != kSqlOk || tooMany) return code;
  rows.assign(count, {});
  for (SqlRowValues& row : found) {
    const auto badge = row.empty() || !row[0] ? asked.end() : asked.find(*row[0]);
    if (badge == asked.end()) return code;
    rows[badge->second].emplace_back(row.begin() + 1, row.end());
  }
  more.assign(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].size() > static_cast<std::size_t>(kBadgeAssignmentsKept)) {
      rows[i].resize(static_cast<std::size_t>(kBadgeAssignmentsKept));
      more[i] = true;
    }
  }
  answered = true;
  return code;
}

std::int32_t SQLSelectVrs301AswOfBadge(SqlSession& session, const char* badgeNumber,
                                       std::vector<SqlRowValues>& rows, bool& more) {
  copyText(workingRecord.badgeNumber, sizeof workingRecord.badgeNumber, badgeNumber);
  const HostVariable input =
      hostString(workingRecord.badgeNumber, sizeof workingRecord.badgeNumber);
  return session.queryRows(kSelectBadgeAssignments, &input, 1, kBadgeAssignmentsKept, rows, more);
}

bool SQLSelectVrs301AswTogether(SqlSession& session, BookingRecord* records, std::size_t count,
                                PersonNumbers* numbers, std::int32_t* codes) {
  struct WorkingSet {
    BookingRecord record;
    char licenceNumber[kLicenceNumberWidth];
    char clientNumber[kClientNumberWidth];
  };
  static std::vector<WorkingSet> workingSets;
  static std::vector<HostVariable> variables;
  workingSets.assign(count, WorkingSet{});
  variables.clear();
  for (std::size_t i = 0; i < count; ++i) {
    WorkingSet& w = workingSets[i];
    w.record = records[i];
    BookingRecord& r = w.record;
    variables.push_back(hostString(r.personnelNumber, sizeof r.personnelNumber, &indicator));
    variables.push_back(hostString(w.licenceNumber, sizeof w.licenceNumber, &indicator));
    variables.push_back(hostString(w.clientNumber, sizeof w.clientNumber, &indicator));
    variables.push_back(hostString(r.badgeNumber, sizeof r.badgeNumber));
    variables.push_back(hostString(r.bookingDate, sizeof r.bookingDate));
  }
  if (!session.runQueriesTogether(kSelectPerson, variables.data(), 5, static_cast<int>(count),
                                  codes)) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (codes[i] != kSqlOk) continue;
    copyText(numbers[i].licenceNumber, kLicenceNumberWidth, workingSets[i].licenceNumber);
    copyText(numbers[i].clientNumber, kClientNumberWidth, workingSets[i].clientNumber);
    records[i] = workingSets[i].record;
  }
  return true;
}

}  // namespace dralun
