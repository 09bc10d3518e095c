/*
 * Disables core dumps before the batch starts, then returns its result.
 */
#include "batch/run_batch.h"
#include "settings/core_dumps.h"

int main(int argc, char** argv) {
  dralun::keepOutOfCoreDumps();
  return dralun::runBatch(argc, argv);
}
