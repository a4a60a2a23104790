// Finds the objects under a window region of a 3D viewer: the scene is drawn
// once more through the picking port in OpenGL's selection mode, every object
// under a selection name of this pick's own table (1 + its index in the
// table; 0 none), since a 64-bit object address does not fit a 32-bit name.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"

class CZEntity;
class CZFramework;
class CZGraphPortPicking_OGL;
class CZViewer3D;
class CZViewerMgr;
class IZGraphPort3D;
struct tagSZDisplayOptions;

class CZPicker {
 public:
  static constexpr int32_t kBufferWords = 8192;

  CZPicker();
  ~CZPicker();
  CZPicker(const CZPicker&) = delete;
  CZPicker& operator=(const CZPicker&) = delete;

  // Stores both; the picking port is created through the manager at the first pick
  // (none: every pick finds nothing).
  void Init(CZFramework* pFramework, CZViewerMgr* pViewerMgr);
  // A picking port of the caller's (not owned); a port of another kind is refused.
  void SetPort(IZGraphPort3D* pPort);
  // Gives the manager's picking port back.
  void Release();
  bool HasPort() const { return m_pPort != nullptr; }
  // The port, created through the manager when Init asked for one and none is made yet.
  bool EnsurePort();

  // The pick pass through the viewer's camera over the rectangle of width x height
  // around window point (x, y), y growing downwards.
  void Pick(CZViewer3D* pViewer, tagSZDisplayOptions* pOptions, int32_t x, int32_t y, int32_t nWidth,
            int32_t nHeight);
  int32_t GetHitCount() const { return m_nHitCount; }
  // The one-name hit with the smallest minimum depth (the earlier on a tie), or null.
  CZEntity* GetNearest() const;
  // Every non-zero name of the one-name hits, in buffer order.
  CZPtrFArray<CZEntity>* GetHits();
  int32_t GetPassValue() const { return m_nPass; }

  // The name of an entity in this pick's table (added when new); 0 for null.
  int32_t NameOf(CZEntity* pEntity);
  // The entity of a name, null for 0 and names outside the table.
  CZEntity* EntityOf(uint32_t nName) const;

 private:
  int32_t m_nHitCount = 0;
  uint32_t* m_pBuffer;
  CZPtrFArray<CZEntity> m_Picked;  // not owned
  bool m_bPickedValid = false;
  int32_t m_nPass = 0;
  CZGraphPortPicking_OGL* m_pPort = nullptr;
  bool m_bPortFromMgr = false;
  bool m_bPortWanted = false;           // Init's manager port, not made yet
  CZFramework* m_pFramework = nullptr;  // not owned
  CZViewerMgr* m_pViewerMgr = nullptr;  // not owned
  CZPtrFArray<CZEntity> m_Names;        // this pick's name table; not owned
};
