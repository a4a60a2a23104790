// The web parameters of the manager: their lists and groups, the stream form
// in the world block, the resolution of page names and object paths, and the
// page's reads and writes of them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CZAction.h"
#include "CZCompositeGeomBase.h"
#include "CZCompositeObject.h"
#include "CZDownloadRequest.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZImageMap.h"
#include "CZImageObject.h"
#include "CZKinematicStateBase.h"
#include "CZMaterial.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZProcessor.h"
#include "CZSensor.h"
#include "CZShape.h"
#include "CZTypedValue.h"
#include "CZWebIntegrationMgr.h"
#include "CZWebParam.h"
#include "CZWorld.h"
#include "IZConstraint.h"
#include "IZPoseMixer.h"
#include "ZResult.h"

namespace {

// The smallest record a parameter takes: an empty name, the unit and the address.
constexpr int64_t kMinParamBytes = 1 + 1 + 4 + 4 + 4;
// Replace takes the groups from the block itself; merge skips them and, in a running framework,
// gathers the incoming parameters into one new group.
constexpr int32_t kLoadReplace = 1;
constexpr int32_t kLoadMerge = 2;

bool BeginsWith(const char* szText, const char* szPrefix) {
  return std::strncmp(szText, szPrefix, std::strlen(szPrefix)) == 0;
}

// The number after a prefix: digits only (a sign allowed), else false.
bool ParseIDAfter(const char* szText, const char* szPrefix, int32_t* pID) {
  if (!BeginsWith(szText, szPrefix)) return false;
  const char* p = szText + std::strlen(szPrefix);
  char* pEnd = nullptr;
  const long n = std::strtol(p, &pEnd, 10);
  if (pEnd == p || *pEnd != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
  *pID = static_cast<int32_t>(n);
  return true;
}

bool Knows(CZEntity* pEntity, int32_t nParamID) {
  return pEntity && pEntity->GetParamType(nParamID) != 0;
}

// Counts the candidates of the name until the occurrence is reached. The
// length is compared first: a path's search passes every object of a world.
struct SZNameSearch {
  SZNameSearch(const char* szName, int32_t nOccurrence)
      : m_szName(szName), m_nLength(static_cast<int32_t>(std::strlen(szName))), m_nLeft(nOccurrence) {}
  // Returns true once the wanted entity is known and keeps doing so, which lets callers chain
  // visits and stop at the first true. The count runs on across all calls on one search: with
  // occurrence 1, the first match lowers m_nLeft from 1 to 0 and the second is stored in m_pFound.
  bool Visit(CZEntity* pEntity) {
    if (m_pFound || !pEntity) return m_pFound != nullptr;
    const CZString& name = pEntity->GetName();
    if (name.GetLength() != m_nLength) return false;
    const char* szOwn = name.GetText();
    for (int32_t i = 0; i < m_nLength; ++i)
      if (szOwn[i] != m_szName[i]) return false;
    // An entity without a persistent name is passed over without using up an occurrence, so it
    // cannot shift the index of the others.
    if (!pEntity->HasPersistentName()) return false;
    if (m_nLeft-- == 0) m_pFound = pEntity;
    return m_pFound != nullptr;
  }
  const char* m_szName;
  int32_t m_nLength;
  int32_t m_nLeft;
  CZEntity* m_pFound = nullptr;
};

}  // namespace

// ---- Lists ----

int CZWebIntegrationMgr::CreateWebParam(CZEntity* pEntity, int32_t nParamID, int32_t nIndex, int32_t nUnit,
                                        CZWebParam** ppOut) {
  CZWebParam* pParam = new CZWebParam();
  if (pParam->Bind(pEntity, nParamID, nIndex, nUnit) < 0) {
    delete pParam;
    if (ppOut) *ppOut = nullptr;
    return kZFail;
  }
  if (ppOut) *ppOut = pParam;
  return kZOk;
}

// Takes over the parameter only on success. A negative group means no group, an index equal to the
// group count opens a new one, and a larger one fails: with 2 groups, 2 creates the third and 3 is
// refused. The check comes before either list changes, so after a failure the caller still owns
// the parameter.
int CZWebIntegrationMgr::AppendWebParam(CZWebParam* pParam, int32_t nGroup) {
  if (!pParam || nGroup > m_WebParamGroups.GetCount()) return kZFail;
  if (nGroup == m_WebParamGroups.GetCount()) m_WebParamGroups.Append(new SZWebParamGroup());
  m_WebParams.Append(pParam);
  if (nGroup >= 0) m_WebParamGroups.GetAt(nGroup)->m_Members.Append(pParam);
  return kZOk;
}

// m_WebParams owns the parameters while the groups only point to them, so each is deleted once,
// through the list. The raised generation tells a loop in SetWebParameter that its pointers are
// stale.
void CZWebIntegrationMgr::ClearWebParameters() {
  for (int i = 0; i < m_WebParamGroups.GetCount(); ++i) delete m_WebParamGroups.GetAt(i);
  m_WebParamGroups.FreeBuffer();
  for (int i = 0; i < m_WebParams.GetCount(); ++i) delete m_WebParams.GetAt(i);
  m_WebParams.FreeBuffer();
  ++m_nParamGeneration;
}

void CZWebIntegrationMgr::RemoveOrphanWebParameters() {
  bool bAny = false;
  // Groups drop their pointers first, while the parameters still exist to be asked for their
  // entity. Both passes run from the end so that a removal does not shift an element still to be
  // tested. A group that ends up empty stays, which keeps the group numbers in page names
  // unchanged.
  for (int g = 0; g < m_WebParamGroups.GetCount(); ++g) {
    CZPtrFArray<CZWebParam>& members = m_WebParamGroups.GetAt(g)->m_Members;
    for (int i = members.GetCount() - 1; i >= 0; --i)
      if (!members.GetAt(i)->GetEntity()) members.RemoveAt(i);
  }
  for (int i = m_WebParams.GetCount() - 1; i >= 0; --i) {
    CZWebParam* pParam = m_WebParams.GetAt(i);
    if (pParam->GetEntity()) continue;
    m_WebParams.RemoveAt(i);
    delete pParam;
    bAny = true;
  }
  if (bAny) ++m_nParamGeneration;
}

// ---- Stream form ----

int CZWebIntegrationMgr::ReadWebParameters(CZIStream& stream, int32_t nLoadMode) {
  int32_t nCount = 0;
  int nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // The count is held against the bytes left before memory is reserved for it: a record takes at
  // least 14 bytes, so 140 bytes left allow at most 10 parameters.
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kMinParamBytes) return kZReadError;
  SZWebParamGroup* pGroup = nullptr;
  if (nLoadMode == kLoadMerge && m_pFramework && m_pFramework->IsRunning()) {
    // A merged world's parameters come as a new group; the page learns its index.
    pGroup = new SZWebParamGroup();
    m_WebParamGroups.Reserve(1);
    m_WebParamGroups.Append(pGroup);
    if (CZDownloadRequest* pRequest = m_pFramework->GetCurrentDownloadRequest())
      pRequest->SetItemIndex(m_WebParamGroups.GetCount() - 1);
    pGroup->m_Members.Reserve(nCount);
  }
  // The list may already hold parameters, so this block's start at nFirst. The group section
  // counts from there: with nFirst 5, a stored 2 means list entry 7.
  const int32_t nFirst = m_WebParams.GetCount();
  m_WebParams.Reserve(nCount);
  for (int32_t i = 0; i < nCount; ++i) {
    CZWebParam* pParam = new CZWebParam();
    nResult = pParam->Read(stream, m_pFramework);
    if (nResult < 0) {
      delete pParam;
      return nResult;
    }
    m_WebParams.Append(pParam);
    if (pGroup) pGroup->m_Members.Append(pParam);
  }
  if (!stream.IsVersionNewerThan(3, 0, 4)) return kZOk;
  return ReadWebParameterGroups(stream, nLoadMode, nFirst, nCount);
}

