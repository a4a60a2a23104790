// An interpolating subdivision curve: its control points are the vertices in
// the order of a separate point-order list, and its polyline is that control
// polygon refined a number of times (the subdivision level) with the
// four-point rule. The polyline is rebuilt lazily by the first access that
// reads it after an edit.
#pragma once

#include <vector>

#include "CZCurve.h"
#include "CZFlexArray.h"

constexpr int32_t kZClassSubdivCurve = kZClassSubdivisionCurve;  // 36

constexpr int32_t kZParamCurveLevel = 10303000;
constexpr int32_t kZParamCurveClosed = 10303001;
constexpr int32_t kZMaxCurveLevel = 10;

// Access words of the curve.
constexpr uint32_t kZAccessReadPolyline = 0x80000;
constexpr uint32_t kZAccessPolylineStaleMask = 0x30008100;

class CZSubdivCurve : public CZCurve {
  ZDECLARE_CLASS_ID(kZClassSubdivCurve, CZCurve)

 public:
  CZSubdivCurve();
  ~CZSubdivCurve() override;

  // Entity.
  void Reset() override;
  bool IsCopyable() const override { return true; }
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20276; }
  int GetChunkVersion() const override { return 20277; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Geometry.
  void DeleteVertices(const CZLongFArray& vertices) override;
  void Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) override;
  void DrawVertexMarkers(IZGraphPort3D* pPort, const SZDisplayOptions& options, bool bIsFirstOwner) override;
  void Subdivide(const CZLongFArray& faces, int32_t nTimes) override;
  bool CanSubdivide(const CZLongFArray& /*faces*/) override {
    return 2 * static_cast<int64_t>(m_nNbVertices) <= 10000;
  }
  bool Simplify(const CZLongFArray& selection, float fAngle, float fPercentage) override;
  void Reverse() override;
  void BeginAccess(uint32_t nWord) override;
  void EndAccess() override;
  // Appends the vertices and inserts their indices into the point order at nAt.
  void InsertVertices(int32_t nCount, int32_t nAt) override;
  void Clear() override;

  // Curve queries.
  void GetPointAtLength(float f, CZVector3& out) override;
  void GetTangentAtLength(float f, int nSide, CZVector3& out) override;
  void GetPointAndTangentAtLength(float f, int nSide, CZVector3& point, CZVector3& tangent) override;
  void GetClosestLength(const CZVector3& point, float& f) override;
  void GetPoint(float u, CZVector3& out) override;
  void GetTangent(float u, int nSide, CZVector3& out) override;
  void GetPointAndTangent(float u, int nSide, CZVector3& point, CZVector3& tangent) override;
  void GetClosestParameter(const CZVector3& point, float& u) override;
  float AdvanceParameter(float u, float fDistance, bool bForward) override;
  float GetLengthBetween(float u1, float u2, bool bForward) override;
  void GetPlaneNormal(CZVector3& out) override;
  bool IsClosed() const override { return m_bClosed; }
  // The control span nearest to X: the nearer end's vertex, its order position,
  // and whether X lies before it along the curve.
  virtual void FindClosestSegment(const CZVector3& point, int32_t& nVertex, int32_t& nPosition,
                                  bool& bBefore);

  // The point and the frame (x along the tangent) at a length fraction.
  void GetFrameAtLength(float f, CZVector3& point, CZOri& rotation);

  // Edits.
  void SetSubdivisionLevel(int32_t nLevel);
  void SetClosed(bool bClosed);
  // The geometry's append: the new vertex goes last in the point order too.
  void AppendPoint(const CZVector3& point, int32_t* pOutIndex = nullptr) {
    const int32_t nIndex = CZGeometry::AppendPoint(point);
    if (pOutIndex) *pOutIndex = nIndex;
  }
  void FreePolyline();
  void Tessellate(int32_t nLevel);

  // Fields.
  int32_t GetSubdivisionLevel() const { return m_nSubdivLevel; }
  int32_t GetPointCount() const { return m_PointOrder.GetCount(); }
  int32_t GetPointOrderAt(int32_t i) const { return m_PointOrder.GetAt(i); }
  const std::vector<CZVector3>& GetPolyline() const { return m_Polyline; }
  int32_t GetPolylineCount() const { return static_cast<int32_t>(m_Polyline.size()); }
  float GetLength() const { return m_fLength; }
  bool IsPolylineStale() const { return m_bPolylineStale; }
  // The line width the last drawing chose.
  float GetDrawLineWidth() const { return m_fDrawLineWidth; }

 protected:
  void CopyCurveFields(const CZSubdivCurve& source);

 private:
  // The control polygon in point order (plus the first point again when closed).
  void BuildControlPolygon(std::vector<CZVector3>& out, bool bSeparate) const;
  // One or more passes of the four-point rule; replaces the polyline and its lengths.
  void RefinePolygon(std::vector<CZVector3>& points, int32_t nTimes);
  int32_t GetStep() const { return 1 << m_nSubdivLevel; }
  int32_t GetSpanCount() const;
  float GetSpanLength(int32_t k) const;
  float WrapParameter(float u) const;
  float WrapFraction(float f) const;
  void LocateLength(float d, int32_t& i, float& c) const;
  void LocateParameter(float u, int32_t& i, float& c, float& d) const;
  void PointOnPolyline(float d, int32_t i, float c, CZVector3& out) const;
  void TangentOnPolyline(float d, int32_t i, float c, int nSide, CZVector3& out) const;
  void ClosestPointOnPolyline(const CZVector3& x, CZVector3& point, int32_t& nSegment) const;
  CZVector3 ControlPoint(int32_t nOrderPos) const;

  CZLongFArray m_PointOrder;  // vertex indices in curve order
  std::vector<CZVector3> m_Polyline;
  std::vector<float> m_SegmentLengths;
  float m_fLength;
  CZVector3 m_vPlaneNormal;
  int32_t m_nSubdivLevel;
  bool m_bClosed;
  bool m_bPolylineStale;
  bool m_bNormalStale;
  float m_fDrawLineWidth;
};
