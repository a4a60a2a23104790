/*
 * Turns a font family name and a style code into an open FreeType face, and single characters of
 * that face into contour outlines. Open finds the file and picks the face; GetGlyphOutline sets
 * the size, loads the glyph unhinted and feeds it through four FreeType callbacks into a
 * CZGlyphOutline. The direction of the outer contours is worked out on the first glyph asked for
 * and kept until Close. A null face pointer marks a closed font, for which GetGlyphOutline leaves
 * the outline empty.
 */
#include "CZOutlineFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "CZGlyphOutline.h"
#include "IZFontLookup.h"
#include "ZResult.h"

namespace {

// A collection file is searched for the wanted style among this many faces at most.
constexpr FT_Long kMaxCollectionFaces = 256;

// Travels through FT_Outline_Decompose as its user pointer, so the callbacks below know where to
// write and how to scale. Point multiplies FreeType's integer coordinates by the scale.
struct SZDecompose {
  CZGlyphOutline* m_pOut;
  float m_fScale;
  CZVector2 Point(const FT_Vector* v) const {
    return CZVector2(static_cast<float>(v->x) * m_fScale, static_cast<float>(v->y) * m_fScale);
  }
};

// The four callbacks return 0 because any other value makes FreeType stop the decomposition.
int DecomposeMoveTo(const FT_Vector* to, void* p) {
  SZDecompose* d = static_cast<SZDecompose*>(p);
  d->m_pOut->MoveTo(d->Point(to));
  return 0;
}

int DecomposeLineTo(const FT_Vector* to, void* p) {
  SZDecompose* d = static_cast<SZDecompose*>(p);
  d->m_pOut->LineTo(d->Point(to));
  return 0;
}

int DecomposeConicTo(const FT_Vector* control, const FT_Vector* to, void* p) {
  SZDecompose* d = static_cast<SZDecompose*>(p);
  d->m_pOut->ConicTo(d->Point(control), d->Point(to));
  return 0;
}

int DecomposeCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* p) {
  SZDecompose* d = static_cast<SZDecompose*>(p);
  d->m_pOut->CubicTo(d->Point(control1), d->Point(control2), d->Point(to));
  return 0;
}

// The loaded glyph's contours into a cleared outline, every coordinate times the scale.
void Decompose(FT_Outline& outline, float fScale, bool bOuterOrientation, CZGlyphOutline& out) {
  out.SetContourCount(outline.n_contours);
  out.SetOuterOrientation(bOuterOrientation);
  out.ClearNodes();
  FT_Outline_Funcs funcs = {};
  funcs.move_to = DecomposeMoveTo;
  funcs.line_to = DecomposeLineTo;
  funcs.conic_to = DecomposeConicTo;
  funcs.cubic_to = DecomposeCubicTo;
  SZDecompose d = {&out, fScale};
  FT_Outline_Decompose(&outline, &funcs, &d);
}

}  // namespace

CZOutlineFont::CZOutlineFont()
    : m_pLibrary(nullptr), m_pFace(nullptr), m_nOrientation(kZOrientationUnknown), m_nSize(0) {}

CZOutlineFont::~CZOutlineFont() {
  Close();
}

int CZOutlineFont::Open(const char* szFamily, int32_t nStyle, int32_t nSize) {
  Close();
  m_nSize = nSize;
  // Code 3 sets both flags; a code outside 1 to 3, such as 0, sets neither.
  const bool bItalic = nStyle == 1 || nStyle == 3;
  const bool bBold = nStyle == 2 || nStyle == 3;
  const FT_Long nWanted = (bItalic ? FT_STYLE_FLAG_ITALIC : 0) | (bBold ? FT_STYLE_FLAG_BOLD : 0);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return kZFail;
  // Stored before the lookup so that Close can release the library when no file or face is found.
  m_pLibrary = library;
  char szFile[kZFontPathSize];
  int32_t nIndex = 0;
  FT_Face face = nullptr;
  if (!ZFindFontFile(szFamily, bBold, bItalic, szFile, kZFontPathSize, &nIndex) ||
      FT_New_Face(library, szFile, nIndex, &face) != 0) {
    Close();
    return kZFail;
  }
  // A collection whose first face was named: the first face of the wanted style replaces it.
  if (nIndex == 0 && nWanted != 0) {
    // A file with a single face skips the loop. When no face has the wanted style, face 0 stays in
    // use.
    const FT_Long nFaces = face->num_faces < kMaxCollectionFaces ? face->num_faces : kMaxCollectionFaces;
    for (FT_Long i = 1; i < nFaces; ++i) {
      FT_Face other = nullptr;
      if (FT_New_Face(library, szFile, i, &other) != 0) break;
      // Both style bits must agree: a search for bold passes over a bold italic face.
      if ((other->style_flags & (FT_STYLE_FLAG_ITALIC | FT_STYLE_FLAG_BOLD)) == nWanted) {
        FT_Done_Face(face);
        face = other;
        break;
      }
      FT_Done_Face(other);
    }
  }
  m_pFace = face;
  return kZOk;
}

