/*
 * Looks up what a status code means for the run in a table expanded from the same macro list as
 * the constants, so a code and its kind cannot drift apart.
 */
#include "db/oracle_codes.h"

namespace dralun {

namespace {

struct CatalogueEntry {
  std::int32_t code;
  OracleCodeKind kind;
};

#define DRALUN_CATALOGUE_ENTRY(name, number, kind) {number, OracleCodeKind::kind},
const CatalogueEntry kCatalogue[] = {DRALUN_ORACLE_CODES(DRALUN_CATALOGUE_ENTRY)};
#undef DRALUN_CATALOGUE_ENTRY

}  // namespace

OracleCodeKind oracleCodeKind(std::int32_t code) {
  for (const CatalogueEntry& entry : kCatalogue) {
    if (entry.code == code) return entry.kind;
  }
  return OracleCodeKind::Record;
}

bool isSessionFailure(std::int32_t code) {
  // Comparing with Record makes an in-doubt commit stop the run as well.
  return oracleCodeKind(code) != OracleCodeKind::Record;
}

}  // namespace dralun
