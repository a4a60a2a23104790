/*
 * Records who uses an entity and passes the removal of its parameters or elements on to them. The
 * Add and Remove methods keep the lists, and the Find methods search the two processor lists by
 * asking each candidate of the right class for its inputs or outputs. The two removal handlers
 * build an address, send it through NotifyIndexedParamRemoved to the listed elements and then let
 * the base class do its own part.
 */
#include "CZIOEntity.h"

#include "CZAction.h"
#include "CZProcessor.h"
#include "CZSensor.h"
#include "SZEntityAddr.h"

namespace {

// Calls visit on every entry from the last to the first. Receivers may leave
// the list while it runs, so the index is clamped to the current count at each step.
template <class T, class Visit>
void WalkBackward(const CZPtrFArray<T>& list, Visit visit) {
  for (int i = list.GetCount() - 1; i >= 0; --i) {
    // With five entries, a visit to index 4 that leaves two in the list makes the next index 3,
    // which is pulled back to 1. An emptied list gives -1, and the check below ends the walk
    // before GetAt is called.
    if (i >= list.GetCount()) i = list.GetCount() - 1;
    if (i < 0) break;
    if (T* p = list.GetAt(i)) visit(p);
  }
}

}  // namespace

// The six lists free their buffers as members; they own nothing they point at.
CZIOEntity::~CZIOEntity() {}

void CZIOEntity::AddReaderProcessor(CZProcessor* pProcessor, int* pOutPos) {
  m_ReaderProcessors.AppendPtrUnique(pProcessor, pOutPos);
}

void CZIOEntity::RemoveReaderProcessor(CZProcessor* pProcessor) {
  m_ReaderProcessors.Remove(pProcessor);
}

// The two results are opposites: adding a third processor returns -1 and puts 2 in pOutPos, while
// adding it again returns 2 and puts -1 there.
int CZIOEntity::AddWriterProcessor(CZProcessor* pProcessor, int* pOutPos) {
  int i = m_WriterProcessors.Find(pProcessor);
  if (i >= 0) {
    if (pOutPos) *pOutPos = -1;
    return i;
  }
  m_WriterProcessors.Append(pProcessor);
  if (pOutPos) *pOutPos = m_WriterProcessors.GetCount() - 1;
  return -1;
}

int CZIOEntity::RemoveWriterProcessor(CZProcessor* pProcessor) {
  int i = m_WriterProcessors.Find(pProcessor);
  if (i < 0) return -1;
  return m_WriterProcessors.RemoveAt(i);
}

void CZIOEntity::AddReaderAction(CZAction* pAction, int* pOutPos) {
  m_ReaderActions.AppendPtrUnique(pAction, pOutPos);
}
void CZIOEntity::RemoveReaderAction(CZAction* pAction) {
  m_ReaderActions.Remove(pAction);
}
void CZIOEntity::AddWriterAction(CZAction* pAction, int* pOutPos) {
  m_WriterActions.AppendPtrUnique(pAction, pOutPos);
}
void CZIOEntity::RemoveWriterAction(CZAction* pAction) {
  m_WriterActions.Remove(pAction);
}

void CZIOEntity::AddSensor(CZSensor* pSensor, int* pOutPos) {
  if (!pSensor) return;
  m_Sensors.AppendPtrUnique(pSensor, pOutPos);
  // The mouse-sensor list holds the sensors as their most-derived class.
  if (pSensor->IsKindOf(kZClassMouseSensor)) m_MouseSensors.AppendPtrUnique(pSensor->GetSelf());
}

void CZIOEntity::RemoveSensor(CZSensor* pSensor) {
  if (!pSensor) return;
  m_Sensors.Remove(pSensor);
  if (pSensor->IsKindOf(kZClassMouseSensor)) {
    // AddSensor stored the GetSelf pointer in this list, so the search has to use that one and not
    // pSensor.
    int i = m_MouseSensors.FindPtr(pSensor->GetSelf());
    if (i >= 0) m_MouseSensors.RemoveAt(i);
  }
}

