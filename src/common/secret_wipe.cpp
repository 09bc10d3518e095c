#include "common/secret_wipe.h"

namespace dralun {

void wipeSecret(void* data, std::size_t size) {
  // Stores through a volatile pointer count as observable, so none is elided.
  volatile unsigned char* byte = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) byte[i] = 0;
}

void wipeSecret(std::string& secret) {
  secret.resize(secret.capacity());
  if (!secret.empty()) wipeSecret(&secret[0], secret.size());
  secret.clear();
}

}  // namespace dralun
