// Installs the services that the render library offers the layers below it
// (the JPEG encoder of image buffers, the picture decoder of texture buffers,
// the text rasterizer of font bitmaps, the outline fonts of 3D text). Fonts are
// found through the font lookup the platform installs. The player's start-up calls it once;
// ZStopRenderServices takes them back.
#pragma once

void ZStartRenderServices();
void ZStopRenderServices();
