// What the framework and the viewers use of the selection sensor: its press,
// rubber band and release, the firing after a batch of changes, the band's
// drawing and its cursor. The gestures belong to the interaction services.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZSensor.h"

class CZObject;
class CZSelectionInfoBase;
class IZGraphPort3D;

constexpr int32_t kZClassSelectionSensor = 216;

class CZSelectionSensorBase : public CZSensor {
 public:
  static constexpr int32_t kClassID = kZClassSelectionSensor;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassSelectionSensor || CZSensor::IsKindOf(nClassID);
  }

  // A rubber band is being dragged.
  bool IsDragging() const { return m_bDragging; }
  virtual int32_t GetCursorKind() const { return 7; }
  // The selection the sensor works on, or null.
  virtual CZSelectionInfoBase* GetSelectionInfo() const { return nullptr; }
  // A new sensor bound to the selection (the framework made it).
  virtual void Init(CZSelectionInfoBase* /*pSelection*/) {}
  // Each answers whether the sensor consumed the event.
  virtual bool OnButtonDown(int /*nButton*/, CZObject* /*pPicked*/) { return false; }
  // The band as a centre and a size in pixels, while one is drawn.
  virtual bool GetBandRect(int32_t* /*pX*/, int32_t* /*pY*/, int32_t* /*pWidth*/, int32_t* /*pHeight*/) {
    return false;
  }
  // The objects inside the band, or null; answers whether a band was active.
  virtual bool OnButtonUp(int /*nButton*/, const CZPtrFArray<CZObject>* /*pObjects*/) { return false; }
  // Told after a batch of changes to the selection.
  virtual void FireChanges() {}
  // Whether a rubber band is in progress and drawn (enabled, band on and active).
  virtual bool IsBandDrawn() const { return false; }
  virtual void DrawBand(IZGraphPort3D* /*pPort*/) {}

 protected:
  bool m_bDragging = false;
};
