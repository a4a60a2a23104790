// What the manipulate-camera action asks of the pointer-driven camera
// processors (orbit, pan, zoom). They live in the interaction library; the
// action makes one through the framework's factory by class id and drives it
// through this base for one gesture.
#pragma once

#include <cstdint>

#include "CZMixableProcessor.h"

class CZCamera;
class IZGraphPort3D;
class IZPoseMixer;

constexpr int32_t kZClassPanCamera = 98;
constexpr int32_t kZClassZoomCamera = 99;
constexpr int32_t kZClassOrbitCamera = 101;

class IZCameraController : public CZMixableProcessor {
 public:
  // The two graph flags (the processor's and the mixable processor's); either
  // one raises the evaluation level. Only the zoom uses the gain.
  virtual void Init(bool bProcessorGraphFlag, bool bMixableGraphFlag, float fGain) = 0;
  // Stores the camera, its pose mixer at the controller's level and the port
  // (the zoom needs none), and joins the writer lists.
  virtual void Setup(CZCamera* pCamera, IZPoseMixer* pMixer, IZGraphPort3D* pPort) = 0;
  // The constraint mode of the pan and of the orbit; the zoom has none.
  virtual void SetMode(int32_t /*nMode*/) {}
  // Orbit about a point in front of the camera instead of its target (orbit only).
  virtual void SetAboutCamera(bool /*bAboutCamera*/) {}
  // The press: takes the pointer and the camera's placement.
  virtual void Start() = 0;
  // The release.
  virtual void Stop() = 0;
};
