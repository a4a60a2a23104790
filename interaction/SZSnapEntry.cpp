/*
 * Keeps one snap source or target: its settings, the feature of an object's box that it stands
 * for, and that feature's world-space cache. The nature decides which arguments exist, how many
 * points or lines are cached and which bytes the stream holds, so setters, parser and stream code
 * all go through the same argument kind. Setters that move the feature only empty the cache;
 * UpdateGeometry is the step that refills it, from a box and the bound object's kinematic state.
 * The free functions at the end run over object lists, to refresh that geometry and to pick
 * candidates by snap type or Sticky target.
 */
#include "SZSnapEntry.h"

#include <cmath>
#include <cstring>

#include "CZBox3D.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZMacroObjectInfo.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZObjectPtrFArray.h"
#include "CZQuadFace.h"
#include "CZSegment.h"
#include "CZTypedValue.h"
#include "IZMOInfoOwner.h"

namespace {

// Indexed by nature code. Entry 0 is null, so a search through the names has to start at 1, as
// ParseDefinition does.
const char* const kNatureNames[kZSnapNatureCount] = {nullptr,
                                                     "Point_AllCorners",
                                                     "Point_FaceCorners",
                                                     "Point_FaceMidEdges4",
                                                     "Point_FaceMidEdges2",
                                                     "Point_SingleMidEdge",
                                                     "Point_FaceCenter",
                                                     "Point_Custom",
                                                     "Line_FaceEdges4",
                                                     "Line_FaceEdges2",
                                                     "Line_SingleEdge",
                                                     "Line_FaceMiddleEdge",
                                                     "Face_SingleFace"};

// Cached counts by nature (points for 1-7, lines for 8-11).
const int kFeatureCount[kZSnapNatureCount] = {0, 8, 4, 4, 2, 1, 1, 1, 4, 2, 1, 1, 0};

struct SZSettingKey {
  const char* m_szKey;
  int32_t m_nSetting;
};
// Key words of the definition text, matched without regard to case. A setting missing here can't
// be set from a definition, because an unknown key makes the parse fail.
const SZSettingKey kKeys[] = {
    {"SnapType", kZSnapSetSnapType}, {"Nature", kZSnapSetNature},       {"BBoxFace", kZSnapSetBBoxFace},
    {"EdgeDir", kZSnapSetEdgeDir},   {"BBoxFace1", kZSnapSetBBoxFace1}, {"BBoxFace2", kZSnapSetBBoxFace2},
    {"PointPos", kZSnapSetPointPos}, {"PointOri", kZSnapSetPointOri},   {"OriOnly", kZSnapSetOriOnly},
    {"Sticky", kZSnapSetSticky},     {"Mandatory", kZSnapSetMandatory}, {"FarSearch", kZSnapSetFarSearch},
    {"SnapDist", kZSnapSetSnapDist}, {"DistRange", kZSnapSetDistRange}, {"UnsnapDist", kZSnapSetUnsnapDist}};

// The position is the face code. Opposite faces lie three apart, so code % 3 is the axis: -Y is 4,
// and 4 % 3 = 1 is Y. ZOtherAxis relies on this order.
const char* const kFaceNames[6] = {"+X", "+Y", "+Z", "-X", "-Y", "-Z"};
const char* const kAxisNames[3] = {"X", "Y", "Z"};

char LowerASCII(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The loop stops where either text ends, and the last comparison is true only if both ended there.
// That keeps "BBoxFace" from matching "BBoxFace1".
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerASCII(*a) != LowerASCII(*b)) return false;
  return *a == *b;
}

// The test for the end of szText comes first, so a text shorter than the prefix answers false
// without reading past its terminator.
bool StartsWithNoCase(const char* szText, const char* szPrefix) {
  for (; *szPrefix; ++szText, ++szPrefix)
    if (!*szText || LowerASCII(*szText) != LowerASCII(*szPrefix)) return false;
  return true;
}

int32_t Clamp(int32_t n, int32_t nMin, int32_t nMax) {
  return n < nMin ? nMin : (n > nMax ? nMax : n);
}

// Negative distances become 0; so does a NaN, which passes every comparison.
float ClampDistance(float f) {
  return (f >= 0.0f) ? f : 0.0f;
}

// Compares exactly, case included, unlike the key words of a definition. An empty list on either
// side gives false.
bool SharesAny(const CZStringPtrFArray& a, const CZStringPtrFArray& b) {
  for (int i = 0; i < a.GetCount(); ++i)
    for (int j = 0; j < b.GetCount(); ++j)
      if (std::strcmp(a.GetAt(i)->GetText(), b.GetAt(j)->GetText()) == 0) return true;
  return false;
}