int CZWebIntegrationMgr::ReadWebParameterGroups(CZIStream& stream, int32_t nLoadMode, int32_t nFirst,
                                                int32_t nCount) {
  int32_t nLength = 0;
  int nResult = stream.ReadLong(nLength);
  if (nResult < 0) return nResult;
  if (nLength < 0 || nLength > stream.GetBytesLeft()) return kZReadError;
  if (nLoadMode != kLoadReplace) return stream.Skip(nLength);
  const int64_t nEnd = stream.GetPosition() + nLength;
  int32_t nGroups = 0;
  nResult = stream.ReadLong(nGroups);
  if (nResult < 0) return nResult;
  // Every group takes at least 4 bytes for its member count, so the length bounds the number of
  // groups; the member count below is bounded in the same way by the bytes left up to nEnd.
  if (nGroups < 0 || nGroups > nLength / 4) return kZReadError;
  CZDownloadRequest* pRequest = m_pFramework ? m_pFramework->GetCurrentDownloadRequest() : nullptr;
  m_WebParamGroups.Reserve(nGroups);
  for (int32_t g = 0; g < nGroups; ++g) {
    int32_t nMembers = 0;
    nResult = stream.ReadLong(nMembers);
    if (nResult < 0) return nResult;
    if (nMembers < 0 || nMembers > (nEnd - stream.GetPosition()) / 4) return kZReadError;
    SZWebParamGroup* pGroup = new SZWebParamGroup();
    m_WebParamGroups.Append(pGroup);
    if (pRequest) pRequest->SetItemIndex(m_WebParamGroups.GetCount() - 1);
    pGroup->m_Members.Reserve(nMembers);
    for (int32_t m = 0; m < nMembers; ++m) {
      int32_t nIndex = -1;
      nResult = stream.ReadLong(nIndex);
      if (nResult < 0) return nResult;
      // An index outside this block's parameters names nothing.
      if (nIndex >= 0 && nIndex < nCount) pGroup->m_Members.Append(m_WebParams.GetAt(nFirst + nIndex));
    }
  }
  // Reading past the stated length is an error, while bytes left over are skipped, so on success
  // the stream stands right behind the section whatever it holds.
  if (stream.GetPosition() > nEnd) return kZReadError;
  return stream.Skip(static_cast<int32_t>(nEnd - stream.GetPosition()));
}

