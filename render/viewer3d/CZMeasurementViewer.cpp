// The print image: the view fitted into the page's printable area and the
// dimension strings drawn in its margins.
#include "CZMeasurementViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CZBox3D.h"
#include "CZCamera.h"
#include "CZCompositeObject.h"
#include "CZFontBitmap.h"
#include "CZFullKS.h"
#include "CZOri.h"
#include "CZUniverse.h"
#include "CZWorld.h"
#include "ZKinematicRelations.h"

namespace {

bool IsFiniteColor(const CZColor& c) {
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3]);
}

bool IsFiniteVector(const CZVector3& v) {
  return std::isfinite(v.m_fXYZ[0]) && std::isfinite(v.m_fXYZ[1]) && std::isfinite(v.m_fXYZ[2]);
}

// A page number: a token that is not a finite number reads as 0.
float ReadNumber(const CZString* pToken) {
  if (!pToken || pToken->IsEmpty()) return 0.0f;
  const double d = std::strtod(pToken->GetText(), nullptr);
  // Finiteness is tested after narrowing: 1e39 is a finite double but becomes infinite as a float,
  // so it reads as 0.
  const float f = static_cast<float>(d);
  return std::isfinite(f) ? f : 0.0f;
}

// Reads only the leading integer: "2" is true, while "0.9", "-1" and plain text are false.
bool ReadPositive(const CZString* pToken) {
  return pToken && std::strtol(pToken->GetText(), nullptr, 10) > 0;
}

// Unit vector in double; false for a zero or non-finite vector.
bool UnitOf(double x, double y, double z, double out[3]) {
  const double d = std::sqrt(x * x + y * y + z * z);
  // Written as a negated comparison so that a NaN length fails too.
  if (!(d > 1e-30) || !std::isfinite(d)) return false;
  out[0] = x / d;
  out[1] = y / d;
  out[2] = z / d;
  return true;
}

// The camera's axes looking along the direction with the up vector: z = -direction,
// x = up x z, y = z x x, all unit. The up vector is made square to the direction, so a
// page's up need not be exactly perpendicular; false when the two are parallel or zero.
bool ViewAxes(const CZVector3& direction, const CZVector3& up, CZVector3& x, CZVector3& y, CZVector3& z) {
  double zz[3], xx[3];
  // For direction (0, 0, -1) and up (0, 1, 0) this gives z = (0, 0, 1), x = (1, 0, 0) and y = (0,
  // 1, 0).
  if (!UnitOf(-direction.m_fXYZ[0], -direction.m_fXYZ[1], -direction.m_fXYZ[2], zz)) return false;
  const double u[3] = {up.m_fXYZ[0], up.m_fXYZ[1], up.m_fXYZ[2]};
  if (!UnitOf(u[1] * zz[2] - u[2] * zz[1], u[2] * zz[0] - u[0] * zz[2], u[0] * zz[1] - u[1] * zz[0], xx))
    return false;
  // No third normalisation is needed: the cross product of two perpendicular unit vectors is
  // already a unit vector.
  const double yy[3] = {zz[1] * xx[2] - zz[2] * xx[1], zz[2] * xx[0] - zz[0] * xx[2],
                        zz[0] * xx[1] - zz[1] * xx[0]};
  x.Set(static_cast<float>(xx[0]), static_cast<float>(xx[1]), static_cast<float>(xx[2]));
  y.Set(static_cast<float>(yy[0]), static_cast<float>(yy[1]), static_cast<float>(yy[2]));
  z.Set(static_cast<float>(zz[0]), static_cast<float>(zz[1]), static_cast<float>(zz[2]));
  return true;
}

// Objects inside a composite are reached through it by AddUnitObjects, so the world's list is
// entered only at objects with no parent or with a world as first parent.
bool IsTopLevel(const CZObject* pObject) {
  const CZCompositeObject* pParent = pObject->GetParentAt(0);
  return !pParent || pParent->IsWorld();
}

}  // namespace

// Records.

CZMeasurementString::~CZMeasurementString() {
  // The string owns its segments through raw pointers, so removing one elsewhere must also delete
  // it.
  for (int i = 0; i < GetCount(); ++i) delete GetAt(i);
  RemoveAll();
}

// Deleting the strings deletes their segments in turn, so a whole stack goes with one delete.
SZMeasurementStack::~SZMeasurementStack() {
  for (int i = 0; i < m_Strings.GetCount(); ++i) delete m_Strings.GetAt(i);
  m_Strings.RemoveAll();
}

void SZMeasurementSettings::DeleteStacks() {
  for (int i = 0; i < m_Stacks.GetCount(); ++i) delete m_Stacks.GetAt(i);
  m_Stacks.RemoveAll();
}

