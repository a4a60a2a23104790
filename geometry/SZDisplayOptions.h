// The display options a camera carries and the viewers hand to the helper
// drawing of objects and geometries: the persisted mode and option bits, and
// the per-frame fields the viewers fill while drawing.
#pragma once

#include <cstdint>

class CZCamera;
class CZIStream;
class CZOStream;
class CZProperty;
struct tagSZLightDesc;

// Drawing passes.
constexpr int32_t kZDisplayPassDrawing = 0;
constexpr int32_t kZDisplayPassPicking = 1;

// Toon sub-passes.
constexpr int32_t kZDisplayStageFill = 0;
constexpr int32_t kZDisplayStageOutlines = 1;

// Option bits read by the viewers and the camera.
constexpr uint32_t kZDisplayOptionOldStream = 0x4;          // set for streams of 1.0.800 and older
constexpr uint32_t kZDisplayOptionCameraParam = 0x4000000;  // bit 26, a camera parameter

struct tagSZDisplayOptions {
  int32_t m_nMode = 1;                       // four-valued display mode, persisted
  uint32_t m_nOptions = 0;                   // 32 option bits, persisted
  bool m_bAuthoring = false;                 // per frame, set by the viewer
  bool m_bHostEvents = false;                // per frame, set by the viewer
  bool m_bFrameFlag = false;                 // a third per-frame byte of the viewer
  CZCamera* m_pCamera = nullptr;             // the camera drawn through; not owned
  int32_t m_nLightCandidates = 0;            // lights and emitting shapes seen by the last collection
  tagSZLightDesc* m_pLightDescs = nullptr;   // the viewer's light descriptions of the frame; not owned
  int32_t m_nGLLightCount = 0;               // descriptions in use
  CZProperty* m_pDefaultMaterial = nullptr;  // the viewer manager's default material; not owned
  int32_t m_nPass = kZDisplayPassDrawing;    // 0 drawing, 1 picking
  bool m_bOutline = false;                   // the viewer's outline pass (curves widen their lines)
  int32_t m_nStage = kZDisplayStageFill;     // toon sub-pass: 0 fill, 1 outlines
  bool m_bWire = false;                      // per frame: faces drawn as lines
  int32_t m_nRenderMode = 0;                 // per frame: the camera's render mode
  int32_t m_nCameraWorld = 0;                // per frame: the camera's world index (above 4092: none)

  void CopyFrom(const tagSZDisplayOptions& other) { *this = other; }

  // Mode (index of range 4) and option bits.
  int Write(CZOStream& stream) const;
  // The two fields for streams of 1.0.828 and later, the old form before.
  // pExtra (optional) receives the old form's extra byte, 0 when there is none.
  int Read(CZIStream& stream, uint8_t* pExtra = nullptr);
  // The two fields followed by one more byte.
  int ReadOld(CZIStream& stream, uint8_t* pExtra = nullptr);
};
typedef tagSZDisplayOptions SZDisplayOptions;
