// The reference grid a viewer settings chunk may carry: a square grid in one
// of the coordinate planes or fixed to the screen. The player draws no grid;
// it reads the record only to stay in step with the stream.
#pragma once

#include <cstdint>

#include "CZColor.h"

class CZIStream;
class CZOStream;

// Planes of the grid.
constexpr int32_t kZRefGridPlaneXY = 0;
constexpr int32_t kZRefGridPlaneYZ = 1;
constexpr int32_t kZRefGridPlaneXZ = 2;
constexpr int32_t kZRefGridPlaneScreen = 3;

struct tagSZGridSettings {
  // The stream form's size in bytes.
  static constexpr int32_t kStreamBytes = 14;

  int32_t m_nPlane = kZRefGridPlaneXZ;
  int32_t m_nCells1 = 30;
  int32_t m_nCells2 = 30;
  float m_fSpacing = 1.0f;
  int32_t m_nUnit = 5;  // display unit of the spacing, 0 to 12
  CZColor m_LineColor{0.3f, 0.3f, 0.3f, 1.0f};
  CZColor m_AxisColor{0.6f, 0.6f, 0.6f, 1.0f};

  void SetDefaults();
  // Any negative stream result ends the operation and is returned.
  int Read(CZIStream& stream);
  int Write(CZOStream& stream) const;
};
typedef tagSZGridSettings SZGridSettings;