int CZWebIntegrationMgr::WriteWebParameters(CZOStream& stream) {
  // Orphans go first because the count, the records and the group indices all rely on one
  // unchanged list. Saving thus changes the live lists too.
  RemoveOrphanWebParameters();
  int nResult = stream.WriteLong(m_WebParams.GetCount());
  if (nResult < 0) return nResult;
  for (int i = 0; i < m_WebParams.GetCount(); ++i) {
    nResult = m_WebParams.GetAt(i)->Write(stream, m_pFramework);
    if (nResult < 0) return nResult;
  }
  return WriteWebParameterGroups(stream);
}

int CZWebIntegrationMgr::WriteWebParameterGroups(CZOStream& stream) {
  // The length is known only at the end, so a 0 holds its place and is overwritten last. Two
  // groups with 2 and 1 members take 4 bytes for the group count, 12 for the first and 8 for the
  // second, so 24 is written; the 4 bytes of the length itself are left out.
  const int32_t nLengthPos = stream.GetPosition();
  int nResult = stream.WriteLong(0);
  if (nResult < 0) return nResult;
  const bool bRunning = m_pFramework && m_pFramework->IsRunning();
  const int32_t nGroups = bRunning ? m_WebParamGroups.GetCount() : 0;
  nResult = stream.WriteLong(nGroups);
  for (int g = 0; g < nGroups && nResult >= 0; ++g) {
    const CZPtrFArray<CZWebParam>& members = m_WebParamGroups.GetAt(g)->m_Members;
    nResult = stream.WriteLong(members.GetCount());
    // Each member by its own place in the list, which the reader maps back.
    for (int m = 0; m < members.GetCount() && nResult >= 0; ++m)
      nResult = stream.WriteLong(m_WebParams.Find(members.GetAt(m)));
  }
  if (nResult < 0) return nResult;
  return stream.WriteInt32At(nLengthPos, stream.GetPosition() - nLengthPos - 4);
}

// ---- Names ----

