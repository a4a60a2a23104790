/*
 * Ties a named value on a web page to one parameter of an entity, carrying text into it and its
 * value out. Bind or Read sets up the address, the display unit and the value type, which later
 * calls rely on; without a linked entity, reads and writes fail. A write parses the text by that
 * type, rejects NaN, converts from the display unit, sets the parameter and asks the scheduler for
 * an update. For the position, rotation or scale of a full kinematic state it also hands the value
 * to a driver on the state's pose mixer.
 */
#include "CZWebParam.h"

#include <cmath>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZEntity.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZKSEditDriver.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZTypedValue.h"
#include "CZUpdateScheduler.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "IZPoseMixer.h"
#include "ZResult.h"

namespace {

constexpr int32_t kActionRunning = 50000001;
constexpr int32_t kEditLevel = 1000;

bool AnyNaN(const float* p, int n) {
  for (int i = 0; i < n; ++i)
    if (std::isnan(p[i])) return true;
  return false;
}

// NaN passes every clamp the parameters apply: the page may not write it.
bool HoldsNaN(const CZTypedValue& value) {
  // A missing vector, quaternion, color or box counts as free of NaN, as do the types not listed.
  switch (value.GetType()) {
    case kZValueFloat: {
      const float f = value.GetFloat();
      return AnyNaN(&f, 1);
    }
    case kZValueVct2:
      return value.GetVector2() && AnyNaN(value.GetVector2()->m_fXY, 2);
    case kZValueVct3:
      return value.GetVector3() && AnyNaN(value.GetVector3()->m_fXYZ, 3);
    case kZValueVct4:
      return value.GetVector4() && AnyNaN(value.GetVector4()->m_fXYZW, 4);
    case kZValueQuat: {
      const CZQuat* q = value.GetQuat();
      const float f[4] = {q ? q->m_fW : 0.0f, q ? q->m_fX : 0.0f, q ? q->m_fY : 0.0f, q ? q->m_fZ : 0.0f};
      return AnyNaN(f, 4);
    }
    case kZValueOri:
      return value.GetOri() && AnyNaN(value.GetOri()->GetEulerAngles().m_fXYZ, 3);
    case kZValueColor:
      return value.GetColor() && AnyNaN(value.GetColor()->m_fRGBA, 4);
    case kZValueBox:
      return value.GetBox() &&
             (AnyNaN(value.GetBox()->m_Min.m_fXYZ, 3) || AnyNaN(value.GetBox()->m_Max.m_fXYZ, 3));
    default:
      return false;
  }
}

}  // namespace

int CZWebParam::Bind(CZEntity* pEntity, int32_t nParamID, int32_t nIndex, int32_t nUnit) {
  // The type is kept because SetFromText parses by it; 0 means the entity lacks the parameter, and
  // then no address is linked.
  m_nValueType = pEntity ? pEntity->GetParamType(nParamID) : 0;
  if (m_nValueType == 0) return kZFail;
  m_Address.Link(pEntity, nParamID, nIndex);
  m_nUnit = nUnit;
  return kZOk;
}

void CZWebParam::Unbind() {
  m_Name.Empty();
  m_Address.Unlink();
}

int CZWebParam::Write(CZOStream& stream, IZUniverseMgr* pFramework) const {
  int nResult = stream.WriteCString(GetName());
  if (nResult < 0) return nResult;
  // A unit outside the table goes out as 0, since Read refuses one that is too large.
  const uint32_t nUnit = m_nUnit >= 0 && static_cast<uint32_t>(m_nUnit) < kUnitCount ? m_nUnit : 0;
  nResult = stream.WriteIndex(kUnitCount, nUnit);
  if (nResult < 0) return nResult;
  return m_Address.Write(stream, pFramework);
}

