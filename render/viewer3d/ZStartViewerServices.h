// Installs what a player's start-up needs for its frameworks to draw: the
// viewer manager as every new framework's viewer manager, the picker factory
// the manager asks, and the frame services through which the tick reaches the
// viewers. ZStopViewerServices puts back what was there before.
#pragma once

void ZStartViewerServices();
void ZStopViewerServices();
