#include "support/backends.h"

std::unique_ptr<TestInstallation> makeSqliteInstallation() { return nullptr; }
