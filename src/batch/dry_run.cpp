/*
 * Tries out a booking file against the database and reports what an import would stumble over,
 * without running the booking insert. A first pass over the bytes checks how they fall into
 * 32-byte records; after a rewind the file is read again through BookingSource in windows of
 * records. Each window goes through the import's own lookups with the console silenced, then each
 * record's date and time are checked, and only if both convert does RecordJudge look for the first
 * thing that is missing. The findings come back in that order with a summary at the end, but a
 * database failure ends the run early and without one.
 */
#include "batch/dry_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "batch/booking_order.h"
#include "batch/booking_record.h"
#include "batch/lookup_pass.h"
#include "batch/person_lookup.h"
#include "db/oracle_date.h"
#include "db/plain_path.h"
#include "db/sql_hlp.h"
#include "settings/stdio_file.h"

namespace dralun {

namespace {

constexpr std::size_t kRecordLength = 32;
// Size of the window that askPeopleAhead gets as a whole before its bookings are looked up one by
// one.
constexpr std::size_t kLookAheadRecords = 256;
// Lines of one kind of problem; the summary counts them all.
constexpr std::size_t kLinesPerKind = 20;
// Distinct badges and workplaces asked about other spellings.
constexpr std::size_t kSpellingQuestions = 200;

using Kind = DryRunFinding::Kind;

// The lookups print the import's console lines; the dry run keeps them out
// of its own report.
class ConsoleSilenced {
 public:
  // The flush comes first so that text printed earlier still reaches the real output. If /dev/null
  // cannot be opened, standard output stays as it is and the lookups' lines remain visible.
  ConsoleSilenced() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  // What the lookups left in the stdio buffer must be flushed while the descriptor still leads to
  // /dev/null; after the restore it would show up on the console.
  ~ConsoleSilenced() {
    std::fflush(stdout);
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  ConsoleSilenced(const ConsoleSilenced&) = delete;
  ConsoleSilenced& operator=(const ConsoleSilenced&) = delete;

 private:
  int saved_ = -1;
};

// The values index kProblemNames and the counters in Findings, so the order here, the names and
// kProblemKinds must change together.
enum class Problem { DateOrTime, Person, ClientSchema, SchemaSwitch, CostCentre, Duplicate };
constexpr const char* kProblemNames[] = {"date or time",  "person",      "client schema",
                                         "schema switch", "cost centre", "duplicate"};
constexpr int kProblemKinds = 6;

class Findings {
 public:
  void add(Kind kind, std::string check, std::string problem, std::string toDo) {
    list_.push_back({kind, std::move(check), std::move(problem), std::move(toDo)});
  }
  // One record's problem: a line for the first few of each kind.
  void recordProblem(Problem problem, std::uint32_t recordNumber, std::string text,
                     std::string toDo) {
    // Counting goes on after the lines stop: 25 unknown badges give 20 lines, and the summary
    // still says 25.
    const std::size_t seen = ++counts_[static_cast<int>(problem)];
    if (seen <= kLinesPerKind) {
      add(Kind::Fail, "source record " + std::to_string(recordNumber), std::move(text),
          std::move(toDo));
    }
  }
  std::size_t count(Problem problem) const { return counts_[static_cast<int>(problem)]; }
  // Moves the list out, so it is called once, when nothing more will be added; the counters are
  // left as they were.
  std::vector<DryRunFinding> take() { return std::move(list_); }

