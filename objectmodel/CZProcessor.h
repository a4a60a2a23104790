// An IO entity that the update graph evaluates: an enabled flag that registers
// it with the framework, input and output channels, evaluation levels and the
// evaluation step itself.
#pragma once

#include "CZIOEntity.h"

class CZPDGNode;
class CZViewer;
class IZGraphPort3D;

constexpr int32_t kZClassProcessor = 60;

constexpr int32_t kZParamProcessorEnabled = 40000001;
constexpr int32_t kZParamProcessorGizmoVisible = 40000003;

class CZProcessor : public CZIOEntity {
 public:
  static constexpr int32_t kClassID = kZClassProcessor;
  CZProcessor();
  ~CZProcessor() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassProcessor || CZIOEntity::IsKindOf(nClassID);
  }
  void Reset() override { CZIOEntity::Reset(); }
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return true; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  // Enabling and disabling go through the framework, which sets the flag.
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  virtual bool IsManipulator() const { return false; }
  virtual bool YieldsToManipulator() const { return false; }
  virtual bool IsGroupConstraint() const { return false; }
  virtual bool IsEditDriver() const { return false; }
  virtual bool IsKSController() const { return false; }
  virtual bool IsConstraint() const { return false; }
  virtual void OnManipulatorStart() {}
  virtual void OnManipulatorEnd() {}
  virtual bool IsDeformer() const { return false; }
  virtual bool NeedsUpdate() { return true; }
  virtual bool IsParamManipulable(int32_t /*nParamID*/) { return true; }
  virtual bool IsValid() { return true; }
  // Told that a parameter (or one element) of an entity the processor reads or writes is going away.
  virtual void OnIndexedParamRemoved(SZEntityAddr& /*addr*/, bool /*bWholeParam*/) {}
  virtual void DrawGizmo(CZViewer* /*pViewer*/, IZGraphPort3D* /*pPort*/) {}
  virtual bool IsGizmoVisible() { return m_bGizmoVisible; }
  virtual int GetNbInputs() { return 0; }
  virtual int GetNbOutputs() { return 0; }
  // Parameter -2 means the whole entity.
  virtual void GetInput(int /*i*/, CZEntity** /*ppEntity*/, int32_t* /*pParamID*/) {}
  virtual void GetOutput(int /*i*/, CZEntity** /*ppEntity*/, int32_t* /*pParamID*/) {}
  // Evaluation level of the outputs.
  virtual int GetPriority() { return 2000; }
  // An unconstrained input.
  virtual int GetInputPriority(int /*i*/) { return 1000000; }
  virtual int GetOutputPriority(int /*i*/) { return GetPriority(); }
  virtual bool IsOutput(CZEntity* /*pEntity*/, int32_t nParamID) { return nParamID == kZParamAll; }
  virtual bool IsInput(CZEntity* /*pEntity*/, int32_t nParamID) { return nParamID == kZParamAll; }
  // That output (input) is going away: an override drops its link and leaves
  // the entity's writer (reader) list.
  virtual void RemoveOutput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) {}
  virtual void RemoveInput(CZEntity* /*pEntity*/, int32_t /*nParamID*/) {}
  virtual bool IsInputDependency(int /*i*/) { return true; }
  virtual bool IsSimulation() { return false; }
  // No limit: the largest float.
  virtual float GetMaxTimeStep() { return 3.4028235e38f; }
  virtual bool IsTimeDependent() { return IsSimulation(); }
  virtual void OnActivate() {}
  // 7 done, 5555 nothing to do.
  virtual int Evaluate() = 0;
  virtual void OnDeactivate() {}
  virtual int CaptureCurrentState(int /*nKind*/, int32_t /*nParamID*/) { return 0; }
  virtual int32_t GetDOFParam(int /*nKind*/) { return kZParamNone; }

  // State kept by the framework and the update graph.
  bool IsEnabled() const { return m_bEnabled; }
  void SetEnabledFlag(bool bEnabled) { m_bEnabled = bEnabled; }
  CZPDGNode* GetPDGNode() const { return m_pPDGNode; }
  void SetPDGNode(CZPDGNode* pNode) { m_pPDGNode = pNode; }
  bool IsOverriding() const { return m_bOverriding; }
  void SetOverriding(bool bOverriding) { m_bOverriding = bOverriding; }
  bool RunsOnlyWhileRunning() const { return m_bRunOnlyWhileRunning; }
  void SetRunOnlyWhileRunning(bool bSet) { m_bRunOnlyWhileRunning = bSet; }
  bool GetAlwaysEvaluate() const { return m_bAlwaysEvaluate; }
  void SetAlwaysEvaluate(bool bSet) { m_bAlwaysEvaluate = bSet; }
  bool IsEvaluationPending() const { return m_bEvaluationPending; }
  void SetEvaluationPending(bool bSet) { m_bEvaluationPending = bSet; }

 private:
  CZPDGNode* m_pPDGNode;  // not owned; set by the update graph
  bool m_bEnabled;
  bool m_bOverriding;
  bool m_bRunOnlyWhileRunning;
  bool m_bGizmoVisible;
  bool m_bAlwaysEvaluate;
  bool m_bEvaluationPending;
};
