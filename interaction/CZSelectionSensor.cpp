/*
 * Turns mouse presses and rubber-band drags into changes of a CZSelectionInfo and reports them as
 * events. A press goes through PickObject; if it hits nothing selectable, it may clear the
 * selection and start a band. Releasing the button hands the objects found in the band to the
 * selection. Each change runs between BeginChanges and EndChanges, and then FireChanges reads the
 * id texts of that gesture to choose the event.
 */
#include "CZSelectionSensor.h"

#include <cmath>
#include <cstdlib>

#include "CZIStream.h"
#include "CZMatrix4.h"
#include "CZMouseState.h"
#include "CZOStream.h"
#include "CZSelectionInfo.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZUniverseMgr.h"

namespace {

constexpr uint32_t kModeCount = 3;
constexpr uint32_t kPickSettingCount = 20;
// The band is drawn with identity matrices, so this depth lies just inside the -1 end of the -1 to
// 1 range.
constexpr float kBandDepth = -0.9995f;

bool IsFiniteColor(const CZColor& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
}

// Zero is refused even though the stream stores the value as an index below 20, so the reader has
// to check it again.
bool IsValidPickSetting(int32_t n) {
  return n >= 1 && n <= 19;
}

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would turn it into a
// negative position.
int16_t ToPixel16(int32_t n) {
  return static_cast<int16_t>(n < -32768 ? -32768 : n > 32767 ? 32767 : n);
}

}  // namespace

CZSelectionSensor::CZSelectionSensor()
    : m_pSelection(nullptr),
      m_nMode(kZSelectReplace),
      m_nPickSetting(kDefaultPickSetting),
      m_bRubberBand(false),
      m_BandColor(0.0f, 0.0f, 0.0f, 1.0f),
      m_nPressX(0),
      m_nPressY(0) {}

CZSelectionSensor::~CZSelectionSensor() {
  SetSelection(nullptr);
}

// The selection is detached and a running drag is dropped before the base class resets.
void CZSelectionSensor::Reset() {
  SetSelection(nullptr);
  m_bDragging = false;
  CZSelectionSensorBase::Reset();
}

// ---- Parameters ----

uint32_t CZSelectionSensor::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamSelSensorRubberBand:
      return kZValueBool;
    case kZParamSelSensorMode:
    case kZParamSelSensorPickSetting:
      return kZValueLong;
    case kZParamSelSensorBandColor:
      return kZValueColor;
    default:
      return CZSelectionSensorBase::GetParamType(nParamID);
  }
}

bool CZSelectionSensor::IsParamAnimatable(int32_t nParamID) {
  // This accepts the whole id range between the two constants, so a parameter id added between
  // them becomes animatable too.
  if (nParamID >= kZParamSelSensorRubberBand && nParamID <= kZParamSelSensorBandColor) return true;
  return CZSelectionSensorBase::IsParamAnimatable(nParamID);
}

bool CZSelectionSensor::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamSelSensorRubberBand) return m_bRubberBand;
  return CZSelectionSensorBase::GetParamBool(nParamID);
}

void CZSelectionSensor::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSelSensorRubberBand)
    m_bRubberBand = bValue;
  else
    CZSelectionSensorBase::SetParamBool(nParamID, bValue);
}

int32_t CZSelectionSensor::GetParamLong(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamSelSensorMode) return m_nMode;
  if (nParamID == kZParamSelSensorPickSetting) return m_nPickSetting;
  return CZSelectionSensorBase::GetParamLong(nParamID, nSpace);
}

// Out-of-range modes and pick settings are ignored and the old value stays. This differs from
// ReadData, which falls back to the defaults.
void CZSelectionSensor::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  if (nParamID == kZParamSelSensorMode) {
    if (nValue >= 0 && nValue < static_cast<int32_t>(kModeCount)) m_nMode = nValue;
  } else if (nParamID == kZParamSelSensorPickSetting) {
    if (IsValidPickSetting(nValue)) m_nPickSetting = nValue;
  } else {
    CZSelectionSensorBase::SetParamLong(nParamID, nSpace, nValue);
  }
}