// Number formats.

bool ZParseFractionStyle(const char* szText, CZString& outStyle) {
  // outStyle is filled with a usable style whatever comes in; the result only tells whether the
  // text was well formed. "I.4" stays and gives true, "X.3" becomes "M.3" and null becomes "M.0",
  // both with false.
  const char* s = szText ? szText : "";
  const size_t n = std::strlen(s);
  const char cKind = n > 0 && (s[0] == 'M' || s[0] == 'I') ? s[0] : 'M';
  const bool bDigit = n > 2 && s[2] >= '0' && s[2] <= '9';
  const char szStyle[4] = {cKind, '.', bDigit ? s[2] : '0', '\0'};
  outStyle.AssignText(szStyle);
  return n == 3 && (s[0] == 'M' || s[0] == 'I') && bDigit;
}

void ZFormatMeasurement(float fValue, float fFormatScale, const char* szStyle, CZString& out) {
  // A scale below 1, or NaN, counts as 1. A value that is not finite leaves the text empty, which
  // DrawStack takes as no label.
  out.Empty();
  const double fScale = fFormatScale >= 1.0f ? fFormatScale : 1.0;
  const double v = static_cast<double>(fValue) / fScale;
  if (!std::isfinite(v)) return;
  const char cKind = szStyle && szStyle[0] == 'I' ? 'I' : 'M';
  const char cDigit =
      szStyle && szStyle[0] && szStyle[1] && szStyle[2] >= '0' && szStyle[2] <= '9' ? szStyle[2] : '0';
  char szText[64];
  // Whole units past 2^53 have no fraction left to show, and would not fit the integer.
  if (cKind == 'M' || !(std::fabs(v) < 9007199254740992.0)) {
    char szFormat[8];
    // The style digit becomes the precision: "M.3" builds "%.3f". An 'I' value too large for the
    // integer path prints with "%.0f".
    std::snprintf(szFormat, sizeof(szFormat), "%%.%cf", cKind == 'M' ? cDigit : '0');
    // The widest double in %f runs to over 300 characters; those are cut, never overrun.
    char szWide[400];
    std::snprintf(szWide, sizeof(szWide), szFormat, v);
    out.AssignText(szWide);
    return;
  }
  // The digit is a power of two for the denominator: '4' gives 16ths, '0' gives whole units and
  // '9' gives 512ths.
  long long n = 1LL << (cDigit - '0');
  // With "I.4", 5.25 splits into whole 5 and num 16 x 0.25 + 0.5, cut to 4, then 4/16 reduces to
  // 1/4 and prints "5 1/4". A value of 5.98 gives num 16, a full unit, and prints "6".
  long long whole = static_cast<long long>(v);
  long long num = static_cast<long long>(static_cast<double>(n) * (v - static_cast<double>(whole)) + 0.5);
  if (num == 0) {
    std::snprintf(szText, sizeof(szText), "%lld", whole);
  } else if (num == n) {
    std::snprintf(szText, sizeof(szText), "%lld", whole + 1);
  } else {
    // The denominator is a power of two, so 2 is the only common factor and halving until num is
    // odd gives lowest terms.
    while (num % 2 == 0 && n % 2 == 0) {
      num /= 2;
      n /= 2;
    }
    std::snprintf(szText, sizeof(szText), "%lld %lld/%lld", whole, num, n);
  }
  out.AssignText(szText);
}

// Chooses a label's place from the lengths in pixels of the previous (a), this (b) and next (l)
// segment. A label that does not fit is still centred if its segment exceeds a quarter of the
// longer neighbour; otherwise it moves over that neighbour. With label 30, b = 20 and neighbours
// 100 and 50, 20 is not above 25, so it goes before.
int32_t ZMeasurementLabelKind(float fLabelWidth, float a, float b, float l) {
  if (b > fLabelWidth) return kZLabelCentred;
  if (a > l) return b > a / 4.0f ? kZLabelCentred : kZLabelBefore;
  return b > l / 4.0f ? kZLabelCentred : kZLabelAfter;
}

// Set-up.

void CZMeasurementViewer::Init(bool bAuthoring, CZFramework* pFramework) {
  CZViewer3D::Init(bAuthoring, pFramework);
  // Until SetPrintViewpoint is called, the view looks straight down the z axis from far out, with
  // y up.
  m_ViewPosition.Set(0.0f, 0.0f, 5000000.0f);
  m_ViewDirection.Set(0.0f, 0.0f, -1.0f);
  m_ViewUp.Set(0.0f, 1.0f, 0.0f);
  m_bObjectsReady = false;
}

