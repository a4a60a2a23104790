/*
 * Keeps a selection's bounding box up to date by registering as a reader of what the box depends
 * on: composites as a whole, and the kinematic state and geometry of shapes. Bind handles the link
 * to the selection, RebuildInputs the links to its entries. Evaluate first compares the entries
 * with the recorded inputs, rebuilds them if they differ, and then has the selection update its
 * box. m_States and m_Geometries are parallel lists, in which a geometry may be null.
 */
#include "CZSelectionBBoxUpdater.h"

#include "CZGeometry.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZSelectionInfo.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

namespace {

CZDataMap* GeometryOf(CZObject* pObject) {
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  return pShape ? pShape->GetGeometry() : nullptr;
}

}  // namespace

CZSelectionBBoxUpdater::CZSelectionBBoxUpdater() : m_pSelection(nullptr) {}

CZSelectionBBoxUpdater::~CZSelectionBBoxUpdater() {
  // Inputs and selection list this processor, so both links are undone before it goes.
  ClearInputs();
  Bind(nullptr);
}

void CZSelectionBBoxUpdater::Reset() {
  ClearInputs();
  Bind(nullptr);
  CZSelectionBBoxUpdaterBase::Reset();
}

void CZSelectionBBoxUpdater::Bind(CZSelectionInfo* pSelection) {
  // Binding the same selection again must not register twice. A null selection just releases the
  // present one. The input lists are left alone here, which is why Init rebuilds them afterwards.
  if (pSelection == m_pSelection) return;
  if (m_pSelection) {
    m_pSelection->RemoveReaderProcessor(this);
    m_pSelection->RemoveWriterProcessor(this);
  }
  m_pSelection = pSelection;
  if (m_pSelection) {
    m_pSelection->AddReaderProcessor(this);
    m_pSelection->AddWriterProcessor(this);
  }
}

void CZSelectionBBoxUpdater::Init(CZSelectionInfoBase* pSelection) {
  SetLoaded();
  // An object of another kind casts to null, which leaves the updater unbound with empty inputs.
  Bind(ZKindCast<CZSelectionInfo>(pSelection));
  RebuildInputs();
}

void CZSelectionBBoxUpdater::ClearInputs() {
  for (int i = 0; i < m_Groups.GetCount(); ++i) m_Groups.GetAt(i)->RemoveReaderProcessor(this);
  for (int i = 0; i < m_States.GetCount(); ++i) m_States.GetAt(i)->RemoveReaderProcessor(this);
  for (int i = 0; i < m_Geometries.GetCount(); ++i)
    if (m_Geometries.GetAt(i)) m_Geometries.GetAt(i)->RemoveReaderProcessor(this);
  m_Groups.RemoveAll();
  m_States.RemoveAll();
  m_Geometries.RemoveAll();
}

void CZSelectionBBoxUpdater::RebuildInputs() {
  ClearInputs();
  if (!m_pSelection) return;
  for (int i = 0; i < m_pSelection->GetEntryCount(); ++i) {
    CZObject* pObject = m_pSelection->GetEntryObject(i);
    if (!pObject) continue;
    // A composite is watched as one input, without descending into its parts. Entries that are
    // neither composites nor shapes with a kinematic state are passed over.
    if (pObject->IsComposite()) {
      m_Groups.Append(pObject);
      pObject->AddReaderProcessor(this);
    } else if (pObject->IsShape() && pObject->GetKinematicState()) {
      CZKinematicStateBase* pState = pObject->GetKinematicState();
      CZDataMap* pGeometry = GeometryOf(pObject);
      m_States.Append(pState);
      // Appended even when null, so that index i means the same shape in both lists.
      m_Geometries.Append(pGeometry);
      pState->AddReaderProcessor(this);
      if (pGeometry) pGeometry->AddReaderProcessor(this);
    }
  }
}

// Repeats the walk and the tests of RebuildInputs, so the two have to change together; if they
// disagreed, evaluations could keep rebuilding. The comparison follows entry order, so a mere
// reordering within the groups or the shapes counts as a change.
bool CZSelectionBBoxUpdater::HasInputsChanged() const {
  if (!m_pSelection) return m_Groups.GetCount() + m_States.GetCount() > 0;
  int nGroup = 0, nShape = 0;
  for (int i = 0; i < m_pSelection->GetEntryCount(); ++i) {
    CZObject* pObject = m_pSelection->GetEntryObject(i);
    if (!pObject) continue;
    if (pObject->IsComposite()) {
      if (nGroup >= m_Groups.GetCount() || m_Groups.GetAt(nGroup) != pObject) return true;
      ++nGroup;
    } else if (pObject->IsShape() && pObject->GetKinematicState()) {
      if (nShape >= m_States.GetCount() || m_States.GetAt(nShape) != pObject->GetKinematicState() ||
          m_Geometries.GetAt(nShape) != GeometryOf(pObject))
        return true;
      ++nShape;
    }
  }
  // Catches entries that left the end of the selection: the walk matched what is there, but the
  // lists still hold more.
  return nGroup != m_Groups.GetCount() || nShape != m_States.GetCount();
}

