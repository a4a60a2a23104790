// A graph port that draws nothing: it records every call as one line (the
// operation and its arguments), keeps the cached switches that its queries
// answer, the update rectangles and software matrix stacks of a real port, and
// places bitmaps by the ports' rule. Drawing tests that need no OpenGL use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CZMatrix4.h"
#include "IZGraphPort3D.h"
#include "ZGraphPortRules.h"

// Gives drawing code a graph port whose effects can be read back as text and plain values. Calls
// that would draw or change state end as lines in m_Calls, in call order, while queries answer
// from fields and add no line. The public fields are the test's side: set them first to choose
// what the port reports about its kind, size and limits, then read the record after drawing.
// Matrix calls work on whichever stack was selected last, so a Select call decides what the
// following Push, Load or Scale changes.
class CZRecordingGraphPort : public IZGraphPort3D {
 public:
  // Plain arrays, so a test can compare a vertex component by component: x, y, z first, then red,
  // green, blue, alpha.
  struct SPoint {
    float fXYZ[3];
    float fRGBA[4];
  };

  // Has to set m_pDepth, m_nCapacity, m_pStack and m_pCurrent, which have no initialisers of their
  // own; GetCurrentMatrix dereferences m_pCurrent without a check.
  CZRecordingGraphPort();

  bool IsCurrent() override { return m_bCurrent; }
  int MakeCurrent() override;
  int ReleaseCurrent() override;
  void SetHostContext(void* pHostContext, const SZWindowRect& rect) override;
  CZSnapshotImage* CreateSnapshot(const SZSnapshotRect* pRect) override;
  int GetPortKind() override { return m_nPortKind; }
  void SetUpdateRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
  void ResetUpdateRect() override;
  // Copies the rectangle out, so later drawing does not alter what the caller holds;
  // GetUpdateRects gives the live set instead.
  void GetDirtyRect(SZWindowRect& out) override { out = m_Rects.m_Dirty; }
  bool IsAccelerated() override { return m_bAccelerated; }
  void BeginFrame(void* pFrameContext, bool bDepthOnly) override;
  void EndFrame(bool bPresent) override;
  void Finish() override { Record("Finish"); }
  void Present() override { Record("Present"); }
  void SetClearColor(float r, float g, float b) override;

  // The two halves of a pair hand Switch the same flag and the same label and differ only in the
  // bool. Keep them matched when adding a pair, or the query would answer for a different switch
  // than the one recorded.
  void EnableLighting() override { Switch(m_bLighting, true, "Lighting"); }
  void DisableLighting() override { Switch(m_bLighting, false, "Lighting"); }
  bool IsLightingEnabled() override { return m_bLighting; }
  void EnableTwoSidedLighting() override { Switch(m_bTwoSided, true, "TwoSided"); }
  void DisableTwoSidedLighting() override { Switch(m_bTwoSided, false, "TwoSided"); }
  void SetSmoothShading() override { Switch(m_bSmooth, true, "Smooth"); }
  // Flat shading has no flag of its own: it is m_bSmooth being false, and is recorded under the
  // label "Smooth".
  void SetFlatShading() override { Switch(m_bSmooth, false, "Smooth"); }
  bool IsSmoothShading() override { return m_bSmooth; }
  void SetPointSize(float fSize) override;
  float GetPointSize() override { return m_fPointSize; }
  void SetLineWidth(float fWidth) override;
  float GetLineWidth() override { return m_fLineWidth; }
  void EnableLineSmoothing(bool bNicest) override;
  // Clears the same flag that IsLineSmoothing reads. Turning smoothing on is a separate body
  // because it also takes the bNicest argument, which Switch has no room for.
  void DisableLineSmoothing() override { Switch(m_bLineSmooth, false, "LineSmooth"); }
  bool IsLineSmoothing() override { return m_bLineSmooth; }
  void EnablePointSmoothing(bool bNicest) override;
  void DisablePointSmoothing() override { Switch(m_bPointSmooth, false, "PointSmooth"); }
  bool IsPointSmoothing() override { return m_bPointSmooth; }
  void EnableBlending() override { Switch(m_bBlending, true, "Blending"); }
  void DisableBlending() override { Switch(m_bBlending, false, "Blending"); }
  bool IsBlending() override { return m_bBlending; }
  void EnableBackFaceCulling() override { Switch(m_bCulling, true, "Culling"); }
  void DisableBackFaceCulling() override { Switch(m_bCulling, false, "Culling"); }
  bool IsBackFaceCulling() override { return m_bCulling; }
  void SetPolygonMode(int32_t nFront, int32_t nBack) override;

