// What the event entry and the interaction manager need of the primary
// viewer, its owner, the page and the scheduler: picking, pointer capture,
// keyboard focus and redraw requests. The viewer layer implements it; without
// one there is no primary viewer.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"

class CZIOEntity;
class CZObject;

class IZInteractionHost {
 public:
  virtual ~IZInteractionHost() {}
  // A primary viewer exists (picking is possible).
  virtual bool HasPrimaryViewer() = 0;
  // The primary viewer can draw and has an owner.
  virtual bool IsPrimaryViewerReady() = 0;
  virtual bool IsCursorInView() = 0;
  virtual void SetMouseCapture(bool bCapture) = 0;
  // The primary camera as an IO entity (its mouse sensors), or null.
  virtual CZIOEntity* GetPrimaryCamera() = 0;
  virtual int PickAt(bool bHostMode, bool bHookActive, int32_t nMode, int32_t nX, int32_t nY, int32_t nWidth,
                     int32_t nHeight) = 0;
  virtual CZObject* GetPickedObject() = 0;
  // The objects inside the rectangle of that centre and size, for the selection's rubber band.
  virtual void PickInRect(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                          CZPtrFArray<CZObject>* pOut) = 0;
  virtual void SetKeyboardFocus(bool bFocus) = 0;
  virtual void RequestUpdate() = 0;
  virtual void RequestRedraw() = 0;
  virtual void SetSelectionDragging(bool bDragging) = 0;
};
