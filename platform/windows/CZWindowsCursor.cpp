/*
 * Turns a shape number into a cursor handle: SetShape drops the old handle before loading the
 * next, and Show passes the current one to the system. m_bShared travels with the handle and
 * decides in Release whether it is destroyed.
 */
#include "CZWindowsCursor.h"

namespace {
constexpr int32_t kFullColourShape = 15;
}  // namespace

CZWindowsCursor::CZWindowsCursor(HMODULE hModule)
    : m_hModule(hModule), m_hCursor(nullptr), m_hPrevious(nullptr), m_bShared(false) {}

CZWindowsCursor::~CZWindowsCursor() {
  Release();
}

void CZWindowsCursor::SetShape(int32_t nShape) {
  Release();
  const int32_t nResource = CZMouseState::WindowsCursorResourceOf(nShape);
  if (nResource == CZMouseState::kNoCursorResource) return;
  if (nResource == CZMouseState::kSystemArrowResource) {
    m_hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    m_bShared = true;
    return;
  }
  UINT nFlags = LR_DEFAULTSIZE;
  if (nShape == kFullColourShape) nFlags |= LR_DEFAULTCOLOR;
  m_hCursor =
      static_cast<HCURSOR>(LoadImageA(m_hModule, MAKEINTRESOURCEA(nResource), IMAGE_CURSOR, 0, 0, nFlags));
  m_bShared = false;
}

void CZWindowsCursor::Show() {
  // A shape without a resource, or a failed load, leaves the screen cursor as it is.
  if (m_hCursor) m_hPrevious = SetCursor(m_hCursor);
}

void CZWindowsCursor::Release() {
  if (m_hCursor && !m_bShared) DestroyCursor(m_hCursor);
  m_hCursor = nullptr;
  m_hPrevious = nullptr;
  m_bShared = false;
}
