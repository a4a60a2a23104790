/*
 * Loads one font file through FreeType and turns its glyphs into CZGlyphOutline contours. Open
 * must succeed before GetGlyphOutline gives anything but an empty outline. FreeType walks each
 * glyph and calls the four callbacks here, which scale the points and append them to the outline
 * carried in SZDecompose.
 */
#include "ZFreeTypeTestFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>

#include "CZGlyphOutline.h"

namespace {

struct SZDecompose {
  CZGlyphOutline* pOut;
  float fScale;
  CZVector2 P(const FT_Vector* v) const {
    return CZVector2(static_cast<float>(v->x) * fScale, static_cast<float>(v->y) * fScale);
  }
};

// The four callbacks return 0 because any other value makes FreeType stop the walk.
int MoveTo(const FT_Vector* to, void* p) {
  auto* d = static_cast<SZDecompose*>(p);
  d->pOut->MoveTo(d->P(to));
  return 0;
}
int LineTo(const FT_Vector* to, void* p) {
  auto* d = static_cast<SZDecompose*>(p);
  d->pOut->LineTo(d->P(to));
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* p) {
  auto* d = static_cast<SZDecompose*>(p);
  d->pOut->ConicTo(d->P(c), d->P(to));
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* p) {
  auto* d = static_cast<SZDecompose*>(p);
  d->pOut->CubicTo(d->P(c1), d->P(c2), d->P(to));
  return 0;
}

}  // namespace

const char* ZDejaVuSansPath() {
  static const char* kPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                 "/usr/share/fonts/dejavu/DejaVuSans.ttf"};
  for (const char* sz : kPaths) {
    if (FILE* f = std::fopen(sz, "rb")) {
      std::fclose(f);
      return sz;
    }
  }
  return nullptr;
}

int CZFreeTypeTestFont::Open(const char*, int32_t, int32_t nSize) {
  Close();
  FT_Library lib = nullptr;
  // The null path is tested first, so no library is created that would need freeing.
  if (!m_szPath || FT_Init_FreeType(&lib) != 0) return -1;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, m_szPath, 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return -1;
  }
  m_pLibrary = lib;
  m_pFace = face;
  m_nSize = nSize;
  return 7;
}

int CZFreeTypeTestFont::Close() {
  // Freeing the library also frees the faces opened from it, so the face is only set to null. A
  // second call does nothing.
  if (m_pLibrary) FT_Done_FreeType(static_cast<FT_Library>(m_pLibrary));
  m_pLibrary = m_pFace = nullptr;
  return 7;
}

void CZFreeTypeTestFont::GetGlyphOutline(int32_t nCharacter, float fScale, CZGlyphOutline& out) {
  out.Clear();
  FT_Face face = static_cast<FT_Face>(m_pFace);
  if (!face || FT_Set_Char_Size(face, m_nSize * 64, m_nSize * 64, 72, 72) != 0) return;
  if (FT_Load_Char(face, static_cast<FT_ULong>(nCharacter), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return;
  // FreeType gives coordinates in 1/64 pixel. At size 2048 and 72 dpi the em is 2048 pixels, so
  // with fScale 1/2048 a coordinate of 65536 becomes 0.5 em.
  const float s = fScale / 64.0f;
  FT_Outline& o = face->glyph->outline;
  // A space has no contours and skips this block, but still gets its advance below.
  if (o.n_contours > 0) {
    out.SetContourCount(o.n_contours);
    // TrueType outer contours turn clockwise.
    out.SetOuterOrientation(FT_Outline_Get_Orientation(&o) != FT_ORIENTATION_TRUETYPE);
    out.ClearNodes();
    FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    SZDecompose d = {&out, s};
    FT_Outline_Decompose(&o, &funcs, &d);
    // Comes last because the kinds depend on the finished points and on the outer orientation set
    // above.
    out.ClassifyContours();
  }
  out.SetAdvance(static_cast<float>(face->glyph->advance.x) * s,
                 static_cast<float>(face->glyph->advance.y) * s);
}
