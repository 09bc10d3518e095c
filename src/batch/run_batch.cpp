#include "batch/run_batch.h"

int runBatch(int, char**) { return 1; }