 private:
  std::vector<DryRunFinding> list_;
  std::size_t counts_[kProblemKinds] = {};
};

// What the text-mode reading makes of the bytes: how many it delivers, and
// where a line feed lands inside a record instead of at its end (the only
// place the cleanup removes it), as with lines of 32 characters ended by LF.
struct FileShape {
  std::size_t length = 0;
  std::size_t lineFeedsInside = 0;
  std::size_t firstLineFeedRecord = 0;  // counted from 1
  std::size_t firstLineFeedByte = 0;    // counted from 1
};

// Follows the same rules as BookingSource::nextByte, so that positions here agree with the records
// read later: CR LF is one byte, a lone CR stays a byte, and Ctrl-Z ends the text. The file is
// left at the point where reading stopped.
FileShape shapeOf(std::FILE* file) {
  FileShape shape;
  int c;
  bool carriageReturn = false;
  while ((c = std::getc(file)) != EOF) {
    // A line of 31 characters with CR LF counts its CR at position 31 and skips the LF, which
    // makes exactly 32 bytes.
    if (carriageReturn && c == '\n') {
      carriageReturn = false;  // delivered as the one line feed counted already
      continue;
    }
    carriageReturn = c == '\r';
    if (c == 0x1A) break;
    // A CR is judged at once, before it is known whether an LF follows, because either way it
    // takes up one byte of the record.
    if (c == '\n' || carriageReturn) {
      const std::size_t position = shape.length % kRecordLength;
      // Position 31 is the proper place for a line end. With 32 characters and an LF, the first LF
      // arrives at length 32, which is position 0, and is reported as record 2, byte 1. The
      // increment inside the condition lets only the first one set the place.
      if (position != kRecordLength - 1 && shape.lineFeedsInside++ == 0) {
        shape.firstLineFeedRecord = shape.length / kRecordLength + 1;
        shape.firstLineFeedByte = position + 1;
      }
    }
    ++shape.length;
  }
  return shape;
}

void checkShape(const FileShape& shape, const std::string& check, Findings& findings) {
  if (shape.lineFeedsInside > 0) {
    findings.add(Kind::Fail, check,
                 std::to_string(shape.lineFeedsInside) +
                     " line end(s) fall inside records, the first in record " +
                     std::to_string(shape.firstLineFeedRecord) + " at byte " +
                     std::to_string(shape.firstLineFeedByte) +
                     ": the records are read 32 bytes at a time, so the fields shift (lines of "
                     "32 characters ended by LF alone do this)",
                 "write the records without line ends, or as lines of 31 characters ended by CR "
                 "LF");
  }
  const std::size_t rest = shape.length % kRecordLength;
  if (rest != 0) {
    findings.add(Kind::Fail, check,
                 "the file ends in an incomplete record of " + std::to_string(rest) +
                     " byte(s) after record " + std::to_string(shape.length / kRecordLength) +
                     "; the import discards it",
                 "complete or remove the last record");
  }
}

// The insert converts both with to_date; a field it refuses fails the insert.
// False when one of them does.
bool checkDateAndTime(const BookingRecord& record, Findings& findings) {
  // Only success or failure of the conversions matters here; the converted text is not used, and a
  // nonzero return means the field was refused.
  const std::tm noClock{};
  std::string date;
  std::string message;
  if (oracleToDate(record.bookingDate, "ddmmyy", noClock, date, message) != 0) {
    findings.recordProblem(
        Problem::DateOrTime, record.recordNumber,
        "date \"" + std::string(record.bookingDate) + "\" is no date DDMMYY: " + message,
        "correct the record");
    return false;
  }
  std::string time = record.bookingTime;
  // The seconds are blanked out before the check, so "134275" is judged as "134200" and passes.
  // The message below still quotes the field as it was read.
  if (time.size() >= 6) time.replace(4, 2, "00");  // the insert stores whole minutes
  if (oracleToDate(time, "hh24miss", noClock, date, message) != 0) {
    findings.recordProblem(
        Problem::DateOrTime, record.recordNumber,
        "time \"" + std::string(record.bookingTime) + "\" is no time HHMMSS: " + message,
        "correct the record");
    return false;
  }
  return true;
}

// Text without leading blanks and zeros: how two spellings of one number
// can still be told to be the same.
std::string bareNumber(const char* text) {
  std::string bare = text;
  // When the text holds nothing but blanks, find_first_not_of returns npos and erase removes
  // everything, so the result is empty. The same holds for zeros in the next step.
  bare.erase(0, bare.find_first_not_of(' '));
  bare.erase(0, bare.find_first_not_of('0'));
  return bare;
}

// Whether a stored value of `column` differs from `text` only in leading
// blanks or zeros (the session's schema for an unqualified table).
bool storedOtherwise(SqlSession& session, const char* table, const char* column,
                     const char* statusColumn, const char* text) {
  // The blanks go first and then the zeros, the same order as the two ltrim calls in the
  // statement: "0012" becomes "12" and matches a stored " 012".
  std::string bare = bareNumber(text);
  // A number of zeros or blanks alone leaves nothing to compare.
  if (bare.empty()) return false;
  // Names of tables and columns cannot be bound, so they become part of the statement text and
  // must come from constants in the program; only the number is bound. The condition also matches
  // the exact spelling, so the question makes sense only after the exact lookup has found nothing.
  const std::string statement = std::string("select count(*) into :b0:b1  from ") + table +
                                " where (ltrim(ltrim(" + column + "),'0')=:b2 and " + statusColumn +
                                "<4)";
  std::int32_t count = 0;
  std::int16_t indicator = 0;
  // The string serves as the bound buffer, and the added NUL makes its size include the
  // terminator.
  bare.push_back('\0');
  const HostVariable variables[] = {hostInteger(&count, &indicator),
                                    hostString(&bare[0], static_cast<int>(bare.size()))};
  // A failed statement counts as "no", so the hint is merely left out and the dry run goes on.
  return session.run(statement.c_str(), variables, 2) == kSqlOk && indicator != -1 && count > 0;
}

// A schema name as the database keeps it may be padded with blanks.
std::string schemaShown(const char* name) {
  std::string shown = name;
  // For a name of blanks only, npos + 1 wraps to 0 and the whole text is erased; "ABC  " is cut
  // from index 3.
  shown.erase(shown.find_last_not_of(" \t\r\n") + 1);
  return shown;
}

std::string quoted(const char* text) {
  return "\"" + std::string(text) + "\"";
}

const char kSpellingHint[] =
    "; a stored value differs from it only in leading blanks or zeros: the file writes it "
    "otherwise aligned or padded";

// Turns the result of a booking's lookups into at most one problem. It lives as long as the run,
// since it remembers the bookings seen and the spellings already asked about.
class RecordJudge {
 public:
  RecordJudge(LookupState& state, Findings& findings) : state_(state), findings_(findings) {}

