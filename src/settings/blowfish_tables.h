// Blowfish's published initial P-array and S-boxes (generated from the
// hexadecimal digits of pi by scripts/blowfish_pi_tables.py).
#pragma once

#include <cstdint>

namespace dralun {

extern const std::uint32_t kBlowfishInitialP[18];
extern const std::uint32_t kBlowfishInitialS[4][256];

}  // namespace dralun
