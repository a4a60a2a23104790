/*
 * Exposes a processor's enabled and gizmo flags as bool parameters and streams its stored
 * settings. Setting the gizmo flag changes the member directly, while setting the enabled flag
 * hands the processor to the universe manager. Parameters it does not know go on to the base
 * class.
 */
#include "CZProcessor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "IZUniverseMgr.h"

CZProcessor::CZProcessor()
    : m_pPDGNode(nullptr),
      m_bEnabled(false),
      m_bOverriding(false),
      m_bRunOnlyWhileRunning(false),
      m_bGizmoVisible(false),
      m_bAlwaysEvaluate(false),
      m_bEvaluationPending(false) {}

CZProcessor::~CZProcessor() {}

uint32_t CZProcessor::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamProcessorEnabled || nParamID == kZParamProcessorGizmoVisible) return kZValueBool;
  return CZIOEntity::GetParamType(nParamID);
}

bool CZProcessor::IsParamWritable(int32_t nParamID) {
  if (nParamID == kZParamProcessorEnabled) return !IsManipulator();
  return CZIOEntity::IsParamWritable(nParamID);
}

bool CZProcessor::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamProcessorEnabled) return m_bEnabled;
  if (nParamID == kZParamProcessorGizmoVisible) return IsGizmoVisible();
  return CZIOEntity::GetParamBool(nParamID);
}

void CZProcessor::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamProcessorEnabled) {
    // Asking for the present state ends here, so the manager is not told to enable or disable the
    // same processor twice in a row.
    if (bValue == m_bEnabled) return;
    IZUniverseMgr* pMgr = GetUniverseMgr();
    if (!pMgr) return;
    if (bValue)
      pMgr->EnableProcessor(this);
    else
      pMgr->DisableProcessor(this);
    return;
  }
  if (nParamID == kZParamProcessorGizmoVisible) {
    m_bGizmoVisible = bValue;
    return;
  }
  CZIOEntity::SetParamBool(nParamID, bValue);
}

int CZProcessor::WriteData(CZOStream& stream) {
  int nResult = CZIOEntity::WriteData(stream);
  if (nResult < 0) return nResult;
  // The enabled flag is not stored, so reading leaves it unchanged. The two flags must keep the
  // order used in ReadData.
  return stream.WriteFlags2(m_bRunOnlyWhileRunning, m_bGizmoVisible);
}

int CZProcessor::ReadData(CZIStream& stream) {
  int nResult = CZIOEntity::ReadData(stream);
  if (nResult < 0) return nResult;
  return stream.ReadFlags2(m_bRunOnlyWhileRunning, m_bGizmoVisible);
}
