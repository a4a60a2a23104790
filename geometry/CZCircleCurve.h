// Parameter-driven subdivision curves in the xy plane of their own frame: an
// arc or full circle of evenly spaced control points, and a closed rectangle
// of four corners. They store only their parameters unless frozen and
// rebuild their points lazily.
#pragma once

#include "CZSubdivCurve.h"

// Each id goes to ZDECLARE_CLASS_ID in its class below, together with the base class.
constexpr int32_t kZClassCircleCurve = 37;
constexpr int32_t kZClassRectangleCurve = 38;

// The circle's writable test is a range from the segments id to the sweep id, so these three must
// stay consecutive and in this order.
constexpr int32_t kZParamCircleSegments = 10303100;
constexpr int32_t kZParamCircleRadius = 10303101;
constexpr int32_t kZParamCircleSweep = 10303102;
// The rectangle's ids are compared one by one and do not depend on their order.
constexpr int32_t kZParamRectangleWidth = 10303200;
constexpr int32_t kZParamRectangleHeight = 10303201;

// A sweep counts as a full turn above this (the float 2 pi minus 0.01).
constexpr double kZFullTurnThreshold = 6.273185482025147;
// Both the limit and the default of the sweep. It lies above the full-turn threshold, so a sweep
// clamped to it gives a closed circle.
constexpr float kZMaxSweepAngle = 6.2831855f;

// Keeps the segment count within 3..10000, the sweep within one turn either way and the radius
// finite, whichever way the values come in.
class CZCircleCurve : public CZSubdivCurve {
  ZDECLARE_CLASS_ID(kZClassCircleCurve, CZSubdivCurve)

 public:
  CZCircleCurve();
  ~CZCircleCurve() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20278; }
  int GetChunkVersion() const override { return 20279; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void Generate() override;

  // These give the same values as the parameter getters, which ignore nSpace for the circle's own
  // ids.
  int32_t GetSegments() const { return m_nSegments; }
  float GetRadius() const { return m_fRadius; }
  float GetSweepAngle() const { return m_fSweepAngle; }

 private:
  // Shared by CopyFrom and AssignFrom. A new field has to be added here as well as in WriteData
  // and ReadData.
  void CopyParams(const CZEntity* pSource);

  // Counts the spans between points, not the points; an open arc has one point more.
  int32_t m_nSegments;
  float m_fRadius;
  // In radians and signed; with a positive radius and no reversal, a positive sweep runs
  // counterclockwise.
  float m_fSweepAngle;
};

class CZRectangleCurve : public CZSubdivCurve {
  ZDECLARE_CLASS_ID(kZClassRectangleCurve, CZSubdivCurve)

 public:
  CZRectangleCurve();
  ~CZRectangleCurve() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20280; }
  int GetChunkVersion() const override { return 20281; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void Generate() override;

  float GetWidth() const { return m_fWidth; }
  float GetHeight() const { return m_fHeight; }

 private:
  void CopyParams(const CZEntity* pSource);

  // Full side lengths, halved in Generate. Just one of them being negative mirrors the corners and
  // so flips the winding.
  float m_fWidth;
  float m_fHeight;
};
