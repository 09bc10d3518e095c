#include "batch/shared_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/booking_record.h"

namespace dralun {

namespace {

TEST(SharedTextsTest, KeepsEachTextOnceAndTheEmptyTextAsZero) {
  SharedTexts texts;
  EXPECT_EQ(texts.intern(""), kEmptyText);
  EXPECT_STREQ(texts.text(kEmptyText), "");
  const TextId north = texts.intern("KUNDE_NORD");
  const TextId costCentre = texts.intern("KST-N12");
  EXPECT_NE(north, kEmptyText);
  EXPECT_NE(north, costCentre);
  // A text equal to a kept one from another buffer, and a prefix of one.
  const std::string again = "KUNDE_NORD";
  EXPECT_EQ(texts.intern(again.c_str()), north);
  EXPECT_NE(texts.intern("KUNDE"), north);
  EXPECT_EQ(texts.size(), 4u);
  EXPECT_STREQ(texts.text(north), "KUNDE_NORD");
}

// The keys of the lookup view the kept texts, so neither the texts nor their
// numbers may change when the table grows; short texts live inside their
// string objects, long ones outside.
TEST(SharedTextsTest, TextsStayWhereTheyAreWhileTheTableGrows) {
  SharedTexts texts;
  std::vector<TextId> ids;
  std::vector<const char*> kept;
  for (int i = 0; i < 5000; ++i) {
    const std::string text =
        (i % 2 ? "KST-" : "KOSTENSTELLE-MIT-LANGEM-NAMEN-") + std::to_string(i);
    ids.push_back(texts.intern(text.c_str()));
    kept.push_back(texts.text(ids.back()));
  }
  for (int i = 0; i < 5000; ++i) {
    const std::string text =
        (i % 2 ? "KST-" : "KOSTENSTELLE-MIT-LANGEM-NAMEN-") + std::to_string(i);
    EXPECT_EQ(texts.text(ids[i]), kept[i]) << text;
    EXPECT_STREQ(kept[i], text.c_str());
    EXPECT_EQ(texts.intern(text.c_str()), ids[i]) << text;
  }
  EXPECT_EQ(texts.size(), 5001u);
}

TEST(SharedTextsTest, AClearedRecordHoldsEmptyTexts) {
  const BookingRecord record{};
  EXPECT_STREQ(record.schema(), "");
  EXPECT_STREQ(record.costCentre(), "");
  EXPECT_STREQ(record.lookupSchema(), "");
}

}  // namespace

}  // namespace dralun