void Midpoint(const CZVector3& a, const CZVector3& b, CZVector3& out) {
  out.Set((a.m_fXYZ[0] + b.m_fXYZ[0]) * 0.5f, (a.m_fXYZ[1] + b.m_fXYZ[1]) * 0.5f,
          (a.m_fXYZ[2] + b.m_fXYZ[2]) * 0.5f);
}

CZMacroObjectInfo* InfoOf(CZObject* pObject) {
  return pObject ? ZKindCast<CZMacroObjectInfo>(pObject->GetMacroObjectInfo()) : nullptr;
}

bool IsVisibleMacroObject(const CZObject* pObject) {
  return pObject && pObject->HasFlag(kZObjFlagVisible) && pObject->HasFlag(kZObjFlagMacroInfo);
}

}  // namespace

// The single place that ties a nature to its arguments. StartNature, the long settings, Write,
// Read and ClampArguments all branch on it, so moving a nature to another kind also changes its
// stream layout. All-corners, nature 0 and unknown codes take no arguments.
EZSnapArgKind ZSnapArgKind(int32_t nNature) {
  switch (nNature) {
    case kZSnapPointFaceCorners:
    case kZSnapPointFaceMidEdges4:
    case kZSnapPointFaceCenter:
    case kZSnapLineFaceEdges4:
    case kZSnapFaceSingleFace:
      return kZSnapArgsFace;
    case kZSnapPointFaceMidEdges2:
    case kZSnapLineFaceEdges2:
    case kZSnapLineFaceMiddleEdge:
      return kZSnapArgsFaceAxis;
    case kZSnapPointSingleMidEdge:
    case kZSnapLineSingleEdge:
      return kZSnapArgsTwoFaces;
    case kZSnapPointCustom:
      return kZSnapArgsPoint;
    default:
      return kZSnapArgsNone;
  }
}

const char* ZSnapNatureName(int32_t nNature) {
  return nNature >= 1 && nNature < kZSnapNatureCount ? kNatureNames[nNature] : nullptr;
}

// Works on axes (0-2) and face codes (0-5) alike, since both reduce to an axis modulo 3; the added
// 3 brings a negative remainder back into range. A b on another axis comes back unchanged, sign
// included: (0, 4) gives 4. On the same axis the answer is the next positive one: (4, 1) gives 2,
// and (2, 5) wraps to 0.
int32_t ZOtherAxis(int32_t a, int32_t b) {
  const int32_t nAxis = ((a % 3) + 3) % 3;
  if (nAxis != ((b % 3) + 3) % 3) return b;
  return (nAxis + 1) % 3;
}

// Starts without a nature, so UpdateGeometry caches nothing until one is set. The target bit given
// here also decides which settings the entry accepts and whether its distances go to the stream.
SZSnapEntry::SZSnapEntry(bool bTarget)
    : m_nNature(kZSnapNatureNone),
      m_nFlags(bTarget ? kZSnapFlagTarget : 0),
      m_nFirstArg(0),
      m_pFrame(nullptr),
      m_nSecondArg(0),
      m_fSnapDistance(1.0f),
      m_fUnsnapDistance(1.0f),
      m_fDistanceRange(1.0f),
      m_pObject(nullptr),
      m_pOwner(nullptr),
      m_bHeld(false),
      m_nPointCount(0),
      m_nLineCount(0),
      m_bFaceValid(false),
      m_pPoints(nullptr),
      m_pLines(nullptr),
      m_pFace(nullptr) {}

SZSnapEntry::~SZSnapEntry() {
  DropCache();
  delete m_pFrame;
}

// Keeps the text as well as its split form: the text is what gets written and returned as a
// parameter, the list is what matching compares. Null counts as empty text and leaves no types.
void SZSnapEntry::SetSnapTypes(const char* szText) {
  m_SnapTypeText.AssignText(szText ? szText : "");
  m_SnapTypes.DeleteAll();
  if (!m_SnapTypeText.IsEmpty()) m_SnapTypes.Split(m_SnapTypeText.GetText(), " ", -1);
}

void SZSnapEntry::SetChanged(bool bChanged) {
  SetFlag(kZSnapFlagChanged, bChanged);
}

// The cache must go before the nature changes, because its buffers were sized for the old one and
// the Ensure methods don't resize. The second argument starts at 1 so that it lies on another axis
// than first argument 0: face +X with axis Y, or faces +X and +Y.
void SZSnapEntry::StartNature(int32_t nNature) {
  delete m_pFrame;
  m_pFrame = nullptr;
  DropCache();
  switch (ZSnapArgKind(nNature)) {
    case kZSnapArgsFace:
      m_nFirstArg = 0;
      break;
    case kZSnapArgsFaceAxis:
    case kZSnapArgsTwoFaces:
      m_nFirstArg = 0;
      m_nSecondArg = 1;
      break;
    case kZSnapArgsPoint:
      m_pFrame = new CZCoordFrame();
      break;
    case kZSnapArgsNone:
      break;
  }
  m_nNature = nNature;
}