// The collected object pointers are dropped before the base class detaches, so none outlasts the
// owner's world.
void CZMeasurementViewer::DetachOwner() {
  m_Objects.RemoveAll();
  m_MacroIndices.RemoveAll();
  m_bObjectsReady = false;
  CZOffscreenViewer::DetachOwner();
}

// Returns 7 when accepted and -1 when refused. Sizes outside the limits and a resolution that is
// not positive and finite are refused before anything changes.
int CZMeasurementViewer::SetPrintSize(int32_t nWidth, int32_t nHeight, float fResolution) {
  if (nWidth < kZMinPrintSize || nWidth > kZMaxPrintSize || nHeight < kZMinPrintSize ||
      nHeight > kZMaxPrintSize || !(fResolution > 0.0f) || !std::isfinite(fResolution))
    return -1;
  // Compared with the port, which starts at 1 x 1 whatever the settings say.
  int32_t w = 0, h = 0;
  GetSize(w, h);
  // The resize comes before the settings are stored, so a failed one leaves the old page size in
  // force. Without a port only the settings change, and rendering needs a port later.
  if (GetPort() && (w != nWidth || h != nHeight) && Resize(nWidth, nHeight) < 0) return -1;
  m_Settings.m_nImageWidth = nWidth;
  m_Settings.m_nImageHeight = nHeight;
  // Page measures are in points, 72 to the inch: a resolution of 144 gives 2 pixels a point, so a
  // height of 12 becomes 24 pixels.
  m_Settings.m_fPointsToPixels = fResolution / 72.0f;
  return 7;
}

// A colour or scale that is not finite keeps the earlier setting, and a finite scale below 1 is
// raised to 1. The font name and style are replaced on each call.
void CZMeasurementViewer::SetTextProperties(const char* szFontName, int32_t nFontHeight,
                                            const CZColor& fontColor, const char* szFractionStyle,
                                            float fFormatScale) {
  m_Settings.m_FontName.AssignText(szFontName ? szFontName : "");
  m_Settings.m_nFontHeight = nFontHeight;
  if (IsFiniteColor(fontColor)) m_Settings.m_FontColor = fontColor;
  ZParseFractionStyle(szFractionStyle, m_Settings.m_FractionStyle);
  if (std::isfinite(fFormatScale)) m_Settings.m_fFormatScale = fFormatScale > 1.0f ? fFormatScale : 1.0f;
}

// Each argument is checked by itself, so one bad value keeps its old setting while the others
// still take effect.
void CZMeasurementViewer::SetStringLayout(float fStringHeight, float fStringSpace, const CZColor& lineColor,
                                          const CZColor& tickColor) {
  // Heights and spacings are lengths: a negative one would fold the strings over the view.
  if (fStringHeight >= 0.0f && std::isfinite(fStringHeight)) m_Settings.m_fStringHeight = fStringHeight;
  if (fStringSpace >= 0.0f && std::isfinite(fStringSpace)) m_Settings.m_fStringSpace = fStringSpace;
  if (IsFiniteColor(lineColor)) m_Settings.m_LineColor = lineColor;
  if (IsFiniteColor(tickColor)) m_Settings.m_TickColor = tickColor;
}

// Only finiteness is checked here. A zero direction or one parallel to the up vector is stored and
// replaced when SetUpViewpoint builds the axes.
void CZMeasurementViewer::SetPrintViewpoint(const CZVector3& position, const CZVector3& direction,
                                            const CZVector3& up) {
  if (IsFiniteVector(position)) m_ViewPosition = position;
  if (IsFiniteVector(direction)) m_ViewDirection = direction;
  if (IsFiniteVector(up)) m_ViewUp = up;
}

