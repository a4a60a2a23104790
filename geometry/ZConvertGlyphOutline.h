// Glyph outlines in the system's native form (the one GetGlyphOutlineA answers
// with GGO_NATIVE on Windows), turned into CZGlyphOutline contours. The bytes
// are read as plain little-endian data, so the conversion is portable and runs
// on every build: a sequence of polygons, each a 16-byte header (the byte
// count of the whole polygon, its type, the start point) and curve records
// (16-bit type, 16-bit point count, the points). Points are two 16.16
// fixed-point numbers.
#pragma once

#include <cstdint>

class CZGlyphOutline;

// Curve record types.
constexpr uint16_t kZNativeLine = 1;
constexpr uint16_t kZNativeQSpline = 2;
constexpr uint16_t kZNativeCSpline = 3;

constexpr uint32_t kZNativePolygonHeaderSize = 16;

// What the conversion needs of the font and of the glyph asked for.
struct tagSZNativeGlyphRecord {
  int32_t m_nOrientation = 0;  // 1 when the face's outer contours have a non-negative area
  int16_t m_nCellIncX = 0;     // the glyph's advance in pixels
  int16_t m_nCellIncY = 0;
};
typedef tagSZNativeGlyphRecord SZNativeGlyphRecord;

// The polygons that lie wholly inside the buffer, counted from the first; a
// byte count below a header's size, or reaching past the end, ends the count.
int32_t ZCountGlyphContours(uint32_t nSize, const uint8_t* pBuffer);

// Clears the outline and fills it from the buffer, every coordinate times the
// scale, with the record's advance; the contours are classified at the end.
// Nothing is read past nSize bytes.
void ZConvertGlyphOutline(const SZNativeGlyphRecord& record, uint32_t nSize, const uint8_t* pBuffer,
                          float fScale, CZGlyphOutline& out);