void CZSelectionSensor::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == kZParamSelSensorBandColor) {
    out = m_BandColor;
    return;
  }
  CZSelectionSensorBase::GetParamColor(nParamID, nSpace, out);
}

void CZSelectionSensor::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID != kZParamSelSensorBandColor) {
    CZSelectionSensorBase::SetParamColor(nParamID, nSpace, value);
    return;
  }
  if (!IsFiniteColor(value)) return;
  m_BandColor = value;
  m_BandColor.Clamp();
}

// ---- Stream ----

int CZSelectionSensor::WriteData(CZOStream& stream) {
  int nResult = CZSelectionSensorBase::WriteData(stream);
  if (nResult < 0) return nResult;
  if ((nResult = stream.WriteIndex(kModeCount, static_cast<uint32_t>(m_nMode))) < 0) return nResult;
  if ((nResult = stream.WriteIndex(kPickSettingCount, static_cast<uint32_t>(m_nPickSetting))) < 0)
    return nResult;
  if ((nResult = stream.WriteBool(m_bRubberBand)) < 0) return nResult;
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.WriteFloat(m_BandColor[i]);
  return nResult;
}

// Reads in the order WriteData writes. The colour goes through a local, so a failed or non-finite
// read leaves m_BandColor as it was, though mode, pick setting and band switch may already be
// replaced.
int CZSelectionSensor::ReadData(CZIStream& stream) {
  int nResult = CZSelectionSensorBase::ReadData(stream);
  if (nResult < 0) return nResult;
  int32_t nMode = 0, nPick = 0;
  if ((nResult = stream.ReadIndex(kModeCount, nMode)) < 0) return nResult;
  if ((nResult = stream.ReadIndex(kPickSettingCount, nPick)) < 0) return nResult;
  // Out-of-range values take the defaults; the rest of the record still reads.
  m_nMode = nMode >= 0 && nMode < static_cast<int32_t>(kModeCount) ? nMode : kZSelectReplace;
  m_nPickSetting = IsValidPickSetting(nPick) ? nPick : kDefaultPickSetting;
  if ((nResult = stream.ReadBool(m_bRubberBand)) < 0) return nResult;
  CZColor color;
  for (int i = 0; i < 4 && nResult >= 0; ++i) nResult = stream.ReadFloat(color[i]);
  if (nResult < 0) return nResult;
  if (!IsFiniteColor(color)) return kZReadError;
  color.Clamp();
  m_BandColor = color;
  return nResult;
}

int CZSelectionSensor::WriteReferences(CZOStream& stream) {
  int nResult = CZSelectionSensorBase::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  return pMgr->WriteEntityReference(stream, m_pSelection);
}

int CZSelectionSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZSelectionSensorBase::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  // A sensor written without its selection reads back without one.
  if ((nResult = pMgr->ReadOptionalEntityReference(stream, kZClassSelectionInfo, &pEntity)) < 0)
    return nResult;
  if (CZSelectionInfo* pSelection = ZKindCast<CZSelectionInfo>(pEntity)) SetSelection(pSelection);
  return nResult;
}

// ---- Set-up ----

CZEntity* CZSelectionSensor::GetWatched(int i) {
  return i == 0 ? m_pSelection : nullptr;
}

CZSelectionInfoBase* CZSelectionSensor::GetSelectionInfo() const {
  return m_pSelection;
}

// The old selection is detached before the pointer changes and the new one attached after, so
// m_pSelection names the entity being watched. Setting the same selection again returns early and
// leaves the attachment alone.
void CZSelectionSensor::SetSelection(CZSelectionInfo* pSelection) {
  if (pSelection == m_pSelection) return;
  if (m_pSelection) DetachFromEntity(m_pSelection);
  m_pSelection = pSelection;
  if (m_pSelection) AttachToEntity(m_pSelection);
}