// Replaces all stacks with those in the text. "stack=N 0 0 1 0 1 1 string=0 100 100 50" makes a
// north stack at origin (0, 0) along (1, 0), outward and text side 1, with one string of two
// segments: 0 to 100 and 100 to 150.
void CZMeasurementViewer::SetMeasurements(const char* szText) {
  m_Settings.DeleteStacks();
  CZStringPtrFArray stacks;
  stacks.Split(szText, "stack=", -1);
  for (int i = 0; i < stacks.GetCount(); ++i) {
    if (stacks.GetAt(i)->IsEmpty()) continue;
    CZStringPtrFArray parts;
    parts.Split(stacks.GetAt(i)->GetText(), "string=", -1);
    SZMeasurementStack* pStack = new (std::nothrow) SZMeasurementStack();
    if (!pStack) return;
    // The stack joins the settings before it is filled, so an early return on a failed allocation
    // leaves it owned, with what was read so far.
    m_Settings.m_Stacks.Append(pStack);
    // The header: side, origin, direction, outward and text side. Blanks around it are
    // not tokens (a blank before "string=" would otherwise clear the last flag given).
    CZString header(parts.GetAt(0)->GetText());
    header.Trim();
    CZStringPtrFArray tokens;
    tokens.Split(header.GetText(), " ", -1);
    const int n = tokens.GetCount();
    // Only the first letter counts, in either case; any other letter leaves the record's initial
    // side.
    const char c = n > 0 ? tokens.GetAt(0)->GetText()[0] : '\0';
    if (c == 'E' || c == 'e') pStack->m_nMarginSide = kZMarginEast;
    if (c == 'N' || c == 'n') pStack->m_nMarginSide = kZMarginNorth;
    if (c == 'S' || c == 's') pStack->m_nMarginSide = kZMarginSouth;
    if (c == 'W' || c == 'w') pStack->m_nMarginSide = kZMarginWest;
    // Each group of header values is read only when complete: "N 10" has no second coordinate, so
    // the origin keeps its initial value.
    if (n > 2) {
      pStack->m_fOriginX = ReadNumber(tokens.GetAt(1));
      pStack->m_fOriginY = ReadNumber(tokens.GetAt(2));
    }
    if (n > 4) {
      pStack->m_Direction.Set(ReadNumber(tokens.GetAt(3)), ReadNumber(tokens.GetAt(4)));
      // DrawStack uses this vector as the cosine and sine of the stack's angle, so its length must
      // be 1 or labels would drift from their lines.
      pStack->m_Direction.Normalize();
    }
    if (n > 5) pStack->m_nOutward = ReadPositive(tokens.GetAt(5)) ? 1 : 0;
    if (n > 6) pStack->m_nTextSide = ReadPositive(tokens.GetAt(6)) ? 1 : 0;
    for (int j = 1; j < parts.GetCount(); ++j) {
      CZString text(parts.GetAt(j)->GetText());
      text.Trim();
      CZStringPtrFArray values;
      values.Split(text.GetText(), " ", -1);
      CZMeasurementString* pString = new (std::nothrow) CZMeasurementString();
      if (!pString) return;
      pStack->m_Strings.Append(pString);
      // Values come in pairs of start and length; an unpaired last number is ignored.
      for (int k = 0; k + 1 < values.GetCount(); k += 2) {
        SZMeasurementSegment* pSegment = new (std::nothrow) SZMeasurementSegment();
        if (!pSegment) return;
        pSegment->m_fStart = ReadNumber(values.GetAt(k));
        pSegment->m_fLength = ReadNumber(values.GetAt(k + 1));
        pString->Append(pSegment);
      }
    }
  }
}

// Objects.

CZWorld* CZMeasurementViewer::CurrentWorld() const {
  // Without a current world the universe's first world is printed.
  if (!m_pUniverse) return nullptr;
  CZWorld* pWorld = m_pUniverse->GetCurrentWorld();
  return pWorld ? pWorld : m_pUniverse->GetWorld(0);
}

// Breaks a composite into its visible leaf objects and appends those to m_Objects. A hidden
// composite hides everything under it, because its members are never pushed.
void CZMeasurementViewer::AddUnitObjects(CZObject* pRoot, bool bSkipMacro) {
  if (!pRoot || !pRoot->HasFlag(kZObjFlagVisible)) return;
  // An explicit stack: composites nest as deep as a stream makes them.
  CZObjectPtrFArray pending;
  pending.Append(pRoot);
  while (pending.GetCount() > 0) {
    CZObject* pObject = pending.GetLast();
    pending.RemoveAt(pending.GetCount() - 1);
    CZCompositeObject* pComposite = pObject->IsComposite() ? ZKindCast<CZCompositeObject>(pObject) : nullptr;
    if (!pComposite) {
      // An object can be reached by more than one route, such as a macro index listed twice; it
      // must be collected once.
      if (!m_Objects.Contains(pObject)) m_Objects.Append(pObject);
      continue;
    }
    // Members pushed last first, so that they come out in their own order.
    for (int i = pComposite->GetMemberCount() - 1; i >= 0; --i) {
      CZObject* pMember = pComposite->GetMemberAt(i);
      if (!pMember || !pMember->HasFlag(kZObjFlagVisible)) continue;
      // This tests members only, never the root, so a flagged object passed in as root is still
      // collected.
      if (bSkipMacro && pMember->HasFlag(kZObjFlagMacroInfo)) continue;
      pending.Append(pMember);
    }
  }
}