// An out-of-range code is ignored, not clamped. Setting the current nature again also does
// nothing, so its arguments and cache survive.
void SZSnapEntry::SetNature(int32_t nNature) {
  if (nNature == m_nNature || nNature < 1 || nNature > 12) return;
  // Reported before StartNature runs, while the old nature and arguments are still in place. The
  // range covers settings 2 to 8, from BBoxFace to OriOnly.
  if (m_pOwner)
    m_pOwner->OnMemberParamsRemoved(this, 20100000 + kZSnapSetBBoxFace, 20100000 + kZSnapSetOriOnly);
  StartNature(nNature);
}

// Depends on the setting alone, not on the current nature or on target versus source. A setting
// can therefore have a type here and still be ignored by its setter.
uint32_t SZSnapEntry::GetParamType(int32_t s) const {
  switch (s) {
    case kZSnapSetSnapType:
      return kZValueString;
    case kZSnapSetNature:
    case kZSnapSetBBoxFace:
    case kZSnapSetEdgeDir:
    case kZSnapSetBBoxFace1:
    case kZSnapSetBBoxFace2:
      return kZValueLong;
    case kZSnapSetPointPos:
      return kZValueVct3;
    case kZSnapSetPointOri:
      return kZValueOri;
    case kZSnapSetOriOnly:
    case kZSnapSetSticky:
    case kZSnapSetMandatory:
    case kZSnapSetFarSearch:
      return kZValueBool;
    case kZSnapSetSnapDist:
    case kZSnapSetDistRange:
    case kZSnapSetUnsnapDist:
      return kZValueFloat;
    default:
      return kZValueEmpty;
  }
}

bool SZSnapEntry::IsParamWritable(int32_t s) const {
  return GetParamType(s) != kZValueEmpty;
}

// Nature is the one writable setting left out; changing it throws away the arguments and the
// cache.
bool SZSnapEntry::IsParamAnimatable(int32_t s) const {
  return s != kZSnapSetNature && IsParamWritable(s);
}

bool SZSnapEntry::GetParamBool(int32_t s) const {
  switch (s) {
    case kZSnapSetOriOnly:
      return HasFlag(kZSnapFlagOriOnly);
    case kZSnapSetSticky:
      return HasFlag(kZSnapFlagSticky);
    case kZSnapSetMandatory:
      return HasFlag(kZSnapFlagMandatory);
    case kZSnapSetFarSearch:
      return HasFlag(kZSnapFlagFarSearch);
    default:
      return false;
  }
}

// Sticky belongs to targets, the other three flags to sources. A flag set on the wrong kind of
// entry is dropped silently.
void SZSnapEntry::SetParamBool(int32_t s, bool bValue) {
  if (s == kZSnapSetSticky) {
    if (IsTarget()) SetFlag(kZSnapFlagSticky, bValue);
    return;
  }
  if (IsTarget()) return;
  if (s == kZSnapSetOriOnly) SetFlag(kZSnapFlagOriOnly, bValue);
  if (s == kZSnapSetMandatory) SetFlag(kZSnapFlagMandatory, bValue);
  if (s == kZSnapSetFarSearch) SetFlag(kZSnapFlagFarSearch, bValue);
}

// Answers 7 for a face or axis setting that the current nature lacks. It can't be mistaken for a
// real code, as faces end at 5 and axes at 2.
int32_t SZSnapEntry::GetParamLong(int32_t s) const {
  const EZSnapArgKind eKind = ZSnapArgKind(m_nNature);
  const bool bFace = eKind == kZSnapArgsFace || eKind == kZSnapArgsFaceAxis;
  switch (s) {
    case kZSnapSetNature:
      return m_nNature;
    case kZSnapSetBBoxFace:
      return bFace ? m_nFirstArg : 7;
    case kZSnapSetEdgeDir:
      return eKind == kZSnapArgsFaceAxis ? m_nSecondArg : 7;
    case kZSnapSetBBoxFace1:
      return eKind == kZSnapArgsTwoFaces ? m_nFirstArg : 7;
    case kZSnapSetBBoxFace2:
      return eKind == kZSnapArgsTwoFaces ? m_nSecondArg : 7;
    default:
      return 0;
  }
}