  // The tests follow the order in which the data depend on each other: without a person there is
  // no client schema, and without the schema no cost centre. Stopping at the first gap gives each
  // record one problem at most, which the subtraction in summarize relies on.
  void judge(BookingRecord& record) {
    if (record.personnelNumber[0] == '\0') {
      personProblem(record);
    } else if (record.schema()[0] == '\0') {
      findings_.recordProblem(
          Problem::ClientSchema, record.recordNumber,
          "badge " + quoted(record.badgeNumber) + ": no client schema for licence " +
              state_.licenceNumber + ", client " + state_.clientNumber +
              " in ZIRODORO.Vrs112Mnd; the booking would go to the schema the session is in",
          "give the client a row with MndKon 0 and its schema in MndSch");
    } else if (record.switchFailure != nullptr) {
      findings_.recordProblem(Problem::SchemaSwitch, record.recordNumber,
                              "schema " + quoted(schemaShown(record.schema()).c_str()) +
                                  " cannot be reached: " + record.switchFailure->message,
                              "create the client's schema, or correct MndSch");
    } else if (record.costCentre()[0] == '\0') {
      costCentreProblem(record);
    } else {
      duplicateProblem(record);
    }
  }

 private:
  void personProblem(BookingRecord& record) {
    // The lookup has left only an empty personnel number, so the person is selected again to learn
    // the status that explains it.
    const std::int32_t status = selectPerson(record, state_);
    std::string problem = "badge " + quoted(record.badgeNumber) + ": ";
    std::vector<SqlRowValues> rows;
    bool more = false;
    // Separates a badge with no assignment at all from one whose assignments do not cover the
    // booking's date; selectPerson answers kSqlNotFound for both. The flag for further rows counts
    // as assigned too.
    const bool assigned =
        SQLSelectVrs301AswOfBadge(state_.session, record.badgeNumber, rows, more) == kSqlOk &&
        (!rows.empty() || more);
    if (status == kSqlNotFound && !assigned) {
      problem += "no assignment in ZIRODORO.Vrs301Asw (AswSta below 4)";
      if (askSpelling(badgesAsked_, record.badgeNumber) &&
          storedOtherwise(state_.session, "ZIRODORO.Vrs301Asw", "AswNum", "AswSta",
                          record.badgeNumber)) {
        problem += kSpellingHint;
      }
    } else if (status == kSqlNotFound) {
      problem += std::string("no assignment valid on ") + formatBookingDate(record.bookingDate);
    } else if (status == kOraTooManyRows) {
      problem +=
          std::string("more than one assignment valid on ") + formatBookingDate(record.bookingDate);
    } else {
      problem += state_.session.wholeMessage();
    }
    findings_.recordProblem(Problem::Person, record.recordNumber, problem,
                            "add or correct the badge's assignment in ZIRODORO.Vrs301Asw");
  }

