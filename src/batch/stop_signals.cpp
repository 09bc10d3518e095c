#include "batch/stop_signals.h"

#include <csignal>

#include "db/runtime.h"

namespace dralun {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void noteStopSignal(int signal) {
  if (caught == 0) caught = signal;
  sqlInterruptFromSignal();
}

}  // namespace

// SA_RESTART: a read of the source file or a write of the console that the
// signal meets goes on; only the database's waits are cut short.
void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

int stopSignal() {
  return caught;
}

const char* stopSignalName() {
  switch (caught) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "";
  }
}

}  // namespace dralun
