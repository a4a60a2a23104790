// The built-in example of the command-line player, and the stored classes it plays.
#pragma once

#include <cstdint>
#include <vector>

// Registers with the entity factory the classes the player can load so far.
void ZRegisterPlayerClasses();
// A world with a few objects, a cube, an animation and a 10-second clock,
// written by the stream writer; 7 or the writer's negative result.
int ZBuildExampleStream(std::vector<uint8_t>* pBytes);
// A red box filling the middle of an orthographic view over a blue background, a mouse
// sensor on the box and a keyboard sensor for the letters, whose left button and "B" key
// start an animation that moves the box out of the view in 0.2 s; 7 or the writer's
// negative result.
int ZBuildInputExampleStream(std::vector<uint8_t>* pBytes);