  void SetRasterPos(float x, float y, float z) override;
  bool DrawBitmap(int32_t nWidth, int32_t nHeight, float fXOrigin, float fYOrigin, const uint8_t* pBits,
                  const CZVector3& position) override;
  bool DrawPixels(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                  const CZVector3& position) override;
  void ReservedHook(int32_t nZero, int32_t nTriangles, int32_t nQuads) override;

  // The Begin calls keep no note of an open primitive, so whether each one is matched by an End
  // shows only in the order of the lines.
  void BeginLineLoop() override { Record("BeginLineLoop"); }
  void BeginLineStrip() override { Record("BeginLineStrip"); }
  void BeginLines() override { Record("BeginLines"); }
  void BeginPoints() override { Record("BeginPoints"); }
  void BeginTriangles() override { Record("BeginTriangles"); }
  void BeginTriangleFan() override { Record("BeginTriangleFan"); }
  void BeginTrianglesAlt() override { Record("BeginTrianglesAlt"); }
  void BeginQuads() override { Record("BeginQuads"); }
  void BeginQuadStrip() override { Record("BeginQuadStrip"); }
  void SetColor(float r, float g, float b, float a) override;
  void SetColorv(const float* pRGBA) override;
  void SetNormal(float x, float y, float z) override;
  void SetTexCoord(float s, float t) override;
  void AddVertex(float x, float y, float z) override;
  void AddVertexv(const float* pXYZ) override;
  void End() override { Record("End"); }

  void DrawLineStrip(const float* pPoints, int32_t nCount) override;
  void SetVertexArray(const float* pPositions, int32_t nStride) override;
  void SetColorVertexArrays(const uint8_t* pColors, const float* pPositions, int32_t nStride) override;
  void SetTexCoordVertexArrays(const float* pTexCoords, const float* pPositions, int32_t nStride) override;
  void SetTexCoordColorVertexArrays(const float* pTexCoords, const uint8_t* pColors, const float* pPositions,
                                    int32_t nStride) override;
  void SetInterleavedArrays(int32_t nFormat, const void* pData, int32_t nStride) override;
  void DrawIndexedPoints(int32_t nCount, const uint16_t* pIndices) override;
  void DrawIndexedLines(int32_t nCount, const uint16_t* pIndices) override;
  void DrawIndexedTriangles(int32_t nCount, const uint16_t* pIndices) override;
  void DrawArrayPoints(int32_t nCount) override;
  void DrawArrayLines(int32_t nCount) override;
  void DrawArrayTriangles(int32_t nCount) override;
  void DrawArrayQuads(int32_t nCount) override;

  int32_t CreateDisplayList() override;
  void DeleteDisplayList(int32_t nList) override;
  int32_t CreateDisplayListSw() override;
  void DeleteDisplayListSw(int32_t nList) override;
  void BeginDisplayList(int32_t nList, bool bExecute) override;
  // Recorded as "EndList", not under the method's name, which keeps it distinct from the "End"
  // that closes a primitive. Tests must match the recorded text.
  void EndDisplayList() override { Record("EndList"); }
  void CallDisplayList(int32_t nList) override;

