/*
 * Turns a text string into either a mesh or a bitmap, as m_bBitmapText selects. In mesh mode
 * LoadOutlines fetches one outline per byte of text from the font service, and Generate has
 * BuildTextMesh flatten and triangulate them. In bitmap mode RenderBitmap gets an image from the
 * text service, and Draw places it in device coordinates through GetBitmapAnchor. Outlines and
 * bitmap derive from font, style and text, so a new text or style drops or re-renders them, while
 * a change of placement only marks the bounding box dirty. WriteData and ReadData must keep the
 * same field order.
 */
#include "CZTextGeom.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "CZGeometryAccess.h"
#include "CZGlyphOutline.h"
#include "CZIStream.h"
#include "CZKinematicStateBase.h"
#include "CZOStream.h"
#include "CZObject.h"
#include "CZTypedValue.h"
#include "IZGraphPort3D.h"
#include "IZOutlineFont.h"
#include "IZTextBitmap.h"
#include "IZUniverseMgr.h"
#include "ZMeshNormals.h"
#include "ZPolygonHelpers.h"
#include "ZResult.h"

namespace {

// Depths of the two layers, just inside the -1 to 1 device range. SetLayer picks one of them.
constexpr float kZFrontZ = -0.99f;
constexpr float kZBackZ = 0.99f;
// The smallest stream form of an outline: count, advance and orientation.
constexpr int64_t kZMinOutlineBytes = 13;

// Turns null into an empty string, so that strcmp and AssignText get a valid pointer.
const char* OrEmpty(const char* sz) {
  return sz ? sz : "";
}

}  // namespace

// Loads nothing yet. The port height starts at 0, which differs from that of a real port, so the
// first Draw of a scaled bitmap renders it again at the right size.
CZTextGeom::CZTextGeom()
    : m_nFontStyle(0),
      m_bBitmapText(false),
      m_bExtruded(false),
      m_fFlatness(13.0f),
      m_fDepth(0.5f),
      m_bEmbedOutlines(false),
      m_bOutlinesEmbedded(false),
      m_pOutlines(nullptr),
      m_nNbOutlines(0),
      m_nBitmapSize(8),
      m_nBitmapPortHeight(0),
      m_bScaleWithViewer(true),
      m_bAnchored(true),
      m_fScreenZ(kZFrontZ),
      m_nLayer(0),
      m_ScreenPos(0.0f, 0.0f),
      m_Color(1.0f, 1.0f, 1.0f, 1.0f),
      m_pBitmap(nullptr),
      m_nAlignment(0) {
  // ComputeBoundingBox returns at once unless this bit is set, so a new object has to start with
  // it.
  m_nFlags |= kZGeomBoxDirty;
}

CZTextGeom::~CZTextGeom() {
  ReleaseOutlines();
  ReleaseBitmap();
}

// Outlines and bitmap.

void CZTextGeom::ReleaseOutlines() {
  // A slot can be null when ReadOutlines stopped halfway. Pointer and count are reset together
  // below, so a second call finds nothing left to free.
  for (int32_t i = 0; i < m_nNbOutlines; ++i) {
    if (m_pOutlines[i]) m_pOutlines[i]->Clear();
    delete m_pOutlines[i];
  }
  delete[] m_pOutlines;
  m_pOutlines = nullptr;
  m_nNbOutlines = 0;
}

void CZTextGeom::ReleaseBitmap() {
  delete m_pBitmap;
  m_pBitmap = nullptr;
}

// Opens the font at 2048 units and scales each outline by 1/2048, so glyph coordinates come out
// relative to an em of 1. When the service is absent or the font does not open, the outlines stay
// null with a count of 0, which BuildTextMesh takes as nothing to build.
void CZTextGeom::LoadOutlines() {
  ReleaseOutlines();
  IZOutlineFontService* pService = ZGetOutlineFontService();
  IZOutlineFont* pFont = pService ? pService->CreateOutlineFont() : nullptr;
  if (!pFont) return;
  if (pFont->Open(m_FontName.GetText(), m_nFontStyle, 2048) == kZOk) {
    int32_t n = m_Text.GetLength();
    m_pOutlines = n > 0 ? new CZGlyphOutline*[static_cast<size_t>(n)] : nullptr;
    m_nNbOutlines = n;
    const char* sz = m_Text.GetText();
    for (int32_t i = 0; i < n; ++i) {
      m_pOutlines[i] = new CZGlyphOutline();
      // The cast keeps bytes above 127 from turning into negative character codes.
      pFont->GetGlyphOutline(static_cast<unsigned char>(sz[i]), 1.0f / 2048.0f, *m_pOutlines[i]);
    }
    pFont->Close();
  }
  delete pFont;
}

