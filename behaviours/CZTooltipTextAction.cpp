/*
 * Puts a coloured text label on a target object and clears it again. Text and colours come in
 * through the parameter setters or ReadData, and nothing reaches the object until Start hands them
 * over. The target is bound apart from them, by ReadReferences or SetTargetObject, and
 * SetTargetObject is the one place that changes the pointer after construction, so the writer
 * registration stays paired with it. Colours from the setters and from the stream both pass
 * through Sanitized before they are stored.
 */
#include "CZTooltipTextAction.h"

#include <cmath>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

namespace {

// Writes the four components in index order, the order ReadColor expects. The first failure ends
// the loop and its code is returned.
int WriteColor(CZOStream& stream, const CZColor& color) {
  int nResult = kZOk;
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.WriteFloat(color[i]);
  return nResult;
}

// The colour's clamp lets a NaN through: a component that is not a number becomes 0.
CZColor Sanitized(const CZColor& color) {
  // Works on a copy and touches only the NaN components: (NaN, 0.5, 0, 1) becomes (0, 0.5, 0, 1).
  CZColor out = color;
  for (int i = 0; i < 4; ++i)
    if (std::isnan(out[i])) out[i] = 0.0f;
  return out;
}

int ReadColor(CZIStream& stream, CZColor& color) {
  // The components are collected in a local array, so a read that fails partway leaves the
  // caller's colour as it was.
  float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int nResult = kZOk;
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.ReadFloat(f[i]);
  if (nResult < 0) return nResult;
  CZColor read;
  read.Set(f[0], f[1], f[2], f[3]);
  color = Sanitized(read);
  return nResult;
}

}  // namespace

// The defaults are black text on pale yellow.
CZTooltipTextAction::CZTooltipTextAction()
    : m_pTarget(nullptr), m_TextColor(0.0f, 0.0f, 0.0f, 1.0f), m_BackColor(1.0f, 1.0f, 0.8824f, 1.0f) {}

CZTooltipTextAction::~CZTooltipTextAction() {
  // Takes the action off the object's writers before the action is gone.
  SetTargetObject(nullptr);
}

void CZTooltipTextAction::SetTargetObject(CZObject* pTarget) {
  // The old object must be unregistered before the pointer is overwritten. Setting the same object
  // again removes and re-adds the registration, so it does not pile up.
  if (m_pTarget) UnregisterAsWriter(m_pTarget);
  m_pTarget = pTarget;
  if (m_pTarget) RegisterAsWriter(m_pTarget);
}

void CZTooltipTextAction::Reset() {
  m_Text.Empty();
  SetTargetObject(nullptr);
  CZAction::Reset();
}

// Parameters.

uint32_t CZTooltipTextAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamTooltipText) return kZValueString;
  if (nParamID == kZParamTooltipTextColor || nParamID == kZParamTooltipBackColor) return kZValueColor;
  return CZAction::GetParamType(nParamID);
}

// The space argument has no effect on the action's own two colours; it is only passed on to the
// base class.
void CZTooltipTextAction::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == kZParamTooltipTextColor)
    out = m_TextColor;
  else if (nParamID == kZParamTooltipBackColor)
    out = m_BackColor;
  else
    CZAction::GetParamColor(nParamID, nSpace, out);
}

void CZTooltipTextAction::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID == kZParamTooltipTextColor)
    m_TextColor = Sanitized(value);
  else if (nParamID == kZParamTooltipBackColor)
    m_BackColor = Sanitized(value);
  else
    CZAction::SetParamColor(nParamID, nSpace, value);
}

const char* CZTooltipTextAction::GetParamString(int32_t nParamID, int32_t nSpace) {
  // The string may have no text pointer, so this id answers an empty string in that case and not
  // null.
  if (nParamID == kZParamTooltipText) return m_Text.GetText() ? m_Text.GetText() : "";
  return CZAction::GetParamString(nParamID, nSpace);
}

void CZTooltipTextAction::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParamTooltipText)
    m_Text.AssignText(szValue ? szValue : "");
  else
    CZAction::SetParamString(nParamID, nSpace, szValue);
}

// Showing.

void CZTooltipTextAction::Start(float /*fLateness*/) {
  const char* szText = m_Text.GetText();
  // Without a target or with empty text nothing is touched, and a label the object already has
  // stays.
  if (!m_pTarget || !szText || !*szText) return;
  m_pTarget->SetLabel(szText);
  m_pTarget->SetLabelTextColor(m_TextColor);
  m_pTarget->SetLabelBackgroundColor(m_BackColor);
}

void CZTooltipTextAction::Stop() {
  if (m_pTarget) m_pTarget->SetLabel(nullptr);
}

// Stream.

int CZTooltipTextAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  // The order is text, text colour, background colour, and ReadData must follow it exactly.
  if (nResult >= 0) nResult = stream.WriteCString(m_Text.GetText() ? m_Text.GetText() : "");
  if (nResult >= 0) nResult = WriteColor(stream, m_TextColor);
  if (nResult >= 0) nResult = WriteColor(stream, m_BackColor);
  return nResult;
}

int CZTooltipTextAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  const char* szText = nullptr;
  nResult = stream.ReadCString(&szText);
  if (nResult < 0) return nResult;
  // The text is replaced before the colours are read, so a failure further on leaves the new text
  // with one or both old colours.
  m_Text.AssignText(szText ? szText : "");
  nResult = ReadColor(stream, m_TextColor);
  if (nResult >= 0) nResult = ReadColor(stream, m_BackColor);
  return nResult;
}

int CZTooltipTextAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // An action without a target still writes a reference, -1, so that the reader finds an entry in
  // its place.
  return m_pTarget ? pMgr->WriteEntityReference(stream, m_pTarget) : stream.WriteLong(-1);
}

int CZTooltipTextAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  // The class id asks for a CZObject, which the downcast below relies on. The reference is
  // optional: a null entity with a good result simply unbinds the action.
  nResult = pMgr->ReadOptionalEntityReference(stream, kZClassObject, &pEntity);
  if (nResult < 0) return nResult;
  SetTargetObject(static_cast<CZObject*>(pEntity));
  return nResult;
}
