// A surface of revolution: the control points of a profile curve turned about
// the y axis of an axis frame. The geometry generator processor rebuilds it
// from its profile object; the parameters only advance the parameter stamp.
#pragma once

#include "CZCoordFrame.h"
#include "CZMeshSurface.h"

constexpr int32_t kZParamRevolutionAxis = 10311001;
// The ids from segments to axis preset are consecutive. IsParamWritable and IsParamAnimatable test
// them as ranges, so their order matters.
constexpr int32_t kZParamRevolutionSegments = 10311003;
constexpr int32_t kZParamRevolutionSweep = 10311004;
constexpr int32_t kZParamRevolutionStartCap = 10311005;
constexpr int32_t kZParamRevolutionEndCap = 10311006;
constexpr int32_t kZParamRevolutionCloseSweep = 10311007;
constexpr int32_t kZParamRevolutionAxisPreset = 10311008;

class CZMeshRevolution : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshRevolution, CZMeshSurface)

 public:
  CZMeshRevolution();
  ~CZMeshRevolution() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20226; }
  int GetChunkVersion() const override { return 20227; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void GenerateFromProfile(CZObject* pProfile, CZObject* pPath) override;
  // False makes CZMeshKdTree::SetParams go by the item count alone, although the mesh is
  // generated.
  bool HasGeneratedFaces() const override { return false; }

  const CZCoordFrame& GetAxisFrame() const { return m_AxisFrame; }
  // Writes through this reference bypass BeginAccess and the frozen test of the setters.
  CZCoordFrame& GetAxisFrameRef() { return m_AxisFrame; }

 private:
  void CopyParams(const CZEntity* pSource);
  void GetAxis(CZVector3& out) const { m_AxisFrame.m_Rotation.GetYAxis(out); }
  int32_t GetAxisPreset() const;

  // The origin is a point on the axis and the rotation's y axis its direction. Turning the frame
  // about that y axis leaves the swept surface unchanged.
  CZCoordFrame m_AxisFrame;
  // Steps of the sweep, not meridians; the setter and ReadData keep it within 2 to 100.
  int32_t m_nSegments;
  // In radians, as its steps go straight into the sine and cosine; a negative value turns the
  // other way.
  float m_fSweepAngle;
  bool m_bStartCap;
  bool m_bEndCap;
  // Matters for a partial sweep: joins the last meridian to the first, which also lets the caps be
  // made.
  bool m_bCloseSweep;
};