// Replaces the bitmap with one for the current font, style, size and text. Without a text service
// the old bitmap is still released and m_pBitmap stays null, so callers must test it afterwards.
void CZTextGeom::RenderBitmap() {
  float s = 1.0f;
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // The nominal size holds for a port 300 pixels high: size 8 on a port of height 600 gives a
  // scale of 2 and a size of 16. Without a primary port the scale stays 1.
  if (m_bScaleWithViewer && pMgr && pMgr->GetPrimaryGraphPort()) s = m_nBitmapPortHeight / 300.0f;
  ReleaseBitmap();
  IZTextService* pService = ZGetTextService();
  if (!pService) return;
  // A stream or a page cannot ask for a giant bitmap.
  double dSize = std::floor(static_cast<double>(m_nBitmapSize) * s + 0.5);
  // Rounds to the nearest whole size and limits it to 1 through 1000. The test is done on the
  // double, before the cast, because an out-of-range value has no defined conversion to int32_t.
  int32_t nSize = !(dSize >= 1.0) ? 1 : dSize > 1000.0 ? 1000 : static_cast<int32_t>(dSize);
  m_pBitmap = pService->RenderTextWithFont(m_FontName.GetText(), m_nFontStyle, nSize, m_Text.GetText());
}

// Bitmap mode renders at once, and only when the text differs. Mesh mode defers the work to the
// next generation. A frozen mesh is unfrozen and rebuilt even when the text is the same.
void CZTextGeom::SetText(const char* szText) {
  bool bChanged = std::strcmp(OrEmpty(szText), m_Text.GetText()) != 0;
  if (bChanged) m_Text.AssignText(OrEmpty(szText));
  if (m_bBitmapText) {
    if (bChanged) RenderBitmap();
    return;
  }
  if (!bChanged && !m_bFrozen) return;
  if (m_bFrozen) SetFrozen(false);
  // The stored outlines belong to the old text, one per byte, so they go inside the access that
  // triggers the rebuild.
  RegeneratingChange([&] { ReleaseOutlines(); });
}

// Generation.

void CZTextGeom::Generate() {
  // The mesh is edited between BeginAccess and EndAccess, and the pair is kept even in bitmap
  // mode, where nothing is built.
  BeginAccess(kZAccessGenerate);
  if (!m_bBitmapText) BuildTextMesh();
  EndAccess();
}

