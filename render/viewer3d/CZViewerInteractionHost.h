// What the framework's input dispatch asks of the viewers: the primary viewer
// of its viewer manager, its owner's pointer and capture, picking through it
// and the scheduler's redraw requests. One per framework, installed on the
// framework's interaction manager.
#pragma once

#include "IZInteractionHost.h"

class CZFramework;
class CZViewer3D;

class CZViewerInteractionHost : public IZInteractionHost {
 public:
  explicit CZViewerInteractionHost(CZFramework* pFramework) : m_pFramework(pFramework) {}

  bool HasPrimaryViewer() override;
  bool IsPrimaryViewerReady() override;
  bool IsCursorInView() override;
  void SetMouseCapture(bool bCapture) override;
  CZIOEntity* GetPrimaryCamera() override;
  int PickAt(bool bHostMode, bool bHookActive, int32_t nMode, int32_t nX, int32_t nY, int32_t nWidth,
             int32_t nHeight) override;
  CZObject* GetPickedObject() override;
  void PickInRect(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                  CZPtrFArray<CZObject>* pOut) override;
  void SetKeyboardFocus(bool bFocus) override;
  void RequestUpdate() override;
  void RequestRedraw() override;
  void SetSelectionDragging(bool bDragging) override;

 private:
  CZViewer3D* GetPrimary() const;

  CZFramework* m_pFramework;  // not owned
};