void CZSelectionSensor::Init(CZSelectionInfoBase* pSelection) {
  SetLoaded();
  m_nMode = kZSelectReplace;
  m_nPickSetting = kDefaultPickSetting;
  m_bRubberBand = true;
  m_BandColor = CZColor(1.0f, 1.0f, 0.0f, 1.0f);
  SetSelection(ZKindCast<CZSelectionInfo>(pSelection));
  // The order matters: FireChanges fires port 0 for a change and port 1 for a cleared selection.
  AddEventPort("OnSelectionChanged");
  AddEventPort("OnSelectionCleared");
  // The sensor starts switched off; OnButtonDown turns presses away while IsEnabled is false.
  SetParamBool(kZParamSensorEnabled, false);
}

// ---- Gestures ----

void CZSelectionSensor::FireChanges() {
  if (!m_pSelection) return;
  // A cleared event needs both an empty selection and something that was unselected, so clearing
  // an empty selection fires nothing. Replacing A by B leaves B selected and fires the change
  // event; toggling off the last object fires the cleared one.
  if (!m_pSelection->HasSelectedObjects() && !m_pSelection->GetUnselectedIDs().IsEmpty()) {
    FireEvent(1, true, 0.0f);
  } else if (!m_pSelection->GetNewlySelectedIDs().IsEmpty() || !m_pSelection->GetUnselectedIDs().IsEmpty()) {
    FireEvent(0, true, 0.0f);
  }
}

void CZSelectionSensor::ClearSelection() {
  if (!m_pSelection) return;
  m_pSelection->BeginChanges();
  m_pSelection->UnselectAll();
  m_pSelection->EndChanges();
  FireChanges();
}

void CZSelectionSensor::ApplyObject(CZObject* pObject) {
  if (!m_pSelection) return;
  m_pSelection->BeginChanges();
  m_pSelection->ApplyToObject(pObject, m_nMode);
  m_pSelection->EndChanges();
  FireChanges();
}

void CZSelectionSensor::ApplyList(const CZPtrFArray<CZObject>& objects) {
  if (!m_pSelection) return;
  m_pSelection->BeginChanges();
  m_pSelection->ApplyToList(objects, m_nMode);
  m_pSelection->EndChanges();
  FireChanges();
}

// Returns whether the press hit something selectable, not whether the selection changed. The
// caller uses this to decide against clearing and starting a band.
bool CZSelectionSensor::PickObject(CZObject* pPicked) {
  if (!m_pSelection) return false;
  CZObject* pObject = m_pSelection->FindSelectableOwner(pPicked);
  if (!pObject) return false;
  // The climb to an outer group is needed only when the object or something around it is already
  // selected; otherwise the innermost selectable object is taken.
  if (m_pSelection->FindSelectedOwner(pObject)) {
    pObject = m_pSelection->FindPickTarget(pObject);
    if (!pObject) return true;
  }
  ApplyObject(pObject);
  return true;
}

// Leaves x and y untouched when there is no cursor state, so callers set them to a sensible
// fallback first.
bool CZSelectionSensor::GetPointer(int32_t& x, int32_t& y) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  CZMouseState* pState = pMgr ? pMgr->GetCursorState() : nullptr;
  if (!pState) return false;
  x = pState->GetX();
  y = pState->GetY();
  return true;
}

bool CZSelectionSensor::OnButtonDown(int nButton, CZObject* pPicked) {
  if (nButton != 0 || !IsEnabled() || !m_pSelection) return false;
  if (PickObject(pPicked)) return true;
  // In toggle and add mode a press on empty space keeps the selection, so a band can extend it.
  if (m_nMode == kZSelectReplace) ClearSelection();
  if (!m_bRubberBand) return false;
  int32_t x = 0, y = 0;
  GetPointer(x, y);
  m_nPressX = ToPixel16(x);
  m_nPressY = ToPixel16(y);
  m_bDragging = true;
  return true;
}

