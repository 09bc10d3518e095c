// Keeping secrets out of core dumps.
//
// Both programs hold the database password in clear for a while, and libpq
// keeps a copy of its own that no wipe reaches. A core file, or a debugger
// attached by another process of the same user, would read it, so each
// program turns core files off and makes itself non-dumpable before it
// reads anything.
#pragma once

namespace dralun {

// Sets the core file size limit to 0 (soft and hard) and the process to
// non-dumpable; both only take rights away, so they cannot fail for lack of
// privilege.
void keepOutOfCoreDumps();

}  // namespace dralun
