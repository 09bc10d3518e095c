/*
 * Converts settings values between plain text and hex, one 8-byte block at a time. Both setting
 * functions key a KeyedBlowfish for the length of the call and treat each block alone, so equal
 * blocks give equal hex under the same key. Deciphering turns 16 digits into bytes, the bytes into
 * two words, and the deciphered words back into bytes; enciphering goes the opposite way. The key
 * schedule must have filled the state before either block function gives a meaningful result.
 */
#include "settings/blowfish.h"

#include <cstring>
#include <utility>

#include "common/secret_wipe.h"
#include "settings/blowfish_tables.h"

namespace dralun {

namespace {

constexpr int kRounds = 16;
constexpr int kBlockBytes = 8;
constexpr int kBlockHexDigits = 16;

std::uint32_t littleEndianWord(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void putLittleEndianWord(std::uint32_t word, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
}

// The key schedule takes key bytes cyclically; an empty key contributes zeros.
std::uint32_t nextKeyWord(const unsigned char* key, int keyLength, int& position) {
  // The first byte ends up highest, unlike in littleEndianWord. Key "ABC" gives 0x41424341 and
  // leaves position at 1, so the next word is 0x42434142.
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char byte = keyLength > 0 ? key[position] : 0;
    if (keyLength > 0) position = (position + 1) % keyLength;
    word = word << 8 | byte;
  }
  return word;
}

// A lower-case 'a' gives 97 - 48 = 49, so "a0" becomes 16 * 49 = 784, cut to 0x10, where "A0"
// gives 0xA0.
int hexDigitValue(unsigned char character) {
  if (character >= 'A' && character <= 'F') return (character - 55) & 0xFF;
  return (character - 48) & 0xFF;
}

// Copies one block's digits; digits missing at the end of a short text count
// as '0', so no byte past the stored text is ever read.
void takeBlockDigits(const char* hexText, std::size_t length, std::size_t offset, char* digits) {
  for (std::size_t i = 0; i < kBlockHexDigits; ++i) {
    digits[i] = offset + i < length ? hexText[offset + i] : '0';
  }
}

void decryptBlockInto(const BlowfishState& state, const char* digits, unsigned char* plain) {
  unsigned char cipher[kBlockBytes];
  hexToBytes(digits, kBlockHexDigits, cipher);
  std::uint32_t left = littleEndianWord(cipher);
  std::uint32_t right = littleEndianWord(cipher + 4);
  blowfishDecryptBlock(state, left, right);
  putLittleEndianWord(left, plain);
  putLittleEndianWord(right, plain + 4);
}

void appendBlockAsHex(const unsigned char* bytes, std::string& hexText) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < kBlockBytes; ++i) {
    hexText += kDigits[bytes[i] >> 4];
    hexText += kDigits[bytes[i] & 0x0F];
  }
}

}  // namespace

KeyedBlowfish::KeyedBlowfish(const char* key) {
  const std::size_t keyLength = std::strlen(key);
  // Bytes beyond the 72nd never reach the P-array, so the cut changes nothing.
  const int usedLength = keyLength > 72 ? 72 : static_cast<int>(keyLength);
  blowfishKeySchedule(state_, reinterpret_cast<const unsigned char*>(key), usedLength);
}

// The keyed state would let anyone who reads the process memory decipher
// every value.
KeyedBlowfish::~KeyedBlowfish() {
  wipeSecret(&state_, sizeof state_);
}

// The sums wrap modulo 2^32, and mixing them with exclusive or makes the grouping matter.
std::uint32_t blowfishF(const BlowfishState& state, std::uint32_t x) {
  const unsigned a = x >> 24 & 0xFF;
  const unsigned b = x >> 16 & 0xFF;
  const unsigned c = x >> 8 & 0xFF;
  const unsigned d = x & 0xFF;
  return ((state.s[0][a] + state.s[1][b]) ^ state.s[2][c]) + state.s[3][d];
}

void blowfishEncryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left;
  std::uint32_t r = right;
  for (int i = 0; i < kRounds; ++i) {
    l ^= state.p[i];
    r ^= blowfishF(state, l);
    std::swap(l, r);
  }
  // Undoes the swap of the last round, so that p[16] and p[17] meet the halves they belong to.
  std::swap(l, r);
  r ^= state.p[16];
  l ^= state.p[17];
  left = l;
  right = r;
}

void blowfishDecryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left;
  std::uint32_t r = right;
  // Takes the subkeys from p[17] down to p[2] and leaves p[1] and p[0] for the end; this reversed
  // order is what undoes the encryption.
  for (int i = kRounds + 1; i > 1; --i) {
    l ^= state.p[i];
    r ^= blowfishF(state, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= state.p[1];
  l ^= state.p[0];
  left = l;
  right = r;
}

void blowfishKeySchedule(BlowfishState& state, const unsigned char* key, int keyLength) {
  std::memcpy(state.s, kBlowfishInitialS, sizeof state.s);
  int position = 0;
  // 18 words of 4 bytes take 72 key bytes, hence the limit in the constructor.
  for (int i = 0; i < 18; ++i) {
    state.p[i] = kBlowfishInitialP[i] ^ nextKeyWord(key, keyLength, position);
  }
  // Each encryption's output is the next one's input and replaces a pair of entries that later
  // encryptions already use, so the order decides the result. The 9 pairs of p come first, then
  // 128 pairs in each box, 521 encryptions in all.
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    blowfishEncryptBlock(state, left, right);
    state.p[i] = left;
    state.p[i + 1] = right;
  }
  for (auto& box : state.s) {
    for (int i = 0; i < 256; i += 2) {
      blowfishEncryptBlock(state, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void hexToBytes(const char* text, int count, unsigned char* out) {
  for (int i = 0; i < count / 2; ++i) {
    const int high = hexDigitValue(static_cast<unsigned char>(text[2 * i]));
    const int low = hexDigitValue(static_cast<unsigned char>(text[2 * i + 1]));
    out[i] = static_cast<unsigned char>((16 * high + low) & 0xFF);
  }
}

void decryptSetting(const char* hexText, char* out, const char* key) {
  const KeyedBlowfish cipher(key);
  const std::size_t length = std::strlen(hexText);
  unsigned char* plain = reinterpret_cast<unsigned char*>(out);
  std::size_t offset = 0;
  for (; offset < length; offset += kBlockHexDigits) {
    char digits[kBlockHexDigits];
    takeBlockDigits(hexText, length, offset, digits);
    decryptBlockInto(cipher.state(), digits, plain + offset / 2);
  }
  // offset is now the digit count rounded up to a multiple of 16: 20 digits end at 32, so the
  // terminator lands in out[16]. An empty text skips the loop and gives an empty string.
  out[offset / 2] = '\0';
}

std::string encryptSetting(const std::string& plainText, const char* key) {
  const KeyedBlowfish cipher(key);
  std::string hexText;
  std::size_t offset = 0;
  // Runs once even for an empty text. 9 characters make two blocks, the second with one character
  // and seven zero bytes, so 32 digits.
  do {
    unsigned char block[kBlockBytes] = {};
    const std::size_t remaining = plainText.size() - offset;
    std::memcpy(block, plainText.data() + offset,
                remaining < kBlockBytes ? remaining : kBlockBytes);
    std::uint32_t left = littleEndianWord(block);
    std::uint32_t right = littleEndianWord(block + 4);
    blowfishEncryptBlock(cipher.state(), left, right);
    putLittleEndianWord(left, block);
    putLittleEndianWord(right, block + 4);
    appendBlockAsHex(block, hexText);
    offset += kBlockBytes;
  } while (offset < plainText.size());
  return hexText;
}

}  // namespace dralun
