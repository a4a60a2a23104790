// What the foundation needs of the one global framework manager.
#pragma once

class IZFrameworkMgr {
 public:
  virtual void SuspendAll() = 0;
  virtual void ResumeAll() = 0;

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
