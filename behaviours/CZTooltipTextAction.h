// Shows a text label at an object while its event is on: Start gives the
// object the action's text and colours, Stop clears the label.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZColor.h"
#include "CZString.h"

constexpr int32_t kZClassTooltipTextAction = 192;
constexpr uint16_t kZChunkTooltipTextAction = 40126;

constexpr int32_t kZParamTooltipText = 50002000;
constexpr int32_t kZParamTooltipTextColor = 50002001;
constexpr int32_t kZParamTooltipBackColor = 50002002;

class CZTooltipTextAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassTooltipTextAction, CZAction)

 public:
  CZTooltipTextAction();
  ~CZTooltipTextAction() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkTooltipTextAction; }
  int GetChunkVersion() const override { return kZChunkTooltipTextAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  void Start(float fLateness) override;
  void Stop() override;
  int GetTargetCount() override { return m_pTarget ? 1 : 0; }
  CZObject* GetTarget(int /*i*/) override { return m_pTarget; }
  bool IsEdgeModeAllowed(int32_t /*nEdgeMode*/) override { return true; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == 2; }
  int32_t GetDefaultEdgeMode() override { return 2; }
  int32_t GetDefaultStopKind() override { return 2; }

  // What reading the references does, for actions made in code.
  void SetTargetObject(CZObject* pTarget);

 private:
  CZObject* m_pTarget;  // not owned; the action is a writer of it
  CZString m_Text;
  CZColor m_TextColor;
  CZColor m_BackColor;
};
