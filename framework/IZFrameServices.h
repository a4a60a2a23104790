// What the frame tick asks of the services that other subsystems provide: the
// browser's stream reload, the viewers themselves, movie and sound buffers, the pointer and hover entry and
// the interaction manager's delayed triggers. Each subsystem's layer implements its part when it exists;
// until then the scheduler uses CZNullFrameServices.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"

class CZDataMap;
class CZFramework;
class CZProcessor;
class CZViewer;

class IZFrameServices {
 public:
  virtual ~IZFrameServices() {}
  // Reloads the player's stream from its address; false without a browser.
  virtual bool ReloadStream() = 0;
  // The per-frame update of a movie map's buffer and the service of a sound
  // map's buffer; nothing for a map without one.
  virtual void ServiceMovie(CZDataMap* pMovie) = 0;
  virtual void ServiceSound(CZDataMap* pSound) = 0;

  // Viewers.
  virtual bool CanDraw(CZViewer* pViewer) = 0;
  // Seconds; FLT_MAX = never.
  virtual float GetRedrawInterval(CZViewer* pViewer) = 0;
  virtual float GetAccumulatedTime(CZViewer* pViewer) = 0;
  virtual void SetAccumulatedTime(CZViewer* pViewer, float fSeconds) = 0;
  // A 3D viewer (class id 219).
  virtual bool Is3DViewer(CZViewer* pViewer) = 0;
  // The idle cadence of the primary viewer: true while it still refines its picture.
  virtual bool NeedsContinuousRedraw(CZViewer* pViewer) = 0;
  // Draws one frame; a viewer that keeps statistics updates them first.
  virtual void Draw(CZViewer* pViewer, bool bHostMode, bool bHostHookActive) = 0;
  virtual void PauseViewer(CZViewer* pViewer) = 0;
  virtual void ResumeViewer(CZViewer* pViewer) = 0;
  // The owner's pointer position and view rectangle {left, top, right, bottom}; false when unknown.
  virtual bool GetCursorPosition(CZViewer* pViewer, int32_t* pX, int32_t* pY, int32_t* pRect) = 0;

  // Event entry and interaction of a framework: stuck buttons, the hover pick,
  // delayed triggers with the per-tick housekeeping. The default forwards to the
  // framework's own managers.
  virtual void ReleaseButtonsUp(CZFramework* pFramework) = 0;
  virtual void HoverPick(CZFramework* pFramework) = 0;
  virtual void FireDueTriggers(CZFramework* pFramework, float fSeconds) = 0;
  virtual bool HasPendingDelayedTriggers(CZFramework* pFramework) = 0;

  // Kinematics: the generated constraints that write into the pose mixers of
  // the mixer's kinematic state and are enabled but not engaged.
  virtual void CollectIdleGeneratedConstraints(CZProcessor* pPoseMixer, CZProcessorPtrFArray* pOut) = 0;
};

// Nothing to draw, nothing to service, no browser; input goes to the framework's managers.
class CZNullFrameServices : public IZFrameServices {
 public:
  bool ReloadStream() override { return false; }
  void ServiceMovie(CZDataMap*) override {}
  void ServiceSound(CZDataMap*) override {}
  bool CanDraw(CZViewer*) override { return false; }
  float GetRedrawInterval(CZViewer*) override { return 3.4028235e38f; }
  float GetAccumulatedTime(CZViewer*) override { return 0.0f; }
  void SetAccumulatedTime(CZViewer*, float) override {}
  bool Is3DViewer(CZViewer*) override { return false; }
  bool NeedsContinuousRedraw(CZViewer*) override { return false; }
  void Draw(CZViewer*, bool, bool) override {}
  void PauseViewer(CZViewer*) override {}
  void ResumeViewer(CZViewer*) override {}
  bool GetCursorPosition(CZViewer*, int32_t*, int32_t*, int32_t*) override { return false; }
  void ReleaseButtonsUp(CZFramework* pFramework) override;
  void HoverPick(CZFramework* pFramework) override;
  void FireDueTriggers(CZFramework* pFramework, float fSeconds) override;
  bool HasPendingDelayedTriggers(CZFramework* pFramework) override;
  void CollectIdleGeneratedConstraints(CZProcessor*, CZProcessorPtrFArray*) override {}
};

// Installs the services every scheduler uses (null: the null form); returns the previous ones.
IZFrameServices* ZSetFrameServices(IZFrameServices* pServices);
IZFrameServices* ZGetFrameServices();
