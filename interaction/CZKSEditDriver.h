// Keeps the result of an interactive edit in force: for one or more kinematic
// states a recorded position, orientation and scale, written at every
// evaluation as absolute contributions into each state's pose mixer of level
// 1000. The kinds edited belong to the driver: once any entry records a
// position, every entry's position is written. A run-time processor, never
// streamed; the scheduler runs it as a manipulator.
#pragma once

#include <vector>

#include "CZOri.h"
#include "CZVector3.h"
#include "IZKSEditDriver.h"

class CZKSEditDriver : public IZKSEditDriver {
  ZDECLARE_CLASS_ID(kZClassKSEditDriver, CZMixableProcessor)
 public:
  CZKSEditDriver();
  ~CZKSEditDriver() override;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return 1; }
  int GetChunkVersion() const override { return 1; }
  bool IsPersistent() const override { return false; }

  // Processor.
  bool IsManipulator() const override { return true; }
  bool IsEditDriver() const override { return true; }
  int GetNbOutputs() override { return GetCount(); }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 1000; }
  // A mixer that goes takes only its own entries: the driver goes with its last mixer.
  bool IsOutput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override;
  int Evaluate() override;

  // IZKSEditDriver.
  void Init() override;
  void SetCount(int32_t n) override;
  int32_t AddMixer(IZPoseMixer* pMixer) override;
  void SetMixer(int32_t i, IZPoseMixer* pMixer) override;
  void SetPosition(int32_t i, const CZVector3& position) override;
  void SetOrientation(int32_t i, const CZOri& orientation) override;
  void SetOrientationEuler(int32_t i, const CZVector3& angles) override;
  void SetScale(int32_t i, const CZVector3& scale) override;
  int32_t GetCount() const override { return static_cast<int32_t>(m_Mixers.size()); }

  // The pose channel of the edited kinds.
  int32_t GetChannel() const;
  bool IsPositionEdited() const { return m_bPositionEdited; }
  bool IsOrientationEdited() const { return m_bOrientationEdited; }
  bool IsScaleEdited() const { return m_bScaleEdited; }
  IZPoseMixer* GetMixer(int32_t i) const;

  // A single-entry driver that one state's property edits share: a later edit
  // replaces its value instead of adding a driver that would blend with it.
  void MarkAsStateDriver() { m_bStateDriver = true; }
  bool IsStateDriver() const { return m_bStateDriver; }
  // The state driver writing into the mixer, or null.
  static CZKSEditDriver* FindStateDriver(IZPoseMixer* pMixer);

 private:
  bool IsEntry(int32_t i) const { return i >= 0 && i < GetCount(); }
  // An entry's values start from its state's current pose, the orientation from the identity.
  void StoreMixer(int32_t i, IZPoseMixer* pMixer);

  std::vector<IZPoseMixer*> m_Mixers;  // not owned; the driver is on each one's writer list
  bool m_bPositionEdited;
  std::vector<CZVector3> m_Positions;
  bool m_bOrientationEdited;
  std::vector<CZOri> m_Orientations;
  bool m_bScaleEdited;
  std::vector<CZVector3> m_Scales;
  bool m_bStateDriver;
};
