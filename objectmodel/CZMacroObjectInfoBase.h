// What objects use of their macro-object info. The info itself belongs to the
// interaction services; this abstract layer lets objects drive it without
// linking to them.
#pragma once

#include <cstdint>

#include "CZProperty.h"

class CZObject;

constexpr int32_t kZClassMacroObjectInfo = 51;

// Flag bits of the info that objects read.
constexpr uint32_t kZMacroInfoHighlighted = 0x02;
constexpr uint32_t kZMacroInfoSnapping = 0x10;

class CZMacroObjectInfoBase : public CZProperty {
 public:
  static constexpr int32_t kClassID = kZClassMacroObjectInfo;

  // Runs the entity initialisation and clears the flag bits 0x01 and 0x10.
  virtual void Init() = 0;
  // Records the owning object and passes it on to the info's snap entries.
  virtual void SetOwnerObject(CZObject* pObject) = 0;
  virtual uint32_t GetInfoFlags() const = 0;
};
