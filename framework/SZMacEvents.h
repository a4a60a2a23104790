// The Mac browser's event records as the event entry reads them: the Carbon
// event record and the Cocoa plug-in event. The Mac layer copies the system's
// records into these, so that the translation is the same code everywhere.
#pragma once

#include <cstdint>

// Carbon event kinds.
constexpr int16_t kZCarbonMouseDown = 1;
constexpr int16_t kZCarbonMouseUp = 2;
constexpr int16_t kZCarbonKeyDown = 3;
constexpr int16_t kZCarbonAutoKey = 5;
constexpr int16_t kZCarbonOSEvent = 15;
// The operating-system event's message byte (bits 24-31) for a mouse move.
constexpr uint32_t kZCarbonMouseMovedMessage = 0xFA;
// Modifier bits of the Carbon key-modifier word.
constexpr uint16_t kZCarbonOptionKey = 0x0800;
constexpr uint16_t kZCarbonControlKey = 0x1000;

struct tagSZMacCarbonEvent {
  int16_t m_nWhat;      // event kind
  uint32_t m_nMessage;  // key events: character (bits 0-7) and key code (bits 8-15)
  uint32_t m_nWhen;
  int16_t m_nWhereV;  // pointer position
  int16_t m_nWhereH;
  // The current key modifiers (the Mac layer reads them when the event arrives).
  uint16_t m_nModifiers;
};
typedef tagSZMacCarbonEvent SZMacCarbonEvent;

// Cocoa plug-in event types.
constexpr uint32_t kZCocoaMouseDown = 2;
constexpr uint32_t kZCocoaMouseUp = 3;
constexpr uint32_t kZCocoaMouseMoved = 4;
constexpr uint32_t kZCocoaMouseDragged = 7;
constexpr uint32_t kZCocoaKeyDown = 8;
constexpr uint32_t kZCocoaKeyUp = 9;
constexpr uint32_t kZCocoaScrollWheel = 13;

struct tagSZMacCocoaMouse {
  uint32_t m_nModifierFlags;
  double m_fPluginX;
  double m_fPluginY;
  int32_t m_nButtonNumber;  // 0 left, 1 right, 2 middle
  int32_t m_nClickCount;
  double m_fDeltaX;
  double m_fDeltaY;
  double m_fDeltaZ;
};
typedef tagSZMacCocoaMouse SZMacCocoaMouse;

struct tagSZMacCocoaKey {
  uint32_t m_nModifierFlags;
  const char* m_szCharacters;  // Mac Roman bytes, or null
  const char* m_szCharactersIgnoringModifiers;
  bool m_bIsARepeat;
  uint16_t m_nKeyCode;
};
typedef tagSZMacCocoaKey SZMacCocoaKey;

struct tagSZMacCocoaEvent {
  uint32_t m_nType;
  uint32_t m_nVersion;
  SZMacCocoaMouse m_Mouse;  // mouse and wheel events
  SZMacCocoaKey m_Key;      // key events
};
typedef tagSZMacCocoaEvent SZMacCocoaEvent;
