// The animation drivers of a kinematic state: they never write the state but
// hand their value, with their mix weight, to the state's pose mixer of their
// level, optionally relative to a reference state.
#pragma once

#include <cstdint>

#include "CZAnimDriver.h"
#include "CZOri.h"
#include "CZVector3.h"

class CZKinematicStateBase;
class IZPoseMixer;

constexpr int32_t kZClassBaseKSAnimDriver = 91;
constexpr int32_t kZClassKSPosAnimDriver = 92;
constexpr int32_t kZClassKSOriAnimDriver = 93;
constexpr int32_t kZClassKSSclAnimDriver = 94;

constexpr int32_t kZParamDriverUseReference = 40101000;

class CZBaseKSAnimDriver : public CZAnimDriver {
 public:
  static constexpr int32_t kClassID = kZClassBaseKSAnimDriver;
  CZBaseKSAnimDriver()
      : m_pPoseMixer(nullptr), m_bUseReference(false), m_pReferenceKS(nullptr), m_pMap(nullptr) {}
  ~CZBaseKSAnimDriver() override {}

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassBaseKSAnimDriver || CZAnimDriver::IsKindOf(nClassID);
  }

  // Written only with its mixer and map: the reader refuses it without.
  bool IsPersistent() const override { return m_pPoseMixer && m_pMap; }
  CZKeyedAnimMap* GetKeyedMap() override { return m_pMap; }
  CZEntity* GetTarget() override;
  int32_t GetTargetParamID() override { return GetChannel(); }
  float GetMapStartTime() override;
  float GetMapEndTime() override;
  void Connect() override;
  void Disconnect() override;

  void Reset() override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  int GetNbInputs() override;
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  bool IsInput(CZEntity* pEntity, int32_t nParamID) override;
  int SetOutputEntity(int nIndex, CZEntity* pMixer) override;

  void SetUseReference(bool bUse);
  bool GetUseReference() const { return m_bUseReference; }
  void SetReferenceObject(CZKinematicStateBase* pState);
  CZKinematicStateBase* GetReferenceObject() const { return m_pReferenceKS; }
  IZPoseMixer* GetPoseMixer() const { return m_pPoseMixer; }
  // Binds map and mixer (leaving the old ones' lists); a map of another class leaves the map unset.
  void Bind(CZKeyedAnimMap* pMap, IZPoseMixer* pMixer);

 protected:
  // The absolute channel the driver writes; relative drivers write the next one.
  virtual int32_t GetChannel() const = 0;
  virtual int32_t GetMapClassID() const = 0;
  // The reference state's parameter the driver reads.
  virtual int32_t GetReferenceParamID() const = 0;
  bool IsResolved() override;
  // The reference applies only when one is set.
  bool UsesReference() const { return m_bUseReference && m_pReferenceKS; }

  IZPoseMixer* m_pPoseMixer;  // not owned
  bool m_bUseReference;
  CZKinematicStateBase* m_pReferenceKS;  // not owned
  CZKeyedAnimMap* m_pMap;                // not owned; of the driver's map class
};

class CZKSPosAnimDriver : public CZBaseKSAnimDriver {
  ZDECLARE_CLASS_ID(kZClassKSPosAnimDriver, CZBaseKSAnimDriver)
 public:
  int GetChunkTag() const override { return 10618; }
  int GetChunkVersion() const override { return 10619; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetChannel() const override;
  int32_t GetMapClassID() const override;
  int32_t GetReferenceParamID() const override { return kZParamAll; }

 private:
  CZVector3 m_vValue;
};

class CZKSOriAnimDriver : public CZBaseKSAnimDriver {
  ZDECLARE_CLASS_ID(kZClassKSOriAnimDriver, CZBaseKSAnimDriver)
 public:
  int GetChunkTag() const override { return 10620; }
  int GetChunkVersion() const override { return 10621; }
  int GetPriority() override { return 5000; }
  int ReadReferences(CZIStream& stream) override;
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetChannel() const override;
  int32_t GetMapClassID() const override;
  int32_t GetReferenceParamID() const override { return 20002004; }
  bool AcceptsInterpKind(int32_t nKind) const override { return nKind == 0 || nKind == 1 || nKind == 3; }

 private:
  CZOri m_Value;
  CZOri m_Reference;
};

class CZKSSclAnimDriver : public CZBaseKSAnimDriver {
  ZDECLARE_CLASS_ID(kZClassKSSclAnimDriver, CZBaseKSAnimDriver)
 public:
  int GetChunkTag() const override { return 10622; }
  int GetChunkVersion() const override { return 10623; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetChannel() const override;
  int32_t GetMapClassID() const override;
  int32_t GetReferenceParamID() const override { return 20002005; }

 private:
  CZVector3 m_vValue;
};
