#include "db/backend.h"

std::unique_ptr<Backend> makeBackend(std::string_view) { return nullptr; }