void CZMeasurementViewer::CollectWorldObjects() {
  m_Objects.RemoveAll();
  CZWorld* pWorld = CurrentWorld();
  if (!pWorld) return;
  CZObjectPtrFArray& objects = pWorld->GetObjects();
  m_Objects.Reserve(objects.GetCount());
  for (int i = 0; i < objects.GetCount(); ++i) {
    CZObject* pObject = objects.GetAt(i);
    if (pObject && IsTopLevel(pObject)) AddUnitObjects(pObject, true);
  }
}

// Rebuilds m_Objects from the stored indices, in their order. An index past the end of the world's
// macro list is skipped, since the list may differ from when the text was written.
void CZMeasurementViewer::CollectMacroObjects() {
  m_Objects.RemoveAll();
  CZWorld* pWorld = CurrentWorld();
  if (!pWorld) return;
  m_Objects.Reserve(pWorld->GetObjects().GetCount());
  const CZObjectPtrFArray& macros = pWorld->GetMacroObjects();
  for (int i = 0; i < m_MacroIndices.GetCount(); ++i) {
    const int32_t n = m_MacroIndices.GetAt(i);
    if (n >= 0 && n < macros.GetCount()) AddUnitObjects(macros.GetAt(n), false);
  }
}

void CZMeasurementViewer::SetMacroObjectList(const char* szText) {
  m_MacroIndices.RemoveAll();
  CZStringPtrFArray tokens;
  tokens.Split(szText, " ", -1);
  for (int i = 0; i < tokens.GetCount(); ++i) {
    // The whole token is the number: "1.5" is not index 1.
    int32_t n = 0;
    const char* pEnd = nullptr;
    if (ZParseLong(tokens.GetAt(i)->GetText(), &n, &pEnd) && pEnd && *pEnd == '\0' && n >= 0)
      m_MacroIndices.Append(n);
  }
  // Rendering collects again from the stored indices, so a change in the world's macro list before
  // then is picked up.
  CollectMacroObjects();
  // Set even for an empty list: the next image then shows no objects instead of the whole world.
  m_bObjectsReady = true;
}

// Rendering.

