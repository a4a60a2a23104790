/*
 * Turns the boolean result of a script into events. SetScriptMap joins the map's owner list and
 * attaches the sensor to the IO entities the script refers to; Evaluate then runs the script,
 * converts its value to a bool and compares it with the last one obtained. The map calls back
 * around a change of its tree, and the sensor detaches before it and attaches again after it, so
 * the attachments follow the script's references. m_bValid tells whether the last value can be
 * used, and m_bFirstEvaluation that there is nothing yet to compare with.
 */
#include "CZCustomSensor.h"

#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZScriptMap.h"
#include "IZUniverseMgr.h"
#include "ZResult.h"
#include "ZScriptValue.h"

namespace {

// Every IO entity among the script's read, then written, references, as often
// as it is referenced: an entity's sensor list holds the sensor once, so a
// script with very many references needs no list of the entities seen.
std::vector<CZIOEntity*> ScriptEntities(CZScriptMap* pMap) {
  std::vector<CZIOEntity*> entities;
  if (!pMap) return entities;
  for (int nPass = 0; nPass < 2; ++nPass) {
    const int32_t n = nPass == 0 ? pMap->GetReadRefCount() : pMap->GetWrittenRefCount();
    entities.reserve(entities.size() + static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      CZEntity* pEntity = nullptr;
      int32_t nParamID = -1;
      if (nPass == 0)
        pMap->GetReadRef(i, &pEntity, &nParamID);
      else
        pMap->GetWrittenRef(i, &pEntity, &nParamID);
      // References to anything but an IO entity are left out, as AttachToEntity and
      // DetachFromEntity are called with IO entities here.
      if (CZIOEntity* pIO = ZKindCast<CZIOEntity>(pEntity)) entities.push_back(pIO);
    }
  }
  return entities;
}

}  // namespace

void CZCustomSensor::Reset() {
  LeaveScriptMap();
  CZUniverseSensor::Reset();
}

void CZCustomSensor::LeaveScriptMap() {
  if (!m_pScript) return;
  // Must come before m_pScript is cleared: the entities to detach from are listed from the map,
  // and a null map gives an empty list.
  DetachFromScriptEntities();
  const int nPos = m_pScript->FindOwner(this);
  if (nPos >= 0) m_pScript->RemoveOwnerAt(nPos);
  m_pScript = nullptr;
}

void CZCustomSensor::OnScriptMapDeleted(CZScriptMap* pMap) {
  // A notice about another map is ignored, and so is a repeated one, because the first has already
  // cleared m_pScript.
  if (!pMap || pMap != m_pScript) return;
  LeaveScriptMap();
  m_bValid = false;
}

void CZCustomSensor::ReleaseShared(CZEntity* pShared) {
  if (pShared && pShared == m_pScript) OnScriptMapDeleted(m_pScript);
}

void CZCustomSensor::SetScriptMap(CZScriptMap* pMap) {
  LeaveScriptMap();
  m_pScript = pMap;
  m_bValid = false;
  // The next successful evaluation reports its state whatever it is: port 0 for true or port 1 for
  // false, but not port 2.
  m_bFirstEvaluation = true;
  if (!pMap) return;
  pMap->AddOwner(this);
  AttachToScriptEntities();
}

bool CZCustomSensor::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pFramework = GetUniverseMgr();
  return pFramework && pFramework->ShouldDeleteDependentScripts() && nParamID != kZParamAll;
}

int CZCustomSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZUniverseSensor::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pFramework = GetUniverseMgr();
  if (!pFramework) return kZWriteError;
  return pFramework->WriteEntityReference(stream, m_pScript);
}

int CZCustomSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZUniverseSensor::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pFramework = GetUniverseMgr();
  if (!pFramework) return kZReadError;
  // A sensor saved without its map (-1) reads back with none.
  CZEntity* pMap = nullptr;
  nResult = pFramework->ReadOptionalEntityReference(stream, kZClassScriptMap, &pMap);
  if (nResult < 0) return nResult;
  SetScriptMap(ZKindCast<CZScriptMap>(pMap));
  return nResult;
}

int CZCustomSensor::GetWatchedCount() {
  if (!m_pScript) {
    m_nReadCount = 0;
    return 0;
  }
  // Stores where the read references end and the written ones begin. GetWatched splits its index
  // there, so the count has to be asked for before the entities.
  m_nReadCount = m_pScript->GetReadRefCount();
  return m_nReadCount + m_pScript->GetWrittenRefCount();
}

CZEntity* CZCustomSensor::GetWatched(int i) {
  if (!m_pScript || i < 0) return nullptr;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = -1;
  // With 3 read and 2 written references the count is 5; index 2 is the last read one and index 3
  // becomes written reference 0.
  if (i < m_nReadCount)
    m_pScript->GetReadRef(i, &pEntity, &nParamID);
  else
    m_pScript->GetWrittenRef(i - m_nReadCount, &pEntity, &nParamID);
  return pEntity;
}

bool CZCustomSensor::IsValid() {
  return m_pScript && m_pScript->AreRefsResolved();
}

void CZCustomSensor::OnIndexedParamRemoved(SZEntityAddr&, bool) {
  // Drops the whole tree, whichever indexed parameter went; the sensor's own pointer to the map is
  // not touched here.
  if (m_pScript) m_pScript->SetScriptTree(nullptr);
}

void CZCustomSensor::OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) {
  if (m_pScript && m_pScript->HasScript() && m_pScript->ReferencesParam(pEntity, nParamID))
    m_pScript->SetScriptTree(nullptr);
}

void CZCustomSensor::OnScriptTreeChanging(CZScriptMap*) {
  // Has to run while the map still lists the old references, since they are the only record of
  // what the sensor is attached to.
  DetachFromScriptEntities();
}

void CZCustomSensor::OnScriptTreeChanged(CZScriptMap*) {
  AttachToScriptEntities();
  m_bValid = false;
  m_bFirstEvaluation = true;
}

void CZCustomSensor::AttachToScriptEntities() {
  for (CZIOEntity* pEntity : ScriptEntities(m_pScript)) AttachToEntity(pEntity);
}

void CZCustomSensor::DetachFromScriptEntities() {
  for (CZIOEntity* pEntity : ScriptEntities(m_pScript)) DetachFromEntity(pEntity);
}

void CZCustomSensor::Evaluate() {
  if (!m_pScript || !m_pScript->HasScript()) {
    m_bValid = false;
    return;
  }
  const int nCode = m_pScript->Evaluate(m_Value);
  // A failure leaves m_bLastValue and m_bFirstEvaluation alone, so the next success is compared
  // with the value before it: true, failure, true fires nothing the second time.
  if (!ZScriptSucceeded(nCode) || !ZScriptCanConvert(m_Value.GetType(), kZValueBool)) {
    m_bValid = false;
    return;
  }
  ZScriptConvert(m_Value, kZValueBool);
  const bool v = m_Value.GetBool();
  // Both are copied because the members are overwritten before the events that depend on the old
  // values are fired.
  const bool bFirst = m_bFirstEvaluation;
  const bool bLast = m_bLastValue;
  // The state is settled before anything fires: the actions run from here.
  m_bLastValue = v;
  m_bValid = true;
  m_bFirstEvaluation = false;
  // A first result of false fires port 1 alone; a following true fires port 0 and then port 2;
  // another true fires nothing.
  if (v && (bFirst || !bLast)) FireEvent(0, true, 0.0f);
  if (!v && (bFirst || bLast)) FireEvent(1, true, 0.0f);
  if (!bFirst && v != bLast) FireEvent(2, true, 0.0f);
}
