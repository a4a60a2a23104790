/*
 * Finds the script map hooks of an entity, first among the two built-in classes and then in a
 * small table of class ids and casts filled by registration.
 */
#include "IZScriptMapOwner.h"

#include "CZCustomAction.h"
#include "CZCustomSensor.h"
#include "CZEntity.h"

namespace {

struct SZOwnerClass {
  int32_t m_nClassID;
  ZScriptMapOwnerCast m_pfnCast;
};

// Room for the owner classes of the later libraries; main thread only.
constexpr int kMaxOwnerClasses = 4;
SZOwnerClass g_OwnerClasses[kMaxOwnerClasses] = {};

}  // namespace

bool ZRegisterScriptMapOwnerClass(int32_t nClassID, ZScriptMapOwnerCast pfnCast) {
  for (SZOwnerClass& entry : g_OwnerClasses) {
    // A slot is in use only while its cast is non-null, so storing null here frees it. This pass
    // over all slots comes first, or a free slot ahead of the class's entry would take a
    // duplicate.
    if (entry.m_pfnCast && entry.m_nClassID == nClassID) {
      entry.m_pfnCast = pfnCast;
      return true;
    }
  }
  if (!pfnCast) return true;
  for (SZOwnerClass& entry : g_OwnerClasses) {
    if (entry.m_pfnCast) continue;
    entry.m_nClassID = nClassID;
    entry.m_pfnCast = pfnCast;
    return true;
  }
  return false;
}

IZScriptMapOwner* ZGetScriptMapOwner(CZEntity* pOwner) {
  if (!pOwner) return nullptr;
  if (CZCustomSensor* pSensor = ZKindCast<CZCustomSensor>(pOwner)) return pSensor;
  if (CZCustomAction* pAction = ZKindCast<CZCustomAction>(pOwner)) return pAction;
  // Slots are tried in table order and the first matching kind wins.
  for (const SZOwnerClass& entry : g_OwnerClasses)
    if (entry.m_pfnCast && pOwner->IsKindOf(entry.m_nClassID)) return entry.m_pfnCast(pOwner);
  return nullptr;
}
