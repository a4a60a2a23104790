// The page's macro-object and measurement variables: "ZMO_" commands over the
// current world's macro objects (selection, collision states, snap entries,
// sticky constraints), "ZMO[id].Property" reads and writes, and the
// "ZMeasurements_" set-up of the measurement viewer with its print image.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CZBasePoseCns.h"
#include "CZBox3D.h"
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZMacroObjectInfo.h"
#include "CZMeasurementViewer.h"
#include "CZObject.h"
#include "CZSelectionInfo.h"
#include "CZTypedValue.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "IZWindowProjector.h"
#include "SZPlacementEngine.h"
#include "SZSnapEngine.h"
#include "SZSnapEntry.h"
#include "ZDisplayUnits.h"
#include "ZKinematicRelations.h"
#include "ZResult.h"

namespace {

bool IsExactly(const char* szName, const char* szWord) {
  return std::strcmp(szName, szWord) == 0;
}
bool BeginsWith(const char* szName, const char* szPrefix) {
  return std::strncmp(szName, szPrefix, std::strlen(szPrefix)) == 0;
}
// Needs no length test: if the text ends first, its terminating zero differs from the prefix
// character and the loop returns false.
bool BeginsWithNoCase(const char* szText, const char* szPrefix) {
  for (; *szPrefix; ++szText, ++szPrefix)
    if (std::tolower(static_cast<unsigned char>(*szText)) !=
        std::tolower(static_cast<unsigned char>(*szPrefix)))
      return false;
  return true;
}
// With equal lengths a matching prefix is the whole text.
bool EqualsNoCase(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) && BeginsWithNoCase(a, b);
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A text that is one whole number, nothing before or after it.
bool ReadWholeLong(const char* szText, long& out) {
  // strtol would skip leading blanks by itself, so they are refused here to keep the text one bare
  // number.
  if (!szText || !*szText || IsBlank(*szText)) return false;
  char* pEnd = nullptr;
  errno = 0;
  const long n = std::strtol(szText, &pEnd, 10);
  // The 32-bit limits matter where long has 64 bits, because callers cast the result to int or
  // int32_t. "12a" fails on the character left over, and "3000000000" fails on the range.
  if (pEnd == szText || *pEnd != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
  out = n;
  return true;
}
// A text that is one whole finite number.
bool ReadWholeFloat(const char* szText, float& out) {
  if (!szText || !*szText || IsBlank(*szText)) return false;
  char* pEnd = nullptr;
  const float f = std::strtof(szText, &pEnd);
  // strtof accepts "inf" and "nan" and turns an overflow such as "1e99" into infinity. The finite
  // test keeps these out of positions, scales and sizes.
  if (pEnd == szText || *pEnd != '\0' || !std::isfinite(f)) return false;
  out = f;
  return true;
}

// The items of a text separated by runs of blanks.
std::vector<std::string> SplitAtBlanks(const char* szText) {
  std::vector<std::string> items;
  const char* p = szText ? szText : "";
  while (*p) {
    while (IsBlank(*p)) ++p;
    const char* pStart = p;
    while (*p && !IsBlank(*p)) ++p;
    // Trailing blanks leave an empty stretch at the end, which is not an item. "  3  7 " gives "3"
    // and "7", and a text of blanks gives an empty list.
    if (p > pStart) items.emplace_back(pStart, p);
  }
  return items;
}
// Unlike SplitAtBlanks, this keeps empty items: "a&&b" gives three, and an empty or null text
// gives one empty item. Callers have to be ready for those.
std::vector<std::string> SplitAt(const char* szText, char cSeparator) {
  std::vector<std::string> items;
  std::string item;
  for (const char* p = szText ? szText : ""; *p; ++p) {
    if (*p == cSeparator) {
      items.push_back(item);
      item.clear();
    } else {
      item += *p;
    }
  }
  items.push_back(item);
  return items;
}

// Up to n whole finite numbers separated by blanks; how many were read before the first that is not one.
int ReadNumbers(const char* szText, float* pOut, int n) {
  const std::vector<std::string> items = SplitAtBlanks(szText);
  int nRead = 0;
  for (const std::string& item : items) {
    // Numbers beyond the n wanted are ignored, so "1 2 3 4" read for three returns 3. "1 x 3"
    // returns 1, and callers that need a full vector compare the count.
    if (nRead == n || !ReadWholeFloat(item.c_str(), pOut[nRead])) break;
    ++nRead;
  }
  return nRead;
}

bool IsFiniteVector(const CZVector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

CZWorld* CurrentWorld(CZFramework* pFramework) {
  return pFramework ? pFramework->GetCurrentWorld() : nullptr;
}
// Null for an object without macro information, also for a null object. Callers use it as the test
// for whether an object takes part in these commands, so they need no null check of their own.
CZMacroObjectInfo* InfoOf(CZObject* pObject) {
  return pObject && pObject->HasFlag(kZObjFlagMacroInfo)
             ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo())
             : nullptr;
}
// Accepts a null object, which lets the helpers be chained. A kinematic state of another kind also
// gives null.
CZFullKS* StateOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZFullKS>(pObject->GetKinematicState()) : nullptr;
}
// A result means the object is placed through a group constraint. The Rel properties then work on
// the constraint's offsets instead of the object's own state.
CZBasePoseCns* GroupCnsOf(CZObject* pObject) {
  CZFullKS* pState = StateOf(pObject);
  return pState ? ZKindCast<CZBasePoseCns>(CZFullKS::FindGroupCns(pState)) : nullptr;
}

// The result of a command over an id list: -1 when any item failed, 5555 for
// an empty list, else 7.
int ListResult(size_t nItems, bool bFailed) {
  if (bFailed) return kZFail;
  return nItems == 0 ? kZNothingToDo : kZOk;
}

// Each item of the list that names a macro object, in order; whether any failed.
std::vector<CZObject*> ObjectsOfList(const CZWorld* pWorld, const std::vector<std::string>& items,
                                     bool& bFailed) {
  // A bad id does not stop the walk: for "3 x 5" the caller still gets objects 3 and 5 and acts on
  // them, while the flag turns the overall result into a failure. An id listed twice gives its
  // object twice.
  std::vector<CZObject*> objects;
  bFailed = false;
  for (const std::string& item : items) {
    CZObject* pObject = CZWebIntegrationMgr::FindMacroObject(pWorld, item.c_str());
    if (pObject)
      objects.push_back(pObject);
    else
      bFailed = true;
  }
  return objects;
}

// The current world's live macro objects, in slot order.
void LiveMacroObjects(const CZWorld* pWorld, CZObjectPtrFArray& out) {
  out.RemoveAll();
  if (!pWorld) return;
  const CZObjectPtrFArray& slots = pWorld->GetMacroObjectSlots();
  for (int i = 0; i < slots.GetCount(); ++i)
    if (slots.GetAt(i)) out.Append(slots.GetAt(i));
}

// Handles a value such as "MOID=4&..." in two steps: the MOID item picks the object, and the
// remaining items go to the new entry as its definition. Without a MOID item, or with one that
// leads to no macro object, the command fails before an entry is made.
int AddSnapEntry(CZWorld* pWorld, const char* szValue, bool bTarget) {
  CZStringPtrFArray items;
  items.Split(szValue, "&", -1);
  CZObject* pObject = nullptr;
  bool bNamed = false;
  for (int i = 0; i < items.GetCount(); ++i) {
    CZString* pItem = items.GetAt(i);
    const char* szItem = pItem && pItem->GetText() ? pItem->GetText() : "";
    if (!BeginsWith(szItem, "MOID=")) continue;
    bNamed = true;
    pObject = CZWebIntegrationMgr::FindMacroObject(pWorld, szItem + 5);
    // The item is taken out of the list so the entry's parser does not meet it, and is deleted
    // here because the list no longer holds it. The loop has to stop after the removal, as the
    // indexes have shifted.
    items.RemoveAt(i);
    delete pItem;
    break;
  }
  CZMacroObjectInfo* pInfo = bNamed ? InfoOf(pObject) : nullptr;
  if (!pInfo) return kZFail;
  int32_t nIndex = -1;
  SZSnapEntry* pEntry = pInfo->AddSnapEntry(bTarget, &nIndex);
  if (!pEntry) return kZFail;
  const int nResult = pEntry->ParseDefinition(items);
  // An entry whose definition does not parse is taken out again, so a failed command leaves no
  // half-defined entry on the object.
  if (nResult < 0) pInfo->RemoveSnapEntry(nIndex);
  return nResult;
}

// Searches a sticky partner for each listed object and rebuilds its generated constraints from the
// placement found. One engine serves the whole list, with object and candidates set anew for each
// search. A bad id makes the result a failure, but the other objects are still handled.
int AddStickyConstraints(CZFramework* pFramework, const std::vector<std::string>& items) {
  CZWorld* pWorld = CurrentWorld(pFramework);
  SZSnapEngine engine;
  engine.SetTolerance(pFramework);
  CZObjectPtrFArray candidates;
  bool bGathered = false;
  bool bFailed = false;
  bool bMade = false;
  for (const std::string& item : items) {
    CZObject* pObject = CZWebIntegrationMgr::FindMacroObject(pWorld, item.c_str());
    CZMacroObjectInfo* pInfo = InfoOf(pObject);
    if (!pInfo) {
      bFailed = true;
      continue;
    }
    // The targets are collected and their snap geometry updated once, at the first usable object.
    // A list with no usable object skips this work, and later objects share the same candidates.
    if (!bGathered) {
      CZObjectPtrFArray live;
      LiveMacroObjects(pWorld, live);
      ZCollectStickyTargets(live, candidates);
      ZUpdateSnapGeometry(candidates);
      bGathered = true;
    }
    CZObjectPtrFArray targets;
    // The shared candidates are narrowed by this object's own snap types into a separate list, so
    // the next object starts from the full set again.
    ZFilterBySnapTypes(candidates, pInfo->GetSnapTypeText().GetText(), targets);
    engine.SetObject(pObject);
    engine.SetCandidates(targets);
    engine.Search(CZVector3(), true);
    // Finding no partner is no failure. If this holds for the whole list and no id was bad, the
    // command answers 5555 instead of 7.
    if (engine.IsRefused() || engine.GetMatches().GetCount() == 0) continue;
    SZPlacement placement;
    engine.GetPlacement(true, placement);
    // A placement without a constraint class or a target gives nothing to build, so the object
    // keeps the constraints it has.
    if (placement.m_nConstraintClass == 0 || !placement.m_pTarget) continue;
    ZRebuildGeneratedConstraints(pFramework, pObject, placement, false);
    bMade = true;
  }
  if (bFailed) return kZFail;
  return bMade ? kZOk : kZNothingToDo;
}

// ---- Properties

bool FormatValue(const CZTypedValue& value, std::string& out) {
  // The text goes through a CZString first, so the output stays untouched when the value cannot be
  // formatted, and a null text becomes an empty one.
  CZString text;
  if (!value.Format(text, false)) return false;
  out = text.GetText() ? text.GetText() : "";
  return true;
}
bool ParseBool(const char* szValue, bool& out) {
  CZTypedValue value;
  // The value is set before parsing to give it its type; the false itself is replaced by what
  // Parse reads. ParseVector and ParseDegrees work in the same way.
  value.SetBool(false);
  if (!value.Parse(szValue)) return false;
  out = value.GetBool();
  return true;
}
bool ParseVector(const char* szValue, CZVector3& out) {
  CZTypedValue value;
  value.SetVector3(CZVector3());
  // A vector with an infinite or NaN part is refused before it is copied, so the caller's vector
  // changes on success alone.
  if (!value.Parse(szValue) || !value.GetVector3() || !IsFiniteVector(*value.GetVector3())) return false;
  out = *value.GetVector3();
  return true;
}
// Euler angles in degrees.
bool ParseDegrees(const char* szValue, CZOri& out) {
  CZTypedValue value;
  value.SetOri(CZOri());
  if (!value.Parse(szValue) || !value.GetOri() || !IsFiniteVector(value.GetOri()->GetEulerAngles()))
    return false;
  // The text is read as degrees and then converted to the internal unit. ReadProperty makes the
  // opposite conversion, so a RelOri that was read can be written back.
  value.FromDisplayUnit(kZUnitDegrees);
  out.Assign(*value.GetOri());
  return true;
}

// Read-only keys: "MeasurementInfo(...)".
int MeasurementInfo(CZWorld* pWorld, CZObject* pObject, const char* szOptions, std::string& out) {
  int nKind = 0;
  CZObject* pReference = nullptr;
  if (*szOptions) {
    const size_t n = std::strlen(szOptions);
    // A lone "(" fails here because its last character is not ")". That leaves at least two
    // characters, so n - 2 below cannot wrap around.
    if (szOptions[0] != '(' || szOptions[n - 1] != ')') return kZFail;
    const std::string inner(szOptions + 1, n - 2);
    for (const std::string& item : SplitAt(inner.c_str(), '&')) {
      if (item.empty()) continue;
      if (BeginsWithNoCase(item.c_str(), "Exclude=")) {
        const char* szWhat = item.c_str() + 8;
        // The number selects which box GetBBoxOfKind returns; 0 stays when nothing is excluded. If
        // "Exclude=" comes twice, the last one counts.
        if (EqualsNoCase(szWhat, "Children"))
          nKind = 1;
        else if (EqualsNoCase(szWhat, "NonObstacles"))
          nKind = 2;
        else
          return kZFail;
      } else if (BeginsWithNoCase(item.c_str(), "RefMOID=")) {
        pReference = CZWebIntegrationMgr::FindMacroObject(pWorld, item.c_str() + 8);
        if (!pReference) return kZFail;
      } else {
        return kZFail;
      }
    }
  }
  CZFullKS* pOwn = StateOf(pObject);
  CZFullKS* pReferenceState = pReference ? StateOf(pReference) : nullptr;
  // A reference object without a usable state fails. Falling back to the object's own frame would
  // give the page numbers in a frame it did not ask for.
  if (!pOwn || (pReference && !pReferenceState)) return kZFail;
  CZBox3D box;
  pObject->GetBBoxOfKind(nKind, box);
  if (pReferenceState) {
    CZBox3D carried;
    ZBoxAccumulateTransformed(&box, pOwn, carried, pReferenceState);
    box = carried;
  }
  // The scale and the corner transform have to come from the frame the box is now in: the
  // reference's after the carry-over, otherwise the object's own.
  const CZFullKS* pState = pReferenceState ? pReferenceState : pOwn;
  const CZVector3& scale = pState->GetScale();
  const CZVector3& lo = box.m_Min;
  const CZVector3& hi = box.m_Max;
  // The corners follow from left as low x, back as high y and bottom as low z. Their order has to
  // match the Pos fields in the format below.
  CZVector3 corners[4] = {CZVector3(lo[0], hi[1], lo[2]), CZVector3(hi[0], hi[1], lo[2]),
                          CZVector3(lo[0], hi[1], hi[2]), CZVector3(lo[0], lo[1], lo[2])};
  for (CZVector3& corner : corners) pState->LocalToGlobalPointInPlace(corner);
  char szText[512];
  // Sizes are box extents times the scale: x from -10 to 20 with a scale of 2 gives Width=60.
  // Values are rounded to whole numbers.
  std::snprintf(
      szText, sizeof szText,
      "Width=%.0f&Depth=%.0f&Height=%.0f&PosLeftBackBottom=%.0f %.0f %.0f&PosRightBackBottom=%.0f %.0f "
      "%.0f&PosLeftBackTop=%.0f %.0f %.0f&PosLeftFrontBottom=%.0f %.0f %.0f",
      (hi[0] - lo[0]) * scale[0], (hi[1] - lo[1]) * scale[1], (hi[2] - lo[2]) * scale[2], corners[0][0],
      corners[0][1], corners[0][2], corners[1][0], corners[1][1], corners[1][2], corners[2][0], corners[2][1],
      corners[2][2], corners[3][0], corners[3][1], corners[3][2]);
  out = szText;
  return kZOk;
}

// The one character between parentheses: "(c)" exactly.
bool SingleArgument(const char* szText, char& out) {
  // "(3)" gives '3', while "(12)", "()" and a missing argument fail.
  if (std::strlen(szText) != 3 || szText[0] != '(' || szText[2] != ')') return false;
  out = szText[1];
  return true;
}

// "ScreenBBoxCorner(n)" and "ScreenBBoxExtent(c)": the pixel with its row counted from the top.
int ScreenPosition(CZFramework* pFramework, CZObject* pObject, bool bCorner, const char* szArgument,
                   std::string& out) {
  char c = 0;
  // The argument's form is tested before the viewer is looked up; its meaning is tested in the
  // branch that uses it.
  if (!SingleArgument(szArgument, c)) return kZFail;
  IZViewerMgr* pViewers = pFramework ? pFramework->GetViewerMgr() : nullptr;
  CZViewer3D* pViewer = pViewers ? ZKindCast<CZViewer3D>(pViewers->GetPrimaryViewer()) : nullptr;
  CZCamera* pCamera = pViewer ? pViewer->GetCamera() : nullptr;
  IZGraphPort3D* pPort = pViewer ? pViewer->GetPort() : nullptr;
  CZKinematicStateBase* pState = pObject->GetKinematicState();
  // Without a primary 3D viewer that has a camera and a port there are no pixels to report, so the
  // read fails.
  if (!pCamera || !pPort || !pState) return kZFail;
  const SZViewportRect viewport = ZViewportOfPort(pPort);
  CZBox3D box;
  pObject->GetBBoxOfKind(0, box);
  long nX = 0, nY = 0;
  if (bCorner) {
    // A box has eight corners, so the digit minus '0' is a valid corner index from 0 to 7.
    if (c < '0' || c > '7') return kZFail;
    CZVector3 corner, window;
    box.GetCorner(c - '0', corner);
    pState->LocalToGlobalPointInPlace(corner);
    if (!pCamera->WorldToWindow(corner, pPort, window)) return kZFail;
    nX = std::lround(window[0]);
    // The window row counts from the bottom, so it is turned over: with a height of 600, row 0
    // becomes 599 and row 599 becomes 0.
    nY = std::lround(static_cast<float>(viewport.m_nHeight) - window[1] - 1.0f);
  } else {
    static const char kSides[] = "LRBT";
    // The position in "LRBT" is the side number passed on: L is 0, R is 1, B is 2 and T is 3.
    // Letters are compared with their case. strchr would also find the terminating zero, hence the
    // test of c.
    const char* pSide = c ? std::strchr(kSides, c) : nullptr;
    if (!pSide) return kZFail;
    int32_t x = 0, y = 0;
    if (pCamera->GetBoxScreenExtreme(box, pState, static_cast<int>(pSide - kSides), pPort, x, y) != 1)
      return kZFail;
    nX = x;
    nY = static_cast<long>(viewport.m_nHeight) - y - 1;
  }
  // A point outside the viewport is a failure, not a clamped position. In a viewport 800 wide,
  // columns 0 to 799 pass.
  if (nX < 0 || nX >= viewport.m_nWidth || nY < 0 || nY >= viewport.m_nHeight) return kZFail;
  char szText[48];
  std::snprintf(szText, sizeof szText, "%ld %ld", nX, nY);
  out = szText;
  return kZOk;
}

// Fails for an object without macro information, then matches the key with its case. Typed values
// share the formatting at the end; text properties and the keys with arguments return from their
// own branch.
int ReadProperty(CZFramework* pFramework, CZObject* pObject, const char* szProperty, std::string& out) {
  CZMacroObjectInfo* pInfo = InfoOf(pObject);
  if (!pInfo) return kZFail;
  CZFullKS* pState = StateOf(pObject);
  CZBasePoseCns* pGroup = GroupCnsOf(pObject);
  CZTypedValue value;
  // These flags can be read, but WriteProperty's table lists just Selectable and Obstacle.
  // Selected and Colliding change through the selection and collision commands instead.
  struct {
    const char* m_szName;
    uint32_t m_nFlag;
  } const kFlags[] = {{"Selectable", kZMacroInfoSelectable},
                      {"Selected", kZMacroInfoSelected},
                      {"Obstacle", kZMacroInfoObstacle},
                      {"Colliding", kZMacroInfoColliding}};
  for (const auto& flag : kFlags) {
    if (!IsExactly(szProperty, flag.m_szName)) continue;
    value.SetBool(pInfo->HasFlag(flag.m_nFlag));
    return FormatValue(value, out) ? kZOk : kZFail;
  }
  if (IsExactly(szProperty, "Visible")) {
    value.SetBool(pObject->HasFlag(kZObjFlagVisible));
  } else if (IsExactly(szProperty, "RelPos")) {
    if (!pGroup && !pState) return kZFail;
    // A group member answers with its offset in the group; other objects answer with the position
    // of their state. WriteProperty makes the same choice, so reading and writing address the same
    // value.
    value.SetVector3(pGroup ? pGroup->GetPositionOffset() : pState->GetPosition());
  } else if (IsExactly(szProperty, "RelOri")) {
    if (!pGroup && !pState) return kZFail;
    CZOri rotation;
    if (pGroup)
      rotation.Assign(pGroup->GetOrientationOffset());
    else
      pState->GetRotation(rotation);
    value.SetOri(rotation);
    // The rotation is converted after it has been put in the typed value, so the object's own
    // rotation keeps its internal unit.
    value.ToDisplayUnit(kZUnitDegrees);
  } else if (IsExactly(szProperty, "RelScl")) {
    if (!pGroup && !pState) return kZFail;
    value.SetVector3(pGroup ? pGroup->GetScaleRatio() : pState->GetScale());
  } else if (IsExactly(szProperty, "SnapType")) {
    // The stored text is returned directly, and a null text becomes an empty answer, not a
    // failure.
    out = pInfo->GetSnapTypeText().GetText() ? pInfo->GetSnapTypeText().GetText() : "";
    return kZOk;
  } else if (IsExactly(szProperty, "TranslationModes")) {
    out = pInfo->GetTranslationModeText().GetText() ? pInfo->GetTranslationModeText().GetText() : "";
    return kZOk;
  } else if (IsExactly(szProperty, "RotationModes")) {
    out = pInfo->GetRotationModeText().GetText() ? pInfo->GetRotationModeText().GetText() : "";
    return kZOk;
  } else if (BeginsWith(szProperty, "MeasurementInfo")) {
    // The key carries its arguments, so it is matched by its beginning and the rest is passed on.
    // Trailing text without parentheses is refused there.
    return MeasurementInfo(CurrentWorld(pFramework), pObject, szProperty + std::strlen("MeasurementInfo"),
                           out);
  } else if (BeginsWith(szProperty, "ScreenBBoxCorner")) {
    return ScreenPosition(pFramework, pObject, true, szProperty + std::strlen("ScreenBBoxCorner"), out);
  } else if (BeginsWith(szProperty, "ScreenBBoxExtent")) {
    return ScreenPosition(pFramework, pObject, false, szProperty + std::strlen("ScreenBBoxExtent"), out);
  } else {
    return kZFail;
  }
  return FormatValue(value, out) ? kZOk : kZFail;
}

// Parses the whole value before it changes the object, so a text that cannot be parsed leaves the
// object as it was. Keys that can be read but are not handled here, such as Selected, end in the
// failure at the bottom.
int WriteProperty(CZObject* pObject, const char* szProperty, const char* szValue) {
  CZMacroObjectInfo* pInfo = InfoOf(pObject);
  if (!pInfo) return kZFail;
  CZFullKS* pState = StateOf(pObject);
  CZBasePoseCns* pGroup = GroupCnsOf(pObject);
  struct {
    const char* m_szName;
    uint32_t m_nFlag;
  } const kFlags[] = {{"Selectable", kZMacroInfoSelectable}, {"Obstacle", kZMacroInfoObstacle}};
  for (const auto& flag : kFlags) {
    if (!IsExactly(szProperty, flag.m_szName)) continue;
    bool b = false;
    if (!ParseBool(szValue, b)) return kZFail;
    pInfo->SetFlag(flag.m_nFlag, b);
    return kZOk;
  }
  if (IsExactly(szProperty, "Visible")) {
    bool b = false;
    if (!ParseBool(szValue, b)) return kZFail;
    // Visibility is set through the object's parameter, while ReadProperty reads it from the
    // object's flag.
    pObject->SetParamBool(kZParamObjVisible, b);
    return kZOk;
  }
  if (IsExactly(szProperty, "RelPos")) {
    CZVector3 position;
    // Needs a group constraint or a state to write to; the branches below rely on one of the two
    // being there. A position equal to the present one is not set again on the state.
    if ((!pGroup && !pState) || !ParseVector(szValue, position)) return kZFail;
    if (pGroup)
      pGroup->SetPositionOffset(position);
    else if (!(pState->GetPosition() == position))
      pState->SetPosition(position);
    return kZOk;
  }
  if (IsExactly(szProperty, "RelOri")) {
    CZOri rotation;
    if ((!pGroup && !pState) || !ParseDegrees(szValue, rotation)) return kZFail;
    if (pGroup)
      pGroup->SetRotationOffset(rotation);
    else
      pState->SetRotation(rotation);
    return kZOk;
  }
  if (IsExactly(szProperty, "RelScl")) {
    CZVector3 scale;
    if ((!pGroup && !pState) || !ParseVector(szValue, scale)) return kZFail;
    if (pGroup) {
      // A group member never shrinks to nothing: the ratio keeps its sign and at least 0.01.
      for (float& f : scale.m_fXYZ)
        if (std::fabs(f) < 0.01f) f = f < 0.0f ? -0.01f : 0.01f;
      pGroup->SetScaleOffset(scale);
    } else {
      // The lower limit above holds for group members alone. Without a group the parsed scale goes
      // to the state unchanged, zeros included.
      pState->SetScale(scale);
    }
    return kZOk;
  }
  if (IsExactly(szProperty, "SnapType")) {
    // The mode and snap texts are handed over as they came, and the command reports success
    // without a check of its own.
    pInfo->SetSnapTypes(szValue);
    return kZOk;
  }
  if (IsExactly(szProperty, "TranslationModes")) {
    pInfo->SetTranslationModes(szValue);
    return kZOk;
  }
  if (IsExactly(szProperty, "RotationModes")) {
    pInfo->SetRotationModes(szValue);
    return kZOk;
  }
  return kZFail;
}

// ---- Measurements

struct SZMeasurementSetup {
  long m_nWidth = 1440;
  long m_nHeight = 1080;
  float m_fResolution = 144.0f;
  std::string m_FontName;
  long m_nFontHeight = 8;
  CZColor m_FontColor{0.0f, 0.0f, 0.0f, 1.0f};
  // Empty means not given; the viewer manager then receives a null pointer instead of an empty
  // text.
  std::string m_FractionStyle;
  float m_fFormatScale = 800.0f;
  float m_fStringSpace = 24.0f;
  float m_fStringHeight = 20.0f;
  CZColor m_LineColor{0.0f, 0.0f, 0.0f, 1.0f};
  CZColor m_TickColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Three numbers 0..255 as a colour; fewer (or one that is not a finite number) leave it.
void ReadByteColor(const char* szValue, CZColor& color) {
  float f[3];
  if (ReadNumbers(szValue, f, 3) != 3) return;
  for (int i = 0; i < 3; ++i) {
    // Each part is scaled and clamped: 51 becomes 0.2, 300 becomes 1 and -5 becomes 0. The colour
    // is written after all three numbers were read, so a short list cannot leave it half changed.
    const float g = f[i] / 255.0f;
    color.m_fRGBA[i] = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
  }
  color.m_fRGBA[3] = 1.0f;
}

// Reads "key=value" items into the setup, with keys compared without regard to case. Unknown keys
// and items without "=" are skipped, and a number that does not parse leaves the present value. A
// bad item therefore does not stop the rest.
void ReadMeasurementSetup(const char* szValue, SZMeasurementSetup& setup) {
  for (const std::string& item : SplitAt(szValue, '&')) {
    // The first "=" ends the key, so a font name or style text may contain further ones.
    const size_t nEquals = item.find('=');
    if (nEquals == std::string::npos) continue;
    const std::string key = item.substr(0, nEquals);
    const char* szText = item.c_str() + nEquals + 1;
    long n = 0;
    float f = 0.0f;
    auto IsKey = [&key](const char* szKey) { return EqualsNoCase(key.c_str(), szKey); };
    if (IsKey("width")) {
      // A negative size becomes 0, which is below the smallest size the viewer accepts. The viewer
      // then keeps its own print size.
      if (ReadWholeLong(szText, n)) setup.m_nWidth = n < 0 ? 0 : n;
    } else if (IsKey("height")) {
      if (ReadWholeLong(szText, n)) setup.m_nHeight = n < 0 ? 0 : n;
    } else if (IsKey("resolution")) {
      if (ReadWholeFloat(szText, f)) setup.m_fResolution = f < 1.0f ? 1.0f : f;
    } else if (IsKey("fontname")) {
      setup.m_FontName = szText;
    } else if (IsKey("fontcolor")) {
      ReadByteColor(szText, setup.m_FontColor);
    } else if (IsKey("fontheight")) {
      // Small sizes are raised to 4, so both 3 and -2 give 4. The string height and space below
      // have lower limits of their own, 3 and 4.
      if (ReadWholeLong(szText, n)) setup.m_nFontHeight = n <= 3 ? 4 : n;
    } else if (IsKey("stringheight")) {
      if (ReadWholeFloat(szText, f)) setup.m_fStringHeight = f < 3.0f ? 3.0f : f;
    } else if (IsKey("stringspace")) {
      if (ReadWholeFloat(szText, f)) setup.m_fStringSpace = f < 4.0f ? 4.0f : f;
    } else if (IsKey("linecolor")) {
      ReadByteColor(szText, setup.m_LineColor);
    } else if (IsKey("tickcolor")) {
      ReadByteColor(szText, setup.m_TickColor);
    } else if (IsKey("fractionstyle")) {
      setup.m_FractionStyle = szText;
    } else if (IsKey("formatscale")) {
      if (ReadWholeFloat(szText, f)) setup.m_fFormatScale = f < 1.0f ? 1.0f : f;
    }
  }
}

void ReadPrintViewpoint(const char* szValue, CZVector3& position, CZVector3& direction, CZVector3& up) {
  for (const std::string& item : SplitAt(szValue, '&')) {
    CZVector3* pTarget = nullptr;
    bool bNormalise = false;
    if (item.find("pos=") != std::string::npos) {
      pTarget = &position;
    } else if (item.find("dir=") != std::string::npos) {
      pTarget = &direction;
      bNormalise = true;
    } else if (item.find("upv=") != std::string::npos) {
      pTarget = &up;
      bNormalise = true;
    }
    float f[3];
    // The numbers start after the four characters of the key, and three are needed. An item with
    // fewer is skipped, and the vector keeps the value it had on entry.
    if (!pTarget || item.size() < 4 || ReadNumbers(item.c_str() + 4, f, 3) != 3) continue;
    pTarget->Set(f[0], f[1], f[2]);
    // Direction and up vector are reduced to unit length, the position is not: "dir=0 0 -5"
    // becomes 0, 0, -1.
    if (bNormalise) pTarget->Normalize();
  }
}

}  // namespace

// ---------------------------------------------------------------- lookups

CZObject* CZWebIntegrationMgr::FindMacroObject(const CZWorld* pWorld, const char* szID) {
  long nID = 0;
  if (!pWorld || !ReadWholeLong(szID, nID)) return nullptr;
  const CZObjectPtrFArray& slots = pWorld->GetMacroObjectSlots();
  return nID >= 0 && nID < slots.GetCount() ? slots.GetAt(static_cast<int>(nID)) : nullptr;
}

int CZWebIntegrationMgr::SplitMacroObjectPath(const CZWorld* pWorld, const char* szName, CZObject** ppObject,
                                              CZString* pProperty) {
  // The object pointer is cleared first, so after a failure it does not hold a stale object. The
  // property text is written on success alone.
  if (ppObject) *ppObject = nullptr;
  if (!szName || !BeginsWith(szName, "ZMO[")) return kZFail;
  const char* szID = szName + 4;
  const char* pDot = std::strchr(szID, '.');
  // The id closes with "]" right before the dot.
  if (!pDot || pDot == szID || pDot[-1] != ']' || !pDot[1]) return kZFail;
  // For "ZMO[12].RelPos" the id runs from after "[" to before "]", giving "12", and the property
  // is "RelPos". "ZMO[].RelPos" gets as far as this with an empty id, which the lookup refuses.
  CZObject* pObject = FindMacroObject(pWorld, std::string(szID, pDot - 1).c_str());
  if (!pObject) return kZFail;
  if (ppObject) *ppObject = pObject;
  if (pProperty) pProperty->AssignText(pDot + 1);
  return kZOk;
}

// ---------------------------------------------------------------- macro objects

int CZWebIntegrationMgr::SetMacroObjectVariable(const char* szName, const char* szValue,
                                                CZFramework* pFramework) {
  CZWorld* pWorld = CurrentWorld(pFramework);
  if (!szName || !szValue || !pWorld) return Fail(kZFail);
  if (!BeginsWith(szName, "ZMO_")) {
    CZObject* pObject = nullptr;
    CZString property;
    if (SplitMacroObjectPath(pWorld, szName, &pObject, &property) != kZOk) return Fail(kZFail);
    return Fail(WriteProperty(pObject, property.GetText() ? property.GetText() : "", szValue));
  }
  const bool bSelect = IsExactly(szName, "ZMO_Select");
  if (bSelect || IsExactly(szName, "ZMO_Unselect") || IsExactly(szName, "ZMO_UnselectAll")) {
    CZSelectionInfo* pSelection = ZKindCast<CZSelectionInfo>(pFramework->GetSelectionInfo());
    if (!pSelection) return Fail(kZFail);
    // A page's change fires no selection sensor: the page knows what it changed.
    pSelection->BeginChanges();
    // The result is kept in a variable so that no path returns between BeginChanges and
    // EndChanges. An early return would leave the selection in its changing state.
    int nResult = kZOk;
    if (IsExactly(szName, "ZMO_UnselectAll")) {
      pSelection->UnselectAll();
    } else {
      const std::vector<std::string> items = SplitAtBlanks(szValue);
      bool bFailed = false;
      for (CZObject* pObject : ObjectsOfList(pWorld, items, bFailed)) {
        if (bSelect)
          pSelection->Select(pObject);
        else
          pSelection->Unselect(pObject);
      }
      // An empty list gives 5555 for select and unselect. ZMO_UnselectAll does not look at its
      // value and answers 7.
      nResult = ListResult(items.size(), bFailed);
    }
    pSelection->EndChanges();
    return Fail(nResult);
  }
  const bool bFull = IsExactly(szName, "ZMO_UpdateCollisionStates_Full");
  if (bFull || IsExactly(szName, "ZMO_UpdateCollisionStates_Minimal")) {
    const std::vector<std::string> items = SplitAtBlanks(szValue);
    bool bFailed = false;
    // The engine is local, so movers from an earlier command cannot take part in this one.
    SZPlacementEngine engine;
    engine.SetTolerance(pFramework);
    for (CZObject* pObject : ObjectsOfList(pWorld, items, bFailed)) {
      CZMacroObjectInfo* pInfo = InfoOf(pObject);
      // An id listed twice is one mover: as two it would collide with itself.
      if (pInfo && pInfo->IsObstacle() && !engine.GetMovers().Contains(pObject)) engine.AddMover(pObject);
    }
    // Objects that are not obstacles are passed over without counting as failures. A list of only
    // such objects skips the engine and still answers 7.
    if (engine.GetMoverCount() > 0) {
      // The obstacles are gathered after the last mover has been added, and the states are updated
      // once for the whole group.
      engine.CollectObstacles(pFramework);
      engine.UpdateCollisionStates(bFull);
    }
    return Fail(ListResult(items.size(), bFailed));
  }
  if (IsExactly(szName, "ZMO_AddSnapSource")) return Fail(AddSnapEntry(pWorld, szValue, false));
  if (IsExactly(szName, "ZMO_AddSnapTarget")) return Fail(AddSnapEntry(pWorld, szValue, true));
  if (IsExactly(szName, "ZMO_AddStickyCnsFor"))
    return Fail(AddStickyConstraints(pFramework, SplitAtBlanks(szValue)));
  if (IsExactly(szName, "ZMO_RemoveStickyCnsFor")) {
    const std::vector<std::string> items = SplitAtBlanks(szValue);
    bool bFailed = false;
    // Each deletion goes through the framework; the object's mixers left without inputs go after.
    for (CZObject* pObject : ObjectsOfList(pWorld, items, bFailed))
      ZRemoveGeneratedConstraints(pFramework, pObject);
    return Fail(ListResult(items.size(), bFailed));
  }
  return Fail(kZFail);
}

int CZWebIntegrationMgr::GetMacroObjectVariable(const char* szName, const char** pszOut, int32_t* pnLength,
                                                CZFramework* pFramework) {
  CZWorld* pWorld = CurrentWorld(pFramework);
  CZObject* pObject = nullptr;
  CZString property;
  // The world may be null at this point; the path lookup then fails, so no separate test is
  // needed.
  if (!szName || SplitMacroObjectPath(pWorld, szName, &pObject, &property) != kZOk) return Fail(kZFail);
  std::string text;
  const int nResult = ReadProperty(pFramework, pObject, property.GetText() ? property.GetText() : "", text);
  if (nResult != kZOk) return Fail(nResult);
  // Success does not pass through Fail here, so the last result is set by hand before the text is
  // handed to Reply.
  m_nLastResult = kZOk;
  return Reply(text.c_str(), pszOut, pnLength);
}

// ---------------------------------------------------------------- measurements

int CZWebIntegrationMgr::SetMeasurementVariable(const char* szName, const char* szValue,
                                                CZFramework* pFramework) {
  if (!szName || !szValue) return Fail(kZFail);
  CZViewerMgr* pViewers = pFramework ? CZViewerMgr::Of(pFramework) : nullptr;
  if (IsExactly(szName, "ZMeasurements_SetProperties")) {
    SZMeasurementSetup setup;
    ReadMeasurementSetup(szValue, setup);
    if (pViewers) {
      // An empty fraction style is passed as null, while an empty font name is passed as an empty
      // text.
      pViewers->SetMeasurementTextProperties(
          setup.m_FontName.c_str(), static_cast<int32_t>(setup.m_nFontHeight), setup.m_FontColor,
          setup.m_FractionStyle.empty() ? nullptr : setup.m_FractionStyle.c_str(), setup.m_fFormatScale);
      // The viewer refuses sizes it cannot print (below 1): it keeps its own then.
      pViewers->SetMeasurementPrintSize(static_cast<int32_t>(setup.m_nWidth),
                                        static_cast<int32_t>(setup.m_nHeight), setup.m_fResolution);
      pViewers->SetMeasurementStringLayout(setup.m_fStringHeight, setup.m_fStringSpace, setup.m_LineColor,
                                           setup.m_TickColor);
    }
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZMeasurements_SetMacroObjectList")) {
    if (pViewers) pViewers->SetMeasurementObjects(szValue);
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZMeasurements_SetMeasurements")) {
    if (pViewers) pViewers->SetMeasurementText(szValue);
    return Fail(kZOk);
  }
  if (IsExactly(szName, "ZMeasurements_SetPrintViewpoint")) {
    CZVector3 position, direction, up;
    // Items the page leaves out keep the vectors' initial values, and all three are passed on
    // together. An earlier viewpoint is therefore replaced as a whole, not merged.
    ReadPrintViewpoint(szValue, position, direction, up);
    if (pViewers) pViewers->SetMeasurementPrintFrame(position, direction, up);
    return Fail(kZOk);
  }
  return Fail(kZFail);
}

int CZWebIntegrationMgr::GetMeasurementVariable(const char* szName, const char** pszOut, int32_t* pnLength,
                                                CZFramework* pFramework) {
  // This is the one measurement name that can be read. The options are null because the print path
  // of GenerateImage does not use them.
  if (!szName || !IsExactly(szName, "ZMeasurements_GetPrintImage")) return Fail(kZFail);
  // The measurement viewer's print image, as Base64 JPEG text.
  return Fail(GetImageStream(nullptr, pszOut, pnLength, pFramework, true));
}
