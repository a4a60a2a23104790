// Checks on cameras and objects that both the 3D viewer's frame and its
// ray-traced display make.
#pragma once

#include <cstdint>

#include "CZCamera.h"
#include "CZKinematicStateBase.h"
#include "CZObject.h"

// A camera whose world index lies above this lives at universe level or nowhere.
constexpr int32_t kZLastWorldIndex = 4092;

inline bool ZIsCameraInWorld(const CZCamera* pCamera) {
  return pCamera && pCamera->GetWorldIndex() >= 0 && pCamera->GetWorldIndex() <= kZLastWorldIndex;
}

// Whether the object or its kinematic state changed since the last frame.
inline bool ZHasObjectChanged(CZObject* pObject) {
  if (pObject->HasChangedParams()) return true;
  CZKinematicStateBase* pState = pObject->GetKinematicState();
  return pState && pState->HasChangedParams();
}