int32_t CZWebIntegrationMgr::ParseNameIndex(char* szText) {
  // Cuts the text in place and so needs a writable copy: "Arm[2]" becomes "Arm" and gives 2.
  // Without a full pair of brackets the text is left whole and the answer is 0, the first
  // occurrence; brackets without a number also give 0.
  if (!szText) return 0;
  char* pOpen = std::strchr(szText, '[');
  char* pClose = pOpen ? std::strchr(pOpen + 1, ']') : nullptr;
  if (!pOpen || !pClose) return 0;
  *pClose = '\0';
  const long n = std::atol(pOpen + 1);
  *pOpen = '\0';
  return n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

void CZWebIntegrationMgr::ResolveWebParameter(const char* szName, CZPtrFArray<CZWebParam>* pOut,
                                              bool* pbTemporary, CZFramework* pFramework) {
  if (pOut) pOut->RemoveAll();
  if (pbTemporary) *pbTemporary = false;
  if (!pOut) return;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamNone;
  // False covers two outcomes: pOut was filled with registered parameters, or nothing was found.
  // Only a path gives true and needs a parameter made for it. That one is in neither the list nor
  // a group, so the caller has to delete it when *pbTemporary is set.
  if (!ResolvePageName(szName, pOut, &pEntity, &nParamID, pFramework)) return;
  CZWebParam* pParam = nullptr;
  if (CreateWebParam(pEntity, nParamID, 0, PathUnit(pEntity, nParamID), &pParam) < 0) return;
  pOut->Append(pParam);
  if (pbTemporary) *pbTemporary = true;
}

int32_t CZWebIntegrationMgr::PathUnit(CZEntity* pEntity, int32_t nParamID) {
  // Rotations named by path are shown to the page in degrees. Reads and writes both ask here, so
  // they agree on the unit. The entity must not be null.
  return pEntity->GetParamType(nParamID) == kZValueOri ? kZUnitDegrees : kZUnitNone;
}

bool CZWebIntegrationMgr::ResolvePageName(const char* szName, CZPtrFArray<CZWebParam>* pOut,
                                          CZEntity** ppEntity, int32_t* pParamID, CZFramework* pFramework) {
  // Three forms are told apart. A name without a dot selects from the list, a dotted one starting
  // with ZWPG selects from a group, and both put their matches in pOut and return false. Any other
  // dotted name is a path; if it leads to a known property, the entity and parameter ID are set
  // and true is returned, with pOut untouched.
  if (!szName || !*szName) return false;
  // A path the page names again goes straight to the object it led to.
  const char* pLastDot = std::strrchr(szName, '.');
  CZWorld* pWorld = pFramework ? pFramework->GetCurrentWorld() : nullptr;
  // Only the object part is the key, so "Arm.Hand.Pos" gives length 8 and a later "Arm.Hand.Ori"
  // finds the same entry.
  const size_t nObjectsLength = pLastDot ? static_cast<size_t>(pLastDot - szName) : 0;
  if (pLastDot && !BeginsWith(szName, "ZWPG")) {
    if (CZEntity* pCached = FindCachedPath(szName, nObjectsLength, pWorld))
      return ResolvePropertyPath(pCached, pLastDot + 1, ppEntity, pParamID);
  }
  // The brackets are cut out of a copy; a page's usual names fit on the stack.
  const size_t nLength = std::strlen(szName);
  char aShort[128];
  std::vector<char> copy;
  char* szText = aShort;
  if (nLength >= sizeof aShort) {
    copy.resize(nLength + 1);
    szText = copy.data();
  }
  std::memcpy(szText, szName, nLength + 1);
  char* pDot = std::strchr(szText, '.');
  if (!pDot) {
    // Several parameters may share a name: "Speed" gives the first, "Speed[1]" the second, and a
    // negative index such as "Speed[-1]" every one.
    const int32_t nIndex = ParseNameIndex(szText);
    int32_t nSeen = 0;
    for (int i = 0; i < m_WebParams.GetCount(); ++i) {
      CZWebParam* pParam = m_WebParams.GetAt(i);
      if (std::strcmp(pParam->GetName(), szText) != 0) continue;
      if (nIndex < 0) {
        pOut->Append(pParam);
      } else if (nSeen++ == nIndex) {
        pOut->Append(pParam);
        break;
      }
    }
    return false;
  }
  *pDot = '\0';
  const char* szRest = pDot + 1;
  if (BeginsWith(szText, "ZWPG")) {
    // "ZWPG[2].Speed" looks in group 2 and "ZWPG.Speed" in group 0. The remaining text is compared
    // whole, brackets and further dots included, and the first match is taken.
    const int32_t nGroup = ParseNameIndex(szText);
    if (nGroup < 0 || nGroup >= m_WebParamGroups.GetCount()) return false;
    const CZPtrFArray<CZWebParam>& members = m_WebParamGroups.GetAt(nGroup)->m_Members;
    for (int i = 0; i < members.GetCount(); ++i) {
      if (std::strcmp(members.GetAt(i)->GetName(), szRest) != 0) continue;
      pOut->Append(members.GetAt(i));
      break;
    }
    return false;
  }
  // A dotted path through the current world: objects, then the property.
  CZEntity* pObject = pWorld;
  // Found only among composites' members, the walk can be kept: names and
  // memberships are all it depends on.
  bool bMembersOnly = true;
  char* szSegment = szText;
  // For "Arm.Hand[1].Pos" the first pass looks for "Arm" in the world, the second for occurrence 1
  // of "Hand" in what was found, and "Pos" is left in szRest for the property. A step that finds
  // nothing, or a negative index, makes the whole path fail. szRest points into the writable copy,
  // which allows the cuts.
  while (pObject) {
    const int32_t nOccurrence = ParseNameIndex(szSegment);
    CZEntity* pParent = pObject;
    pObject = nOccurrence >= 0 ? FindChildByName(pParent, szSegment, nOccurrence) : nullptr;
    CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pParent);
    CZObject* pChild = ZKindCast<CZObject>(pObject);
    bMembersOnly = bMembersOnly && pComposite && pChild && pComposite->FindMember(pChild) >= 0;
    char* pNext = std::strchr(const_cast<char*>(szRest), '.');
    if (!pNext) break;
    *pNext = '\0';
    szSegment = const_cast<char*>(szRest);
    szRest = pNext + 1;
  }
  // The original name is passed because szText has lost its brackets and dots. The object is kept
  // even if the property after it turns out to be unknown.
  if (pObject && bMembersOnly) KeepCachedPath(szName, nObjectsLength, pWorld, pObject);
  return pObject && ResolvePropertyPath(pObject, szRest, ppEntity, pParamID);
}

