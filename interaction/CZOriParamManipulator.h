// Turns one orientation parameter of an entity with the rotation drag frame,
// directly from the pointer. A run-time processor: made by class id, never
// streamed. Set up as the camera controllers are: Setup names the target,
// SetMode the rotation mode, Start takes the press about a pivot and
// activates it, Stop deactivates it.
#pragma once

#include <cstdint>

#include "CZProcessor.h"
#include "SZRotateDragFrame.h"

constexpr int32_t kZClassOriParamManipulator = 104;

class CZOriParamManipulator : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClassOriParamManipulator, CZProcessor)

 public:
  CZOriParamManipulator();
  ~CZOriParamManipulator() override;
  CZOriParamManipulator(const CZOriParamManipulator&) = delete;
  CZOriParamManipulator& operator=(const CZOriParamManipulator&) = delete;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }
  bool IsManipulator() const override { return true; }
  void DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* /*pPort*/) override {}
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  // 7 written; 5555 unless active (or without a pointer point).
  int Evaluate() override;

  void Setup(CZIOEntity* pTarget, int32_t nParamID, int32_t nIndex);
  void SetMode(int32_t nMode) { m_nMode = nMode; }
  int32_t GetMode() const { return m_nMode; }
  // The press: the frame begins at the parameter's orientation about the pivot,
  // takes the primary camera's view and the pointer; false (and inactive) without them.
  bool Start(const CZVector3& pivot);
  void Stop() { m_bActive = false; }
  bool IsActive() const { return m_bActive; }

 private:
  void Forget();

  int32_t m_nMode;
  CZIOEntity* m_pTarget;  // not owned; the manipulator is one of its writers
  int32_t m_nParamID;
  int32_t m_nIndex;
  SZRotateDragFrame m_Frame;
  bool m_bActive;
};
