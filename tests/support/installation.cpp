#include "support/installation.h"

std::vector<std::string> testBackends() { return {}; }
std::unique_ptr<TestInstallation> makeTestInstallation(const std::string&) { return nullptr; }