  // Answers with a public field, so a test can lower it to drive code that has more lights than
  // the port allows.
  int32_t GetLightLimit() override { return m_nLightLimit; }
  void SetLight(int32_t nIndex, const SZPortLight& light) override;
  void EnableLight(int32_t nIndex) override;
  void DisableLight(int32_t nIndex) override;
  void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                   const CZColor& emission, float fShininess) override;
  void EnableColorTracking() override { Switch(m_bColorTracking, true, "ColorTracking"); }
  void DisableColorTracking() override { Switch(m_bColorTracking, false, "ColorTracking"); }
  bool IsColorTracking() override { return m_bColorTracking; }

  int32_t CreateMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                                 int32_t nBytesPerPixel, bool bMipmapped) override;
  void DeleteTexture(int32_t nTexture) override;
  int32_t CreateMipmappedTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                                   int32_t nBytesPerPixel, bool bMipmapped) override;
  void DeleteTextureSw(int32_t nTexture) override;
  void ReplaceTextureImage(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                           uint32_t nFormat) override;
  int32_t CreateTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) override;
  int32_t CreateTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) override;
  void UpdateTexture(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) override;
  void BindTexture(int32_t nTexture) override;
  void UnbindTexture() override;
  // Works from a count, not a flag: with two textures bound and one released the count is 1 and
  // the answer is still true.
  bool IsTextureBound() override { return m_nBoundTextures > 0; }
  void SetTextureEnvMode(int32_t nMode) override;
  void SetTextureWrap(bool bRepeatS, bool bRepeatT) override;
  void SetLinearFiltering(bool bMipmapped) override;
  void SetNearestFiltering(bool bMipmapped) override;
  void SetTextureBorderColor(const float* pRGBA) override;
  // No flag is kept, since the port has no query for sphere mapping; calling it twice leaves two
  // "SphereMap 1" lines.
  void EnableSphereMap() override { Record("SphereMap 1"); }
  void DisableSphereMap() override { Record("SphereMap 0"); }
  int32_t CreateCubeMap(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat, int32_t nBytesPerPixel,
                        bool bMipmapped) override;
  int32_t CreateCubeMapSw(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat, int32_t nBytesPerPixel,
                          bool bMipmapped) override;
  bool HasCubeMapMultitexture() override { return m_bCubeMapMultitexture; }
  int32_t GetTextureUnitCount() override { return m_nTextureUnits; }
  void SelectTextureUnit(int32_t nUnit) override;
  void SetEnvironmentMap(int32_t nCombineMode, int32_t nTexture, const CZColor& constant,
                         int32_t nKind) override;
  void SetTextureCombiner(int32_t nSource0, int32_t nSource1, int32_t nSource2) override;
  void ResetTextureUnit(int32_t nKind) override;

  void SelectModelViewMatrix() override;
  void SelectProjectionMatrix() override;
  void SelectTextureMatrix() override;
  void PushMatrix() override;
  void PopMatrix() override;
  void LoadIdentity() override;
  void Scale(float x, float y, float z) override;
  // The vector forms forward to the three-float forms, so both spellings of a call leave the same
  // record and the same matrix. A change to Scale, Rotate or Translate therefore covers both.
  void Scalev(const CZVector3& v) override { Scale(v[0], v[1], v[2]); }
  void Rotate(float fDegrees, float x, float y, float z) override;
  void Rotatev(float fDegrees, const CZVector3& axis) override {
    Rotate(fDegrees, axis[0], axis[1], axis[2]);
  }
  void Translate(float x, float y, float z) override;
  void Translatev(const CZVector3& v) override { Translate(v[0], v[1], v[2]); }
  void MultMatrix(const CZMatrix4& m) override;

  int32_t GetWidth() override { return m_nWidth; }
  int32_t GetHeight() override { return m_nHeight; }
  // With the default size the four values are 0, 0, 100, 100. They are read at each call, so a
  // test that changes m_nWidth sees it at once.
  void GetRect(SZPortRect& out) override { out = {0, 0, m_nWidth, m_nHeight}; }
  int Resize(int32_t nWidth, int32_t nHeight) override;

  void EnableColorWrites() override { Switch(m_bColorWrites, true, "ColorWrites"); }
  void DisableColorWrites() override { Switch(m_bColorWrites, false, "ColorWrites"); }
  bool IsColorWrites() override { return m_bColorWrites; }
  void EnableDepthWrites() override { Switch(m_bDepthWrites, true, "DepthWrites"); }
  void DisableDepthWrites() override { Switch(m_bDepthWrites, false, "DepthWrites"); }
  bool IsDepthWrites() override { return m_bDepthWrites; }
  void SetDepthFunc(int32_t nFunc) override;
  void EnableDepthTest() override { Switch(m_bDepthTest, true, "DepthTest"); }
  void DisableDepthTest() override { Switch(m_bDepthTest, false, "DepthTest"); }
  bool IsDepthTest() override { return m_bDepthTest; }
  void EnableScissor() override { Switch(m_bScissor, true, "Scissor"); }
  void DisableScissor() override { Switch(m_bScissor, false, "Scissor"); }
  bool IsScissor() override { return m_bScissor; }

  // The scale is formatted by Num; an expected line should be built with the same function so that
  // the digits agree.
  void AccumLoad(float fScale) override { Record("AccumLoad " + Num(fScale)); }
  void AccumAdd(float fScale) override { Record("AccumAdd " + Num(fScale)); }
  void AccumReturn(float fScale) override { Record("AccumReturn " + Num(fScale)); }
  // Derived from the sample count so that the two queries cannot disagree: 0 gives false, 4 gives
  // true.
  bool IsMultisampling() override { return m_nSampleCount > 0; }
  int32_t GetSampleCount() override { return m_nSampleCount; }
  // Selection names are only written down, for example "Load 5", "Push 5" and "Pop". No name stack
  // is kept, so a pop with nothing pushed is just one more line.
  void LoadSelectionName(int32_t nName) override { Record("Load " + std::to_string(nName)); }
  void PushSelectionName(int32_t nName) override { Record("Push " + std::to_string(nName)); }
  void PopSelectionName() override { Record("Pop"); }
  bool ContainsPoint(int32_t x, int32_t y) override;

  void EnablePolygonOffsetFill(float fFactor, float fUnits) override;
  void DisablePolygonOffsetFill() override { Record("PolygonOffset off"); }
  void SetFrontFaceClockwise(bool bClockwise) override;
  void SetBlendFunction(int32_t nFunction) override;
  void EnableDithering() override { Record("Dither 1"); }
  void DisableDithering() override { Record("Dither 0"); }
  bool ReadPixels(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                  uint8_t* pOut) override;

  // The top of the model-view, projection or (active unit's) texture stack.
  const CZMatrix4& GetModelView() const { return m_ModelView[m_nModelViewDepth]; }
  // The depth is the index of the top entry, so depth 0 reads m_Projection[0] and depth 2 reads
  // m_Projection[2].
  const CZMatrix4& GetProjection() const { return m_Projection[m_nProjectionDepth]; }
  // Follows the last selection, so it can be the same matrix as GetModelView or GetProjection. The
  // reference is to the live entry; copy it to compare a matrix before and after a call.
  const CZMatrix4& GetCurrentMatrix() const { return *m_pCurrent; }
  // Zero means that only the base matrix is left. Comparing the depth before and after a drawing
  // call shows whether its pushes and pops balance.
  int32_t GetModelViewDepth() const { return m_nModelViewDepth; }
  int32_t GetProjectionDepth() const { return m_nProjectionDepth; }
  const SZPortUpdateRects& GetUpdateRects() const { return m_Rects; }
  // Formats a float as the records do.
  static std::string Num(float f);

  // Public so that a test can clear it between steps and look at the lines of one step alone.
  std::vector<std::string> m_Calls;
  std::vector<SPoint> m_Points;  // each vertex with the colour current at the time
  int m_nPortKind = 1;
  int32_t m_nWidth = 100;
  int32_t m_nHeight = 100;
  bool m_bAccelerated = false;
  bool m_bCubeMapMultitexture = false;
  // Only the number reported to callers. The texture stacks below have room for four units, so
  // keep this at 4 or less if the code under test selects every unit it is told of.
  int32_t m_nTextureUnits = 1;
  int32_t m_nLightLimit = 8;
  int32_t m_nSampleCount = 0;
  int32_t m_nNextName = 1;
  // Holds an address and not a copy. Compare it with the array that was passed, but do not read
  // through it once that array may be gone.
  const void* m_pLastArrays = nullptr;  // the data of the last interleaved-array call
  // A window-less port answers ContainsPoint by the dirty rectangle.
  bool m_bContainsByDirtyRect = false;

 private:
  // Appends without filtering, so repeated calls give repeated lines.
  void Record(const std::string& call) { m_Calls.push_back(call); }
  // Takes the flag by reference so that one helper serves all the cached switches; pName is the
  // label used in the record.
  void Switch(bool& bState, bool bOn, const char* pName);
  void LoadCurrent();
  void Multiply(const CZMatrix4& m);

  bool m_bCurrent = false;
  // Opaque black, in the order of SPoint's fRGBA.
  float m_fColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool m_bLighting = false, m_bTwoSided = false, m_bSmooth = true, m_bLineSmooth = false,
       m_bPointSmooth = false;
  // These starting values are what the queries answer before any call: blending and culling off,
  // colour and depth writes on.
  bool m_bBlending = false, m_bCulling = false, m_bColorWrites = true, m_bDepthWrites = true;
  bool m_bDepthTest = true, m_bScissor = true, m_bColorTracking = true;
  float m_fPointSize = 1.0f, m_fLineWidth = 1.0f;
  int32_t m_nBoundTextures = 0;
  // Must stay between 0 and 3, the range of the per-unit arrays below.
  int32_t m_nActiveUnit = 0;
  SZPortUpdateRects m_Rects;

  // Stacks of the OpenGL port's depths: 8 model-view, 5 projection, 2 per texture unit.
  CZMatrix4 m_ModelView[8];
  // Five entries allow depths 0 to 4, that is four pushes above the base matrix.
  CZMatrix4 m_Projection[5];
  // First index the unit, second the depth: two entries leave room for one push per unit.
  CZMatrix4 m_Texture[4][2];
  int32_t m_nModelViewDepth = 0, m_nProjectionDepth = 0;
  // One depth per unit, so that leaving a unit with a pushed matrix and coming back finds it at
  // the same level.
  int32_t m_nTextureDepth[4] = {0, 0, 0, 0};
  // These four describe the selected stack and belong together: changing the selection means
  // changing all of them, or a push would be checked against the limit of another stack.
  int32_t* m_pDepth;
  int32_t m_nCapacity;
  CZMatrix4* m_pStack;
  // Has to move with every change of selection or depth. GetModelView and GetProjection find their
  // matrix by index, so a stale pointer here would make GetCurrentMatrix disagree with them.
  CZMatrix4* m_pCurrent;
};