// Works in two passes: the first flattens each glyph and counts points and triangles, the second
// fills arrays allocated once from those totals. Both passes read the same flattened outlines, so
// the running offsets v, t and q end exactly at the allocated counts.
void CZTextGeom::BuildTextMesh() {
  const int32_t n = m_Text.GetLength();
  Clear();
  if (!m_pOutlines) {
    if (n <= 0) return;
    LoadOutlines();
  }
  // The later loops index the outlines by text position, so their count must equal the text
  // length.
  if (!m_pOutlines || m_nNbOutlines != n) return;
  // Flatness is in font units and the outlines are scaled to an em of 1: the default 13 becomes
  // 13/2048, about 0.0063. A value of zero or less falls back to one font unit.
  const float fTol = m_fFlatness > 0.0f ? m_fFlatness / 2048.0f : 1.0f / 2048.0f;

  std::vector<CZGlyphOutline*> flat(static_cast<size_t>(n), nullptr);
  int64_t nA = 0, nB = 0;
  for (int32_t g = 0; g < n; ++g) {
    if (!m_pOutlines[g]) continue;
    flat[g] = new CZGlyphOutline();
    m_pOutlines[g]->Flatten(*flat[g], fTol);
    // Must precede the counting, since the contours are counted and later clipped in their bridged
    // form.
    flat[g]->BridgeHoles();
    for (int32_t c = 0; c < flat[g]->GetContourCount(); ++c) {
      int32_t m = flat[g]->CountContourPoints(c);
      nA += m;
      // A simple polygon of m points splits into m - 2 triangles. Contours of one or two points
      // still take vertices but give no triangles, and the fill loop applies the same rule.
      if (m >= 3) nB += m - 2;
    }
  }
  const bool bExtrude = m_bExtruded;
  // The index arrays hold at most 2^31 entries.
  if (nA > 0 && (bExtrude ? 2 * nA : nA) * 4 < 2147483647 && (bExtrude ? 2 * nB : nB) * 3 < 2147483647) {
    // Extrusion doubles vertices and triangles for a back cap and adds one side quad per contour
    // point. A single square contour has 4 points and 2 triangles, so it needs 8 vertices, 4
    // triangles and 4 quads.
    InsertVertices(static_cast<int32_t>(bExtrude ? 2 * nA : nA), m_nNbVertices);
    AddTriangles(static_cast<int32_t>(bExtrude ? 2 * nB : nB));
    if (bExtrude) AddQuads(static_cast<int32_t>(nA));
    const CZVector3 normal(0.0f, 0.0f, -1.0f);
    CZVector3 pen(0.0f, 0.0f, 0.0f);
    int32_t v = 0, t = 0, q = 0;
    std::vector<int32_t> front, back;
    // Writes one vertex relative to the pen. The range test covers an InsertVertices that gave
    // fewer vertices than asked. A mesh with separate positions needs the point in both arrays, or
    // the two would disagree.
    auto place = [&](int32_t i, float x, float y, float z) {
      if (i >= m_nNbVertices) return;
      SZVertex& vx = m_pVertices[i];
      vx.x = pen[0] + x, vx.y = pen[1] + y, vx.z = pen[2] + z;
      if (UsesSeparatePositions() && m_pSeparatePositions) m_pSeparatePositions[i].Set(vx.x, vx.y, vx.z);
    };
    for (int32_t g = 0; g < n; ++g) {
      CZGlyphOutline* pFlat = flat[g];
      // A glyph without an outline adds no geometry and does not move the pen.
      if (!pFlat) continue;
      const bool o = pFlat->GetOuterOrientation();
      for (int32_t c = 0; c < pFlat->GetContourCount(); ++c) {
        int32_t m = pFlat->CountContourPoints(c);
        if (m <= 0) continue;
        const SZGlyphContour* pContour = pFlat->GetContour(c);
        front.assign(static_cast<size_t>(m), 0);
        back.assign(static_cast<size_t>(m), 0);
        const SZGlyphNode* p = pContour->m_pHead;
        for (int32_t k = 0; k < m; ++k, p = p->m_pNext) {
          // Each contour stores its front points in a block of m and, when extruded, its back
          // points in the next block of m. With v = 10 and m = 4, the front uses 10 to 13 and the
          // back 14 to 17.
          front[k] = v + k;
          back[k] = v + m + k;
          place(v + k, p->m_Point[0], p->m_Point[1], 0.0f);
          if (bExtrude) place(v + m + k, p->m_Point[0], p->m_Point[1], -m_fDepth);
        }
        int32_t f = m >= 3 ? m - 2 : 0;
        // The glyph's outer orientation decides the winding. The back cap below passes the
        // opposite flag, so that the two caps face away from each other.
        if (f > 0) ZMeshEarClipPolygon(*this, t, front.data(), m, normal, !o, nullptr);
        if (bExtrude) {
          if (f > 0) ZMeshEarClipPolygon(*this, t + f, back.data(), m, normal, o, nullptr);
          for (int32_t k = 0; k < m; ++k) {
            // The modulo closes the ring: with m = 4 the last quad joins points 3 and 0.
            int32_t k1 = (k + 1) % m;
            ZSetQuadCorners(this, q + k, front[k], back[k], back[k1], front[k1], !o);
          }
          // These steps must match the counts of the first pass: two blocks of vertices, two caps
          // of f triangles and m side quads.
          v += 2 * m;
          t += 2 * f;
          q += m;
        } else {
          v += m;
          t += f;
        }
      }
      // The pen moves after the whole glyph, so all its contours share one origin.
      pen[0] += pFlat->GetAdvanceX();
      pen[1] += pFlat->GetAdvanceY();
    }
  }
  for (CZGlyphOutline* p : flat) delete p;
}

// Bitmap placement.

void CZTextGeom::GetBitmapAnchor(CZVector3& out) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (m_bAnchored) {
    out.Set(0.0f, 0.0f, 0.0f);
    CZCamera* pCamera = pMgr ? pMgr->GetSecondaryCamera() : nullptr;
    IZTextService* pService = ZGetTextService();
    CZVector3 position(0.0f, 0.0f, 0.0f);
    CZEntity* pOwner = GetOwnerCount() > 0 ? GetOwnerAt(0) : nullptr;
    if (pOwner && pOwner->IsObject())
      if (const CZKinematicStateBase* pState = static_cast<CZObject*>(pOwner)->GetKinematicState())
        position = pState->GetPosition();
    if (pCamera && pService) pService->ProjectToFocusPlane(pCamera, position, out);
  } else {
    // Maps window fractions from 0 to 1 onto the device range: 0.25 becomes -0.5 and 0.5 becomes
    // 0.
    out.Set(2.0f * m_ScreenPos[0] - 1.0f, 2.0f * m_ScreenPos[1] - 1.0f, m_fScreenZ);
  }
  IZGraphPort3D* pPort = pMgr ? pMgr->GetPrimaryGraphPort() : nullptr;
  if (pPort && m_pBitmap && pPort->GetWidth() > 0) {
    float w = static_cast<float>(m_pBitmap->GetWidth()), W = static_cast<float>(pPort->GetWidth());
    // The device range is 2 wide, so w pixels of a port W pixels wide span 2w/W. Centring shifts
    // left by half of that, right alignment by all of it. A bitmap of 100 pixels on a port of 800
    // moves by 0.125 or 0.25.
    if (m_nAlignment == 1) out[0] -= w / W;
    if (m_nAlignment == 2) out[0] -= 2.0f * w / W;
  }
}

