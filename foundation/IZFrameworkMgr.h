// What the foundation needs of the one global framework manager.
#pragma once

#include <cstdint>

// The pixel-format settings of the process: every graph port is made with this one
// record, which its pixel-format choice reads.
struct SZPixelFormatSettings {
  bool bHardwareAcceleration = true;
  // Accumulation bits: 0 fewer preferred, 1 more preferred, 2 no preference.
  int32_t nAccumulationPreference = 0;
};

class IZFrameworkMgr {
 public:
  virtual void SuspendAll() = 0;
  virtual void ResumeAll() = 0;
  // Null when the manager keeps none.
  virtual SZPixelFormatSettings* GetPixelFormatSettings() { return nullptr; }

 protected:
  virtual ~IZFrameworkMgr() {}
};

// The manager stores itself here when it is built and clears it when destroyed.
void ZSetFrameworkMgr(IZFrameworkMgr* pMgr);
IZFrameworkMgr* ZGetFrameworkMgr();
// The global manager seen through its interface, or null before it exists.
inline IZFrameworkMgr* ZGetFrameworkMgrInstance() {
  return ZGetFrameworkMgr();
}