  void costCentreProblem(const BookingRecord& record) {
    std::string problem = "workplace " + quoted(record.workplace) + ": no cost centre in " +
                          schemaShown(record.lookupSchema()) + ".O1003KSTSTELLE";
    // The same workplace may be missing in several schemas, so the schema is part of the key. The
    // NUL between them keeps the parts distinct, which is why the length has to be passed along.
    const std::string key = std::string(record.lookupSchema()) + '\0' + record.workplace;
    // The table name in the question is unqualified, so the session must first be in the schema of
    // the lookup. The question is noted before the switch, so a schema that cannot be reached is
    // not tried again for the same workplace.
    if (askSpelling(workplacesAsked_, key.c_str(), key.size()) &&
        dbSetSchema(state_.session, record.lookupSchema()) == kSqlOk) {
      if (storedOtherwise(state_.session, "O1003KSTSTELLE", "KstApz", "KstSta", record.workplace)) {
        problem += kSpellingHint;
      }
      // Back where the lookups believe the session is.
      dbSetSchema(state_.session, state_.sessionSchema[0] != '\0' ? state_.sessionSchema
                                                                  : state_.connectSchema.c_str());
    }
    findings_.recordProblem(
        Problem::CostCentre, record.recordNumber, problem,
        "add the workplace, without leading zeros, to KstApz; the booking is stored without "
        "a cost centre");
  }

  // The insert stores whole minutes, and the booking table holds one booking
  // of a person a minute (the schema scripts' unique key).
  void duplicateProblem(const BookingRecord& record) {
    // NUL separators keep neighbouring fields from running together: personnel number "1" with
    // date "2..." cannot equal "12" with a shorter rest.
    std::string key = record.lookupSchema();
    key += '\0';
    key += record.personnelNumber;
    key += '\0';
    key += record.bookingDate;
    key += '\0';
    // Hours and minutes only: "081530" and "081559" both give "0815" and count as the same
    // booking.
    key.append(record.bookingTime, 4);
    // An existing entry is not overwritten by emplace, so every later repeat is reported against
    // the first record of that minute.
    const auto first = bookingsSeen_.emplace(std::move(key), record.recordNumber);
    if (first.second) return;
    findings_.recordProblem(
        Problem::Duplicate, record.recordNumber,
        "personnel number " + quoted(record.personnelNumber) + " has a booking at " +
            formatBookingDate(record.bookingDate) + " " + std::string(record.bookingTime, 2) + ":" +
            std::string(record.bookingTime + 2, 2) + " in record " +
            std::to_string(first.first->second) +
            " already; the booking table takes one a minute, so this insert would fail",
        "remove the repeated swipe");
  }

  // Asks each badge or workplace once, and only so many of them.
  static bool askSpelling(std::set<std::string>& asked, const char* key, std::size_t length = 0) {
    // A length of 0 means a plain C string; a key with a NUL inside needs its length, or it would
    // be cut at the NUL.
    const std::string text = length == 0 ? std::string(key) : std::string(key, length);
    // Once the set is full, even a new text gets no question. Badges and workplaces have a set
    // each, so each has its own limit.
    if (asked.size() >= kSpellingQuestions) return false;
    return asked.insert(text).second;
  }