void CZTextGeom::ComputeBoundingBox() {
  if (!(m_nFlags & kZGeomBoxDirty)) return;
  if (!m_bBitmapText) {
    CZMeshSurface::ComputeBoundingBox();
    return;
  }
  IZUniverseMgr* pMgr = GetUniverseMgr();
  IZGraphPort3D* pPort = pMgr ? pMgr->GetPrimaryGraphPort() : nullptr;
  // Leaves the dirty bit set, so the box is tried again later and Draw can tell that it has no
  // valid box.
  if (!pPort || !m_pBitmap || pPort->GetWidth() <= 0 || pPort->GetHeight() <= 0) return;
  CZVector3 a;
  GetBitmapAnchor(a);
  float W = static_cast<float>(pPort->GetWidth()), H = static_cast<float>(pPort->GetHeight());
  float w = static_cast<float>(m_pBitmap->GetWidth()), h = static_cast<float>(m_pBitmap->GetHeight());
  float d = static_cast<float>(m_pBitmap->GetYOrigin());
  // The box is flat at the screen depth and starts below the anchor by the bitmap's y origin. With
  // H = 600, h = 30, d = 6 and an anchor y of 0, it runs from -0.02 to 0.08.
  CZVector3 p0(a[0], a[1] - 2.0f * d / H, m_fScreenZ);
  CZVector3 p1(a[0] + 2.0f * w / W, a[1] - 2.0f * d / H + 2.0f * h / H, m_fScreenZ);
  m_BBox.SetFromPoints(p0, p1);
  m_nFlags &= static_cast<uint8_t>(~kZGeomBoxDirty);
}

void CZTextGeom::Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) {
  if (!pPort) return;
  if (!m_bBitmapText) {
    CZMeshSurface::Draw(pPort, options);
    return;
  }
  if (!m_pBitmap || !m_pBitmap->GetBits() || m_pBitmap->GetWidth() <= 0 || m_pBitmap->GetHeight() <= 0)
    return;
  if (options.m_nCameraWorld > 4092) return;
  // Other passes and wire display get the bitmap's rectangle as a fan in place of its pixels. The
  // box is recomputed every time because an anchored position depends on the camera and the owner,
  // whose moves do not set the dirty bit here.
  if (options.m_nPass != 0 || options.m_bWire) {
    m_nFlags |= kZGeomBoxDirty;
    ComputeBoundingBox();
    if (m_nFlags & kZGeomBoxDirty) return;
    const CZBox3D& b = m_BBox;
    float z = b.m_Max[2];
    pPort->BeginTriangleFan();
    pPort->AddVertex(b.m_Min[0], b.m_Min[1], z);
    pPort->AddVertex(b.m_Max[0], b.m_Min[1], z);
    pPort->AddVertex(b.m_Max[0], b.m_Max[1], z);
    pPort->AddVertex(b.m_Min[0], b.m_Max[1], z);
    pPort->End();
    return;
  }
  if (m_bScaleWithViewer && pPort->GetHeight() != m_nBitmapPortHeight) {
    // The height is stored first because RenderBitmap takes its scale from it. The old bitmap is
    // gone after that call, so the new one has to be tested again.
    m_nBitmapPortHeight = pPort->GetHeight();
    RenderBitmap();
    if (!m_pBitmap || !m_pBitmap->GetBits()) return;
  }
  pPort->SetColorv(m_Color.m_fRGBA);
  CZVector3 a;
  GetBitmapAnchor(a);
  // Only x and y come from the anchor. The depth is that of the layer or screen z, whatever depth
  // the projection gave.
  pPort->DrawBitmap(m_pBitmap->GetWidth(), m_pBitmap->GetHeight(),
                    static_cast<float>(m_pBitmap->GetXOrigin()), static_cast<float>(m_pBitmap->GetYOrigin()),
                    m_pBitmap->GetBits(), CZVector3(a[0], a[1], m_fScreenZ));
}

// Life cycle.

void CZTextGeom::Clear() {
  ReleaseOutlines();
  ReleaseBitmap();
  CZMeshSurface::Clear();
}

void CZTextGeom::Reset() {
  m_Text.Empty();
  m_FontName.Empty();
  ReleaseOutlines();
  ReleaseBitmap();
  CZMeshSurface::Reset();
}

void CZTextGeom::RemoveCustomParams() {
  ReleaseOutlines();
  ReleaseBitmap();
  m_Text.Empty();
  m_FontName.Empty();
  CZMeshSurface::RemoveCustomParams();
}

void CZTextGeom::SetLayer(int32_t nLayer) {
  // Any value of 1 or more means layer 1, anything lower layer 0. The depth follows the layer and
  // replaces a screen z set earlier.
  m_nLayer = nLayer >= 1 ? 1 : 0;
  m_fScreenZ = m_nLayer ? kZBackZ : kZFrontZ;
}

