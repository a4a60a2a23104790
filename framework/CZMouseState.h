// The framework's cursor state: pointer position, the down flags of the three
// buttons, the cursor kind and whether it must be shown again, and the
// platform cursor the kind maps to (0 the standard arrow, else one of the
// player's own cursor images).
#pragma once

#include <cstdint>

class CZMouseState {
 public:
  static constexpr int32_t kCursorArrow = 7;
  static constexpr int32_t kFirstCursorResource = 29901;
  static constexpr int32_t kCursorImageCount = 18;

  // Kinds 1-6 and 8-19 name the player's cursor images; every other kind,
  // whatever a stream or page gave, shows the arrow.
  static int32_t CursorResourceOf(int32_t nKind) {
    if (nKind >= 1 && nKind <= 6) return kFirstCursorResource + nKind - 1;
    if (nKind >= 8 && nKind <= 19) return kFirstCursorResource + nKind - 2;
    return 0;
  }

  CZMouseState() { Reset(); }

  void Reset() {
    m_nX = 0;
    m_nY = 0;
    for (bool& b : m_bButtonDown) b = false;
    m_nCursorKind = kCursorArrow;
    m_nCursorResource = 0;
    m_nPrevCursorResource = 0;
    m_bCursorDirty = true;
  }
  // The position clipped to the rectangle {left, top, right, bottom}, when one is given.
  void SetPosition(int32_t nX, int32_t nY, const int32_t* pClipRect) {
    if (pClipRect) {
      nX = nX < pClipRect[0] ? pClipRect[0] : (nX > pClipRect[2] ? pClipRect[2] : nX);
      nY = nY < pClipRect[1] ? pClipRect[1] : (nY > pClipRect[3] ? pClipRect[3] : nY);
    }
    m_nX = nX;
    m_nY = nY;
  }
  void SetCursorShape(int32_t nKind) {
    if (nKind == m_nCursorKind) return;
    m_nCursorKind = nKind;
    m_nPrevCursorResource = m_nCursorResource;
    m_nCursorResource = CursorResourceOf(nKind);
    m_bCursorDirty = true;
  }
  // The platform shows the cursor; here only the dirty flag is settled.
  void RefreshCursor(bool bForce) {
    if (bForce || m_bCursorDirty) m_bCursorDirty = false;
  }
  void SetButtonDown(int nButton, bool bDown) {
    if (nButton >= 0 && nButton < 3) m_bButtonDown[nButton] = bDown;
  }
  bool IsButtonDown(int nButton) const { return nButton >= 0 && nButton < 3 && m_bButtonDown[nButton]; }
  int32_t GetX() const { return m_nX; }
  int32_t GetY() const { return m_nY; }
  int32_t GetCursorKind() const { return m_nCursorKind; }
  int32_t GetCursorResource() const { return m_nCursorResource; }
  int32_t GetPrevCursorResource() const { return m_nPrevCursorResource; }
  bool IsCursorDirty() const { return m_bCursorDirty; }

 private:
  int32_t m_nX;
  int32_t m_nY;
  bool m_bButtonDown[3];  // left, middle, right
  int32_t m_nCursorKind;
  int32_t m_nCursorResource;  // 0 the arrow
  int32_t m_nPrevCursorResource;
  bool m_bCursorDirty;
};
