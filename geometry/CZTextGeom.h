// A line of 3D text: either the glyph outlines of a font, flattened,
// ear-clipped and optionally extruded into an ordinary mesh rebuilt from the
// parameters, or a screen-aligned bitmap of the text drawn at the owner's
// projected position or a fixed window position (the mesh then stays empty).
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZMeshSurface.h"
#include "CZString.h"
#include "CZVector2.h"
#include "CZVector3.h"

// Declared only, because the header holds just pointers to both types. Code that deletes or uses
// them needs the full definitions.
class CZGlyphOutline;
class IZTextBitmap;

// Parameter ids of the text block.
constexpr int32_t kZParamTextFontName = 10313000;
constexpr int32_t kZParamTextFontStyle = 10313001;
constexpr int32_t kZParamTextBitmapSize = 10313002;
constexpr int32_t kZParamTextText = 10313003;
constexpr int32_t kZParamTextBitmapText = 10313004;
constexpr int32_t kZParamTextExtruded = 10313005;
// Runs from 0 for coarse to 1 for fine and is stored as a flatness in font units, not as the value
// itself.
constexpr int32_t kZParamTextQuality = 10313006;
constexpr int32_t kZParamTextAnchored = 10313007;
constexpr int32_t kZParamTextScreenZ = 10313008;
// Fractions of the window, with 0.5, 0.5 at its centre. Used only when the text is not anchored.
constexpr int32_t kZParamTextScreenPos = 10313009;
constexpr int32_t kZParamTextDepth = 10313010;
constexpr int32_t kZParamTextEmbedOutlines = 10313011;
constexpr int32_t kZParamTextLayer = 10313012;
constexpr int32_t kZParamTextColor = 10313013;
// 0 starts the bitmap at the anchor, 1 centres it there and 2 ends it there.
constexpr int32_t kZParamTextAlignment = 10313014;

// Owns its outlines and its bitmap as raw pointers and frees them in ReleaseOutlines and
// ReleaseBitmap. Code that changes font, style or text must refresh whichever of the two the
// current mode uses.
class CZTextGeom : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassText3D, CZMeshSurface)

 public:
  CZTextGeom();
  ~CZTextGeom() override;

  // Entity operations.
  void Reset() override;
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20282; }
  int GetChunkVersion() const override { return 20283; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  // Only the screen position reports a manipulator kind other than 0.
  int GetParamManipKind(int32_t nParamID) override { return nParamID == kZParamTextScreenPos ? 1 : 0; }
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) override;
  int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) override;

  // Geometry operations.
  void Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) override;
  // A bitmap text has no mesh to rebuild from its parameters.
  bool IsGenerated() const override { return !m_bBitmapText; }
  void ComputeBoundingBox() override;
  void Clear() override;
  void Generate() override;

  // Null counts as empty text. Setting text on a frozen mesh unfreezes it.
  void SetText(const char* szText);
  void LoadOutlines();
  void BuildTextMesh();
  void RenderBitmap();
  // In normalised device coordinates.
  void GetBitmapAnchor(CZVector3& out);
  void ReleaseOutlines();
  void ReleaseBitmap();

  const char* GetText() const { return m_Text.GetText(); }
  int32_t GetOutlineCount() const { return m_nNbOutlines; }
  // Gives null for an index out of range. The outline still belongs to this object and is gone
  // after ReleaseOutlines, so do not keep the pointer across a change of text or style.
  CZGlyphOutline* GetOutline(int32_t i) const {
    return i >= 0 && i < m_nNbOutlines ? m_pOutlines[i] : nullptr;
  }
  // Null until a render succeeds. RenderBitmap deletes the old bitmap, so fetch the pointer again
  // after each one.
  IZTextBitmap* GetBitmap() const { return m_pBitmap; }
  float GetFlatness() const { return m_fFlatness; }
  int32_t GetLayer() const { return m_nLayer; }
  float GetScreenZ() const { return m_fScreenZ; }
  bool AreOutlinesEmbedded() const { return m_bOutlinesEmbedded; }
  // Takes effect at the next render and does not start one. The flag is not written to the stream.
  void SetScaleWithViewer(bool b) { m_bScaleWithViewer = b; }
  bool IsScaledWithViewer() const { return m_bScaleWithViewer; }

 private:
  void CopyParams(const CZTextGeom& source);
  void SetLayer(int32_t nLayer);
  int WriteOutlines(CZOStream& stream) const;
  int ReadOutlines(CZIStream& stream);
  // A change that rebuilds the mesh at the next reading access.
  template <class F>
  void RegeneratingChange(F change) {
    // The change must happen between the two calls, so that the access covers it.
    BeginAccess(kZAccessWriteParams);
    change();
    EndAccess();
  }

  CZString m_FontName;
  int32_t m_nFontStyle;
  CZString m_Text;
  bool m_bBitmapText;
  bool m_bExtruded;
  // Largest allowed deviation from the curve in font units of 1/2048 em. Smaller values give more
  // points.
  float m_fFlatness;
  float m_fDepth;
  bool m_bEmbedOutlines;
  // What the current stream holds, as opposed to m_bEmbedOutlines, which is the user's wish. A
  // frozen mesh is written without outlines even when the wish is set.
  bool m_bOutlinesEmbedded;
  CZGlyphOutline** m_pOutlines;
  // Length of m_pOutlines, 0 whenever that pointer is null.
  int32_t m_nNbOutlines;
  int32_t m_nBitmapSize;
  // Port height for which the bitmap was last scaled. Draw compares it with the actual port to
  // decide on a new render.
  int32_t m_nBitmapPortHeight;
  bool m_bScaleWithViewer;
  bool m_bAnchored;
  // Depth used for the bitmap and its box, overwritten whenever SetLayer runs.
  float m_fScreenZ;
  int32_t m_nLayer;
  CZVector2 m_ScreenPos;
  CZColor m_Color;
  IZTextBitmap* m_pBitmap;
  int32_t m_nAlignment;
};