// Copies the parameters and then makes this object's own outlines or bitmap, so the two objects
// never share those pointers. The rendering has to come last, as it reads the font, style, size
// and text assigned above.
void CZTextGeom::CopyParams(const CZTextGeom& source) {
  SetText(source.m_Text.GetText());
  m_FontName = source.m_FontName;
  m_nFontStyle = source.m_nFontStyle;
  m_bBitmapText = source.m_bBitmapText;
  m_bExtruded = source.m_bExtruded;
  m_fFlatness = source.m_fFlatness;
  m_fDepth = source.m_fDepth;
  m_bEmbedOutlines = source.m_bEmbedOutlines;
  m_nBitmapSize = source.m_nBitmapSize;
  m_nBitmapPortHeight = source.m_nBitmapPortHeight;
  m_bScaleWithViewer = source.m_bScaleWithViewer;
  m_nLayer = source.m_nLayer;
  if (m_nLayer == 0 || m_nLayer == 1) m_fScreenZ = m_nLayer ? kZBackZ : kZFrontZ;
  m_bAnchored = source.m_bAnchored;
  m_ScreenPos = source.m_ScreenPos;
  m_Color = source.m_Color;
  m_nAlignment = source.m_nAlignment;
  m_nFlags |= kZGeomBoxDirty;
  if (m_bBitmapText)
    RenderBitmap();
  else
    LoadOutlines();
}

void CZTextGeom::CopyFrom(const CZEntity* pSource) {
  CZMeshSurface::CopyFrom(pSource);
  const CZTextGeom* pText = ZKindCast<CZTextGeom>(pSource);
  // Copying from itself has nothing to add, so the parameter step is skipped.
  if (pText && pText != this) CopyParams(*pText);
}

void CZTextGeom::AssignFrom(const CZEntity* pSource) {
  // This test must come first: RemoveCustomParams empties the text and font, which would destroy
  // the source if it were this object.
  if (pSource == this) return;
  RemoveCustomParams();
  const CZGeometry* pGeometry = ZKindCast<CZGeometry>(pSource);
  // A geometry that is not text still passes on its mesh part, leaving the text and font empty. A
  // source that is no geometry copies nothing.
  if (pGeometry) CZMeshSurface::CopyFrom(pSource);
  const CZTextGeom* pText = ZKindCast<CZTextGeom>(pSource);
  if (pText) CopyParams(*pText);
}

// Parameters.

uint32_t CZTextGeom::GetParamType(int32_t nParamID) {
  switch (nParamID) {
    case kZParamTextFontName:
    case kZParamTextText:
      return kZValueString;
    case kZParamTextFontStyle:
    case kZParamTextBitmapSize:
    case kZParamTextLayer:
    case kZParamTextAlignment:
      return kZValueLong;
    case kZParamTextBitmapText:
    case kZParamTextExtruded:
    case kZParamTextAnchored:
    case kZParamTextEmbedOutlines:
      return kZValueBool;
    case kZParamTextQuality:
    case kZParamTextScreenZ:
    case kZParamTextDepth:
      return kZValueFloat;
    case kZParamTextScreenPos:
      return kZValueVct2;
    case kZParamTextColor:
      return kZValueColor;
    default:
      return CZMeshSurface::GetParamType(nParamID);
  }
}

// Font name and bitmap mode are reported read-only, though their setters exist and store the value
// without rendering. Parameters that shape the mesh are closed while it is frozen. The text stays
// open because SetText unfreezes the mesh itself.
bool CZTextGeom::IsParamWritable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamTextFontName:
    case kZParamTextBitmapText:
      return false;
    case kZParamTextFontStyle:
    case kZParamTextExtruded:
    case kZParamTextQuality:
    case kZParamTextDepth:
    case kZParamTextEmbedOutlines:
      return !m_bFrozen;
    case kZParamTextBitmapSize:
    case kZParamTextText:
    case kZParamTextAnchored:
    case kZParamTextScreenZ:
    case kZParamTextScreenPos:
    case kZParamTextLayer:
    case kZParamTextColor:
    case kZParamTextAlignment:
      return true;
    default:
      return CZMeshSurface::IsParamWritable(nParamID);
  }
}

// Does not look at the frozen state, so extrusion, quality and depth count as animatable even
// while IsParamWritable refuses them.
bool CZTextGeom::IsParamAnimatable(int32_t nParamID) {
  switch (nParamID) {
    case kZParamTextFontName:
    case kZParamTextFontStyle:
    case kZParamTextBitmapSize:
    case kZParamTextBitmapText:
    case kZParamTextEmbedOutlines:
      return false;
    case kZParamTextText:
    case kZParamTextExtruded:
    case kZParamTextQuality:
    case kZParamTextAnchored:
    case kZParamTextScreenZ:
    case kZParamTextScreenPos:
    case kZParamTextDepth:
    case kZParamTextLayer:
    case kZParamTextColor:
    case kZParamTextAlignment:
      return true;
    default:
      return CZMeshSurface::IsParamAnimatable(nParamID);
  }
}

