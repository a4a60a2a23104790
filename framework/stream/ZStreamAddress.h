// The 32-bit address that names an entity inside a stream: bits 20-31 the world
// index, bits 16-19 the kind of list the entity was written in, bits 0-15 its
// position among the written entities of that kind. -1 names no entity.
#pragma once

#include <cstdint>

constexpr int32_t kZStreamAddressNone = -1;

// World indices with a fixed meaning in an address.
constexpr int32_t kZAddressWorldNone = 4095;
constexpr int32_t kZAddressWorldUniverse = 4094;
constexpr int32_t kZAddressWorldClock = 4093;

// Kinds: the loading list an address points into.
constexpr int32_t kZAddressKindObject = 0;
constexpr int32_t kZAddressKindProperty = 1;
constexpr int32_t kZAddressKindProcessor = 2;
constexpr int32_t kZAddressKindDataMap = 3;
constexpr int32_t kZAddressKindBehavior = 5;
constexpr int32_t kZAddressKindAction = 7;
constexpr int32_t kZAddressKindSensor = 8;
constexpr int32_t kZAddressKindWorld = 14;

// The index a world's own address carries.
constexpr int32_t kZAddressWorldSelfIndex = 0xFFFE;

constexpr int32_t ZMakeStreamAddress(int32_t nWorld, int32_t nKind, int32_t nIndex) {
  // Composed unsigned: world indices up to 4095 fill the sign bit.
  return static_cast<int32_t>((static_cast<uint32_t>(nWorld & 0xFFF) << 20) |
                              (static_cast<uint32_t>(nKind & 0xF) << 16) |
                              static_cast<uint32_t>(nIndex & 0xFFFF));
}
constexpr int32_t ZStreamAddressWorld(int32_t nAddress) {
  return static_cast<int32_t>(static_cast<uint32_t>(nAddress) >> 20);
}
constexpr int32_t ZStreamAddressKind(int32_t nAddress) {
  return static_cast<int32_t>((static_cast<uint32_t>(nAddress) >> 16) & 0xF);
}
constexpr int32_t ZStreamAddressIndex(int32_t nAddress) {
  return static_cast<int32_t>(static_cast<uint32_t>(nAddress) & 0xFFFF);
}

// The universe clock is world 4093, kind 2, index 0.
constexpr int32_t kZUniverseClockAddress = ZMakeStreamAddress(kZAddressWorldClock, kZAddressKindProcessor, 0);
static_assert(kZUniverseClockAddress == static_cast<int32_t>(0xFFD20000u), "clock address");
