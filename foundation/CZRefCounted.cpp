/*
 * A count already at zero is not decremented, so releasing a never-referenced object destroys it.
 */
#include "CZRefCounted.h"

int32_t CZRefCounted::Release() {
  if (m_nRefCount != 0) {
    --m_nRefCount;
    if (m_nRefCount > 0) return m_nRefCount;
  }
  OnFinalRelease();
  delete this;
  return 0;
}