CZEntity* CZWebIntegrationMgr::FindCachedPath(const char* szName, size_t nLength, CZWorld* pWorld) const {
  if (!pWorld || m_nCachedEpoch != ZNamingEpoch() || m_CachedWorld.m_pEntity != pWorld) return nullptr;
  // The length test is needed: comparing just nLength characters would take a kept "Arm.Hands" for
  // "Arm.Hand".
  if (static_cast<size_t>(m_CachedPath.GetLength()) != nLength) return nullptr;
  if (std::strncmp(m_CachedPath.GetText(), szName, nLength) != 0) return nullptr;
  return m_CachedObject.m_pEntity;
}

void CZWebIntegrationMgr::KeepCachedPath(const char* szName, size_t nLength, CZWorld* pWorld,
                                         CZEntity* pObject) {
  m_CachedPath.AssignText(std::string(szName, nLength).c_str());
  m_CachedWorld.InitForEntity(pWorld);
  m_CachedObject.InitForEntity(pObject);
  m_nCachedEpoch = ZNamingEpoch();
}

void CZWebIntegrationMgr::ForgetCachedPath() {
  m_CachedWorld.Unlink();
  m_CachedObject.Unlink();
  m_CachedPath.Empty();
}

bool CZWebIntegrationMgr::ResolvePropertyPath(CZEntity* pObject, const char* szProperty, CZEntity** ppEntity,
                                              int32_t* pParamID) {
  if (!pObject || !szProperty || !ppEntity || !pParamID) return false;
  // The outputs are written only when the entity has the parameter, so a false answer leaves them
  // alone.
  auto answer = [&](CZEntity* pEntity, int32_t nParamID) {
    if (!Knows(pEntity, nParamID)) return false;
    *ppEntity = pEntity;
    *pParamID = nParamID;
    return true;
  };
  int32_t nID = 0;
  if (ParseIDAfter(szProperty, "ZPID_", &nID)) return answer(pObject, nID);
  if (!pObject->IsObject()) return false;
  CZObject* pSceneObject = static_cast<CZObject*>(pObject);
  CZEntity* pState = pSceneObject->GetKinematicState();
  auto is = [&](const char* szName) { return std::strcmp(szProperty, szName) == 0; };
  if (is("Position") || is("Pos")) return answer(pState, kZParamKSPosition);
  if (is("Orientation") || is("Ori")) return answer(pState, kZParamKSRotation);
  if (is("Scale") || is("Scaling") || is("Scl")) return answer(pState, kZParamKSScale);
  if (is("Visible")) return answer(pObject, kZParamObjVisible);
  CZShape* pShape = ZKindCast<CZShape>(pObject);
  if (ParseIDAfter(szProperty, "Material_ZPID_", &nID)) return pShape && answer(pShape->GetMaterial(), nID);
  if (ParseIDAfter(szProperty, "Texture_ZPID_", &nID)) {
    // A shape's texture hangs on its material, so a shape whose material is no CZMaterial gives
    // false; an image object supplies its image directly.
    if (pShape) {
      CZMaterial* pMaterial = ZKindCast<CZMaterial>(pShape->GetMaterial());
      return pMaterial && answer(pMaterial->GetTextureMap(), nID);
    }
    CZImageObject* pImageObject = ZKindCast<CZImageObject>(pObject);
    return pImageObject && answer(pImageObject->GetImage(), nID);
  }
  if (ParseIDAfter(szProperty, "Geometry_ZPID_", &nID)) {
    if (pShape) return answer(pShape->GetGeometry(), nID);
    CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pObject);
    return pComposite && answer(pComposite->GetCombinedGeometry(), nID);
  }
  return false;
}