int CZSelectionBBoxUpdater::GetNbInputs() {
  // Each shape counts twice, for its state and its geometry, even when the geometry is null.
  return m_Groups.GetCount() + 2 * m_States.GetCount();
}

void CZSelectionBBoxUpdater::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  const int nGroups = m_Groups.GetCount(), nStates = m_States.GetCount();
  if (i < 0 || i >= nGroups + 2 * nStates) return;
  // Indices run through groups, then states, then geometries: with 1 group and 2 shapes, 0 is the
  // group, 1 and 2 the states, 3 and 4 the geometries.
  if (i < nGroups) {
    *ppEntity = m_Groups.GetAt(i);
    *pParamID = kZParamObjGlobalSize;
  } else if (i < nGroups + nStates) {
    *ppEntity = m_States.GetAt(i - nGroups);
    *pParamID = kZParamAll;
  } else {
    *ppEntity = m_Geometries.GetAt(i - nGroups - nStates);
    *pParamID = kZParamAll;
  }
}

void CZSelectionBBoxUpdater::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  static const int32_t kOutputs[3] = {kZParamObjGlobalSize, kZParamObjGlobalCentre, kZParamObjCentreOffset};
  if (i < 0 || i > 2) return;
  *ppEntity = m_pSelection;
  *pParamID = kOutputs[i];
}

bool CZSelectionBBoxUpdater::IsInput(CZEntity* pEntity, int32_t nParamID) {
  // The selection itself answers as an input here, although GetInput does not list it.
  return pEntity && pEntity == m_pSelection && nParamID == kZParamAll;
}

void CZSelectionBBoxUpdater::RemoveInput(CZEntity* pEntity, int32_t nParamID) {
  if (!pEntity || nParamID != kZParamAll) return;
  bool bRemoved = false;
  int i = m_Groups.FindPtr(pEntity);
  if (i >= 0) {
    m_Groups.GetAt(i)->RemoveReaderProcessor(this);
    m_Groups.RemoveAt(i);
    bRemoved = true;
  }
  i = m_States.FindPtr(pEntity);
  // A shape can be found by either half of its pair, its state or its geometry.
  if (i < 0 && pEntity->IsDataMap()) i = m_Geometries.FindPtr(pEntity);
  if (i >= 0) {
    // Both halves go together to keep the lists parallel, so the half that was not asked for has
    // to lose its reader too. This is done before RemoveAt shifts the indices.
    m_States.GetAt(i)->RemoveReaderProcessor(this);
    if (CZDataMap* pGeometry = m_Geometries.GetAt(i)) pGeometry->RemoveReaderProcessor(this);
    m_States.RemoveAt(i);
    m_Geometries.RemoveAt(i);
    bRemoved = true;
  }
  // The manager is told only when the lists have really changed.
  if (!bRemoved) return;
  if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
}

int CZSelectionBBoxUpdater::Evaluate() {
  if (!m_pSelection) return kZNothingToDo;
  if (HasInputsChanged()) {
    RebuildInputs();
    // The manager learns of the new inputs as soon as they are rebuilt, before the box is updated.
    if (IZUniverseMgr* pMgr = GetUniverseMgr()) pMgr->UpdateProcessorInputs(this);
  }
  m_pSelection->UpdateBBox();
  return kZOk;
}

int CZSelectionBBoxUpdater::WriteReferences(CZOStream& stream) {
  int nResult = CZSelectionBBoxUpdaterBase::WriteReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  // Of this class's own links only the selection is streamed, after the base's references; the
  // input lists can be derived from it.
  return pMgr->WriteEntityReference(stream, m_pSelection);
}

int CZSelectionBBoxUpdater::ReadReferences(CZIStream& stream) {
  int nResult = CZSelectionBBoxUpdaterBase::ReadReferences(stream);
  if (nResult < 0) return nResult;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pEntity = nullptr;
  if ((nResult = pMgr->ReadEntityReference(stream, kZClassSelectionInfo, &pEntity)) < 0) return nResult;
  CZSelectionInfo* pSelection = ZKindCast<CZSelectionInfo>(pEntity);
  // A reference that does not resolve to a selection fails the read before anything is bound.
  if (!pSelection) return kZReadError;
  // Binds the selection and rebuilds the input lists, which are not in the stream.
  Init(pSelection);
  return nResult;
}
