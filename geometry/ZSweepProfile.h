// The sweep of a profile curve into the rings, caps and side quads of a mesh,
// straight along the profile's normal or along a path curve, with scale and
// twist blended from start to end. Positions come out in world coordinates:
// the profile and path shapes' kinematic states are applied as they are made.
#pragma once

#include <cstdint>

class CZKinematicStateBase;
class CZMeshSurface;
class CZObject;

struct tagSZSweepSettings {
  int32_t m_nSegments = 1;  // straight sweeps
  float m_fLength = 1.0f;   // straight sweeps
  float m_fScaleStart = 1.0f;
  float m_fScaleEnd = 1.0f;
  float m_fTwistStart = 0.0f;  // radians
  float m_fTwistEnd = 0.0f;
  bool m_bStartCap = false;
  bool m_bEndCap = false;
  bool m_bUsePath = false;
  bool m_bProfileClosed = true;
};
typedef tagSZSweepSettings SZSweepSettings;

// pFacePolygon (a profile of the mesh's own vertex indices) is unused: the
// extrusion always passes none. Nothing is made without a profile curve.
void ZSweepProfile(CZMeshSurface* pMesh, const CZKinematicStateBase* pFallbackState, const void* pFacePolygon,
                   CZObject* pProfileShape, CZObject* pPathShape, const SZSweepSettings& settings);