// Keeps both arguments in range and on different axes, whatever order they are set in.
// Out-of-range values are clamped, except for Nature, which passes the raw value on to SetNature.
// A value equal to the present one returns early and keeps the cache.
void SZSnapEntry::SetParamLong(int32_t s, int32_t nValue) {
  const EZSnapArgKind eKind = ZSnapArgKind(m_nNature);
  const int32_t nFace = Clamp(nValue, 0, 5);
  const int32_t nAxis = Clamp(nValue, 0, 2);
  switch (s) {
    case kZSnapSetNature:
      SetNature(nValue);
      return;
    case kZSnapSetBBoxFace:
      if (eKind != kZSnapArgsFace && eKind != kZSnapArgsFaceAxis) return;
      break;
    case kZSnapSetEdgeDir:
      if (eKind != kZSnapArgsFaceAxis || nAxis == m_nSecondArg) return;
      // An axis along the face's own normal is moved on to the next one: with face +X, asking for
      // X stores Y.
      m_nSecondArg = ZOtherAxis(m_nFirstArg, nAxis);
      EmptyCache();
      return;
    case kZSnapSetBBoxFace1:
      if (eKind != kZSnapArgsTwoFaces) return;
      break;
    case kZSnapSetBBoxFace2:
      if (eKind != kZSnapArgsTwoFaces || nFace == m_nSecondArg) return;
      m_nSecondArg = ZOtherAxis(m_nFirstArg, nFace);
      EmptyCache();
      return;
    default:
      return;
  }
  // BBoxFace or BBoxFace1: the second argument moves off the new face's axis.
  if (nFace == m_nFirstArg) return;
  // Example: from face +X with axis Y, choosing -Y (4) makes the first argument 4. The old axis 1
  // now clashes with 4 % 3 = 1, so the second argument becomes 2, which is Z.
  m_nFirstArg = nFace;
  m_nSecondArg = ZOtherAxis(m_nFirstArg, m_nSecondArg);
  EmptyCache();
}

float SZSnapEntry::GetParamFloat(int32_t s) const {
  switch (s) {
    case kZSnapSetSnapDist:
      return m_fSnapDistance;
    case kZSnapSetDistRange:
      return m_fDistanceRange;
    case kZSnapSetUnsnapDist:
      return m_fUnsnapDistance;
    default:
      return 0.0f;
  }
}

// Targets carry no distances of their own in the stream, and this setter leaves theirs alone as
// well.
void SZSnapEntry::SetParamFloat(int32_t s, float fValue) {
  if (IsTarget()) return;
  fValue = ClampDistance(fValue);
  if (s == kZSnapSetSnapDist) m_fSnapDistance = fValue;
  if (s == kZSnapSetDistRange) m_fDistanceRange = fValue;
  if (s == kZSnapSetUnsnapDist) m_fUnsnapDistance = fValue;
}

void SZSnapEntry::GetParamVct3(int32_t s, CZVector3& out) const {
  if (s == kZSnapSetPointPos && m_pFrame)
    out = m_pFrame->m_Origin;
  else
    out.SetZero();
}

// Only the custom point has a frame. Moving its origin makes the cached point stale, hence the
// emptied cache.
void SZSnapEntry::SetParamVct3(int32_t s, const CZVector3& value) {
  if (s != kZSnapSetPointPos || m_nNature != kZSnapPointCustom || !m_pFrame) return;
  m_pFrame->m_Origin = value;
  EmptyCache();
}

void SZSnapEntry::GetParamOri(int32_t s, CZOri& out) const {
  if (s == kZSnapSetPointOri && m_pFrame)
    out.Assign(m_pFrame->m_Rotation);
  else
    out.SetIdentity();
}

// The cache stays as it is, because UpdateGeometry takes only the origin from the frame and the
// rotation doesn't move the point.
void SZSnapEntry::SetParamOri(int32_t s, const CZOri& value) {
  if (s != kZSnapSetPointOri || m_nNature != kZSnapPointCustom || !m_pFrame) return;
  m_pFrame->m_Rotation.Assign(value);
}

const char* SZSnapEntry::GetParamString(int32_t s) const {
  return s == kZSnapSetSnapType ? m_SnapTypeText.GetText() : "<Unknown>";
}

// Chooses the setter by the value's type, not by the setting's. Each setter ignores settings it
// doesn't handle, so a mismatched pair has no effect: a long given for SnapDist is not converted
// to a float.
void SZSnapEntry::SetParamValue(int32_t s, const CZTypedValue& value) {
  switch (value.GetType()) {
    case kZValueBool:
      SetParamBool(s, value.GetBool());
      break;
    case kZValueFloat:
      SetParamFloat(s, value.GetFloat());
      break;
    case kZValueLong:
      SetParamLong(s, value.GetLong());
      break;
    case kZValueVct3:
      if (value.GetVector3()) SetParamVct3(s, *value.GetVector3());
      break;
    case kZValueOri:
      if (value.GetOri()) SetParamOri(s, *value.GetOri());
      break;
    case kZValueString:
      if (s == kZSnapSetSnapType) SetSnapTypes(value.GetString());
      break;
    default:
      break;
  }
}

int32_t SZSnapEntry::GetTargetFaceCode() const {
  return GetParamLong(kZSnapSetBBoxFace);
}

