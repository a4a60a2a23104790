// The Carbon key message translated into the engine's key codes, and the modifier
// state read from the system.
#include "ZMacKeys.h"

#include <gtest/gtest.h>

#include "ZMacStandin.h"

namespace {
// Packs a key as the translator expects it: the key code above the low byte, the character in the
// low byte, so key code 0x7E with character 30 becomes 0x7E1E. The character must stay within 0 to
// 255, or its upper bits would run into the key code.
int32_t Message(int32_t nKeyCode, int32_t nCharacter) {
  return (nKeyCode << 8) | nCharacter;
}
}  // namespace

// Several rows share a character and differ in key code, which pins the order of the rules.
// Character 27 is escape (27) with key 0x35 but keypad clear (144) with key 0x47, and character 16
// gives 112, 123 or 0 depending on the key.
TEST(ZMacKeysTest, KeyMessagesGiveTheEngineCodes) {
  const struct {
    int32_t nKeyCode, nCharacter, nExpected;
    const char* szWhat;
  } kCases[] = {
      {0x00, 'a', 65, "a letter gives its upper case"},
      {0x00, 'A', 65, "an upper-case letter stays"},
      {0x12, '1', '1', "a digit gives itself"},
      {0x31, ' ', 32, "space"},
      {0x30, 9, 9, "tab is white space"},
      {0x35, 27, 27, "escape"},
      {0x33, 8, 46, "character 8 is the delete key"},
      {0x7E, 30, 38, "up arrow by key code"},
      {0x7B, 28, 37, "left arrow"},
      {0x7A, 16, 112, "F1"},
      {0x6F, 16, 123, "F12"},
      {0x73, 1, 36, "home"},
      {0x34, 3, 13, "the enter key of portables"},
      {0x57, '5', 101, "keypad 5"},
      {0x52, '0', 96, "keypad 0"},
      {0x43, '*', 106, "keypad multiply"},
      {0x4C, 3, 13, "keypad enter"},
      {0x47, 27, 144, "keypad clear before the escape rule"},
      {0x50, 0, 0, "an unmapped keypad key"},
      {0x66, 16, 0, "an unmapped function row key"},
      {0x0A, 0xA7, 0, "a character above 127 with an unmapped key"},
      {0xFF, 0xFF, 0, "the last key code"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.nExpected, ZTranslateMacKey(Message(c.nKeyCode, c.nCharacter))) << c.szWhat;
}

// The three modifier bits are replaced, not added to: command held before is dropped once the
// system reports shift and option. Bits above them survive, so 0x47 with no key down becomes 0x40.
TEST(ZMacKeysTest, ModifiersFollowTheSystemAndKeepOtherBits) {
  ZMacStandinReset();
  const struct {
    UInt32 nSystem;
    int32_t nBefore, nExpected;
  } kCases[] = {
      {0, 0, 0},
      {cmdKey, 0, kZModifierCommand},
      {shiftKey | optionKey, kZModifierCommand, kZModifierShift | kZModifierOption},
      {cmdKey | shiftKey | optionKey, 0x40, 0x40 | 7},
      {0, 0x47, 0x40},
  };
  for (const auto& c : kCases) {
    ZMacStandinSetKeyModifiers(c.nSystem);
    EXPECT_EQ(c.nExpected, ZUpdateKeyModifiers(c.nBefore)) << c.nSystem;
  }
  ZMacStandinReset();
}
