// Booking records and the booking source file.
//
// The source file is a sequence of 32-byte records (date DDMMYY, time HHMMSS,
// badge number, workplace) without separators. Each record read becomes a
// BookingRecord; the lookup pass completes its personnel number and its
// schema and cost centre, which are kept as numbers into a table of shared
// texts. Files are read with the Windows text-mode rules on every platform:
// CR LF counts as LF and a byte 0x1A ends the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "batch/shared_texts.h"
#include "db/runtime.h"

namespace dralun {

constexpr int kBookingDateWidth = 7;
constexpr int kBookingTimeWidth = 7;
constexpr int kBadgeNumberWidth = 14;
constexpr int kWorkplaceWidth = 8;
constexpr int kSchemaWidth = 21;
constexpr int kPersonnelNumberWidth = 9;
constexpr int kCostCentreWidth = 31;

// Every width includes the terminator; the widths of the shared texts are
// those of the buffers the lookups fill before the text is kept.
struct BookingRecord {
  // Set by the lookups when a failed schema switch kept the session out of
  // the record's schema: that switch's status, which the lookup state keeps
  // for the whole run (one pointer per record, not a status each: a file
  // has many records and few failed switches). Null otherwise.
  const SqlStatus* switchFailure;
  // The record's number in the source file, counted from 1, as echoed.
  std::uint32_t recordNumber;
  // Numbers into bookingTexts(), read through the functions below.
  TextId schemaId;
  TextId costCentreId;
  // The schema the session had for the record's cost-centre lookup, where
  // its booking belongs; empty for the schema the session connected to.
  TextId lookupSchemaId;
  char bookingDate[kBookingDateWidth];
  char bookingTime[kBookingTimeWidth];
  char badgeNumber[kBadgeNumberWidth];
  char workplace[kWorkplaceWidth];
  char personnelNumber[kPersonnelNumberWidth];
  // The lookups that failed for the record: bit n for LookupFailure n.
  std::uint8_t failedLookups;

  const char* schema() const { return bookingTexts().text(schemaId); }
  const char* costCentre() const { return bookingTexts().text(costCentreId); }
  const char* lookupSchema() const { return bookingTexts().text(lookupSchemaId); }
  void setSchema(const char* text) { schemaId = bookingTexts().intern(text); }
  void setCostCentre(const char* text) { costCentreId = bookingTexts().intern(text); }
  void setLookupSchema(const char* text) { lookupSchemaId = bookingTexts().intern(text); }
};
// A run keeps every record of the file in memory until its end.
static_assert(sizeof(BookingRecord) <= 72, "a booking record has grown");

// --- Reading the source file ------------------------------------------------

// Reads the source file's bytes with the text-mode translation applied.
class BookingSource {
 public:
  explicit BookingSource(std::FILE* file) : file_(file) {}
  // Reads up to `size` bytes into `out`; returns how many were read. Fewer
  // than asked means the input has ended.
  int read(char* out, int size);

  // Bytes of the file taken so far: each CR LF delivered as one LF counts two.
  std::uint64_t fileOffset() const { return delivered_ + crLfPairs_; }
  // After the end: the bytes of the incomplete record the input ended in,
  // 0 when it ended after a whole record.
  int incompleteLength() const { return incompleteLength_; }
  // The line end the last record read lacked and was given (see
  // readBookingRecord), or null.
  const char* suppliedLineEnd() const { return suppliedLineEnd_; }

 private:
  friend bool readBookingRecord(BookingSource& source, BookingRecord& record);
  // What the whole records so far say about the file's lines.
  enum class Lines { NoneYet, CrLf, Lf, NoLines };

  int nextByte();
  std::FILE* file_;
  int pending_ = kNothingPending;  // a byte read ahead after a CR, if any
  bool ended_ = false;
  std::uint64_t delivered_ = 0;
  std::uint64_t crLfPairs_ = 0;
  Lines lines_ = Lines::NoneYet;
  int incompleteLength_ = 0;
  const char* suppliedLineEnd_ = nullptr;
  static constexpr int kNothingPending = EOF - 1;
};

// Reads the next whole record into `record` (all fields cleared first) and
// cleans up its badge number and workplace. Returns false when no further
// whole record can be read; an incomplete last record is dropped (its
// length in source.incompleteLength()), except the last line of a file of
// lines that lacks only its line end, which is read whole.
bool readBookingRecord(BookingSource& source, BookingRecord& record);

// The line about an incomplete last record the input ended in, if any;
// `recordsRead` whole records came before it. True when there was one.
bool reportIncompleteRecord(const BookingSource& source, std::size_t recordsRead);

// Makes room for as many records as the file can hold, so that the array
// is not grown by doubling; without the file's size, or the memory, nothing.
void reserveForSourceFile(std::vector<BookingRecord>& bookings, std::FILE* file);

// The echo line of a record read; `number` counts from 1.
void echoBookingRecord(std::size_t number, const BookingRecord& record);

// --- Field cleanup ------------------------------------------------------------

// Ends the text at the first whitespace character after its last letter or
// digit (ASCII classification, independent of the locale).
void trimAfterLastAlnum(char* text);

// Removes the leading '0' characters; a text of zeros becomes empty.
void stripLeadingZeros(char* text);

}  // namespace dralun