  LookupState& state_;
  Findings& findings_;
  std::unordered_map<std::string, std::uint32_t> bookingsSeen_;
  std::set<std::string> badgesAsked_;
  std::set<std::string> workplacesAsked_;
};

void summarize(const std::string& check, std::size_t records, const Findings& findings,
               Findings& out) {
  // These sums count records, not just findings, because a record is charged with one problem at
  // most. Of 300 records with 25 unknown persons and 5 missing cost centres, 270 are reported as
  // stored as they are.
  const std::size_t notStored =
      findings.count(Problem::DateOrTime) + findings.count(Problem::Person) +
      findings.count(Problem::ClientSchema) + findings.count(Problem::SchemaSwitch) +
      findings.count(Problem::Duplicate);
  // Kept apart from the others because such a booking is still stored.
  const std::size_t withoutCostCentre = findings.count(Problem::CostCentre);
  if (notStored == 0 && withoutCostCentre == 0) {
    out.add(Kind::Ok, check,
            std::to_string(records) + " record(s), each would be stored with its cost centre", "");
    return;
  }
  std::string counts;
  for (int kind = 0; kind < kProblemKinds; ++kind) {
    const std::size_t count = findings.count(static_cast<Problem>(kind));
    if (count == 0) continue;
    counts += (counts.empty() ? "" : ", ") + std::string(kProblemNames[kind]) + " " +
              std::to_string(count);
    // The note appears only when lines were left out: 25 gives "25 (20 shown)", while 20 gives the
    // bare number.
    if (count > kLinesPerKind) counts += " (" + std::to_string(kLinesPerKind) + " shown)";
  }
  out.add(Kind::Note, check,
          std::to_string(records) +
              " record(s): " + std::to_string(records - notStored - withoutCostCentre) +
              " would be stored as they are, " + std::to_string(withoutCostCentre) +
              " without a cost centre, " + std::to_string(notStored) +
              " not at all or not where they belong (" + counts + ")",
          "");
}

}  // namespace

std::vector<DryRunFinding> dryRunBookingFile(SqlSession& session, const char* path,
                                             const std::string& connectSchema) {
  Findings findings;
  const std::string check = std::string("source ") + path;
  StdioFile file(std::fopen(path, "r"));
  if (!file) {
    findings.add(Kind::Fail, check, std::string("cannot be read: ") + std::strerror(errno),
                 "check the path and that this account may read it");
    return findings.take();
  }
  checkShape(shapeOf(file.get()), check, findings);
  // The shape check has read to the end or to a Ctrl-Z, and the records must be read from the
  // first byte again.
  std::rewind(file.get());

  // Nothing of a dry run is reported or kept for a rejects file.
  RunReport report;
  RejectsFile rejects(report);
  LookupState state(session, report, rejects);
  state.connectSchema = connectSchema;
  state.answers.tablesInUse = !sqlPlainPathForced();
  RecordJudge judge(state, findings);
  BookingSource source(file.get());
  std::vector<BookingRecord> window;
  BookingRecord record;
  std::size_t records = 0;
  bool more = true;
  while (more) {
    window.clear();
    // When reading ends, the inner loop stops with a window that may be partly filled, and that
    // window is still judged below. A file of exactly 256 records takes a second round with an
    // empty window.
    while (window.size() < kLookAheadRecords && (more = readBookingRecord(source, record))) {
      window.push_back(record);
      // Numbers run on across the windows and start at 1, as the messages quote them.
      window.back().recordNumber = static_cast<std::uint32_t>(++records);
    }
    SessionFailure failure;
    {
      // The silence must also cover judge, which selects persons again; it ends with this block.
      const ConsoleSilenced silenced;
      askPeopleAhead(window.data(), window.size(), state);
      for (BookingRecord& next : window) {
        // A failure of the session stops the window at once, since later lookups would say nothing
        // about the file. Problems of a single record do not end up here but in its fields, where
        // judge finds them.
        if ((failure = lookUpBooking(next, state))) break;
        // A record with a bad date or time is not judged further, which keeps it from being
        // counted twice.
        if (checkDateAndTime(next, findings)) judge.judge(next);
      }
    }
    if (failure) {
      findings.add(Kind::Fail, check,
                   std::string("the database failed during the lookups: ") + failure->message,
                   "see the message; the import would stop here too");
      // The findings made so far are returned without a summary, as its totals would cover only
      // part of the file.
      return findings.take();
    }
  }
  // The summary is collected separately because summarize reads the counters of the first list
  // while it writes; its line is then appended last.
  Findings summary;
  summarize(check, records, findings, summary);
  std::vector<DryRunFinding> result = findings.take();
  for (DryRunFinding& line : summary.take()) result.push_back(std::move(line));
  return result;
}

}  // namespace dralun
