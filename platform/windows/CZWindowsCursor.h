// A framework's cursor on Windows: the shape's cursor resource of the library
// (CZMouseState::WindowsCursorResourceOf), or the system's shared arrow. The
// cursor it replaces is destroyed unless it was shared.
#pragma once

#include <windows.h>

#include "CZMouseState.h"

class CZWindowsCursor : public IZPlatformCursor {
 public:
  explicit CZWindowsCursor(HMODULE hModule);
  ~CZWindowsCursor() override;
  CZWindowsCursor(const CZWindowsCursor&) = delete;
  CZWindowsCursor& operator=(const CZWindowsCursor&) = delete;

  void SetShape(int32_t nShape) override;
  // SetCursor, keeping the cursor it replaced.
  void Show() override;
  bool HasCursor() const override { return m_hCursor != nullptr; }
  void Release() override;

  HCURSOR GetCursor() const { return m_hCursor; }
  HCURSOR GetPreviousCursor() const { return m_hPrevious; }
  bool IsShared() const { return m_bShared; }

 private:
  HMODULE m_hModule;
  HCURSOR m_hCursor;
  HCURSOR m_hPrevious;  // what the last SetCursor replaced
  bool m_bShared;       // the system's: never destroyed
};
