/*
 * Keeps only a pointer to the installed conversion record, so that record must outlive its use.
 */
#include "ZParticleConversion.h"

namespace {
const SZParticleConversion* g_pConversion = nullptr;
}  // namespace

void ZSetParticleConversion(const SZParticleConversion* pConversion) {
  g_pConversion = pConversion;
}

const SZParticleConversion* ZGetParticleConversion() {
  return g_pConversion;
}
