#include "CZCompositeAction.h"

#include <cmath>

#include "CZActionTrigger.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"
#include "ZScalarHelpers.h"

namespace {

// The smallest stream form of a trigger: four index bytes, filter, maximum
// count, delay, interval and the action reference.
constexpr int64_t kMinTriggerBytes = 4 + 4 * 4 + 4;

// Resets a flag on leaving a scope.
class CZFlagGuard {
 public:
  explicit CZFlagGuard(bool* pFlag) : m_pFlag(pFlag) { *m_pFlag = true; }
  ~CZFlagGuard() { *m_pFlag = false; }
  CZFlagGuard(const CZFlagGuard&) = delete;
  CZFlagGuard& operator=(const CZFlagGuard&) = delete;

 private:
  bool* m_pFlag;
};

// Composites nested deeper than this act as if the chain ended there, as the
// timed action queue does: a stream may chain any number of them, the stack
// holds only so many levels. Main thread only.
constexpr int kMaxCompositeDepth = 64;
int g_nCompositeDepth = 0;

// Counts one composite level while in scope; Entered is false past the cap.
class CZDepthGuard {
 public:
  CZDepthGuard() : m_bEntered(g_nCompositeDepth < kMaxCompositeDepth) {
    if (m_bEntered) ++g_nCompositeDepth;
  }
  ~CZDepthGuard() {
    if (m_bEntered) --g_nCompositeDepth;
  }
  CZDepthGuard(const CZDepthGuard&) = delete;
  CZDepthGuard& operator=(const CZDepthGuard&) = delete;
  bool Entered() const { return m_bEntered; }

 private:
  bool m_bEntered;
};

}  // namespace

CZCompositeAction::CZCompositeAction()
    : m_nMode(kModeAll), m_nCurrent(-1), m_bFiring(false), m_bWalking(false) {}

CZCompositeAction::~CZCompositeAction() {
  // Owners reset first; what is left is still the composite's own.
  while (m_Triggers.GetCount() > 0) RemoveTriggerAt(m_Triggers.GetCount() - 1);
}

void CZCompositeAction::Reset() {
  while (m_Triggers.GetCount() > 0) RemoveTriggerAt(m_Triggers.GetCount() - 1);
  m_Triggers.Free();
  CZAction::Reset();
}

// Parameters.

uint32_t CZCompositeAction::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamCompositeMode) return kZValueLong;
  return CZAction::GetParamType(nParamID);
}

int32_t CZCompositeAction::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamCompositeMode) return m_nMode;
  return CZAction::GetParamLong(nParamID, nSpace);
}

void CZCompositeAction::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID != kZParamCompositeMode) {
    CZAction::SetParamLong(nParamID, nSpace, nValue);
    return;
  }
  if (nValue >= kModeAll && nValue <= kModeCycle) m_nMode = nValue;
}

// Triggers.

CZActionTrigger* CZCompositeAction::GetSubTriggerAt(int nIndex) {
  return nIndex >= 0 && nIndex < m_Triggers.GetCount() ? m_Triggers.GetAt(nIndex) : nullptr;
}

int CZCompositeAction::IndexOfAction(const CZAction* pAction) const {
  for (int i = 0; i < m_Triggers.GetCount(); ++i)
    if (m_Triggers.GetAt(i)->GetAction() == pAction) return i;
  return -1;
}

void CZCompositeAction::RemoveTrigger(CZActionTrigger* pTrigger) {
  int nIndex = m_Triggers.FindPtr(pTrigger);
  if (nIndex >= 0) RemoveTriggerAt(nIndex);
}

void CZCompositeAction::RemoveTriggerAt(int nIndex) {
  CZActionTrigger* pTrigger = GetSubTriggerAt(nIndex);
  if (!pTrigger) return;
  if (CZAction* pAction = pTrigger->GetAction()) pAction->RemoveCompositeParent(this);
  m_Triggers.RemoveAt(nIndex);
  // A sub-action may remove its own trigger while that trigger fires it.
  CZActionTrigger::Discard(pTrigger);
}

CZActionTrigger* CZCompositeAction::AddSubAction(CZAction* pAction) {
  if (!pAction) return nullptr;
  CZActionTrigger* pTrigger = new CZActionTrigger();
  pTrigger->SetUniverseMgr(GetUniverseMgr());
  pTrigger->InitForAction(pAction, this);
  m_Triggers.Append(pTrigger);
  pAction->AddCompositeParent(this);
  return pTrigger;
}

// Firing.

void CZCompositeAction::FireTrigger(int nIndex, bool bOn, float fLateness) {
  CZActionTrigger* pTrigger = GetSubTriggerAt(nIndex);
  if (!pTrigger) return;
  // Values from a stream: a delay or lateness that is not a number counts as none.
  float fDelay = std::isnan(pTrigger->GetDelay()) ? 0.0f : pTrigger->GetDelay();
  if (std::isnan(fLateness)) fLateness = 0.0f;
  if (fDelay > fLateness) {
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->ScheduleTrigger(pTrigger, bOn, fDelay - fLateness);
    return;
  }
  if (bOn)
    pTrigger->FireOn(fLateness - fDelay);
  else
    pTrigger->FireOff(fLateness - fDelay);
}

