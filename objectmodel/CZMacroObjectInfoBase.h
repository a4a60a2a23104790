// What objects use of their macro-object info. The info itself belongs to the
// interaction services; this abstract layer lets objects drive it without
// linking to them.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZProperty.h"

class CZObject;

constexpr int32_t kZClassMacroObjectInfo = 51;

// Flag bits of the info that objects read.
constexpr uint32_t kZMacroInfoSelectable = 0x01;
constexpr uint32_t kZMacroInfoHighlighted = 0x02;  // selected
constexpr uint32_t kZMacroInfoColliding = 0x04;
constexpr uint32_t kZMacroInfoSnapping = 0x10;

// The macro object's id (its position in the world's macro-object list).
constexpr int32_t kZParamMacroInfoID = 20003007;

// The names of the translation and rotation modes, in the order lists of common modes use.
struct tagSZMacroModeName {
  int32_t m_nMode;
  const char* m_szName;
};
inline constexpr tagSZMacroModeName kZMacroTranslationModeNames[8] = {
    {9, "Horizontal"}, {10, "Vertical"}, {11, "Front/Back"}, {14, "Back/Front"},
    {3, "X-Axis"},     {4, "Y-Axis"},    {5, "Z-Axis"},      {1, "Free"}};
inline constexpr tagSZMacroModeName kZMacroRotationModeNames[8] = {
    {11, "Roll"}, {9, "Tilt"}, {10, "Turn"}, {13, "Tilt or Turn"}, {3, "X"}, {4, "Y"}, {5, "Z"}, {1, "Free"}};

class CZMacroObjectInfoBase : public CZProperty {
 public:
  static constexpr int32_t kClassID = kZClassMacroObjectInfo;

  // Runs the entity initialisation and clears the flag bits 0x01 and 0x10.
  virtual void Init() = 0;
  // Records the owning object and passes it on to the info's snap entries.
  virtual void SetOwnerObject(CZObject* pObject) = 0;
  virtual uint32_t GetInfoFlags() const = 0;
  // The Selected bit, which only the selection sets (it is no writable parameter).
  virtual void SetSelectedFlag(bool /*bOn*/) {}
  // The allowed modes parsed from the mode texts, in their order; null for none.
  virtual const CZIntFArray* GetTranslationModes() const { return nullptr; }
  virtual const CZIntFArray* GetRotationModes() const { return nullptr; }
};
