// The framework's cursor state: pointer position, the down flags of the three
// buttons, the cursor kind and whether it must be shown again, and the
// platform cursor the kind maps to (0 the standard arrow, else one of the
// player's own cursor images).
#pragma once

#include <cstdint>

// The platform's cursor behind a mouse state: it loads the image of a shape
// and shows it. Installed per framework where the platform draws cursors.
class IZPlatformCursor {
 public:
  virtual ~IZPlatformCursor() {}
  // Called when the shape changes: the cursor of the new shape replaces the old one.
  virtual void SetShape(int32_t nShape) = 0;
  // Shows the cursor when there is one.
  virtual void Show() = 0;
  virtual bool HasCursor() const = 0;
  // Frees the cursor; none until the next shape change.
  virtual void Release() = 0;
};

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

  // The Windows library's cursor resource of a shape: 0 the shared system arrow
  // (shapes 0 and 7), -1 no cursor (below 0 and from 20, whatever a stream gave).
  static constexpr int32_t kSystemArrowResource = 0;
  static constexpr int32_t kNoCursorResource = -1;
  static int32_t WindowsCursorResourceOf(int32_t nShape) {
    static const int16_t kResources[20] = {0,   119, 115, 118, 202, 201, 113, 0,   116, 109,
                                           111, 114, 112, 110, 120, 108, 124, 125, 126, 123};
    if (nShape < 0 || nShape >= 20) return kNoCursorResource;
    return kResources[nShape];
  }

  CZMouseState() : m_pPlatformCursor(nullptr) { Reset(); }
  ~CZMouseState() { delete m_pPlatformCursor; }
  CZMouseState(const CZMouseState&) = delete;
  CZMouseState& operator=(const CZMouseState&) = delete;

  // Takes the platform's cursor (null: none); it follows the shape from now on.
  void SetPlatformCursor(IZPlatformCursor* pCursor) {
    if (pCursor == m_pPlatformCursor) return;
    delete m_pPlatformCursor;
    m_pPlatformCursor = pCursor;
  }
  IZPlatformCursor* GetPlatformCursor() const { return m_pPlatformCursor; }

  void Reset() {
    m_nX = 0;
    m_nY = 0;
    for (bool& b : m_bButtonDown) b = false;
    m_nCursorKind = kCursorArrow;
    m_nCursorResource = 0;
    m_nPrevCursorResource = 0;
    m_bCursorDirty = true;
    if (m_pPlatformCursor) m_pPlatformCursor->Release();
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
    if (m_pPlatformCursor) m_pPlatformCursor->SetShape(nKind);
  }
  // The platform's cursor, when there is one, is shown when dirty or forced.
  void RefreshCursor(bool bForce) {
    if (!bForce && !m_bCursorDirty) return;
    if (m_pPlatformCursor && m_pPlatformCursor->HasCursor()) m_pPlatformCursor->Show();
    m_bCursorDirty = false;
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
  IZPlatformCursor* m_pPlatformCursor;  // owned
};
