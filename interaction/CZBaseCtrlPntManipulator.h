// The base of the manipulators that move, turn or scale chosen vertices of
// geometries directly, in each geometry's own frame: the buckets of chosen
// vertices (an object whose state gives the frame, its geometry, the vertex
// indices), the positions captured at the start and their world centre.
// Run-time processors: made by class id, never streamed. Set up as the camera
// controllers are: AddBucket for each geometry, then the subclass's settings,
// then Start.
#pragma once

#include <cstdint>
#include <vector>

#include "CZFlexArray.h"
#include "CZProcessor.h"
#include "CZVector3.h"
#include "SZEntityAddr.h"

class CZGeometry;
class CZKinematicStateBase;
class CZObject;

constexpr int32_t kZClassBaseCtrlPntManipulator = 105;
constexpr int32_t kZClassTranslateCtrlPnt = 106;
constexpr int32_t kZClassRotateCtrlPnt = 107;
constexpr int32_t kZClassScaleCtrlPnt = 108;

// One geometry's chosen vertices.
class CZCtrlPntBucket {
 public:
  CZCtrlPntBucket() : m_pGeometry(nullptr) {}
  ~CZCtrlPntBucket() { m_Object.Unlink(); }
  CZCtrlPntBucket(const CZCtrlPntBucket&) = delete;
  CZCtrlPntBucket& operator=(const CZCtrlPntBucket&) = delete;

  CZObject* GetObject() const;
  // The object's state, or null (then the frame is the world's).
  CZKinematicStateBase* GetState() const;

  SZEntityAddr m_Object;    // linked to the object: reads null once it is deleted
  CZGeometry* m_pGeometry;  // the manipulator is one of its writers
  CZIntFArray m_Indices;
};

class CZBaseCtrlPntManipulator : public CZProcessor {
 public:
  static constexpr int32_t kClassID = kZClassBaseCtrlPntManipulator;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassBaseCtrlPntManipulator || CZProcessor::IsKindOf(nClassID);
  }
  CZBaseCtrlPntManipulator();
  ~CZBaseCtrlPntManipulator() override;
  CZBaseCtrlPntManipulator(const CZBaseCtrlPntManipulator&) = delete;
  CZBaseCtrlPntManipulator& operator=(const CZBaseCtrlPntManipulator&) = delete;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }
  bool IsManipulator() const override { return true; }
  void DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* /*pPort*/) override {}
  int GetNbOutputs() override { return m_Buckets.GetCount(); }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }

  // Set-up: the geometry's vertices, in the frame of the object's state. Indices
  // past the vertex count are kept and skipped when vertices are read or written.
  void AddBucket(CZObject* pObject, CZGeometry* pGeometry, const int32_t* pIndices, int nCount);
  void ClearBuckets();
  int GetBucketCount() const { return m_Buckets.GetCount(); }
  // Copies every chosen vertex's position and puts the centre at their world mean.
  void Capture();
  const CZVector3& GetCentre() const { return m_vCentre; }

 protected:
  // Writes every chosen vertex with the position NewPosition gives for it.
  void WriteVertices();
  // The new position, in the geometry's frame, of a vertex that started at start.
  virtual void NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) = 0;
  CZCtrlPntBucketPtrFArray m_Buckets;  // owned records, in order
  std::vector<CZVector3> m_StartPositions;
  CZVector3 m_vCentre;

 private:
  static void WriteVertex(CZGeometry* pGeometry, int32_t nIndex, const CZVector3& position);
};

// Helpers of the subclasses: the frame conversions of a bucket.
void ZBucketToWorld(const CZCtrlPntBucket* pBucket, const CZVector3& local, CZVector3& out);
void ZBucketToLocal(const CZCtrlPntBucket* pBucket, const CZVector3& world, CZVector3& out);
// The direction carried into the bucket's frame.
void ZBucketVectorToLocal(const CZCtrlPntBucket* pBucket, const CZVector3& world, CZVector3& out);