CZEntity* CZWebIntegrationMgr::FindChildByName(CZEntity* pObject, const char* szName, int32_t nOccurrence) {
  if (!pObject || !szName || nOccurrence < 0) return nullptr;
  // One search serves all the places below, so the order of visits defines the occurrence number:
  // members, material and geometry, image, texture, then processors, actions and sensors. If a
  // composite has two members named "Grip", index 2 is the first such name found after the
  // members. Changing the order would make page names lead elsewhere.
  SZNameSearch search(szName, nOccurrence);
  if (pObject->IsObject()) {
    if (CZCompositeObject* pComposite = ZKindCast<CZCompositeObject>(pObject)) {
      for (int i = 0; i < pComposite->GetMemberCount(); ++i)
        if (search.Visit(pComposite->GetMemberAt(i))) return search.m_pFound;
    }
    if (CZShape* pShape = ZKindCast<CZShape>(pObject)) {
      if (search.Visit(pShape->GetMaterial()) || search.Visit(pShape->GetGeometry())) return search.m_pFound;
    }
    if (CZImageObject* pImageObject = ZKindCast<CZImageObject>(pObject))
      if (search.Visit(pImageObject->GetImage())) return search.m_pFound;
  }
  if (CZMaterial* pMaterial = ZKindCast<CZMaterial>(pObject))
    if (search.Visit(pMaterial->GetTextureMap())) return search.m_pFound;
  CZIOEntity* pIO = ZKindCast<CZIOEntity>(pObject);
  if (!pIO) return nullptr;
  // The entities that make up the element, then what acts on each of them.
  m_ScratchEntities.RemoveAll();
  // An entity of these three kinds is not searched for its own writers, so asked directly it
  // offers only its sensors.
  if (!pIO->IsKindOf(kZClassFullKS) && !pIO->IsKindOf(kZClassPoseMixer) &&
      !pIO->IsKindOf(kZClassRigidBodySim))
    m_ScratchEntities.Append(pIO);
  if (pObject->IsObject()) {
    CZObject* pSceneObject = static_cast<CZObject*>(pObject);
    CZKinematicStateBase* pState = pSceneObject->GetKinematicState();
    if (pState) m_ScratchEntities.Append(pState);
    if (CZShape* pShape = ZKindCast<CZShape>(pObject))
      if (CZIOEntity* pGeometry = ZKindCast<CZIOEntity>(pShape->GetGeometry()))
        m_ScratchEntities.Append(pGeometry);
    if (pState) {
      // Each search resumes one past the last hit, which gathers all pose mixers writing the
      // state. With them and the simulator in the list, what acts on those can be named directly
      // under the object.
      for (int i = pState->FindWriterProcessor(kZClassPoseMixer, kZParamNone, 0); i >= 0;
           i = pState->FindWriterProcessor(kZClassPoseMixer, kZParamNone, i + 1))
        m_ScratchEntities.Append(pState->GetWriterProcessors().GetAt(i));
      if (CZProcessor* pSimulator = pState->GetWriterProcessor(kZClassRigidBodySim, kZParamNone))
        m_ScratchEntities.Append(pSimulator);
    }
  }
  for (int e = 0; e < m_ScratchEntities.GetCount(); ++e) {
    const CZProcessorPtrFArray& writers = m_ScratchEntities.GetAt(e)->GetWriterProcessors();
    for (int i = 0; i < writers.GetCount(); ++i)
      if (search.Visit(writers.GetAt(i))) return search.m_pFound;
  }
  for (int e = 0; e < m_ScratchEntities.GetCount(); ++e) {
    const CZActionPtrFArray& actions = m_ScratchEntities.GetAt(e)->GetWriterActions();
    for (int i = 0; i < actions.GetCount(); ++i)
      if (search.Visit(actions.GetAt(i))) return search.m_pFound;
  }
  const CZSensorPtrFArray& sensors = pIO->GetSensors();
  for (int i = 0; i < sensors.GetCount(); ++i)
    if (search.Visit(sensors.GetAt(i))) return search.m_pFound;
  return nullptr;
}

