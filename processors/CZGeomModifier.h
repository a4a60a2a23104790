// Base of the processors that rewrite the vertex data of exactly one geometry.
#pragma once

#include "IZGeomModifier.h"

class CZCamera;
class IZUniverseMgr;

class CZGeomModifier : public IZGeomModifier {
 public:
  // Binding to and leaving a geometry's reader and writer lists.
  static void JoinGeometry(CZProcessor* pProcessor, CZGeometry* pGeometry);
  static void LeaveGeometry(CZProcessor* pProcessor, CZGeometry* pGeometry);
  // The pointer unprojected through the primary camera and port; null without a camera.
  static CZCamera* UnprojectPointer(IZUniverseMgr* pMgr, CZVector3& point);
  // The camera's axis i in world space (a column of its rotation).
  static CZVector3 CameraAxis(CZCamera* pCamera, int i);
  static CZVector3 CameraPosition(CZCamera* pCamera);
  // The fade step the interactive deformers share: false when it reached zero
  // from above now (the caller then posts its end event).
  static bool StepRamp(float fNow, float& fLastTime, float fRate, float& fIntensity);
};