// Binding the same object again keeps the cache. For a different one the cache is dropped, and the
// owner follows the object's info unless a holder was set.
void SZSnapEntry::SetObject(CZObject* pObject) {
  if (pObject == m_pObject) return;
  m_pObject = pObject;
  if (!m_bHeld) m_pOwner = InfoOf(pObject);
  DropCache();
}

// Null clears the owner and ends the hold, so the next change of object picks the owner again.
void SZSnapEntry::SetHolder(IZMOInfoOwner* pHolder) {
  m_pOwner = pHolder;
  m_bHeld = pHolder != nullptr;
}

// The pointers stay set after this, so readers must go by the counts and the face flag, not by a
// null test.
void SZSnapEntry::EmptyCache() {
  m_nPointCount = 0;
  m_nLineCount = 0;
  m_bFaceValid = false;
}

void SZSnapEntry::DropCache() {
  delete[] m_pPoints;
  delete[] m_pLines;
  delete m_pFace;
  m_pPoints = nullptr;
  m_pLines = nullptr;
  m_pFace = nullptr;
  m_nPointCount = 0;
  m_nLineCount = 0;
  m_bFaceValid = false;
}

// The size counts only on the first call; an existing buffer is returned as it is. This holds
// because StartNature, CopyFrom and Clear drop the cache when they change the nature. Reusing a
// one-point buffer for eight corners would write past its end.
CZVector3* SZSnapEntry::EnsurePoints(int n) {
  if (!m_pPoints) m_pPoints = new CZVector3[n];
  return m_pPoints;
}

CZLine* SZSnapEntry::EnsureLines(int n) {
  if (!m_pLines) m_pLines = new CZLine[n];
  return m_pLines;
}

// Works in three steps: fetch the corners the nature needs in local space, carry them to world,
// then derive points, lines or a face from them. Without a box, a kinematic state or a valid
// nature the whole cache is freed. The range check also guards the index into kFeatureCount below.
void SZSnapEntry::UpdateGeometry(const CZBox3D* pBox) {
  CZKinematicStateBase* pState = m_pObject ? m_pObject->GetKinematicState() : nullptr;
  if (!pBox || !pState || m_nNature < 1 || m_nNature > 12) {
    DropCache();
    return;
  }
  // Corners in the order the nature asks for, carried to world.
  CZVector3 c[8];
  int nCorners = 0;
  switch (m_nNature) {
    case kZSnapPointAllCorners:
      pBox->GetCorners(c);
      nCorners = 8;
      break;
    case kZSnapPointFaceCorners:
    case kZSnapPointFaceMidEdges4:
    case kZSnapPointFaceCenter:
    case kZSnapLineFaceEdges4:
    case kZSnapFaceSingleFace:
      pBox->GetFace(m_nFirstArg, c);
      nCorners = 4;
      break;
    case kZSnapPointFaceMidEdges2:
    case kZSnapLineFaceEdges2:
    case kZSnapLineFaceMiddleEdge:
      pBox->GetFaceOriented(m_nFirstArg, m_nSecondArg, c);
      nCorners = 4;
      break;
    case kZSnapPointSingleMidEdge:
    case kZSnapLineSingleEdge:
      pBox->GetEdge(m_nFirstArg, m_nSecondArg, c);
      nCorners = 2;
      break;
    case kZSnapPointCustom:
      c[0] = m_pFrame ? m_pFrame->m_Origin : CZVector3();
      nCorners = 1;
      break;
    default:
      break;
  }
  for (int i = 0; i < nCorners; ++i) pState->LocalToGlobalPointInPlace(c[i]);

  const int n = kFeatureCount[m_nNature];
  switch (m_nNature) {
    case kZSnapPointAllCorners:
    case kZSnapPointFaceCorners:
    case kZSnapPointCustom: {
      CZVector3* p = EnsurePoints(n);
      for (int i = 0; i < n; ++i) p[i] = c[i];
      m_nPointCount = static_cast<uint8_t>(n);
      break;
    }
    case kZSnapPointFaceMidEdges4: {
      CZVector3* p = EnsurePoints(n);
      // Walks the face as a ring: each corner pairs with the next, and the modulo pairs corner 3
      // with corner 0 for the closing edge.
      for (int i = 0; i < 4; ++i) Midpoint(c[i], c[(i + 1) % 4], p[i]);
      m_nPointCount = 4;
      break;
    }
    case kZSnapPointFaceMidEdges2: {
      CZVector3* p = EnsurePoints(n);
      // Corners 0-1 and 2-3 are the two edges along the chosen axis; the other pair of edges is
      // left out.
      Midpoint(c[0], c[1], p[0]);
      Midpoint(c[2], c[3], p[1]);
      m_nPointCount = 2;
      break;
    }
    case kZSnapPointSingleMidEdge: {
      CZVector3* p = EnsurePoints(n);
      Midpoint(c[0], c[1], p[0]);
      m_nPointCount = 1;
      break;
    }
    case kZSnapPointFaceCenter: {
      CZVector3* p = EnsurePoints(n);
      p[0] = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
      m_nPointCount = 1;
      break;
    }
    case kZSnapLineFaceEdges4:
    case kZSnapLineFaceEdges2:
    case kZSnapLineSingleEdge:
    case kZSnapLineFaceMiddleEdge: {
      CZVector3 a[4], b[4];
      if (m_nNature == kZSnapLineFaceEdges4) {
        for (int i = 0; i < 4; ++i) a[i] = c[i], b[i] = c[(i + 1) % 4];
      } else if (m_nNature == kZSnapLineFaceEdges2) {
        a[0] = c[0], b[0] = c[1], a[1] = c[2], b[1] = c[3];
      } else if (m_nNature == kZSnapLineSingleEdge) {
        a[0] = c[0], b[0] = c[1];
      } else {
        // Joins the middles of the two cross edges, which needs 0-1 and 2-3 to run the same way.
        // With corners (0,0), (1,0), (0,1), (1,1) the line goes from (0,0.5) to (1,0.5). In ring
        // order both midpoints would fall on the face centre and the line would have no length.
        Midpoint(c[0], c[2], a[0]);
        Midpoint(c[1], c[3], b[0]);
      }
      CZLine* pLines = EnsureLines(n);
      int nCount = 0;
      for (int i = 0; i < n; ++i) {
        // Each line is built in the next free slot, which is kept only if the line has length. If
        // a flat box makes edges 1 and 3 zero, edge 2 overwrites edge 1 in slot 1 and the count
        // ends at 2. Line indices therefore need not match edge indices.
        pLines[nCount].Set(a[i], b[i]);
        if (pLines[nCount].m_fLengthSquared > 0.0f) ++nCount;
      }
      m_nLineCount = static_cast<uint8_t>(nCount);
      break;
    }
    case kZSnapFaceSingleFace:
      if (!m_pFace) m_pFace = new CZQuadFace();
      // The face object can exist while the flag is false, so check IsFaceValid before using
      // GetFace.
      m_bFaceValid = m_pFace->Set(c[0], c[1], c[2], c[3]);
      break;
    default:
      break;
  }
}

