// The 3D cursor puts its own state under the pointer on the near plane and carries
// further states that its updater moves every frame, each at its own depth.
#pragma once

#include <cstdint>
#include <vector>

#include "CZNullObject.h"
#include "CZProcessor.h"

class CZCamera;
class CZFullKS;
class CZVector2;

constexpr int32_t kZClass3DCursor = 18;
constexpr int kZChunk3DCursor = 3250;
constexpr int32_t kZClass3DCursorUpdater = 81;
constexpr int kZChunk3DCursorUpdater = 10270;

constexpr int32_t kZParamCursorDepthFactor = 30300000;  // indexed
constexpr int32_t kZParamCursorPointer = 30300001;      // read only

class CZ3DCursor : public CZNullObject {
  ZDECLARE_CLASS_ID(kZClass3DCursor, CZNullObject)

 public:
  CZ3DCursor();
  ~CZ3DCursor() override;

  int GetChunkTag() const override { return kZChunk3DCursor; }
  int GetChunkVersion() const override { return kZChunk3DCursor + 1; }
  void Reset() override;
  bool IsCopyable() const override { return false; }
  bool HasPersistentName() const override { return false; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  int GetParamElemCount(int32_t nParamID) override;
  float GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) override;
  void SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) override;
  void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) override;
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  bool Is3DCursor() const override { return true; }
  bool CanTranslate() override { return false; }
  bool CanRotate() override { return false; }
  bool CanScale() override { return false; }
  void DrawGizmo(tagSZDisplayOptions*, IZGraphPort3D*) override {}

  int GetStateCount() const { return static_cast<int>(m_States.size()); }
  CZFullKS* GetStateAt(int nIndex) const;
  float GetDepthFactorAt(int nIndex) const;
  int GetFactorCount() const { return static_cast<int>(m_Factors.size()); }
  // Appends a state with its factor; the cursor becomes one of its owners.
  void AddState(CZFullKS* pState, float fFactor);
  // The state leaves the cursor and is deleted once no other owner is left.
  void RemoveState(int nIndex);
  // An attached state deleted elsewhere leaves its cell empty.
  void ReleaseShared(CZEntity* pShared) override;

 private:
  void ReleaseState(CZFullKS* pState);

  std::vector<CZFullKS*> m_States;  // shared with their other owners
  std::vector<float> m_Factors;
  std::vector<uint8_t> m_Changed;
};

class CZ3DCursorUpdater : public CZProcessor {
  ZDECLARE_CLASS_ID(kZClass3DCursorUpdater, CZProcessor)

 public:
  CZ3DCursorUpdater();
  ~CZ3DCursorUpdater() override;

  int GetChunkTag() const override { return kZChunk3DCursorUpdater; }
  int GetChunkVersion() const override { return kZChunk3DCursorUpdater + 1; }
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  int GetNbInputs() override;
  int GetNbOutputs() override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int GetInputPriority(int i) override { return i < 2 ? 1000000 : GetPriority() - 1; }
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  void RemoveOutput(CZEntity* pEntity, int32_t nParamID) override;
  // The framework tells readers through this one: the camera and the
  // reference states go as through RemoveOutput.
  void RemoveInput(CZEntity* pEntity, int32_t nParamID) override { RemoveOutput(pEntity, nParamID); }
  int Evaluate() override;

  void SetCursor(CZ3DCursor* pCursor) { m_pCursor = pCursor; }
  // Written only with its cursor: the reader refuses it without.
  bool IsPersistent() const override { return m_pCursor != nullptr; }
  CZ3DCursor* GetCursor() const { return m_pCursor; }
  CZCamera* GetCamera() const { return m_pCamera; }
  void SetCamera(CZCamera* pCamera);
  void AddReferenceState(CZFullKS* pState) { m_References.push_back(pState); }
  int GetReferenceCount() const { return static_cast<int>(m_References.size()); }
  void RegisterLinks();
  void UnregisterLinks();

 private:
  void ReadCamera(bool bRead);

  CZ3DCursor* m_pCursor = nullptr;      // not owned
  CZCamera* m_pCamera = nullptr;        // not owned
  std::vector<CZFullKS*> m_References;  // not owned
};