int CZOutlineFont::Close() {
  // FT_Done_FreeType also destroys the faces opened from the library, so the face pointer is only
  // nulled below.
  if (m_pLibrary) FT_Done_FreeType(static_cast<FT_Library>(m_pLibrary));
  m_pLibrary = nullptr;
  m_pFace = nullptr;
  m_nOrientation = kZOrientationUnknown;
  m_nSize = 0;
  return kZOk;
}

bool CZOutlineFont::SetSize() {
  FT_Face face = static_cast<FT_Face>(m_pFace);
  // A size out of range sets nothing: no glyph is loaded at a size the engine cannot hold.
  if (!face || m_nSize < 1 || m_nSize > kZOutlineFontMaxSize) return false;
  // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: size 12 becomes 768, for
  // 12 pixels per em.
  const FT_F26Dot6 nSize = static_cast<FT_F26Dot6>(m_nSize) * 64;
  return FT_Set_Char_Size(face, nSize, nSize, 72, 72) == 0;
}

int32_t CZOutlineFont::DetectOrientation() {
  FT_Face face = static_cast<FT_Face>(m_pFace);
  CZGlyphOutline letter;
  // The letter is decomposed at scale 1 because only the sign of its area matters, not its size.
  if (SetSize() && FT_Load_Char(face, 'I', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0)
    Decompose(face->glyph->outline, 1.0f, false, letter);
  if (letter.GetContourCount() == 0 || letter.CountContourPoints(0) == 0) {
    const bool bSfnt = face && (face->face_flags & FT_FACE_FLAG_SFNT) != 0;
    m_nOrientation = bSfnt ? kZOrientationNegative : kZOrientationNonNegative;
  } else {
    m_nOrientation = letter.GetSignedArea(0) >= 0.0 ? kZOrientationNonNegative : kZOrientationNegative;
  }
  letter.Clear();
  return m_nOrientation;
}

void CZOutlineFont::GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) {
  out.Clear();
  FT_Face face = static_cast<FT_Face>(m_pFace);
  // A non-finite scale would fill the outline with NaN: it stays empty instead.
  if (!face || !std::isfinite(fScale)) return;
  if (m_nOrientation == kZOrientationUnknown) DetectOrientation();
  if (!SetSize()) return;
  // Only the low byte selects the character: 0x141 loads 0x41, the letter A.
  const FT_ULong nCode = static_cast<uint8_t>(nCharacter);
  if (FT_Load_Char(face, nCode, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  // FreeType reports 1/64 pixel units: with fScale 1 an advance of 640 becomes 10.
  const float s = fScale / 64.0f;
  FT_GlyphSlot glyph = face->glyph;
  if (glyph->format == FT_GLYPH_FORMAT_OUTLINE && glyph->outline.n_contours > 0) {
    Decompose(glyph->outline, s, m_nOrientation == kZOrientationNonNegative, out);
    out.ClassifyContours();
  }
  // Set even when the glyph has no contours, so a space still has its width.
  out.SetAdvance(static_cast<float>(glyph->advance.x) * s, static_cast<float>(glyph->advance.y) * s);
}

IZOutlineFont* CZOutlineFontService::CreateOutlineFont() {
  return new CZOutlineFont();
}