bool CZTextGeom::GetParamBool(int32_t nParamID) {
  switch (nParamID) {
    case kZParamTextBitmapText:
      return m_bBitmapText;
    case kZParamTextExtruded:
      return m_bExtruded;
    case kZParamTextAnchored:
      return m_bAnchored;
    case kZParamTextEmbedOutlines:
      return m_bEmbedOutlines;
    default:
      return CZMeshSurface::GetParamBool(nParamID);
  }
}

void CZTextGeom::SetParamBool(int32_t nParamID, bool bValue) {
  switch (nParamID) {
    case kZParamTextBitmapText:
      // Only stores the mode. Neither mesh nor bitmap is made here.
      m_bBitmapText = bValue;
      return;
    case kZParamTextExtruded:
      RegeneratingChange([&] { m_bExtruded = bValue; });
      return;
    case kZParamTextAnchored:
      m_bAnchored = bValue;
      // The anchor now comes from another source, so the cached box no longer fits.
      m_nFlags |= kZGeomBoxDirty;
      return;
    case kZParamTextEmbedOutlines:
      m_bEmbedOutlines = bValue;
      return;
    default:
      CZMeshSurface::SetParamBool(nParamID, bValue);
  }
}

int32_t CZTextGeom::GetParamLong(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamTextFontStyle:
      return m_nFontStyle;
    case kZParamTextBitmapSize:
      return m_nBitmapSize;
    case kZParamTextLayer:
      return m_nLayer;
    case kZParamTextAlignment:
      return m_nAlignment;
    default:
      return CZMeshSurface::GetParamLong(nParamID, nSpace);
  }
}

void CZTextGeom::SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) {
  switch (nParamID) {
    case kZParamTextFontStyle:
      if (m_bBitmapText) {
        // A bitmap has to be rendered again at once, since Draw uses whatever m_pBitmap holds. In
        // mesh mode the outlines of the old style are dropped and the rebuild fetches new ones.
        m_nFontStyle = nValue;
        RenderBitmap();
      } else {
        RegeneratingChange([&] {
          m_nFontStyle = nValue;
          ReleaseOutlines();
        });
      }
      return;
    case kZParamTextBitmapSize:
      if (m_bBitmapText) {
        m_nBitmapSize = nValue;
        RenderBitmap();
      } else {
        RegeneratingChange([&] { m_nBitmapSize = nValue; });
      }
      return;
    case kZParamTextLayer:
      SetLayer(nValue);
      m_nFlags |= kZGeomBoxDirty;
      return;
    case kZParamTextAlignment:
      // Limits the value to the three alignments: -1 becomes 0 and 5 becomes 2. GetBitmapAnchor
      // would apply no shift for other values.
      m_nAlignment = nValue < 0 ? 0 : nValue > 2 ? 2 : nValue;
      m_nFlags |= kZGeomBoxDirty;
      return;
    default:
      CZMeshSurface::SetParamLong(nParamID, nSpace, nValue);
  }
}

float CZTextGeom::GetParamFloat(int32_t nParamID, int32_t nSpace) {
  switch (nParamID) {
    case kZParamTextQuality:
      // Inverts the formula of SetParamFloat: the default flatness 13 gives 1 - sqrt(12.5 / 200) =
      // 0.75. The early return keeps the square root from a negative argument, and fmax holds the
      // result at 0 for flatness above 200.5.
      if (m_fFlatness <= 0.5f) return 1.0f;
      return std::fmax(1.0f - std::sqrt((m_fFlatness - 0.5f) / 200.0f), 0.0f);
    case kZParamTextScreenZ:
      return m_fScreenZ;
    case kZParamTextDepth:
      return m_fDepth;
    default:
      return CZMeshSurface::GetParamFloat(nParamID, nSpace);
  }
}

void CZTextGeom::SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) {
  switch (nParamID) {
    case kZParamTextQuality:
      // NaN is refused before the access starts, so it causes no rebuild.
      if (std::isnan(fValue)) return;
      RegeneratingChange(
          [&] { m_fFlatness = std::fmax((1.0f - fValue) * (1.0f - fValue) * 200.0f + 0.5f, 0.5f); });
      return;
    case kZParamTextScreenZ:
      // A value outside the range is ignored, not clamped, and NaN fails both comparisons. The
      // layer number stays as it is.
      if (fValue >= -0.99f && fValue <= 0.99f) {
        m_fScreenZ = fValue;
        m_nFlags |= kZGeomBoxDirty;
      }
      return;
    case kZParamTextDepth:
      if (std::isnan(fValue)) return;
      RegeneratingChange([&] { m_fDepth = fValue; });
      return;
    default:
      CZMeshSurface::SetParamFloat(nParamID, nSpace, fValue);
  }
}

void CZTextGeom::GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) {
  if (nParamID == kZParamTextScreenPos) {
    out = m_ScreenPos;
    return;
  }
  CZMeshSurface::GetParamVct2At(nParamID, nIndex, nSpace, out);
}

