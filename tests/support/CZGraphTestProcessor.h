// A processor whose channels, levels and kinds a test sets, recording each
// evaluation in a shared log, and a plain state entity for it to read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CZIOEntity.h"
#include "CZProcessor.h"

// Gives graph tests two nodes with no behaviour of their own: a state entity that answers no to
// the role questions, and a processor that reports whatever its fields hold. A test sets the flags
// and adds channels through Writes and Reads, then lets the code under test query and run the
// processor; counters and the log show what was called. The log is borrowed and must outlive the
// last Evaluate.
class CZGraphTestState : public CZIOEntity {
 public:
  int32_t GetClassID() const override { return 1005; }
  void* GetSelf() override { return this; }
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
};

class CZGraphTestProcessor : public CZProcessor {
 public:
  // The order in which channels are added gives the index that GetInput and GetOutput use.
  struct SZChannel {
    CZEntity* m_pEntity;
    int32_t m_nParamID;
    int m_nLevel;
    bool m_bDependency;
  };

  explicit CZGraphTestProcessor(std::vector<std::string>* pLog = nullptr, const char* szName = "",
                                int32_t nClassID = 1060)
      : m_pLog(pLog), m_szLabel(szName), m_nClassID(nClassID) {}
  ~CZGraphTestProcessor() override;

  int32_t GetClassID() const override { return m_nClassID; }
  // The test's class ID is accepted on top of the processor kinds, so the object can pose as a
  // particular class.
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == m_nClassID || CZProcessor::IsKindOf(nClassID);
  }
  void* GetSelf() override { return this; }

  // Non-processor IO entities list the processor as their reader or writer.
  void Writes(CZEntity* pEntity, int32_t nParamID, int nLevel = 2000);
  // Only inputs can be marked as no dependency; Writes stores true for its channels.
  void Reads(CZEntity* pEntity, int32_t nParamID, int nLevel = 1000000, bool bDependency = true);

  int GetNbInputs() override { return static_cast<int>(m_Inputs.size()); }
  int GetNbOutputs() override { return static_cast<int>(m_Outputs.size()); }
  // No range check: i must be from 0 to GetNbInputs() - 1, and both output pointers must be
  // non-null.
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_Inputs[i].m_pEntity;
    *pParamID = m_Inputs[i].m_nParamID;
  }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_Outputs[i].m_pEntity;
    *pParamID = m_Outputs[i].m_nParamID;
  }
  int GetInputPriority(int i) override { return m_Inputs[i].m_nLevel; }
  int GetOutputPriority(int i) override { return m_Outputs[i].m_nLevel; }
  bool IsInputDependency(int i) override { return m_Inputs[i].m_bDependency; }

  bool IsKSController() const override { return m_bKSController; }
  bool IsManipulator() const override { return m_bManipulator; }
  bool IsEditDriver() const override { return m_bEditDriver; }
  bool YieldsToManipulator() const override { return m_bYields; }
  // 3.4028235e38 is the largest float, the default that stands for no step limit. With m_fMaxStep
  // at 0.02 the processor counts as a simulation.
  bool IsSimulation() override { return m_fMaxStep < 3.4028235e38f; }
  float GetMaxTimeStep() override { return m_fMaxStep; }
  bool IsTimeDependent() override { return m_bTimeDependent; }
  bool NeedsUpdate() override { return m_bNeedsUpdate; }
  void OnActivate() override { ++m_nActivations; }
  void OnDeactivate() override { ++m_nDeactivations; }
  void OnManipulatorStart() override { ++m_nManipulatorStarts; }
  void OnManipulatorEnd() override { ++m_nManipulatorEnds; }
  int CaptureCurrentState(int nKind, int32_t nParamID) override {
    ++m_nCaptures;
    m_nLastCaptureKind = nKind;
    m_nLastCaptureParam = nParamID;
    // A fixed answer that m_nResult doesn't influence.
    return 7;
  }
  int Evaluate() override {
    ++m_nEvaluations;
    // Two processors labelled A and B that share a log leave "A" and "B" in the order they ran.
    // Without a log only the counter moves.
    if (m_pLog) m_pLog->push_back(m_szLabel);
    return m_nResult;
  }

  std::vector<std::string>* m_pLog;
  std::string m_szLabel;
  int32_t m_nClassID;
  std::vector<SZChannel> m_Inputs;
  std::vector<SZChannel> m_Outputs;
  std::vector<CZIOEntity*> m_ReadLists;  // plain entities that list it, which outlive it
  std::vector<CZIOEntity*> m_WriteLists;
  bool m_bKSController = false;
  bool m_bManipulator = false;
  bool m_bEditDriver = false;
  bool m_bYields = false;
  bool m_bTimeDependent = false;
  bool m_bNeedsUpdate = true;
  float m_fMaxStep = 3.4028235e38f;
  int m_nResult = 7;
  int m_nEvaluations = 0;
  int m_nActivations = 0;
  int m_nDeactivations = 0;
  int m_nManipulatorStarts = 0;
  int m_nManipulatorEnds = 0;
  int m_nCaptures = 0;
  int m_nLastCaptureKind = -1;
  int32_t m_nLastCaptureParam = 0;
};
