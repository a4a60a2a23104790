// The outline of one glyph: closed contours of line, quadratic and cubic
// segments and the pen advance. Outlines come from an outline font or from a
// text geometry's stream; they are classified into outer contours and holes,
// flattened into straight segments within a tolerance, and their holes are
// bridged into the outer contours so that each outer contour with its holes
// becomes one simple polygon for ear clipping.
#pragma once

#include <cstdint>

#include "CZVector2.h"

class CZIStream;
class CZOStream;

// Node kinds.
constexpr int32_t kZGlyphStart = 1;
constexpr int32_t kZGlyphLine = 2;
constexpr int32_t kZGlyphConic = 3;
constexpr int32_t kZGlyphCubic = 4;
constexpr int32_t kZGlyphBridge = 5;
constexpr uint8_t kZGlyphContourEnd = 6;

// Contour kinds.
constexpr int32_t kZContourUnset = 0;
constexpr int32_t kZContourOuter = 1;
constexpr int32_t kZContourHole = 2;

// The most contour records an outline read from a stream may ask for.
constexpr int32_t kZGlyphMaxContours = 4096;

struct tagSZGlyphNode {
  int32_t m_nKind;
  CZVector2 m_Control1;  // quadratic and cubic nodes
  CZVector2 m_Control2;  // cubic nodes
  CZVector2 m_Point;
  tagSZGlyphNode* m_pNext;
};
typedef tagSZGlyphNode SZGlyphNode;

// The nodes form a circular list from the head to the tail and back.
struct tagSZGlyphContour {
  int32_t m_nKind = kZContourUnset;
  SZGlyphNode* m_pHead = nullptr;
  SZGlyphNode* m_pTail = nullptr;
};
typedef tagSZGlyphContour SZGlyphContour;

class CZGlyphOutline {
 public:
  CZGlyphOutline();
  // Frees what is left, so that an owner that forgot Clear leaks nothing.
  ~CZGlyphOutline();
  CZGlyphOutline(const CZGlyphOutline&) = delete;
  CZGlyphOutline& operator=(const CZGlyphOutline&) = delete;

  void Clear();
  void ClearNodes();
  // n empty records; the caller has cleared the outline.
  void SetContourCount(int32_t n);
  void FreeContourNodes(int32_t nContour);
  int32_t CountContourPoints(int32_t nContour) const;

  void MoveTo(const CZVector2& point);
  void LineTo(const CZVector2& point);
  void ConicTo(const CZVector2& control, const CZVector2& point);
  void CubicTo(const CZVector2& control1, const CZVector2& control2, const CZVector2& point);

  void ClassifyContours();
  // Into the target (cleared first), curves as lines within the tolerance.
  void Flatten(CZGlyphOutline& target, float fTolerance) const;
  void BridgeHoles();

  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);

  int32_t GetContourCount() const { return m_nNbContours; }
  const SZGlyphContour* GetContour(int32_t i) const {
    return i >= 0 && i < m_nNbContours ? &m_pContours[i] : nullptr;
  }
  int32_t GetCurrentContour() const { return m_nCurrent; }
  float GetAdvanceX() const { return m_fAdvanceX; }
  float GetAdvanceY() const { return m_fAdvanceY; }
  void SetAdvance(float x, float y) {
    m_fAdvanceX = x;
    m_fAdvanceY = y;
  }
  bool GetOuterOrientation() const { return m_bOuterOrientation; }
  void SetOuterOrientation(bool bNonNegative) { m_bOuterOrientation = bNonNegative; }
  // Shoelace sum over the end points in list order.
  double GetSignedArea(int32_t nContour) const;

 private:
  SZGlyphNode* Append(int32_t nKind);
  void FlattenConic(const CZVector2& p0, const CZVector2& c, const CZVector2& p1, float t, int nDepth);
  void FlattenCubic(const CZVector2& p0, const CZVector2& c1, const CZVector2& c2, const CZVector2& p1,
                    float t, int nDepth);
  int32_t FindOuterFor(int32_t nHole) const;
  void BridgeHole(int32_t nHole, int32_t nOuter);

  int32_t m_nNbContours;
  int32_t m_nCurrent;
  SZGlyphContour* m_pContours;
  float m_fAdvanceX;
  float m_fAdvanceY;
  bool m_bOuterOrientation;
};