void CZMeasurementViewer::SetUpViewpoint() {
  // Without a camera, or with a state of another kind, nothing is changed, and the annotations use
  // the scale and offsets already stored.
  CZFullKS* pState = m_pCamera ? ZKindCast<CZFullKS>(m_pCamera->GetKinematicState()) : nullptr;
  if (!pState) return;
  SZMeasurementSettings& s = m_Settings;
  CZVector3 x, y, z;
  // A direction along the up vector has no view: the default front view stands in.
  if (!ViewAxes(m_ViewDirection, m_ViewUp, x, y, z))
    ViewAxes(CZVector3(0.0f, 0.0f, -1.0f), CZVector3(0.0f, 1.0f, 0.0f), x, y, z);
  CZOri rotation;
  rotation.SetAxes(x, y, z);
  pState->SetRotation(rotation);
  if (pState->GetPosition() != m_ViewPosition) pState->SetPosition(m_ViewPosition);

  // The objects' boxes in the camera's space. Cameras and lights are not printed: their
  // boxes (the print camera's own frustum among them) would only shrink the picture.
  CZBox3D box;
  for (int i = 0; i < m_Objects.GetCount(); ++i) {
    CZObject* pObject = m_Objects.GetAt(i);
    if (pObject->IsCamera() || pObject->IsLight()) continue;
    ZBoxAccumulateTransformed(pObject->GetBBox(), ZKindCast<CZFullKS>(pObject->GetKinematicState()), box,
                              pState);
  }
  // With nothing to fit, a fixed box 416000 wide and 336000 high stands in, so the scale below
  // still has a size to divide by.
  if (box.IsEmpty()) {
    const float fZ = m_ViewPosition.m_fXYZ[2];
    box.AddPoint(-208000.0f, -168000.0f, std::max(1000.0f, fZ - 160000.0f));
    box.AddPoint(208000.0f, 168000.0f, std::max(50000.0f, 1.1f * fZ));
  }
  // Orthographic before the sizes, so that the perspective clamps never touch them.
  m_pCamera->SetOrthographic(true);
  // The camera looks along its negative z, so the smallest z is the farthest. A box from z = -1000
  // to -200 gives a far clip of 1100 and a near clip of 180, a tenth of slack at each end.
  m_pCamera->SetFarClip(-1.1f * box.m_Min.m_fXYZ[2]);
  m_pCamera->SetNearClip(-0.9f * box.m_Max.m_fXYZ[2]);

  float fPrintW = static_cast<float>(s.m_nImageWidth - 4);
  float fPrintH = static_cast<float>(s.m_nImageHeight - 4);
  float fOffsetX = 0.0f, fOffsetY = 0.0f;
  for (int i = 0; i < s.m_Stacks.GetCount(); ++i) {
    const SZMeasurementStack* pStack = s.m_Stacks.GetAt(i);
    // A stack takes one spacing for each string: 3 strings at 20 points and 2 pixels a point take
    // 120 pixels from the printable size.
    const float e = static_cast<float>(pStack->m_Strings.GetCount()) * s.m_fStringSpace * s.m_fPointsToPixels;
    switch (pStack->m_nMarginSide) {
      case kZMarginWest:
        fOffsetX = e;
        fPrintW -= e;
        break;
      case kZMarginEast:
        fPrintW -= e;
        break;
      case kZMarginSouth:
        fOffsetY = e;
        fPrintH -= e;
        break;
      case kZMarginNorth:
        fPrintH -= e;
        break;
      default:
        break;
    }
  }
  // Margins wider than the page leave one pixel to print in, never a negative scale.
  if (!(fPrintW >= 1.0f)) fPrintW = 1.0f;
  if (!(fPrintH >= 1.0f)) fPrintH = 1.0f;
  // The tighter side sets the scale so that the whole box fits. A 200 x 100 box in 800 x 600
  // pixels is wider in proportion, so 800 / 200 = 4 applies and its height takes 400 pixels.
  const float fBoxW = box.m_Max.m_fXYZ[0] - box.m_Min.m_fXYZ[0];
  const float fBoxH = box.m_Max.m_fXYZ[1] - box.m_Min.m_fXYZ[1];
  // A flat selection (zero height) fits by its width, a line or a point by what it has.
  float fScale = fBoxH > 0.0f && !(fBoxW / fBoxH > fPrintW / fPrintH) ? fPrintH / fBoxH : fPrintW / fBoxW;
  // A single point divides by zero and gives infinity, so the scale becomes 1. The next test
  // catches a height so small that its own quotient overflows.
  if (!(fScale > 0.0f) || !std::isfinite(fScale)) fScale = fBoxH > 0.0f ? fPrintH / fBoxH : 1.0f;
  if (!(fScale > 0.0f) || !std::isfinite(fScale)) fScale = 1.0f;
  s.m_fModelToPixels = fScale;
  // The view spans the full page height, margins included: 600 pixels at scale 3 show 200 model
  // units.
  m_pCamera->SetViewSize(static_cast<float>(s.m_nImageHeight) / fScale);

  CZVector3 origin;
  // The world origin must be measured before the camera moves. The move is subtracted separately
  // in the offsets below, so measuring afterwards would count it twice.
  pState->GlobalToLocalPoint(CZVector3(0.0f, 0.0f, 0.0f), origin);
  // The shift that centres the view in the area left by the margins. For a width of 1000 and a
  // west margin of 100, fPrintW is 896 and ox is 52 - 100 = -48: the camera moves left and the
  // picture right by 48 pixels.
  const float ox = (static_cast<float>(s.m_nImageWidth) - fPrintW) / 2.0f - fOffsetX;
  const float oy = (static_cast<float>(s.m_nImageHeight) - fPrintH) / 2.0f - fOffsetY;
  if (ox != 0.0f || oy != 0.0f) {
    CZVector3 move;
    // The shift is along the page's axes, so it is turned into world directions before being added
    // to the position.
    pState->LocalToGlobalVector(CZVector3(ox / fScale, oy / fScale, 0.0f), move);
    pState->SetPosition(pState->GetPosition() + move);
  }
  // These offsets place the world origin in pixels from the page centre; DrawStack adds them to
  // each stack's scaled origin.
  s.m_fOffsetX = fScale * origin.m_fXYZ[0] - ox;
  s.m_fOffsetY = fScale * origin.m_fXYZ[1] - oy;
  m_pCamera->SetBackgroundRGB(0.95f, 0.95f, 0.95f);
}

// Returns -1 without a port or when the resize fails, and then keeps the macro selection for
// another try; otherwise it passes on the base class's result.
int CZMeasurementViewer::RenderToImageBuffer(bool bAuthoring, bool bHostEvents, bool bForce, int32_t nQuality,
                                             CZImageBuffer* pImage) {
  if (!GetPort()) return -1;
  // The page's size, which the port may not have yet (it starts at 1 x 1).
  int32_t w = 0, h = 0;
  GetSize(w, h);
  if ((w != m_Settings.m_nImageWidth || h != m_Settings.m_nImageHeight) &&
      Resize(m_Settings.m_nImageWidth, m_Settings.m_nImageHeight) < 0)
    return -1;
  if (m_bObjectsReady)
    CollectMacroObjects();
  else
    CollectWorldObjects();
  // Must follow the collection, because the scale is fitted to m_Objects, and precede the drawing,
  // because the annotations read that scale and the offsets.
  SetUpViewpoint();
  const int nResult = CZViewer3D::RenderToImageBuffer(bAuthoring, bHostEvents, bForce, nQuality, pImage);
  // The selection serves one image: unless SetMacroObjectList is called again, the next render
  // collects the whole world.
  m_Objects.RemoveAll();
  m_MacroIndices.RemoveAll();
  m_bObjectsReady = false;
  return nResult;
}

