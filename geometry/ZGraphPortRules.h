// The rules every graph port keeps alike, as pure functions: the update and
// dirty rectangles, the snapshot rectangle of a window rectangle, the placement
// of bitmaps and pixel blocks, the texture size probe and the matrix-stack
// arithmetic. The OpenGL ports and the recording port of the tests share them.
#pragma once

#include <cstdint>

#include "IZGraphPort3D.h"

class CZMatrix4;
class CZVector3;

// The update-rectangle bookkeeping of a port.
struct tagSZPortUpdateRects {
  SZWindowRect m_Update = {0, 0, 0, 0};
  int32_t m_nUpdateWidth = 0;
  int32_t m_nUpdateHeight = 0;
  SZWindowRect m_Previous = {0, 0, 0, 0};
  SZWindowRect m_Dirty = {0, 0, 0, 0};
  int32_t m_nDirtyWidth = 0;
  int32_t m_nDirtyHeight = 0;
};
typedef tagSZPortUpdateRects SZPortUpdateRects;

bool ZIsWindowRectEmpty(const SZWindowRect& rect);
// The union of two rectangles; an empty one does not widen it.
SZWindowRect ZUnionWindowRects(const SZWindowRect& a, const SZWindowRect& b);
// Columns x0..x1 and rows y0..y1 from the bottom, inclusive, on a port of W x H.
void ZSetPortUpdateRect(SZPortUpdateRects& rects, int32_t nPortWidth, int32_t nPortHeight, int32_t x0,
                        int32_t x1, int32_t y0, int32_t y1);
// Update and dirty rectangles become the whole port.
void ZResetPortUpdateRect(SZPortUpdateRects& rects, int32_t nPortWidth, int32_t nPortHeight);
// The scissor box (x, y from the bottom-left, width, height) of a window rectangle;
// the empty box (0, 0, 0, 0) for an empty rectangle.
void ZWindowRectToScissor(const SZWindowRect& rect, int32_t nPortHeight, int32_t out[4]);
// x = left, y = port height - bottom, width = right - left, height = bottom - top.
SZSnapshotRect ZWindowRectToSnapshot(const SZWindowRect& rect, int32_t nPortHeight);

// Steps 1 and 2 of placing an image of w x h at a position in normalised device
// coordinates on a port of W x H: false when nothing is drawn; else the raster
// position (x and y clamped up to -1, z clamped to [-1, 1]) and the pixel shift
// dx, dy that moves the raster back left and down.
bool ZPlaceRasterImage(int32_t nPortWidth, int32_t nPortHeight, int32_t nWidth, int32_t nHeight,
                       const CZVector3& position, float outRaster[3], int32_t& nShiftX, int32_t& nShiftY);

// Asks whether a texture of w x h can be stored.
typedef bool (*ZTextureSizeTest)(void* pContext, int32_t nWidth, int32_t nHeight);
// The texture size probe: powers of two at or above the image size, capped at the
// maximum, halved one dimension at a time (both for cube maps) until accepted.
// 7 with the size, -1 when a dimension reaches 0.
int ZProbeTextureSize(int32_t nWidth, int32_t nHeight, int32_t nMaxSize, bool bCubeMap,
                      ZTextureSizeTest pfnTest, void* pContext, int32_t& nOutWidth, int32_t& nOutHeight);

// Matrices in OpenGL memory order (row-vector convention, translation in the last row).
void ZSetTranslationMatrix(CZMatrix4& out, float x, float y, float z);
void ZSetScaleMatrix(CZMatrix4& out, float x, float y, float z);
// OpenGL's rotation by degrees about the normalised axis; identity for a zero or
// non-finite axis.
void ZSetRotationMatrix(CZMatrix4& out, float fDegrees, float x, float y, float z);
// current = m x current.
void ZPortMultMatrix(CZMatrix4& current, const CZMatrix4& m);
