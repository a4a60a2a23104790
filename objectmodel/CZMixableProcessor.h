// A processor whose outputs a pose mixer blends, by the processor's mix weight.
#pragma once

#include "CZProcessor.h"

constexpr int32_t kZClassMixableProcessor = 61;

constexpr int32_t kZParamMixWeight = 40001000;

class CZMixableProcessor : public CZProcessor {
 public:
  static constexpr int32_t kClassID = kZClassMixableProcessor;
  CZMixableProcessor() : m_fMixWeight(1.0f), m_bBlend(true) {}

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassMixableProcessor || CZProcessor::IsKindOf(nClassID);
  }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  // Stored unchanged, without clamping.
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Retargets an output: leave the old entity's writer list, store, join the new one's.
  virtual int SetOutputEntity(int /*nIndex*/, CZEntity* /*pEntity*/) { return 0; }

  float GetMixWeight() const { return m_fMixWeight; }
  bool GetBlendFlag() const { return m_bBlend; }
  void SetBlendFlag(bool bBlend) { m_bBlend = bBlend; }

 private:
  float m_fMixWeight;
  bool m_bBlend;
};
