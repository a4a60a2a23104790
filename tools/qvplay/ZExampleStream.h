// The built-in example of the command-line player, and the stored classes it plays.
#pragma once

#include <cstdint>
#include <vector>

// Registers with the entity factory the classes the player can load so far.
void ZRegisterPlayerClasses();
// A world with a few objects, a cube, an animation and a 10-second clock,
// written by the stream writer; 7 or the writer's negative result.
int ZBuildExampleStream(std::vector<uint8_t>* pBytes);