void CZCompositeAction::FireSelection(bool bOn, float fLateness) {
  // A start reached again while this one fires would recurse without bound
  // through a cycle of composites; a delayed self-trigger comes back later.
  if (m_bFiring) return;
  CZDepthGuard depth;
  if (!depth.Entered()) return;
  CZFlagGuard guard(&m_bFiring);
  int n = m_Triggers.GetCount();
  switch (m_nMode) {
    case kModeAll:
      // The count is read at every step: a sub-action may change the list.
      for (int i = 0; i < m_Triggers.GetCount(); ++i) FireTrigger(i, bOn, fLateness);
      break;
    case kModeRandom: {
      if (n <= 0) return;
      // Rounded as stored worlds expect: the ends are half as likely as the others.
      int i = static_cast<int>(ZRandUnit() * static_cast<float>(n - 1) + 0.5f);
      if (i < 0) i = 0;
      if (i > n - 1) i = n - 1;
      m_nCurrent = i;
      FireTrigger(i, bOn, fLateness);
      break;
    }
    case kModeSequence: {
      if (n <= 0) return;
      // In 64 bits: a current index from a stream may be anything.
      int64_t nNext = m_nCurrent < -1 ? 0 : static_cast<int64_t>(m_nCurrent) + 1;
      if (nNext >= n) {
        m_nCurrent = n - 1;
        return;
      }
      m_nCurrent = static_cast<int32_t>(nNext);
      FireTrigger(m_nCurrent, bOn, fLateness);
      break;
    }
    case kModeCycle: {
      if (n <= 0) return;
      int64_t nNext = m_nCurrent < -1 ? 0 : (static_cast<int64_t>(m_nCurrent) + 1) % n;
      m_nCurrent = static_cast<int32_t>(nNext);
      FireTrigger(m_nCurrent, bOn, fLateness);
      break;
    }
    default:
      break;
  }
}

void CZCompositeAction::Start(float fLateness) {
  FireSelection(true, fLateness);
}

void CZCompositeAction::Stop() {
  FireSelection(false, 0.0f);
}

float CZCompositeAction::GetDuration() {
  if (m_bWalking) return 0.0f;
  CZDepthGuard depth;
  if (!depth.Entered()) return 0.0f;
  CZFlagGuard guard(&m_bWalking);
  float fDuration = 0.0f;
  for (int i = 0; i < m_Triggers.GetCount(); ++i) {
    CZActionTrigger* pTrigger = m_Triggers.GetAt(i);
    CZAction* pAction = pTrigger->GetAction();
    float fEnd = (pAction ? pAction->GetDuration() : 0.0f) + pTrigger->GetDelay();
    if (fEnd > fDuration) fDuration = fEnd;
  }
  return fDuration;
}

bool CZCompositeAction::IsRunning() {
  if (m_bWalking) return false;
  CZDepthGuard depth;
  if (!depth.Entered()) return false;
  CZFlagGuard guard(&m_bWalking);
  for (int i = 0; i < m_Triggers.GetCount(); ++i) {
    CZAction* pAction = m_Triggers.GetAt(i)->GetAction();
    if (pAction && pAction->IsRunning()) return true;
  }
  return false;
}

// Stream.

int CZCompositeAction::WriteData(CZOStream& stream) {
  int nResult = CZAction::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteByte(static_cast<uint8_t>(m_nMode));
  if (nResult >= 0) nResult = stream.WriteLong(m_nCurrent);
  return nResult;
}

int CZCompositeAction::ReadData(CZIStream& stream) {
  int nResult = CZAction::ReadData(stream);
  if (nResult < 0) return nResult;
  uint8_t nMode = 0;
  nResult = stream.ReadByte(nMode);
  if (nResult < 0) return nResult;
  // A mode outside 1-4 is kept: such a composite fires nothing.
  m_nMode = nMode;
  return stream.ReadLong(m_nCurrent);
}

int CZCompositeAction::WriteReferences(CZOStream& stream) {
  int nResult = CZAction::WriteReferences(stream);
  if (nResult < 0) return nResult;
  nResult = stream.WriteLong(m_Triggers.GetCount());
  for (int i = 0; i < m_Triggers.GetCount() && nResult >= 0; ++i)
    nResult = m_Triggers.GetAt(i)->Write(stream, GetUniverseMgr());
  return nResult;
}

int CZCompositeAction::ReadReferences(CZIStream& stream) {
  int nResult = CZAction::ReadReferences(stream);
  if (nResult < 0) return nResult;
  int32_t nCount = 0;
  nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kMinTriggerBytes) return kZReadError;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  for (int32_t i = 0; i < nCount; ++i) {
    CZActionTrigger* pTrigger = new CZActionTrigger();
    pTrigger->SetUniverseMgr(pMgr);
    nResult = pTrigger->Read(stream, this, pMgr);
    if (nResult < 0) {
      // A trigger that got as far as its action leaves its list first.
      pTrigger->Reset();
      delete pTrigger;
      return nResult;
    }
    m_Triggers.Append(pTrigger);
    if (CZAction* pAction = pTrigger->GetAction()) pAction->AddCompositeParent(this);
  }
  return nResult;
}
