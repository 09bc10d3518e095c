// Fixed-width text buffers: a width always includes the terminator.
#pragma once

#include <cstring>

// Copies `text` into `out` (of `width` bytes), cut to width - 1 characters.
inline void copyText(char* out, int width, const char* text) {
  if (width <= 0) return;
  const size_t room = static_cast<size_t>(width) - 1;
  const size_t length = strnlen(text, room);
  std::memmove(out, text, length);
  out[length] = '\0';
}

template <size_t Width>
void copyText(char (&out)[Width], const char* text) {
  copyText(out, static_cast<int>(Width), text);
}