// ---- The page's reads and writes ----

int CZWebIntegrationMgr::SetWebParameter(const char* szName, const char* szValue, CZFramework* pFramework) {
  m_nLastResult = kZOk;
  CZPtrFArray<CZWebParam> list;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamNone;
  if (ResolvePageName(szName, &list, &pEntity, &nParamID, pFramework)) {
    // Bound for this call only; its registered address clears if the write's
    // evaluation deletes the entity.
    CZWebParam temporary;
    if (temporary.Bind(pEntity, nParamID, 0, PathUnit(pEntity, nParamID)) < 0) return Fail(kZOpenFailed);
    const int nResult = temporary.SetFromText(szValue, pFramework);
    if (nResult < 0 && m_nLastResult == kZOk) m_nLastResult = nResult;
    return Answer(m_nLastResult);
  }
  if (list.GetCount() == 0) return Fail(kZOpenFailed);
  // A write evaluates the world, which may delete entities and with them parameters.
  const uint32_t nGeneration = m_nParamGeneration;
  // More than one entry comes from a negative index. A failing one does not stop the rest, and the
  // first error is the one reported.
  for (int i = 0; i < list.GetCount(); ++i) {
    // The list holds bare pointers taken before the first write. A changed generation means some
    // may be deleted, so the remaining ones are left unwritten.
    if (nGeneration != m_nParamGeneration) break;
    CZWebParam* pParam = list.GetAt(i);
    const int nResult = pParam ? pParam->SetFromText(szValue, pFramework) : kZFail;
    if (nResult < 0 && m_nLastResult == kZOk) m_nLastResult = nResult;
  }
  list.FreeBuffer();
  return Answer(m_nLastResult);
}

int CZWebIntegrationMgr::GetWebParameter(const char* szName, const char** pszOut, int32_t* pnLength,
                                         CZFramework* pFramework) {
  m_nLastResult = kZOk;
  CZPtrFArray<CZWebParam> list;
  CZEntity* pEntity = nullptr;
  int32_t nParamID = kZParamNone;
  CZTypedValue value;
  if (ResolvePageName(szName, &list, &pEntity, &nParamID, pFramework)) {
    // A read changes nothing: the path's element is read in place.
    pEntity->GetParamValueAt(nParamID, 0, value);
    const int32_t nUnit = PathUnit(pEntity, nParamID);
    if (nUnit != kZUnitNone) value.ToDisplayUnit(nUnit);
  } else {
    if (list.GetCount() == 0) return Fail(kZOpenFailed);
    const int nResult = list.GetAt(0)->GetValueText(value);
    list.FreeBuffer();
    if (nResult < 0) return Fail(nResult);
  }
  // Formatted straight into the answer the page is given.
  value.Format(m_Answer, false);
  // The pointer leads into m_Answer and holds only until that is next changed, so the caller must
  // copy the text to keep it. Text that is null is given as an empty string of length 0.
  if (pszOut) *pszOut = m_Answer.GetText() ? m_Answer.GetText() : "";
  if (pnLength) *pnLength = m_Answer.GetText() ? static_cast<int32_t>(std::strlen(m_Answer.GetText())) : 0;
  return kZOk;
}
