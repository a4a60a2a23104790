// Small concrete classes over the object-model bases, for the tests.
#pragma once

#include <string>
#include <vector>

#include "CZAction.h"
#include "CZDataMap.h"
#include "CZMixableProcessor.h"
#include "CZObject.h"
#include "CZProperty.h"
#include "CZSensor.h"
#include "SZEntityAddr.h"

// An IO entity with one indexed parameter (id 777, m_nElems elements) and a
// stored chunk tag.
class CZTestEntity : public CZIOEntity {
  ZDECLARE_CLASS_ID(9001, CZIOEntity)

 public:
  static constexpr int32_t kParamList = 777;
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return false; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  int GetChunkTag() const override { return 0x0A50; }
  int GetChunkVersion() const override { return 0x0A51; }
  bool HasPersistentName() const override { return m_bPersistentName; }
  int GetParamElemCount(int32_t nParamID) override {
    return nParamID == kParamList ? m_nElems : CZIOEntity::GetParamElemCount(nParamID);
  }
  // The references part: one address, written and read through the framework.
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  int m_nElems = 5;
  bool m_bPersistentName = true;
  bool m_bWithReference = false;
  SZEntityAddr m_Ref;
};

// Records the notices it gets; optionally leaves the list it was told from.
class CZTestProcessor : public CZMixableProcessor {
  ZDECLARE_CLASS_ID(9002, CZMixableProcessor)

 public:
  int Evaluate() override { return kZOk; }
  bool IsManipulator() const override { return m_bManipulator; }
  int GetNbInputs() override { return static_cast<int>(m_Inputs.size()); }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_Inputs[i].first;
    *pParamID = m_Inputs[i].second;
  }
  int GetNbOutputs() override { return static_cast<int>(m_Outputs.size()); }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override {
    *ppEntity = m_Outputs[i].first;
    *pParamID = m_Outputs[i].second;
  }
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWhole) override;

  std::vector<std::pair<CZEntity*, int32_t>> m_Inputs;
  std::vector<std::pair<CZEntity*, int32_t>> m_Outputs;
  bool m_bManipulator = false;
  std::vector<std::string>* m_pLog = nullptr;
  std::string m_Tag;
  CZIOEntity* m_pLeaveReaderOf = nullptr;  // leaves that entity's reader list when told
  const SZEntityAddr* m_pWatch = nullptr;  // whether it was still linked when told
  bool m_bWatchLinkedWhenTold = false;
};

class CZTestAction : public CZAction {
  ZDECLARE_CLASS_ID(9003, CZAction)

 public:
  bool IsReservedKind() const override { return false; }
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWhole) override;
  std::vector<std::string>* m_pLog = nullptr;
  std::string m_Tag;
};

class CZTestSensor : public CZSensor {
  ZDECLARE_CLASS_ID(9004, CZSensor)

 public:
  void OnIndexedParamRemoved(SZEntityAddr& addr, bool bWhole) override;
  std::vector<std::string>* m_pLog = nullptr;
  std::string m_Tag;
  CZIOEntity* m_pLeave = nullptr;  // leaves that entity's sensor list when told
};

class CZTestMouseSensor : public CZTestSensor {
  ZDECLARE_CLASS_ID(201, CZTestSensor)
};

// A material, a shape that has it and a particle system, for the legacy remap.
class CZTestMaterial : public CZProperty {
  ZDECLARE_CLASS_ID(50, CZProperty)
};

class CZTestShape : public CZObject {
  ZDECLARE_CLASS_ID(12, CZObject)

 public:
  CZProperty* GetMaterial() override { return m_pMaterial; }
  CZProperty* m_pMaterial = nullptr;
};

class CZTestParticleSystem : public CZDataMap {
  ZDECLARE_CLASS_ID(41, CZDataMap)
};

// Formats a notice for the logs: "<tag>:<id>:<index>:<whole>".
std::string ZDescribeNotice(const std::string& tag, const SZEntityAddr& addr, bool bWhole);
