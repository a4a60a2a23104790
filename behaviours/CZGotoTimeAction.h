// A one-shot action that moves the universe clock forward to a given time;
// it never moves the clock back.
#pragma once

#include <cstdint>

#include "CZAction.h"

class CZClock;

constexpr int32_t kZClassGotoTimeAction = 194;
constexpr uint16_t kZChunkGotoTimeAction = 40132;

// Seconds; a written value is rounded to the nearest tenth.
constexpr int32_t kZParamGotoTime = 50010000;

class CZGotoTimeAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassGotoTimeAction, CZAction)

 public:
  CZGotoTimeAction() : m_fTime(0.0f), m_pClock(nullptr) {}

  void Reset() override;
  int GetChunkTag() const override { return kZChunkGotoTimeAction; }
  int GetChunkVersion() const override { return kZChunkGotoTimeAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  // Nothing is stored: reading binds the universe clock. Both answer 5555.
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  void Start(float fLateness) override;
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode != 2; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 4; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return kZStopKindNone; }

  // What reading the references does, for actions made in code.
  void BindClock();
  CZClock* GetClock() const { return m_pClock; }

 private:
  float m_fTime;
  CZClock* m_pClock;  // not owned; the universe clock, of which the action is a writer
};
