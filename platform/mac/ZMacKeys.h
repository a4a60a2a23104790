// The keyboard on the Mac: the modifier state and the translation of a Carbon key
// message into the engine's key codes.
#pragma once

#include <cstdint>

constexpr int32_t kZModifierCommand = 1;
constexpr int32_t kZModifierShift = 2;
constexpr int32_t kZModifierOption = 4;

// Bits 1 command, 2 shift and 4 option set while the system reports the key down,
// cleared otherwise; other bits kept. Answers the state.
int32_t ZUpdateKeyModifiers(int32_t nState);

// A Carbon key message (character in bits 0-7, virtual key code in bits 8-15) to the
// engine's key code; 0 when the key has none.
int32_t ZTranslateMacKey(int32_t nMessage);
