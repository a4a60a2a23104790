// The interface the framework uses of the selection sensor; its reactions to
// press, drag and marquee release belong to the interaction services.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZSensor.h"

class CZObject;
class CZSelectionInfo;

constexpr int32_t kZClassSelectionSensor = 216;

class CZSelectionSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassSelectionSensor, CZSensor)

 public:
  bool IsDragging() const { return m_bDragging; }
  virtual int32_t GetCursorKind() const { return 7; }
  // The selection the sensor works on, or null.
  virtual CZSelectionInfo* GetSelectionInfo() const { return nullptr; }
  // Each answers whether the sensor reacted.
  virtual bool OnPress(int /*nButton*/, CZObject* /*pPicked*/) { return false; }
  virtual bool GetDragRect(int32_t* /*pX0*/, int32_t* /*pY0*/, int32_t* /*pX1*/, int32_t* /*pY1*/) {
    return false;
  }
  virtual bool OnRelease(int /*nButton*/, const CZPtrFArray<CZObject>* /*pPicked*/) { return false; }

 protected:
  bool m_bDragging = false;
};
