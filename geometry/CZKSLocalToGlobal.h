// The frame of a kinematic state as the mesh queries take it: the object that
// shows a mesh hands its state, and the queries carry points, normals and
// directions to global space through it.
#pragma once

#include "CZKinematicStateBase.h"
#include "CZVector3.h"
#include "ZMeshQueries.h"

class CZKSLocalToGlobal final : public IZLocalToGlobal {
 public:
  explicit CZKSLocalToGlobal(const CZKinematicStateBase* pState) : m_pState(pState) {}

  // The frame to hand on: null (the mesh's own frame) without a state.
  const IZLocalToGlobal* Get() const { return m_pState ? this : nullptr; }

  void LocalToGlobalPointInPlace(CZVector3& p) const override { m_pState->LocalToGlobalPointInPlace(p); }
  void LocalToGlobalNormalInPlace(CZVector3& n) const override { m_pState->LocalToGlobalNormalInPlace(n); }
  void LocalToGlobalVectorInPlace(CZVector3& v) const override { m_pState->LocalToGlobalVectorInPlace(v); }
  void GetGlobalPosition(CZVector3& out) const override { out = m_pState->GetPosition(); }

 private:
  const CZKinematicStateBase* m_pState;
};
