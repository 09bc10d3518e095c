/*
 * Cuts a string to fit a fixed-width buffer; width zero writes nothing.
 */
#include "db/text_buffer.h"

#include <cstring>

namespace dralun {

void copyText(char* out, std::size_t width, const char* text) {
  if (width == 0) return;
  const std::size_t length = strnlen(text, width - 1);
  std::memmove(out, text, length);
  out[length] = '\0';
}

}  // namespace dralun
