// A geometry with faces: adds the single-sided flag and the surface queries
// that meshes fill.
#pragma once

#include "CZGeometry.h"

constexpr int32_t kZClassSurface = 24;
constexpr int32_t kZParamSingleSided = 10304000;

class CZSurface : public CZGeometry {
  ZDECLARE_CLASS_ID(kZClassSurface, CZGeometry)

 public:
  CZSurface() : m_bSingleSided(true) {}

  // The point of a face: x = face half index, y = u, z = v.
  virtual void GetFacePoint(const CZVector3& facePoint, CZVector3& out) = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  // The face point closest to a point, in the form GetFacePoint takes.
  virtual void FindClosestFacePoint(const CZVector3& point, CZVector3& out) = 0;
  // The point GetFacePoint gives and the face's own normal there; both zero
  // for a bad face index.
  virtual void GetFacePointAndNormal(const CZVector3& facePoint, CZVector3& outPoint,
                                     CZVector3& outNormal) = 0;

  void Reverse() override {}
  void CopyFrom(const CZEntity* pSource) override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  bool IsSingleSided() const { return m_bSingleSided; }

 protected:
  bool m_bSingleSided;
};