// Gives the band as a centre and a size, whichever way it was dragged. A press at 100, 50 with the
// pointer at 110, 52 gives centre 105, 51, width 10 and height 4, since sizes below 4 are raised
// to 4. Null pointers are skipped.
bool CZSelectionSensor::GetBandRect(int32_t* pX, int32_t* pY, int32_t* pWidth, int32_t* pHeight) {
  if (!IsBandDrawn()) return false;
  // Starting from the press point gives a band of the smallest size if the pointer cannot be read.
  int32_t x = m_nPressX, y = m_nPressY;
  GetPointer(x, y);
  const int32_t w = std::abs(x - m_nPressX), h = std::abs(y - m_nPressY);
  if (pX) *pX = (x + m_nPressX) / 2;
  if (pY) *pY = (y + m_nPressY) / 2;
  if (pWidth) *pWidth = w > 3 ? w : 4;
  if (pHeight) *pHeight = h > 3 ? h : 4;
  return true;
}

bool CZSelectionSensor::OnButtonUp(int nButton, const CZPtrFArray<CZObject>* pObjects) {
  if (nButton != 0) return false;
  // The band's state is taken before m_bDragging is cleared, so it describes the drag that is just
  // ending.
  const bool bActive = IsBandDrawn();
  m_bDragging = false;
  if (bActive) SelectBandObjects(pObjects);
  return bActive;
}

void CZSelectionSensor::SelectBandObjects(const CZPtrFArray<CZObject>* pObjects) {
  if (!m_pSelection) return;
  CZPtrFArray<CZObject> targets;
  // Targets are resolved before ApplyList, because climbing depends on which objects are selected
  // now and replace mode unselects them all first.
  if (pObjects && pObjects->GetCount() > 0) m_pSelection->ResolvePickList(*pObjects, true, targets);
  if (targets.GetCount() > 0)
    ApplyList(targets);
  else if (m_nMode == kZSelectReplace)
    ClearSelection();
}

void CZSelectionSensor::DrawBand(IZGraphPort3D* pPort) {
  if (!pPort || !IsBandDrawn()) return;
  const int32_t nWidth = pPort->GetWidth(), nHeight = pPort->GetHeight();
  // A port without area has no band to show (and no size to divide by).
  if (nWidth <= 0 || nHeight <= 0) return;
  int32_t x1 = m_nPressX, y1 = m_nPressY;
  GetPointer(x1, y1);
  const float w = static_cast<float>(nWidth), h = static_cast<float>(nHeight);
  // Pixels become -1 to 1 coordinates, with y flipped because pixel rows count downwards. On an
  // 800 by 600 port, the press point 200, 150 becomes -0.5, 0.5.
  const float fx0 = 2.0f * m_nPressX / w - 1.0f, fy0 = 2.0f * (h - m_nPressY) / h - 1.0f;
  const float fx1 = 2.0f * x1 / w - 1.0f, fy1 = 2.0f * (h - y1) / h - 1.0f;
  pPort->SelectProjectionMatrix();
  pPort->PushMatrix();
  pPort->LoadIdentity();
  pPort->SelectModelViewMatrix();
  pPort->PushMatrix();
  pPort->LoadIdentity();
  pPort->SetColor(m_BandColor[0], m_BandColor[1], m_BandColor[2], m_BandColor[3]);
  pPort->BeginLineLoop();
  pPort->AddVertex(fx0, fy0, kBandDepth);
  pPort->AddVertex(fx0, fy1, kBandDepth);
  pPort->AddVertex(fx1, fy1, kBandDepth);
  pPort->AddVertex(fx1, fy0, kBandDepth);
  pPort->End();
  // The colour is left at opaque black, and the matrices pushed above are popped in both stacks.
  // Each pop needs its own stack selected first; the model view stack stays current at the end.
  pPort->SetColor(0.0f, 0.0f, 0.0f, 1.0f);
  pPort->SelectProjectionMatrix();
  pPort->PopMatrix();
  pPort->SelectModelViewMatrix();
  pPort->PopMatrix();
}