void CZMeasurementViewer::DrawOverlays(SZDisplayOptions* /*pOptions*/) {
  if (!m_pPort) return;
  // Annotations lie over everything and take their own colours.
  const bool bWasDepthTest = m_pPort->IsDepthTest();
  const bool bWasLit = m_pPort->IsLightingEnabled();
  if (bWasDepthTest) m_pPort->DisableDepthTest();
  if (bWasLit) m_pPort->DisableLighting();
  // With both matrices at identity, DrawStack can place its lines in the range -1 to 1. Each
  // matrix is pushed first so that the view's own comes back.
  m_pPort->SelectProjectionMatrix();
  m_pPort->PushMatrix();
  m_pPort->LoadIdentity();
  m_pPort->SelectModelViewMatrix();
  m_pPort->PushMatrix();
  m_pPort->LoadIdentity();
  DrawAnnotations();
  m_pPort->PopMatrix();
  // Push and pop act on the selected matrix, so projection is selected again for its own pop;
  // model-view is left selected at the end.
  m_pPort->SelectProjectionMatrix();
  m_pPort->PopMatrix();
  m_pPort->SelectModelViewMatrix();
  if (bWasLit) m_pPort->EnableLighting();
  if (bWasDepthTest) m_pPort->EnableDepthTest();
}

void CZMeasurementViewer::DrawAnnotations() {
  const SZMeasurementSettings& s = m_Settings;
  if (s.m_Stacks.GetCount() == 0 || s.m_nImageWidth <= 0 || s.m_nImageHeight <= 0) return;
  // The label size is bounded so that a page cannot ask for a giant bitmap.
  float fPoints = std::trunc(static_cast<float>(s.m_nFontHeight) * s.m_fPointsToPixels);
  if (!(fPoints >= 1.0f)) fPoints = 1.0f;
  if (fPoints > 1000.0f) fPoints = 1000.0f;
  // One bitmap serves all labels in turn, and DrawStack releases its bits before each new text.
  CZFontBitmap label;
  for (int i = 0; i < s.m_Stacks.GetCount(); ++i) DrawStack(*s.m_Stacks.GetAt(i), label, fPoints);
}

