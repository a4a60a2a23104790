// Moves the chosen vertices: interactively by the pointer's travel on the view
// plane through their centre, or, not interactive, by a fixed offset from
// where they are at each evaluation (then it acts as an edit driver). The
// offset is constrained by the mode: 1 free, 9 and 10 along the camera's X and
// Y axes, 11 along its Z axis, 3 to 5 along each object's own X, Y or Z.
#pragma once

#include "CZBaseCtrlPntManipulator.h"

class CZTranslateCtrlPnt : public CZBaseCtrlPntManipulator {
  ZDECLARE_CLASS_ID(kZClassTranslateCtrlPnt, CZBaseCtrlPntManipulator)

 public:
  CZTranslateCtrlPnt();
  bool IsEditDriver() const override { return !m_bInteractive; }
  // 7 written; 5555 while interactive and inactive (or without a pointer point).
  int Evaluate() override;

  void SetMode(int32_t nMode) { m_nMode = nMode; }
  void SetGridStep(float fStep) { m_fGridStep = fStep >= 0.0f ? fStep : m_fGridStep; }
  void SetInteractive(bool bInteractive) { m_bInteractive = bInteractive; }
  void SetFixedOffset(const CZVector3& offset) { m_vFixedOffset = offset; }
  // The press: capture, and the start point under the pointer; false (inactive) without one.
  bool Start();
  void Stop() { m_bActive = false; }
  bool IsActive() const { return m_bActive; }

 protected:
  void NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) override;

 private:
  // The offset under the mode, for one bucket's object.
  void ConstrainedOffset(const CZCtrlPntBucket* pBucket, CZVector3& out) const;

  CZVector3 m_vStartPoint;
  CZVector3 m_vCurrentPoint;
  CZVector3 m_vFixedOffset;
  int32_t m_nMode;
  float m_fGridStep;
  bool m_bActive;
  bool m_bInteractive;
  CZVector3 m_vOffset;         // the offset of this evaluation
  CZVector3 m_vCameraAxes[3];  // taken at each evaluation
};
