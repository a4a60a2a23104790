// The display options handed to the helper drawing of objects and geometries.
#pragma once

#include <cstdint>

class CZCamera;
class CZProperty;

// Drawing passes.
constexpr int32_t kZDisplayPassPicking = 2;

struct tagSZDisplayOptions {
  int32_t m_nMode = 1;                // four-valued display mode
  uint32_t m_nOptions = 0;            // 32 option bits
  CZCamera* m_pCamera = nullptr;      // not owned
  int32_t m_nPass = 0;                // 2 = picking pass
  CZProperty* m_pMaterial = nullptr;  // used by curves drawn without a material; not owned
  bool m_bWideLines = false;          // widens curve lines by 1.3
  bool m_bWire = false;               // draw faces as lines
  int32_t m_nRenderMode = 0;          // the camera's render mode
  int32_t m_nCameraWorld = 0;         // world index of the camera (above 4092: none)
};
typedef tagSZDisplayOptions SZDisplayOptions;