void CZTextGeom::SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) {
  if (nParamID == kZParamTextScreenPos) {
    // One NaN component rejects the whole pair, leaving the old position.
    if (std::isnan(value[0]) || std::isnan(value[1])) return;
    m_ScreenPos = value;
    m_nFlags |= kZGeomBoxDirty;
    return;
  }
  CZMeshSurface::SetParamVct2At(nParamID, nIndex, nSpace, value);
}

void CZTextGeom::GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) {
  if (nParamID == kZParamTextColor) {
    out = m_Color;
    return;
  }
  CZMeshSurface::GetParamColor(nParamID, nSpace, out);
}

void CZTextGeom::SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) {
  if (nParamID == kZParamTextColor) {
    // Draw reads the colour each time, so nothing needs rebuilding or marking.
    m_Color = value;
    return;
  }
  CZMeshSurface::SetParamColor(nParamID, nSpace, value);
}

const char* CZTextGeom::GetParamString(int32_t nParamID, int32_t nSpace) {
  if (nParamID == kZParamTextFontName) return m_FontName.GetText();
  if (nParamID == kZParamTextText) return m_Text.GetText();
  return CZMeshSurface::GetParamString(nParamID, nSpace);
}

void CZTextGeom::SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) {
  if (nParamID == kZParamTextFontName) {
    // Stores the name only. The next LoadOutlines or RenderBitmap uses it.
    m_FontName.AssignText(OrEmpty(szValue));
    return;
  }
  if (nParamID == kZParamTextText) {
    SetText(szValue);
    return;
  }
  CZMeshSurface::SetParamString(nParamID, nSpace, szValue);
}

// Stream.

int CZTextGeom::WriteOutlines(CZOStream& stream) const {
  int nResult = stream.WriteInt32(m_nNbOutlines);
  for (int32_t i = 0; i < m_nNbOutlines && nResult >= 0; ++i) {
    if (m_pOutlines[i]) {
      nResult = m_pOutlines[i]->Write(stream);
    } else {
      CZGlyphOutline empty;
      nResult = empty.Write(stream);
    }
  }
  return nResult;
}

int CZTextGeom::ReadOutlines(CZIStream& stream) {
  ReleaseOutlines();
  int32_t nCount = 0;
  int nResult = stream.ReadInt32(nCount);
  if (nResult < 0) return nResult;
  // Checks the count against the bytes left before allocating, so a corrupt stream cannot request
  // a huge array: 130 bytes left allow at most 10 outlines.
  if (nCount < 0 || nCount > stream.GetBytesLeft() / kZMinOutlineBytes) return kZReadError;
  // The array is zeroed and the count set before any outline is read. If a read fails midway,
  // ReleaseOutlines then finds null in the unread slots.
  m_pOutlines = nCount > 0 ? new CZGlyphOutline*[static_cast<size_t>(nCount)]() : nullptr;
  m_nNbOutlines = nCount;
  for (int32_t i = 0; i < nCount; ++i) {
    m_pOutlines[i] = new CZGlyphOutline();
    if ((nResult = m_pOutlines[i]->Read(stream)) < 0) return nResult;
  }
  return kZOk;
}

// Each step runs only if the one before succeeded, so the first error is the one returned. Any
// change of order or type here needs the same change in ReadData, guarded by a version test.
int CZTextGeom::WriteData(CZOStream& stream) {
  int nResult = CZMeshSurface::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteCString(m_FontName.GetText());
  if (nResult >= 0)
    nResult =
        stream.WriteIndex(4, static_cast<uint32_t>(m_nFontStyle < 0 || m_nFontStyle > 3 ? 0 : m_nFontStyle));
  if (nResult >= 0) nResult = stream.WriteInt32(m_nBitmapSize);
  if (nResult >= 0) nResult = stream.WriteCString(m_Text.GetText());
  if (nResult >= 0) nResult = stream.WriteFlags3(m_bBitmapText, m_bAnchored, m_bExtruded);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fFlatness);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fScreenZ);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fDepth);
  if (nResult >= 0) nResult = stream.WriteFloat(m_ScreenPos[0]);
  if (nResult >= 0) nResult = stream.WriteFloat(m_ScreenPos[1]);
  if (nResult >= 0) nResult = stream.WriteIndex(2, static_cast<uint32_t>(m_nLayer));
  for (int k = 0; k < 4 && nResult >= 0; ++k) nResult = stream.WriteFloat(m_Color[k]);
  if (nResult >= 0) nResult = stream.WriteIndex(3, static_cast<uint32_t>(m_nAlignment));
  if (nResult < 0) return nResult;
  // In this mode the stream stores only the wish to embed, with no outlines.
  if (stream.GetStreamMode() == 1) return stream.WriteBool(m_bEmbedOutlines);
  // Records what this stream really contains, which WritePhaseData consults later. Outlines go
  // inline only when phase 2 is not supported, otherwise they wait for that phase.
  m_bOutlinesEmbedded = m_bEmbedOutlines && !m_bFrozen;
  nResult = stream.WriteBool(m_bOutlinesEmbedded);
  if (nResult >= 0 && m_bOutlinesEmbedded && !SupportsLoadPhase(2)) nResult = WriteOutlines(stream);
  return nResult;
}

