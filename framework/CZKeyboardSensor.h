// Turns key presses into events: the sensor hears one group of keys (letters,
// arrows, digits, keypad, function keys or special keys), one port per key,
// "on" when the key goes down (filtered by the modifier keys held) and "off"
// when it comes up. The interaction manager pairs presses with releases.
#pragma once

#include <cstdint>

#include "CZSensor.h"

constexpr int32_t kZClassKeyboardSensor = 202;
constexpr uint16_t kZChunkKeyboardSensor = 40502;

class CZKeyboardSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassKeyboardSensor, CZSensor)

 public:
  // Key groups: 0 none, 1 letters, 2 arrows, 3 digits, 4 keypad, 5 function keys, 6 special keys.
  static constexpr int32_t kGroupCount = 7;

  CZKeyboardSensor() : m_nKeyGroup(0) {}

  void Reset() override;
  int GetChunkTag() const override { return kZChunkKeyboardSensor; }
  int GetChunkVersion() const override { return kZChunkKeyboardSensor + 1; }
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Engine key code (Windows virtual-key numbering); answers whether a trigger fired.
  virtual bool FireKey(int32_t nKey, bool bDown);

  int32_t GetKeyGroup() const { return m_nKeyGroup; }
  // The group comes from the stream; this is for building sensors in code.
  void SetKeyGroup(int32_t nGroup) { m_nKeyGroup = nGroup; }
  // The port of a key within a group, -1 when the group has no such key.
  static int PortOfKey(int32_t nGroup, int32_t nKey);

 private:
  int32_t m_nKeyGroup;
};
