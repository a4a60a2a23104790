// A one-shot action that has the browser open a link, or calls a function of
// the page. The framework checks both before anything reaches the page.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZString.h"

constexpr int32_t kZClassHyperlinkAction = 188;
constexpr uint16_t kZChunkHyperlinkAction = 40110;

// Read as a link or as a page call, depending on kZParamHyperlinkPageCall.
constexpr int32_t kZParamHyperlinkText = 50001000;
// Has no effect while the page-call switch is on, because Start then returns before it looks at
// this one.
constexpr int32_t kZParamHyperlinkNewWindow = 50001001;
constexpr int32_t kZParamHyperlinkPageCall = 50001002;

class CZHyperlinkAction : public CZAction {
  ZDECLARE_CLASS_ID(kZClassHyperlinkAction, CZAction)

 public:
  CZHyperlinkAction() : m_bNewWindow(false), m_bPageCall(false) {}

  void Reset() override;
  int GetChunkTag() const override { return kZChunkHyperlinkAction; }
  // One above the tag, here 40111, as with the other actions.
  int GetChunkVersion() const override { return kZChunkHyperlinkAction + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  void Start(float fLateness) override;
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode != 2; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  // Start hands the request over and keeps no running state, so there is nothing for a stop to
  // end.
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == kZStopKindNone; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return kZStopKindNone; }

 private:
  // May hold a null text, which the .cpp turns into an empty string wherever it reads it.
  CZString m_Text;
  bool m_bNewWindow;
  // When true, the text is run as page script instead of being opened.
  bool m_bPageCall;
};
