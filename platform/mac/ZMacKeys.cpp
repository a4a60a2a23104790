/*
 * Reads the modifier keys and turns Carbon key messages into engine codes. Translation tries the
 * keypad by virtual key code, then the character, and last a table for keys whose character says
 * nothing.
 */
#include "ZMacKeys.h"

#include "ZMacFrameworks.h"

int32_t ZUpdateKeyModifiers(int32_t nState) {
  const UInt32 nKeys = GetCurrentKeyModifiers();
  const struct {
    UInt32 nKey;
    int32_t nBit;
  } kMap[] = {{cmdKey, kZModifierCommand}, {shiftKey, kZModifierShift}, {optionKey, kZModifierOption}};
  for (const auto& m : kMap) nState = (nKeys & m.nKey) ? (nState | m.nBit) : (nState & ~m.nBit);
  return nState;
}

namespace {

int32_t KeypadKey(int32_t k, int32_t c) {
  // Keypad digits get codes of their own: '5' is 53 and becomes 101.
  if (c >= '0' && c <= '9') return c + 48;
  switch (k) {
    case 0x41:
      return 110;
    case 0x43:
      return 106;
    case 0x45:
      return 107;
    case 0x47:
      return 144;
    case 0x4B:
      return 111;
    case 0x4C:
      return 13;
    case 0x4E:
      return 109;
  }
  return 0;
}

// The function, editing and arrow keys from 0x60 on, by virtual key code; 0 unmapped.
const uint8_t kUpperKeys[0x7F - 0x60] = {
    116, 117, 118, 114, 119, 120, 0,   122,  // 0x60-0x67
    0,   0,   0,   0,   0,   121, 0,   123,  // 0x68-0x6F
    0,   0,   45,  36,  33,  46,  115, 35,   // 0x70-0x77
    113, 34,  112, 37,  39,  40,  38,        // 0x78-0x7E
};

}  // namespace

int32_t ZTranslateMacKey(int32_t nMessage) {
  const int32_t c = nMessage & 0xFF;
  const int32_t k = (nMessage >> 8) & 0xFF;
  // This comes first because a keypad '5' carries the same character as the main row's and would
  // otherwise answer 53.
  if (k >= 0x40 && k <= 0x5F) return KeypadKey(k, c);
  if (c == 8) return 46;
  if (c < 128) {
    if ((c >= '0' && c <= '9') || c == ' ' || (c >= 9 && c <= 13) || c == 27) return c;
    // Both cases give one code: 'a' and 'A' are 65.
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z') return c;
  }
  if (k == 0x34) return 13;
  // The table has 31 entries, so 0x7E, index 30, is the last code allowed.
  if (k >= 0x60 && k <= 0x7E) return kUpperKeys[k - 0x60];
  return 0;
}
