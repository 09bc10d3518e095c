#include "settings/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace dralun {

void keepOutOfCoreDumps() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // Non-dumpable also keeps /proc/PID/mem and ptrace from other processes of
  // the same user away from the password.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace dralun