void CZMeasurementViewer::DrawStack(const SZMeasurementStack& stack, CZFontBitmap& label,
                                    float fLabelPoints) {
  const SZMeasurementSettings& s = m_Settings;
  const float W = static_cast<float>(s.m_nImageWidth), H = static_cast<float>(s.m_nImageHeight);
  const float m = s.m_fModelToPixels;
  // Half a tick's length, since ticks are drawn from fRow - h to fRow + h.
  const float h = s.m_fStringHeight * s.m_fPointsToPixels / 2.0f;
  float r = s.m_fStringSpace * s.m_fPointsToPixels;
  // With spacing 20, height 8 and 2 pixels a point, h is 8, the first row lies at 24 + 8 = 32 and
  // the next at 32 + 40 = 72. An inward stack uses -32 and -72.
  float fRow = (s.m_fStringSpace - s.m_fStringHeight) * s.m_fPointsToPixels + h;
  if (!stack.m_nOutward) {
    r = -r;
    fRow = -fRow;
  }
  const float bx = m * stack.m_fOriginX + s.m_fOffsetX;
  const float by = m * stack.m_fOriginY + s.m_fOffsetY;
  // Origins and lengths are finite, but a far one times the scale may not be.
  if (!std::isfinite(bx) || !std::isfinite(by)) return;
  // A stack given without a direction runs along the page's x axis, labels included.
  float dx = stack.m_Direction[0], dy = stack.m_Direction[1];
  if (dx == 0.0f && dy == 0.0f) dx = 1.0f;
  // The angle is negated here and again in Rotate, so a direction of (0, 1) turns the lines by +90
  // degrees.
  const float fAngle = static_cast<float>(std::atan2(-dy, dx) * 180.0 / 3.14159265358979323846);
  // Starts afresh so that stacks do not build on each other's transforms. A vertex is first
  // rotated, then moved to the stack's origin in pixels, and last scaled to the page: at a width
  // of 1000, x = 250 lands at 0.5.
  m_pPort->LoadIdentity();
  m_pPort->Scale(2.0f / W, 2.0f / H, 1.0f);
  m_pPort->Translate(bx, by, 1.0f);
  m_pPort->Rotate(-fAngle, 0.0f, 0.0f, 1.0f);
  const CZColor& tick = s.m_TickColor;
  const CZColor& line = s.m_LineColor;
  CZString text;
  for (int i = 0; i < stack.m_Strings.GetCount(); ++i, fRow += r) {
    const CZMeasurementString& segments = *stack.m_Strings.GetAt(i);
    float a = 0.0f;
    for (int j = 0; j < segments.GetCount(); ++j) {
      const SZMeasurementSegment& segment = *segments.GetAt(j);
      const float x0 = segment.m_fStart * m;
      const float x1 = (segment.m_fStart + segment.m_fLength) * m;
      const float b = segment.m_fLength * m;
      // The last segment has no next one and counts it as 0, so a label that cannot be centred
      // there goes before.
      const float l = j + 1 < segments.GetCount() ? segments.GetAt(j + 1)->m_fLength * m : 0.0f;
      if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(l)) continue;
      m_pPort->BeginLines();
      m_pPort->SetColor(tick[0], tick[1], tick[2], tick[3]);
      // Three vertex pairs make the start tick, the dimension line and the end tick; the colour
      // changes between pairs.
      m_pPort->AddVertex(x0, fRow - h, -0.99f);
      m_pPort->AddVertex(x0, fRow + h, -0.99f);
      m_pPort->SetColor(line[0], line[1], line[2], line[3]);
      m_pPort->AddVertex(x0, fRow, -0.99f);
      m_pPort->AddVertex(x1, fRow, -0.99f);
      m_pPort->SetColor(tick[0], tick[1], tick[2], tick[3]);
      m_pPort->AddVertex(x1, fRow - h, -0.99f);
      m_pPort->AddVertex(x1, fRow + h, -0.99f);
      m_pPort->End();
      ZFormatMeasurement(segment.m_fLength, s.m_fFormatScale, s.m_FractionStyle.GetText(), text);
      // The length moves on before the label can be skipped, so the next segment still sees its
      // true neighbour.
      const float fPrevious = a;
      a = b;
      label.FreeBits();
      if (text.IsEmpty() ||
          label.RenderTextWithFont(s.m_FontName.GetText(), kZFontPlain, fLabelPoints, text.GetText()) != 7)
        continue;
      const float w = static_cast<float>(label.m_nWidth);
      const float c = static_cast<float>(label.m_nAscent) - 2.0f;
      const int32_t nKind = ZMeasurementLabelKind(w, fPrevious, b, l);
      // The anchor is the middle, start or end of the segment. With x0 = 100, b = 60 and a label
      // 40 wide, a centred label on text side 1 starts at 130 - 20 = 110.
      const float x = nKind == kZLabelCentred ? x0 + b / 2.0f : (nKind == kZLabelBefore ? x0 : x1);
      float lx = 0.0f, ly = 0.0f;
      if (stack.m_nTextSide) {
        lx = nKind == kZLabelCentred ? x - w / 2.0f : (nKind == kZLabelBefore ? x - w : x + 2.0f);
        ly = nKind == kZLabelCentred ? fRow + 2.0f : fRow - c;
      } else {
        // On the other side the signs flip, which suits text read against the stack's direction:
        // for direction (-1, 0) the +w / 2 turns into -w / 2 on the page.
        lx = nKind == kZLabelCentred ? x + w / 2.0f : (nKind == kZLabelBefore ? x + w : x - 2.0f);
        ly = nKind == kZLabelCentred ? fRow - 2.0f : fRow + c;
      }
      // Repeats by hand the rotation and shift given to the matrix, because DrawBitmap is passed a
      // finished page position.
      const float px = lx * dx - ly * dy + bx;
      const float py = ly * dx + lx * dy + by;
      // Labels are either level or upright: a stack steeper than 45 degrees gets a quarter turn,
      // and one at exactly 45 stays level. The turn's sense depends on whether the stack runs up
      // or down and on the text side.
      if (std::fabs(dy) > std::fabs(dx)) {
        const bool bCounter = (dy > 0.0f && stack.m_nTextSide) || (dy < 0.0f && !stack.m_nTextSide);
        label.Rotate90(!bCounter);
      }
      m_pPort->DrawBitmap(label.m_nWidth, label.m_nHeight, static_cast<float>(label.m_nXOrigin),
                          static_cast<float>(label.m_nYOrigin), label.m_pBits,
                          CZVector3(2.0f * px / W, 2.0f * py / H, -1.0f));
    }
  }
}