// Two entries without types match each other, but an entry without types doesn't match one that
// has some.
bool SZSnapEntry::SharesSnapType(const SZSnapEntry& other) const {
  if (m_SnapTypes.IsEmpty() && other.m_SnapTypes.IsEmpty()) return true;
  return SharesAny(m_SnapTypes, other.m_SnapTypes);
}

// Copies the settings but not the binding: object, owner and holder stay. The flag byte is taken
// whole, so the target or source kind comes along too. The nature is assigned directly, so the
// owner isn't told, and the frame is duplicated because each entry deletes its own.
void SZSnapEntry::CopyFrom(const SZSnapEntry& other) {
  // Copying onto itself would delete the frame before it could be copied.
  if (&other == this) return;
  DropCache();
  m_nFlags = other.m_nFlags;
  SetSnapTypes(other.m_SnapTypeText.GetText());
  m_nNature = other.m_nNature;
  m_fSnapDistance = other.m_fSnapDistance;
  m_fUnsnapDistance = other.m_fUnsnapDistance;
  m_fDistanceRange = other.m_fDistanceRange;
  m_nFirstArg = other.m_nFirstArg;
  m_nSecondArg = other.m_nSecondArg;
  delete m_pFrame;
  m_pFrame = nullptr;
  if (other.m_pFrame) {
    m_pFrame = new CZCoordFrame();
    m_pFrame->m_Origin = other.m_pFrame->m_Origin;
    m_pFrame->m_Rotation.Assign(other.m_pFrame->m_Rotation);
  }
}

// Leaves flags, distances, object and owner as they are; Detach is the one that also unbinds.
void SZSnapEntry::Clear() {
  DropCache();
  delete m_pFrame;
  m_pFrame = nullptr;
  m_nNature = kZSnapNatureNone;
  m_nFirstArg = 0;
  m_nSecondArg = 0;
  SetSnapTypes(nullptr);
}

void SZSnapEntry::Detach() {
  Clear();
  m_pObject = nullptr;
  m_pOwner = nullptr;
  m_bHeld = false;
}

