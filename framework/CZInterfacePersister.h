// The interface persister of one framework. Only the binding and the stream
// address resolution the framework interface calls are here so far; loading
// and saving worlds come later.
#pragma once

#include <cstdint>

class CZEntity;
class CZFramework;

class CZInterfacePersister {
 public:
  // The stream address of the universe clock.
  static constexpr int32_t kUniverseClockAddress = static_cast<int32_t>(0xFFD20000u);

  CZInterfacePersister() : m_pFramework(nullptr) {}

  void Bind(CZFramework* pFramework) { m_pFramework = pFramework; }
  void Clear() { m_pFramework = nullptr; }
  // The entity a stream address names, or null.
  CZEntity* ResolveAddress(int32_t nAddress) const;

 private:
  CZFramework* m_pFramework;  // not owned
};
