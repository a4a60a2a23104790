// What the layers below the scene content (objects, framework, geometry) use of
// a kinematic state. The state itself lives with the scene content; this
// abstract layer lets objects and geometry place themselves through it
// without linking to that library. The only implementation is CZFullKS.
#pragma once

#include <cstdint>

#include "CZProperty.h"

class CZMatrix4;
class CZOri;
class CZVector3;
struct tagSZRay;

constexpr int32_t kZClassFullKS = 49;

class CZKinematicStateBase : public CZProperty {
 public:
  // Kind casts to this layer test for the kinematic state's class id.
  static constexpr int32_t kClassID = kZClassFullKS;

  // Marks a state created at run time as loaded.
  virtual void Init() = 0;

  virtual const CZVector3& GetPosition() const = 0;
  virtual const CZVector3& GetScale() const = 0;
  // A copy of the rotation with its Euler angles refreshed.
  virtual void GetRotation(CZOri& out) const = 0;
  virtual int32_t GetChangeCounter() const = 0;
  virtual int32_t GetScaleChangeCounter() const = 0;

  // Setters compare first: an equal value changes nothing.
  virtual void SetPosition(const CZVector3& position) = 0;
  virtual void SetRotation(const CZOri& rotation) = 0;
  virtual void SetScale(const CZVector3& scale) = 0;

  virtual void LocalToGlobalPoint(const CZVector3& in, CZVector3& out) const = 0;
  virtual void LocalToGlobalPointInPlace(CZVector3& point) const = 0;
  virtual void LocalToGlobalVectorInPlace(CZVector3& vector) const = 0;
  // By the transpose of the inverse; the result is not normalised.
  virtual void LocalToGlobalNormalInPlace(CZVector3& normal) const = 0;
  virtual void GlobalToLocalPoint(const CZVector3& in, CZVector3& out) const = 0;
  // The direction is not normalised, so a ray parameter names the same point in both spaces.
  virtual void GlobalToLocalRay(const tagSZRay& in, tagSZRay& out) const = 0;
  virtual void GetInverseMatrix(CZMatrix4& out) const = 0;
  virtual void GetLocalToGlobalMatrix(CZMatrix4& out) const = 0;

  // Position, rotation, scale and cached matrices of another state.
  virtual void CopyValuesFrom(const CZKinematicStateBase& source) = 0;
  // The state's transform followed by the matrix; pScaleFactor only steers the scale signs.
  virtual void ApplyTransform(const CZMatrix4& matrix, const CZVector3* pScaleFactor = nullptr) = 0;
};
