#include <gtest/gtest.h>

#include <string>

#include "common/secret_wipe.h"
#include "common/text_display.h"

namespace dralun {

namespace {

// A value cut shorter in place keeps its dropped characters behind the
// size, where a wipe of size() bytes alone leaves them readable.
TEST(SecretWipeTest, ClearsTheWholeBufferOfATextNotJustItsCharacters) {
  std::string secret = "geheim-und-noch-laenger-als-ein-kurzer-text";
  const std::size_t capacity = secret.capacity();
  secret.resize(6);
  const char* buffer = secret.data();
  wipeSecret(secret);
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.capacity(), capacity);
  ASSERT_EQ(secret.data(), buffer);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
}

TEST(TextDisplayTest, ControlBytesBecomeEscapesLineEndsByNameOnlyWhenAsked) {
  struct Case {
    std::string text;
    LineEnds lineEnds;
    std::string shown;
  };
  const Case cases[] = {
      {"KUNDE_NORD", LineEnds::AsHex, "KUNDE_NORD"},
      {std::string("a\0b", 3), LineEnds::AsHex, "a\\x00b"},
      {"a\tb\x7F\xF6", LineEnds::AsHex, "a\\x09b\\x7F\xF6"},
      {"line\r\n", LineEnds::AsHex, "line\\x0D\\x0A"},
      {"line\r\n", LineEnds::AsNames, "line\\r\\n"},
      {"\x1B[2J", LineEnds::AsNames, "\\x1B[2J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapedForDisplay(c.text, c.lineEnds), c.shown) << c.shown;
  }
}

}  // namespace

}  // namespace dralun