int CZIOEntity::FindReaderProcessor(int32_t nClassID, int32_t nParamID, int nStart) const {
  if (nStart < 0) nStart = 0;
  for (int i = nStart; i < m_ReaderProcessors.GetCount(); ++i) {
    CZProcessor* pProcessor = m_ReaderProcessors.GetAt(i);
    if (!pProcessor || !pProcessor->IsKindOf(nClassID)) continue;
    // Without a parameter the class alone decides, and the inputs are not looked at.
    if (nParamID == kZParamNone) return i;
    for (int j = 0; j < pProcessor->GetNbInputs(); ++j) {
      CZEntity* pEntity = nullptr;
      int32_t nInputID = kZParamNone;
      pProcessor->GetInput(j, &pEntity, &nInputID);
      // An input on the whole entity matches whichever parameter is asked for. To reach the next
      // match, a caller passes the returned index plus one as nStart.
      if (pEntity == this && (nInputID == kZParamAll || nInputID == nParamID)) return i;
    }
  }
  return -1;
}

// The same search as FindReaderProcessor, over the writer list and the outputs.
int CZIOEntity::FindWriterProcessor(int32_t nClassID, int32_t nParamID, int nStart) const {
  if (nStart < 0) nStart = 0;
  for (int i = nStart; i < m_WriterProcessors.GetCount(); ++i) {
    CZProcessor* pProcessor = m_WriterProcessors.GetAt(i);
    if (!pProcessor || !pProcessor->IsKindOf(nClassID)) continue;
    if (nParamID == kZParamNone) return i;
    for (int j = 0; j < pProcessor->GetNbOutputs(); ++j) {
      CZEntity* pEntity = nullptr;
      int32_t nOutputID = kZParamNone;
      pProcessor->GetOutput(j, &pEntity, &nOutputID);
      if (pEntity == this && (nOutputID == kZParamAll || nOutputID == nParamID)) return i;
    }
  }
  return -1;
}

CZProcessor* CZIOEntity::GetWriterProcessor(int32_t nClassID, int32_t nParamID) const {
  int i = FindWriterProcessor(nClassID, nParamID, 0);
  return i >= 0 ? m_WriterProcessors.GetAt(i) : nullptr;
}

// A processor or action that both reads and writes the entity stands in two lists and can be told
// twice. The mouse-sensor list is not walked, because AddSensor puts those sensors in m_Sensors as
// well.
void CZIOEntity::NotifyIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam) {
  auto processors = [&addr, bWholeParam](CZProcessor* p) { p->OnIndexedParamRemoved(addr, bWholeParam); };
  WalkBackward(m_ReaderProcessors, processors);
  WalkBackward(m_WriterProcessors, processors);
  auto actions = [&addr, bWholeParam](CZAction* p) { p->OnIndexedParamRemoved(addr, bWholeParam); };
  WalkBackward(m_ReaderActions, actions);
  WalkBackward(m_WriterActions, actions);
  WalkBackward(m_Sensors, [&addr, bWholeParam](CZSensor* p) { p->OnIndexedParamRemoved(addr, bWholeParam); });
}

void CZIOEntity::OnParamRemoved(int32_t nParamID) {
  SZEntityAddr addr;
  addr.LinkParam(this, nParamID);
  NotifyIndexedParamRemoved(addr, true);
  addr.Unlink();
  CZEntity::OnParamRemoved(nParamID);
}

void CZIOEntity::OnParamElementRemoved(int32_t nParamID, int32_t nIndex) {
  SZEntityAddr addr;
  addr.Link(this, nParamID, nIndex);
  NotifyIndexedParamRemoved(addr, false);
  addr.Unlink();
  CZEntity::OnParamElementRemoved(nParamID, nIndex);
}
