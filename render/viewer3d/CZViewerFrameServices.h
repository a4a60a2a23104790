// The frame services through which the scheduler's tick reaches the viewers:
// whether a viewer may draw, its redraw interval and accumulated time, whether
// a still 3D view is still refining, and the draw itself with its frame
// statistics. Everything else is the framework's own (the null services).
#pragma once

#include "IZFrameServices.h"

class CZViewerFrameServices : public CZNullFrameServices {
 public:
  bool CanDraw(CZViewer* pViewer) override;
  float GetRedrawInterval(CZViewer* pViewer) override;
  float GetAccumulatedTime(CZViewer* pViewer) override;
  void SetAccumulatedTime(CZViewer* pViewer, float fSeconds) override;
  bool Is3DViewer(CZViewer* pViewer) override;
  bool NeedsContinuousRedraw(CZViewer* pViewer) override;
  void Draw(CZViewer* pViewer, bool bHostMode, bool bHostHookActive) override;
  void PauseViewer(CZViewer* pViewer) override;
  void ResumeViewer(CZViewer* pViewer) override;
  bool GetCursorPosition(CZViewer* pViewer, int32_t* pX, int32_t* pY, int32_t* pRect) override;
  // The enabled generated constraints on the mixer's state that no longer hold it.
  void CollectIdleGeneratedConstraints(CZProcessor* pPoseMixer, CZProcessorPtrFArray* pOut) override;
};