// Reads the fields in the order of WriteData, with version tests for those added later. A failed
// read returns at once, leaving the fields read so far changed.
int CZTextGeom::ReadData(CZIStream& stream) {
  const bool bOld = stream.IsVersionOlderThan(1, 0, 824);
  // Streams before 1.0.824 hold just the surface part, with no mesh data, and also lack the
  // extrusion depth further down.
  int nResult = bOld ? CZSurface::ReadData(stream) : CZMeshSurface::ReadData(stream);
  if (nResult < 0) return nResult;
  const char* sz = nullptr;
  if ((nResult = stream.ReadCString(&sz)) < 0) return nResult;
  m_FontName.AssignText(OrEmpty(sz));
  if ((nResult = stream.ReadIndex(4, m_nFontStyle)) < 0) return nResult;
  if ((nResult = stream.ReadInt32(m_nBitmapSize)) < 0) return nResult;
  if ((nResult = stream.ReadCString(&sz)) < 0) return nResult;
  m_Text.AssignText(OrEmpty(sz));
  if ((nResult = stream.ReadFlags3(m_bBitmapText, m_bAnchored, m_bExtruded)) < 0) return nResult;
  if ((nResult = stream.ReadFloat(m_fFlatness)) < 0) return nResult;
  if ((nResult = stream.ReadFloat(m_fScreenZ)) < 0) return nResult;
  if (!bOld && (nResult = stream.ReadFloat(m_fDepth)) < 0) return nResult;
  if ((nResult = stream.ReadFloat(m_ScreenPos[0])) < 0) return nResult;
  if ((nResult = stream.ReadFloat(m_ScreenPos[1])) < 0) return nResult;
  if (stream.IsVersionOlderThan(1, 0, 835)) {
    // These streams have neither layer nor colour. The sign of the depth just read picks the
    // layer: -0.99 gives 0 and 0.99 gives 1.
    SetLayer(m_fScreenZ < 0.0f ? 0 : 1);
  } else {
    int32_t nLayer = 0;
    if ((nResult = stream.ReadIndex(2, nLayer)) < 0) return nResult;
    SetLayer(nLayer);
    for (int k = 0; k < 4; ++k)
      if ((nResult = stream.ReadFloat(m_Color[k])) < 0) return nResult;
  }
  if (stream.IsVersionAtMost(1, 5, 112)) {
    // Up to 1.5.112 there is no alignment to read, and the bitmap keeps its nominal size whatever
    // the port height.
    m_bScaleWithViewer = false;
  } else {
    int32_t nAlignment = 0;
    if ((nResult = stream.ReadIndex(3, nAlignment)) < 0) return nResult;
    m_nAlignment = nAlignment > 2 ? 2 : nAlignment;
  }
  m_nFlags |= kZGeomBoxDirty;
  // The oldest streams end here without an embedding flag. Their flatness is replaced by the
  // default, and the mesh is unfrozen because none was stored and it must be generated.
  if (bOld) {
    m_fFlatness = 13.0f;
    SetFrozen(false);
    SetUseSmoothingAngle(true);
  } else if (stream.GetStreamMode() == 1) {
    if ((nResult = stream.ReadBool(m_bEmbedOutlines)) < 0) return nResult;
  } else {
    if ((nResult = stream.ReadBool(m_bOutlinesEmbedded)) < 0) return nResult;
    if (m_bOutlinesEmbedded && !SupportsLoadPhase(2) && (nResult = ReadOutlines(stream)) < 0) return nResult;
  }
  // Runs after all fields are in, since both ways depend on font, style and text.
  if (m_bBitmapText)
    RenderBitmap();
  else
    Regenerate();
  return kZOk;
}

// Relies on WriteData having set m_bOutlinesEmbedded. Phases other than 2, and objects without
// embedded outlines, report that there is nothing to do.
int CZTextGeom::WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) {
  int nResult = CZMeshSurface::WritePhaseData(stream, nPhase, nArg1, nArg2, pData);
  if (nResult < 0) return nResult;
  if (nPhase != 2 || !m_bOutlinesEmbedded) return kZNothingToDo;
  return WriteOutlines(stream);
}

int CZTextGeom::ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) {
  int nResult = CZMeshSurface::ReadPhaseData(stream, nPhase, nArg1, nArg2);
  if (nResult < 0) return nResult;
  // Uses the flag that ReadData took from the stream, so the main block must be read before this
  // phase.
  if (nPhase == 2 && m_bOutlinesEmbedded) {
    if ((nResult = ReadOutlines(stream)) < 0) return nResult;
    Regenerate();
  }
  SetLoaded();
  return nResult;
}
