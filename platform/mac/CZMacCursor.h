// A framework's cursor on the Mac: the shape's cursor from the plug-in's own resource
// file (CZMouseState::CursorResourceOf numbers them), or the arrow. The resource file
// that is current is made current again afterwards.
#pragma once

#include <cstdint>

#include "CZMouseState.h"

class CZMacCursor : public IZPlatformCursor {
 public:
  CZMacCursor() = default;

  // Remembers the resource the shape names; shapes from 20 on keep the current one.
  void SetShape(int32_t nShape) override;
  // Sets the cursor: the arrow without a resource or a saved resource file; a
  // resource missing from the file shows the arrow and is forgotten.
  void Show() override;
  bool HasCursor() const override { return true; }
  void Release() override { m_nResource = 0; }

  int32_t GetResource() const { return m_nResource; }
  int32_t GetPreviousResource() const { return m_nPrevious; }

 private:
  int32_t m_nResource = 0;  // 0 the arrow
  int32_t m_nPrevious = 0;
};

// The plug-in's resource file, saved when the plug-in starts; 0 before.
void ZSetSavedResourceFile(int16_t nRefNum);
int16_t ZGetSavedResourceFile();
