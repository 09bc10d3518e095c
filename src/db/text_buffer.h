// Fixed-width text buffers: a width always includes the terminator.
#pragma once

#include <cstddef>

namespace dralun {

// Copies `text` into `out` (of `width` bytes), cut to width - 1 characters.
// `out` and `text` may overlap.
void copyText(char* out, std::size_t width, const char* text);

template <std::size_t Width>
void copyText(char (&out)[Width], const char* text) {
  copyText(out, Width, text);
}

}  // namespace dralun
