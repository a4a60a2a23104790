// Scales the chosen vertices about their centre by the pointer's travel on the
// view plane through it: mode 1 per axis, 12 uniform, 3 to 5 along one axis
// (its direction fixed by the first move), in the one object's axes or, for
// several buckets, the world's. The factors are measured against the box of
// the chosen vertices and the pivot (the centre unless set).
#pragma once

#include "CZBaseCtrlPntManipulator.h"

class CZScaleCtrlPnt : public CZBaseCtrlPntManipulator {
  ZDECLARE_CLASS_ID(kZClassScaleCtrlPnt, CZBaseCtrlPntManipulator)

 public:
  CZScaleCtrlPnt();
  // 7 written; 5555 unless active (or without a pointer point).
  int Evaluate() override;

  void SetMode(int32_t nMode) { m_nMode = nMode; }
  void SetIncrement(float fIncrement) { m_fIncrement = fIncrement >= 0.0f ? fIncrement : m_fIncrement; }
  // The press: capture, the box of the vertices along the frame axes, the pivot
  // (the centre unless given), the start point under the pointer; false (inactive) without one.
  bool Start(const CZVector3* pPivot = nullptr);
  void Stop() { m_bActive = false; }
  bool IsActive() const { return m_bActive; }
  const CZVector3& GetBoxSize() const { return m_vBoxSize; }
  const CZVector3& GetFactors() const { return m_vFactors; }

 protected:
  void NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) override;

 private:
  void GetFrameAxes(CZVector3 axes[3]) const;
  void ComputeFactors();

  int32_t m_nMode;
  CZVector3 m_vStartPoint;
  CZVector3 m_vCurrentPoint;
  CZVector3 m_vScaleDirection;
  CZVector3 m_vBoxSize;
  CZVector3 m_vPivot;
  bool m_bActive;
  float m_fIncrement;
  CZVector3 m_vAxes[3];  // the frame of this gesture
  CZVector3 m_vFactors;  // of this evaluation
};
