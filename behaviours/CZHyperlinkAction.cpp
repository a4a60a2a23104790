/*
 * Holds one text that serves either as a link or as a call into the page, with the page-call flag
 * choosing between them on Start. Both ways go through the universe manager, and without one
 * nothing happens. The same text and two flags are reached through the parameter methods and
 * stored in the stream as a string followed by one byte.
 */
#include "CZHyperlinkAction.h"

#include <cstring>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {
// Page functions of this name belong to the page's own loading protocol.
constexpr char kReservedPrefix[] = "OnItemLoaded";
}  // namespace

void CZHyperlinkAction::Reset() {
  m_Text.Empty();
  CZAction::Reset();
}

uint32_t CZHyperlinkAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamHyperlinkText) return kZValueString;
  if (nParamID == kZParamHyperlinkNewWindow || nParamID == kZParamHyperlinkPageCall) return kZValueBool;
  return CZAction::GetParamType(nParamID);
}

bool CZHyperlinkAction::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamHyperlinkNewWindow) return m_bNewWindow;
  if (nParamID == kZParamHyperlinkPageCall) return m_bPageCall;
  return CZAction::GetParamBool(nParamID);
}

void CZHyperlinkAction::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamHyperlinkNewWindow)
    m_bNewWindow = bValue;
  else if (nParamID == kZParamHyperlinkPageCall)
    m_bPageCall = bValue;
  else
    CZAction::SetParamBool(nParamID, bValue);
}

const char* CZHyperlinkAction::GetParamString(int32_t nParamID, int32_t nSpace) {
  // The string object may answer null for its text, so callers get an empty string instead.
  if (nParamID == kZParamHyperlinkText) return m_Text.GetText() ? m_Text.GetText() : "";
  return CZAction::GetParamString(nParamID, nSpace);
}

void CZHyperlinkAction::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParamHyperlinkText)
    m_Text.AssignText(szValue ? szValue : "");
  else
    CZAction::SetParamString(nParamID, nSpace, szValue);
}

void CZHyperlinkAction::Start(float /*fLateness*/) {
  const char* szText = m_Text.GetText();
  // An action whose text was never set, or was set to an empty string, does nothing.
  if (!szText || !*szText) return;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return;
  if (m_bPageCall) {
    // Blanks in front would otherwise hide the reserved name from the check.
    const char* p = szText;
    while (*p == ' ' || *p == '\t') ++p;
    // The size less one leaves out the closing zero, so 12 characters are compared. It is a prefix
    // test: a longer name such as OnItemLoadedTwice is refused as well. Case matters.
    if (std::strncmp(p, kReservedPrefix, sizeof(kReservedPrefix) - 1) == 0) return;
    // The text goes out as stored, with its leading blanks; the skipping above serves the check
    // alone.
    pMgr->RunPageScript(szText, nullptr);
    return;
  }
  pMgr->OpenHyperlink(szText, m_bNewWindow, this);
}

int CZHyperlinkAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteCString(m_Text.GetText() ? m_Text.GetText() : "");
  // New window is bit 1 and page call is bit 2, so both together give 3. ReadData must use the
  // same bits.
  if (nResult >= 0)
    nResult = stream.WriteByte(static_cast<uint8_t>((m_bNewWindow ? 1 : 0) | (m_bPageCall ? 2 : 0)));
  return nResult;
}

int CZHyperlinkAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  const char* szText = nullptr;
  nResult = stream.ReadCString(&szText);
  if (nResult < 0) return nResult;
  m_Text.AssignText(szText ? szText : "");
  uint8_t nFlags = 0;
  nResult = stream.ReadByte(nFlags);
  if (nResult < 0) return nResult;
  // Other bits in the byte are ignored.
  m_bNewWindow = (nFlags & 1) != 0;
  m_bPageCall = (nFlags & 2) != 0;
  return nResult;
}
