// The two keys of a transition map: key 0 at time 0, key 1 at the end.
#pragma once

#include "CZKeyedAnimMap.h"

// The key that moves first is the one that cannot pass the other, so that
// neither move is refused for a time the other key still holds.
inline void ZSetTransitionKeyTimes(CZKeyedAnimMap* pMap, float fEnd) {
  if (pMap->GetKeyTime(0) < fEnd) {
    pMap->SetKeyTime(1, fEnd, false);
    pMap->SetKeyTime(0, 0.0f, false);
  } else {
    pMap->SetKeyTime(0, 0.0f, false);
    pMap->SetKeyTime(1, fEnd, false);
  }
}
