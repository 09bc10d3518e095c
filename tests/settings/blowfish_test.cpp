/*
 * Checks the Blowfish code on two levels. expectBlock compares single blocks with published
 * vectors, working on the key schedule and the two 32-bit halves directly. The other tests go
 * through the text form of a setting, where decrypted calls decryptSetting on hex digits, and fix
 * its rules for byte order, padding, key length, the end of the text and odd digits.
 * littleEndianHexBlock builds such text without encryptSetting, so a mistake shared by enciphering
 * and deciphering cannot hide.
 */
#include "settings/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "settings/settings_key.h"

namespace dralun {

namespace {

// Takes two digits for each byte, so "F0E1" gives F0 and E1; an odd last digit would be dropped.
std::vector<unsigned char> bytesOf(const std::string& hex) {
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

// Published blocks are written most significant byte first.
void halvesOf(const std::string& hex, std::uint32_t& left, std::uint32_t& right) {
  left = static_cast<std::uint32_t>(std::stoul(hex.substr(0, 8), nullptr, 16));
  right = static_cast<std::uint32_t>(std::stoul(hex.substr(8, 8), nullptr, 16));
}

// One published case, with key, plain block and cipher block as 16 hex digits each, most
// significant byte first.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Eric Young's ECB vectors as published with Blowfish.
const Vector kPublishedVectors[] = {
    {"0000000000000000", "0000000000000000", "4E59A3A41F4616C7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published key-length vectors: the first n bytes of one long key, n = 1 to 24.
const char kLongKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// The same plain block serves all key lengths, so the cipher block changes with the length alone.
// The result for a key of n bytes stands at index n - 1.
const char kKeyLengthPlain[] = "FEDCBA9876543210";
const char* const kKeyLengthCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// The block functions change the halves in place. Deciphering therefore starts again from the
// published cipher block and not from the enciphered result, so that an error in one direction
// does not spoil the check of the other.
void expectBlock(const BlowfishState& state, const std::string& plainHex,
                 const std::string& cipherHex) {
  std::uint32_t left, right, plainLeft, plainRight, cipherLeft, cipherRight;
  halvesOf(plainHex, plainLeft, plainRight);
  halvesOf(cipherHex, cipherLeft, cipherRight);
  left = plainLeft;
  right = plainRight;
  blowfishEncryptBlock(state, left, right);
  EXPECT_EQ(left, cipherLeft);
  EXPECT_EQ(right, cipherRight);
  left = cipherLeft;
  right = cipherRight;
  blowfishDecryptBlock(state, left, right);
  EXPECT_EQ(left, plainLeft);
  EXPECT_EQ(right, plainRight);
}

std::string decrypted(const std::string& hexText, const char* key) {
  // Sized exactly, so that a read past the text or a write past the area shows under ASan.
  std::unique_ptr<char[]> text(new char[hexText.size() + 1]);
  std::memcpy(text.get(), hexText.c_str(), hexText.size() + 1);
  // A started block counts as a whole one: 17 digits give (17 + 15) / 16 = 2 blocks, hence 16
  // bytes and the closing zero. An empty text gives no block and an area of one byte.
  const std::size_t blocks = (hexText.size() + 15) / 16;
  std::unique_ptr<char[]> out(new char[8 * blocks + 1]);
  decryptSetting(text.get(), out.get(), key);
  // The returned string ends at the first zero byte of the area, so bytes that follow it are not
  // compared.
  return out.get();
}

// A block enciphered by hand, its halves written least significant byte first.
std::string littleEndianHexBlock(const unsigned char plain[8], const char* key) {
  BlowfishState state;
  blowfishKeySchedule(state, reinterpret_cast<const unsigned char*>(key),
                      static_cast<int>(std::strlen(key)));
  std::uint32_t left = 0, right = 0;
  // Starts at the highest index so that the first byte ends up lowest: 'L', 'O', 'G', 'I' become
  // 0x49474F4C. Deciphering must undo the same order.
  for (int i = 3; i >= 0; --i) left = left << 8 | plain[i];
  for (int i = 7; i >= 4; --i) right = right << 8 | plain[i];
  blowfishEncryptBlock(state, left, right);
  std::string hex;
  char digits[3];
  for (std::uint32_t half : {left, right}) {
    // The lowest byte is written first, so a half of 0x49474F4C would appear as "4C4F4749", in
    // upper-case digits as the stored form requires.
    for (int i = 0; i < 4; ++i) {
      std::snprintf(digits, sizeof digits, "%02X", (half >> (8 * i)) & 0xFF);
      hex += digits;
    }
  }
  return hex;
}

}  // namespace

TEST(BlowfishTest, AgreesWithThePublishedVectors) {
  for (const Vector& vector : kPublishedVectors) {
    SCOPED_TRACE(std::string("key ") + vector.key + " plain " + vector.plain);
    const std::vector<unsigned char> key = bytesOf(vector.key);
    BlowfishState state;
    blowfishKeySchedule(state, key.data(), static_cast<int>(key.size()));
    expectBlock(state, vector.plain, vector.cipher);
  }
}

TEST(BlowfishTest, AgreesWithThePublishedKeyLengthVectors) {
  const std::vector<unsigned char> longKey = bytesOf(kLongKey);
  for (int length = 1; length <= 24; ++length) {
    SCOPED_TRACE("key length " + std::to_string(length));
    BlowfishState state;
    blowfishKeySchedule(state, longKey.data(), length);
    expectBlock(state, kKeyLengthPlain, kKeyLengthCiphers[length - 1]);
  }
}

TEST(BlowfishTest, EmptyKeyActsAsZeroBytes) {
  BlowfishState state;
  // A null key pointer is accepted together with length 0.
  blowfishKeySchedule(state, nullptr, 0);
  expectBlock(state, "0000000000000000", "4E59A3A41F4616C7");

  // The text takes five bytes, and the three zero bytes fill the block and end the text inside it.
  const unsigned char plain[8] = {'L', 'O', 'G', 'I', 'N', 0, 0, 0};
  EXPECT_EQ(decrypted(littleEndianHexBlock(plain, ""), ""), "LOGIN");
}

TEST(BlowfishTest, KeyLongerThan72BytesActsAsItsFirst72) {
  std::string longKey;
  // Blowfish mixes the key into 18 subkeys of 4 bytes, so 72 bytes are the most that can count.
  for (int i = 0; i < 80; ++i) longKey += static_cast<char>('a' + i % 26);
  const std::string hexText = "0123456789ABCDEF0123456789ABCDEF";
  const std::string cut = decrypted(hexText, longKey.substr(0, 72).c_str());
  EXPECT_EQ(decrypted(hexText, longKey.c_str()), cut);
  // Leaving out the 72nd byte must change the result; otherwise a limit below 72 would pass the
  // test as well.
  EXPECT_NE(decrypted(hexText, longKey.substr(0, 71).c_str()), cut);
}

TEST(BlowfishTest, HalvesAreLittleEndianInTheStoredText) {
  // The text fills the block without a zero byte, so decryptSetting has to add the end itself, and
  // encryptSetting must not append a further block.
  const unsigned char plain[8] = {'S', 'C', 'O', 'T', 'T', '1', '2', '3'};
  const std::string hexText = littleEndianHexBlock(plain, settingsKey());
  EXPECT_EQ(decrypted(hexText, settingsKey()), "SCOTT123");
  EXPECT_EQ(encryptSetting("SCOTT123", settingsKey()), hexText);
}

TEST(BlowfishTest, EncipheredValuesDecipherBackWhole) {
  // The lengths lie around the block border of 8 bytes. The literal with the umlauts is split
  // after \xF6 because a hex escape takes in all hex digits that follow, and the "ff" would become
  // part of it.
  const std::string cases[] = {
      "",
      "x",
      "seven77",
      "eight888",
      "nine99999",
      std::string("\xF6"
                  "ffnen \xE4\xFC",
                  9),
      std::string(96, 'P'),
  };
  for (const std::string& plain : cases) {
    SCOPED_TRACE("plain of " + std::to_string(plain.size()) + " bytes");
    const std::string hexText = encryptSetting(plain, settingsKey());
    // An empty value still takes one block of 16 digits. Nine bytes take (9 + 7) / 8 = 2 blocks,
    // or 32 digits, and 96 bytes take 12 blocks, or 192 digits.
    EXPECT_EQ(hexText.size(), 16 * (plain.empty() ? 1 : (plain.size() + 7) / 8));
    EXPECT_EQ(hexText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(decrypted(hexText, settingsKey()), plain);
  }
}

TEST(BlowfishTest, PlainTextEndsAtItsFirstZeroByte) {
  // Moves the zero byte through all places of the block: at 3 the result is "ABC", at 0 it is
  // empty, and the letters behind it are lost.
  for (int zeroAt = 0; zeroAt < 8; ++zeroAt) {
    unsigned char plain[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    plain[zeroAt] = 0;
    EXPECT_EQ(decrypted(littleEndianHexBlock(plain, "key"), "key"),
              std::string("ABCDEFGH", static_cast<std::size_t>(zeroAt)));
  }
}

TEST(BlowfishTest, LowerCaseHexDeciphersToOtherBytes) {
  std::string hexText = encryptSetting("password", settingsKey());
  for (char& digit : hexText) digit = static_cast<char>(std::tolower(digit));
  // If the enciphered text had no letter digits, lower case would change nothing and the next
  // check would say nothing about it.
  ASSERT_NE(hexText.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(decrypted(hexText, settingsKey()), "password");
}

// Missing digits count as '0', so "ABC" deciphers like "ABC" with 13 zeros behind it. A line feed
// is not skipped but taken as a digit like other characters.
TEST(BlowfishTest, ShortLastBlockTakesZeroDigitsWithoutReadingPastTheText) {
  const struct {
    std::string text;
    std::string padded;
  } cases[] = {
      {"ABC", "ABC0000000000000"},
      {"\n", "\n000000000000000"},
      {"0123456789ABCDEF1", "0123456789ABCDEF1000000000000000"},
      {std::string(31, 'F'), std::string(31, 'F') + "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text of " + std::to_string(c.text.size()) + " characters");
    EXPECT_EQ(decrypted(c.text, settingsKey()), decrypted(c.padded, settingsKey()));
  }
}

TEST(BlowfishTest, EmptyTextGivesEmptyValue) {
  EXPECT_EQ(decrypted("", settingsKey()), "");
}

TEST(BlowfishTest, KeyedStateIsWipedWhenItEnds) {
  const BlowfishState zero{};
  for (const char* key : {"", "k", settingsKey()}) {
    // The object is built in storage that the test owns, so its bytes can still be looked at after
    // the destructor has run.
    alignas(KeyedBlowfish) unsigned char storage[sizeof(KeyedBlowfish)];
    auto* cipher = new (storage) KeyedBlowfish(key);
    // The state must hold something before the destructor runs, or the check for zeros below would
    // pass without any wiping.
    EXPECT_NE(std::memcmp(&cipher->state(), &zero, sizeof zero), 0) << key;
    cipher->~KeyedBlowfish();
    // Counts zeros over the whole storage, so a byte left over anywhere in the object fails the
    // test.
    EXPECT_EQ(std::count(storage, storage + sizeof storage, 0), static_cast<long>(sizeof storage))
        << key;
  }
}

// A lower-case or foreign character is not refused but calculated with: 'a' - 48 is 49, times 16
// is 784, and the low byte is 0x10, where 'A' would give 0xA0. An odd last digit gives no byte, so
// "ABC" yields AB alone.
TEST(BlowfishTest, HexDigitsTurnIntoBytesByTheStoredRule) {
  const struct {
    const char* text;
    int count;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"00FF", 4, {0x00, 0xFF}},
      {"9A", 2, {0x9A}},
      {"a0", 2, {static_cast<unsigned char>((('a' - 48) * 16) & 0xFF)}},
      {"G1", 2, {static_cast<unsigned char>((('G' - 48) * 16 + 1) & 0xFF)}},
      {"ABC", 3, {0xAB}},
      {"A", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // One byte more than expected, filled with 0xEE, shows whether hexToBytes writes past its
    // count / 2 bytes.
    std::vector<unsigned char> out(c.bytes.size() + 1, 0xEE);
    hexToBytes(c.text, c.count, out.data());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end() - 1), c.bytes);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

}  // namespace dralun
