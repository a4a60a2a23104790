/*
 * Brings the modifier bits in a flag word into line with the keyboard.
 */
#include "ZWindowsKeys.h"

#include <windows.h>

namespace {
int32_t Follow(int32_t nFlags, int nVirtualKey, int32_t nBit) {
  // The 0x8000 bit means down; the low bit is only the toggle state.
  return (GetKeyState(nVirtualKey) & 0x8000) ? (nFlags | nBit) : (nFlags & ~nBit);
}
}  // namespace

int32_t ZUpdateKeyModifiers(int32_t nFlags) {
  nFlags = Follow(nFlags, VK_CONTROL, kZModifierControl);
  nFlags = Follow(nFlags, VK_SHIFT, kZModifierShift);
  return Follow(nFlags, VK_MENU, kZModifierAlt);
}
