// The keyboard modifier state on Windows.
#pragma once

#include <cstdint>

constexpr int32_t kZModifierControl = 1;
constexpr int32_t kZModifierShift = 2;
constexpr int32_t kZModifierAlt = 4;

// Bits 1 control, 2 shift and 4 alt set while GetKeyState reports the key down,
// cleared otherwise; other bits kept. Answers the flags.
int32_t ZUpdateKeyModifiers(int32_t nFlags);
