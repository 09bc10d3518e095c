// Stored value decryption: Blowfish in ECB mode over upper-case hex text.
//
// A block's eight bytes make its two 32-bit halves in little-endian order,
// unlike the big-endian order in which Blowfish blocks are usually written.
// A keyed cipher state lives only as long as the call that needs it.
#pragma once

#include <cstdint>
#include <string>

namespace dralun {

struct BlowfishState {
  std::uint32_t p[18];
  std::uint32_t s[4][256];
};

// The cipher keyed with `key` (as decryptSetting takes it) for as long as
// the object lives; its state is wiped when it ends, so that nobody who reads
// the process's memory afterwards finds it keyed.
class KeyedBlowfish {
 public:
  explicit KeyedBlowfish(const char* key);
  ~KeyedBlowfish();
  KeyedBlowfish(const KeyedBlowfish&) = delete;
  KeyedBlowfish& operator=(const KeyedBlowfish&) = delete;

  const BlowfishState& state() const { return state_; }

 private:
  BlowfishState state_;
};

// Deciphering and enciphering settings values

// Deciphers `hexText` into `out`, which holds 8 bytes for every started block
// of 16 hex digits plus a terminator. The plain text ends at its first zero
// byte. A text whose length is not a multiple of 16 still starts its last
// block; the digits it lacks count as '0' (so the lone line feed that an empty
// value becomes deciphers the block "\n000000000000000"). Nothing past the
// text's terminator is read. Lower-case letters are no hex digits here: they
// give other bytes, without an error.
void decryptSetting(const char* hexText, char* out, const char* key);

// The inverse, for the settings tool and the tests: enciphers `plainText` as
// upper-case hex, padding its last block with zero bytes (a text whose length
// is a multiple of 8 fills its blocks exactly; an empty text gives one block).
std::string encryptSetting(const std::string& plainText, const char* key);

// The cipher itself

// Fills `state` from the initial tables and the key. Key bytes are used
// cyclically; an empty key acts as zero bytes; bytes past the 72nd are unused.
void blowfishKeySchedule(BlowfishState& state, const unsigned char* key, int keyLength);
void blowfishEncryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right);
void blowfishDecryptBlock(const BlowfishState& state, std::uint32_t& left, std::uint32_t& right);
std::uint32_t blowfishF(const BlowfishState& state, std::uint32_t x);

// Turns `count` characters into count / 2 bytes: 'A'..'F' give 10..15, every
// other character (its code - 48) modulo 256, never an error.
void hexToBytes(const char* text, int count, unsigned char* out);

}  // namespace dralun
