// Wiping secrets from memory.
//
// A plain memset of a buffer that is not read again is a dead store, and an
// optimising compiler drops it; a deciphered password or a cipher's key
// schedule would then stay in freed stack or heap memory. Every wipe of a
// secret goes through here.
#pragma once

#include <cstddef>
#include <string>

namespace dralun {

// Overwrites `size` bytes at `data` with zeros, in a way the compiler keeps.
void wipeSecret(void* data, std::size_t size);

// The whole buffer, not just the text: a character dropped from the end
// stays behind the size. Leaves `secret` empty.
void wipeSecret(std::string& secret);

}  // namespace dralun
