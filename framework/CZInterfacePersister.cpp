#include "CZInterfacePersister.h"

#include "CZFramework.h"

CZEntity* CZInterfacePersister::ResolveAddress(int32_t nAddress) const {
  if (!m_pFramework) return nullptr;
  if (nAddress == kUniverseClockAddress) return m_pFramework->GetUniverseClockEntity();
  return nullptr;
}
