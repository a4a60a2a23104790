// Turns the chosen vertices about their centre with the rotation drag frame,
// in the frame's rotation mode (default 11).
#pragma once

#include "CZBaseCtrlPntManipulator.h"
#include "CZOri.h"
#include "SZRotateDragFrame.h"

class CZRotateCtrlPnt : public CZBaseCtrlPntManipulator {
  ZDECLARE_CLASS_ID(kZClassRotateCtrlPnt, CZBaseCtrlPntManipulator)

 public:
  CZRotateCtrlPnt();
  // 7 written; 5555 unless active (or without a pointer point).
  int Evaluate() override;

  void SetMode(int32_t nMode) { m_nMode = nMode; }
  // The press: capture, the frame about the centre in the primary camera's view,
  // the drag started at the pointer; false (inactive) without camera or pointer.
  bool Start();
  void Stop() { m_bActive = false; }
  bool IsActive() const { return m_bActive; }

 protected:
  void NewPosition(const CZCtrlPntBucket* pBucket, const CZVector3& start, CZVector3& out) override;

 private:
  int32_t m_nMode;
  CZVector3 m_vCurrentPoint;
  bool m_bActive;
  SZRotateDragFrame m_Frame;
  CZOri m_Delta;  // of this evaluation
};