// The order is flags, type text, nature, arguments, then for sources the snap, range and unsnap
// distances. Read depends on exactly this order. Nothing is padded: a face nature writes one
// argument byte, a two-face nature two, and all-corners none.
int SZSnapEntry::Write(CZOStream& stream) const {
  int nResult = stream.WriteByte(m_nFlags);
  if (nResult < 0) return nResult;
  nResult = stream.WriteCString(m_SnapTypeText.GetText());
  if (nResult < 0) return nResult;
  nResult = stream.WriteIndex(kZSnapNatureCount, static_cast<uint32_t>(m_nNature));
  if (nResult < 0) return nResult;
  switch (ZSnapArgKind(m_nNature)) {
    case kZSnapArgsFace:
      nResult = stream.WriteByte(static_cast<uint8_t>(m_nFirstArg));
      break;
    case kZSnapArgsFaceAxis:
    case kZSnapArgsTwoFaces:
      nResult = stream.WriteByte(static_cast<uint8_t>(m_nFirstArg));
      if (nResult >= 0) nResult = stream.WriteByte(static_cast<uint8_t>(m_nSecondArg));
      break;
    case kZSnapArgsPoint: {
      CZCoordFrame identity;
      // A custom point without a frame still writes a default one, since the reader expects a
      // frame for this nature.
      nResult = (m_pFrame ? *m_pFrame : identity).Write(stream);
      break;
    }
    case kZSnapArgsNone:
      break;
  }
  if (nResult < 0 || IsTarget()) return nResult;
  nResult = stream.WriteFloat(m_fSnapDistance);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDistanceRange);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fUnsnapDistance);
  return nResult;
}

// Example for a face with an axis: bytes 9 and 7 clamp to face 5 (-Z) and axis 2 (Z). Both lie on
// Z, so the axis moves on to 0, which is X.
void SZSnapEntry::ClampArguments() {
  const EZSnapArgKind eKind = ZSnapArgKind(m_nNature);
  if (eKind == kZSnapArgsFace || eKind == kZSnapArgsFaceAxis || eKind == kZSnapArgsTwoFaces)
    m_nFirstArg = Clamp(m_nFirstArg, 0, 5);
  if (eKind == kZSnapArgsFaceAxis) m_nSecondArg = ZOtherAxis(m_nFirstArg, Clamp(m_nSecondArg, 0, 2));
  if (eKind == kZSnapArgsTwoFaces) m_nSecondArg = ZOtherAxis(m_nFirstArg, Clamp(m_nSecondArg, 0, 5));
}

// Follows the order of Write and returns at the first negative result, keeping what was already
// read. The owner isn't told of the new nature, because StartNature is used instead of SetNature.
int SZSnapEntry::Read(CZIStream& stream) {
  uint8_t nFlags = 0;
  int nResult = stream.ReadByte(nFlags);
  if (nResult < 0) return nResult;
  // The list an entry is read into decides its kind, whatever the byte says.
  m_nFlags = static_cast<uint8_t>((nFlags & ~(kZSnapFlagChanged | kZSnapFlagTarget)) |
                                  (m_nFlags & kZSnapFlagTarget));
  const char* szText = nullptr;
  nResult = stream.ReadCString(&szText);
  if (nResult < 0) return nResult;
  SetSnapTypes(szText);
  uint32_t nNature = 0;
  nResult = stream.ReadIndex(kZSnapNatureCount, nNature);
  if (nResult < 0) return nResult;
  // Every later byte depends on the nature: one we do not know cannot be skipped.
  if (nNature >= static_cast<uint32_t>(kZSnapNatureCount)) return kZReadError;
  // Must come before the arguments are read: it resets them and creates the frame that the custom
  // point reads into.
  StartNature(static_cast<int32_t>(nNature));
  switch (ZSnapArgKind(m_nNature)) {
    case kZSnapArgsFace: {
      uint8_t b = 0;
      nResult = stream.ReadByte(b);
      m_nFirstArg = b;
      break;
    }
    case kZSnapArgsFaceAxis:
    case kZSnapArgsTwoFaces: {
      uint8_t b1 = 0, b2 = 0;
      nResult = stream.ReadFields(b1, b2);
      m_nFirstArg = b1;
      m_nSecondArg = b2;
      break;
    }
    case kZSnapArgsPoint:
      nResult = m_pFrame->Read(stream);
      break;
    case kZSnapArgsNone:
      break;
  }
  if (nResult < 0) return nResult;
  ClampArguments();
  if (IsTarget()) return nResult;
  // Older streams lack these two distances, and the entry then keeps the values it had.
  if (stream.IsVersionNewerThan(3, 0, 36)) {
    float fSnap = 0.0f, fRange = 0.0f;
    nResult = stream.ReadFields(fSnap, fRange);
    if (nResult < 0) return nResult;
    m_fSnapDistance = ClampDistance(fSnap);
    m_fDistanceRange = ClampDistance(fRange);
  }
  if (stream.IsVersionNewerThan(3, 0, 45)) {
    float fUnsnap = 0.0f;
    nResult = stream.ReadFloat(fUnsnap);
    if (nResult < 0) return nResult;
    m_fUnsnapDistance = ClampDistance(fUnsnap);
  } else {
    // Streams without an unsnap distance take the snap distance for it: a snap distance of 0.5
    // gives an unsnap distance of 0.5.
    m_fUnsnapDistance = m_fSnapDistance;
  }
  return nResult;
}

