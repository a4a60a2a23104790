// What objects use of their macro-object info. The info itself belongs to the
// interaction services; this abstract layer lets objects drive it without
// linking to them.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZProperty.h"

class CZObject;

constexpr int32_t kZClassMacroObjectInfo = 51;

// Flag bits of the info; no other bits are used.
constexpr uint32_t kZMacroInfoSelectable = 0x01;
constexpr uint32_t kZMacroInfoSelected = 0x02;
constexpr uint32_t kZMacroInfoColliding = 0x04;
constexpr uint32_t kZMacroInfoObstacle = 0x10;

// The macro object's id (its position in the world's macro-object list).
constexpr int32_t kZParamMacroInfoID = 20003007;

// The names by which translation and rotation modes are listed, with their
// ids, in the order lists of common modes use.
constexpr int kZManipModeNameCount = 8;
inline constexpr const char* kZTranslationModeNames[kZManipModeNameCount] = {
    "Horizontal", "Vertical", "Front/Back", "Back/Front", "X-Axis", "Y-Axis", "Z-Axis", "Free"};
inline constexpr int32_t kZTranslationModeIDs[kZManipModeNameCount] = {9, 10, 11, 14, 3, 4, 5, 1};
inline constexpr const char* kZRotationModeNames[kZManipModeNameCount] = {
    "Roll", "Tilt", "Turn", "Tilt or Turn", "X", "Y", "Z", "Free"};
inline constexpr int32_t kZRotationModeIDs[kZManipModeNameCount] = {11, 9, 10, 13, 3, 4, 5, 1};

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
