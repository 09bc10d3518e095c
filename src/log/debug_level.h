// How much the run tells on standard output. At 1 and above each record read
// is echoed with what its lookups found, and the error report names the
// failing function with its status; at 2 the sorted list is printed too.
#pragma once

constexpr int debugLevel = 2;