int CZWebParam::Read(CZIStream& stream, IZUniverseMgr* pFramework) {
  const char* szName = nullptr;
  int nResult = stream.ReadCString(&szName);
  if (nResult < 0) return nResult;
  m_Name.AssignText(szName ? szName : "");
  uint32_t nUnit = 0;
  nResult = stream.ReadIndex(kUnitCount, nUnit);
  if (nResult < 0) return nResult;
  if (nUnit >= kUnitCount) return kZReadError;
  m_nUnit = static_cast<int32_t>(nUnit);
  nResult = m_Address.Read(stream, pFramework);
  if (nResult < 0) return nResult;
  // A record may read well and still have no entity; it then gets type 0 and stays until the
  // manager's RemoveOrphanWebParameters drops it.
  m_nValueType = m_Address.m_pEntity ? m_Address.m_pEntity->GetParamType(m_Address.m_nParamID) : 0;
  return nResult;
}

int CZWebParam::GetValueText(CZTypedValue& value) {
  CZEntity* pEntity = m_Address.m_pEntity;
  if (!pEntity) return kZFail;
  pEntity->GetParamValueAt(m_Address.m_nParamID, m_Address.m_nIndex, value);
  if (m_nUnit != kZUnitNone) value.ToDisplayUnit(m_nUnit);
  return kZOk;
}

int CZWebParam::SetFromText(const char* szText, CZFramework* pFramework) {
  CZEntity* pEntity = m_Address.m_pEntity;
  if (!pEntity) return kZFail;
  const int32_t nParamID = m_Address.m_nParamID;
  // On an action this one parameter may be written even if the entity reports it as not writable.
  const bool bRunning = nParamID == kActionRunning && pEntity->IsAction();
  if (!bRunning && !pEntity->IsParamWritable(nParamID)) return kZWriteError;
  CZTypedValue value;
  value.SetType(m_nValueType);
  if (!value.Parse(szText) || HoldsNaN(value)) return kZReadError;
  // The page writes in the display unit while the entity keeps its own, so the conversion comes
  // before the value is set and before HoldStateEdit passes it on.
  if (m_nUnit != kZUnitNone) value.FromDisplayUnit(m_nUnit);
  pEntity->SetParamValueAt(nParamID, m_Address.m_nIndex, value);
  // The write may have removed the entity's last reader: look again.
  if (m_Address.m_pEntity == pEntity && pEntity->IsKindOf(kZClassFullKS) &&
      (nParamID == kZParamKSPosition || nParamID == kZParamKSRotation || nParamID == kZParamKSScale))
    HoldStateEdit(value, pFramework);
  if (pFramework && pFramework->GetScheduler()) pFramework->GetScheduler()->ForceUpdate(true);
  return kZOk;
}

void CZWebParam::HoldStateEdit(const CZTypedValue& value, CZFramework* pFramework) {
  if (!pFramework) return;
  // The cast relies on SetFromText having checked the class and that the entity is still linked.
  CZFullKS* pState = static_cast<CZFullKS*>(m_Address.m_pEntity);
  IZPoseMixer* pMixer = pFramework->GetPoseMixer(pState, kEditLevel, true);
  if (!pMixer) return;
  // One driver per state: a second one would blend with the first on the mixer.
  CZKSEditDriver* pDriver = CZKSEditDriver::FindStateDriver(pMixer);
  const bool bNew = pDriver == nullptr;
  if (bNew) {
    pDriver = ZKindCast<CZKSEditDriver>(pFramework->CreateProcessor(kZClassKSEditDriver));
    if (!pDriver) return;
    pDriver->Init();
    pDriver->SetCount(1);
    pDriver->SetMixer(0, pMixer);
    pDriver->MarkAsStateDriver();
  }
  // The setters below may change the driver's channel. An existing driver has its inputs updated
  // only if that happened; a new one gets its value first and is then added to the world.
  const int32_t nChannel = pDriver->GetChannel();
  switch (m_Address.m_nParamID) {
    case kZParamKSRotation:
      if (const CZOri* pOri = value.GetOri()) pDriver->SetOrientationEuler(0, pOri->GetEulerAngles());
      break;
    case kZParamKSScale:
      if (const CZVector3* pScale = value.GetVector3()) pDriver->SetScale(0, *pScale);
      break;
    default:
      if (const CZVector3* pPosition = value.GetVector3()) pDriver->SetPosition(0, *pPosition);
      break;
  }
  if (bNew)
    pFramework->AddProcessorToCurrentWorld(pDriver, true);
  else if (pDriver->GetChannel() != nChannel)
    pFramework->UpdateProcessorInputs(pDriver);
}