// Runs in two passes. The nature has to come first wherever it stands in the list, because setting
// it resets the arguments and the setters accept only what the current nature takes. A failure
// returns at once, and settings already applied stay.
int SZSnapEntry::ParseDefinition(CZStringPtrFArray& items) {
  int nResult = kZOk;
  for (int i = 0; i < items.GetCount(); ++i) {
    CZString* pItem = items.GetAt(i);
    const char* szItem = pItem ? pItem->GetText() : "";
    if (!StartsWithNoCase(szItem, "Nature=")) continue;
    int32_t nNature = 0;
    // The 7 skips "Nature=". The name is compared before the item is deleted, since szItem points
    // into its text.
    for (int32_t n = 1; n < kZSnapNatureCount; ++n)
      if (EqualsNoCase(szItem + 7, kNatureNames[n])) nNature = n;
    items.RemoveAt(i);
    delete pItem;
    if (nNature == 0) return kZFail;
    SetNature(nNature);
    break;
  }
  CZStringPtrFArray parts;
  // Runs from the last item to the first, so if a key appears twice the earlier item is applied
  // last and wins.
  for (int i = items.GetCount() - 1; i >= 0 && nResult >= 0; --i) {
    const CZString* pItem = items.GetAt(i);
    parts.DeleteAll();
    // An item must split into exactly a key and a value; any other number of parts fails the whole
    // definition.
    if (parts.Split(pItem ? pItem->GetText() : "", "=", -1) != 2) return kZFail;
    const char* szKey = parts.GetAt(0)->GetText();
    const char* szValue = parts.GetAt(1)->GetText();
    int32_t s = -1;
    for (const SZSettingKey& key : kKeys)
      if (EqualsNoCase(szKey, key.m_szKey)) s = key.m_nSetting;
    if (s < 0) return kZFail;
    CZTypedValue value;
    // Faces and axes are given by name and turned into their table position, so "-Y" becomes 4 as
    // a face and "Z" becomes 2 as an axis. A plain number isn't accepted here.
    if (s == kZSnapSetEdgeDir || s == kZSnapSetBBoxFace || s == kZSnapSetBBoxFace1 ||
        s == kZSnapSetBBoxFace2) {
      const char* const* pNames = s == kZSnapSetEdgeDir ? kAxisNames : kFaceNames;
      const int nNames = s == kZSnapSetEdgeDir ? 3 : 6;
      int32_t nCode = -1;
      for (int n = 0; n < nNames; ++n)
        if (EqualsNoCase(szValue, pNames[n])) nCode = n;
      if (nCode < 0) return kZFail;
      value.SetLong(nCode);
    } else {
      // The type comes from the setting alone, so a key that doesn't suit the nature still has to
      // parse, after which its setter ignores it.
      value.SetType(GetParamType(s));
      if (!value.Parse(szValue)) return kZFail;
      // Definitions give the orientation in degrees, so it is converted before it is stored.
      if (s == kZSnapSetPointOri) value.FromDisplayUnit(kZUnitDegrees);
    }
    SetParamValue(s, value);
  }
  return nResult;
}

// Objects that are hidden or lack macro object info are skipped, and their entries keep whatever
// cache they had.
void ZUpdateSnapGeometry(const CZObjectPtrFArray& objects) {
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (!IsVisibleMacroObject(pObject)) continue;
    CZMacroObjectInfo* pInfo = InfoOf(pObject);
    if (!pInfo) continue;
    CZBox3D box;
    pObject->GetBBoxOfKind(2, box);
    pInfo->UpdateSnapGeometry(&box);
  }
}

// The result list is emptied first, so it must not be the list passed in as objects. Null or empty
// text gives an empty type list, which is still handed to each info to judge.
void ZFilterBySnapTypes(const CZObjectPtrFArray& objects, const char* szSnapTypes, CZObjectPtrFArray& out) {
  out.RemoveAll();
  CZStringPtrFArray types;
  if (szSnapTypes && *szSnapTypes) types.Split(szSnapTypes, " ", -1);
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (!IsVisibleMacroObject(pObject)) continue;
    CZMacroObjectInfo* pInfo = InfoOf(pObject);
    if (pInfo && pInfo->SharesSnapType(types)) out.Append(pObject);
  }
}

void ZCollectStickyTargets(const CZObjectPtrFArray& objects, CZObjectPtrFArray& out) {
  out.RemoveAll();
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (!IsVisibleMacroObject(pObject)) continue;
    CZMacroObjectInfo* pInfo = InfoOf(pObject);
    if (!pInfo) continue;
    for (int j = 0; j < pInfo->GetTargetCount(); ++j) {
      if (pInfo->GetTargetAt(j)->IsSticky()) {
        out.Append(pObject);
        // One Sticky target is enough; stopping here keeps an object with several from being added
        // more than once.
        break;
      }
    }
  }
}
