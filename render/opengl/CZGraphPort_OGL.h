// The OpenGL implementation of IZGraphPort3D from which the concrete ports
// derive: pixel-format choice and context creation through the platform's
// context provider, the capability probe and initial state, the state cache,
// drawing, textures, lights, software accumulation and the port's own matrix
// stacks. Platform-neutral: the provider does what differs between systems.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZMatrix4.h"
#include "IZFrameworkMgr.h"
#include "IZGLContextProvider.h"
#include "IZGraphPort3D.h"
#include "ZGLCapabilities.h"
#include "ZGLFunctions.h"
#include "ZGraphPortRules.h"

// Draws for the concrete ports through a table of GL entries and keeps its own record of the state
// it sets. Set-up has a fixed order: a pixel format is chosen, the provider creates a context for
// it, and then a drawable is made or adopted, which makes both current and loads the GL entries.
// GL calls can work only after that, so the state set-up and drawing come last. The inline queries
// answer from member fields and do not ask GL, so a GL state changed past these methods leaves
// their answers wrong.
class CZGraphPort_OGL : public IZGraphPort3D {
 public:
  // Among the fields below, only the settings pointer and the accumulation preference have an
  // initialiser in the class. A new plain number, flag or pointer therefore needs its start value
  // in the constructor, or it holds garbage.
  CZGraphPort_OGL();
  // By the time this runs the concrete port's part is already gone, so a virtual call from here
  // reaches this class's version and not the derived one.
  ~CZGraphPort_OGL() override;

  // Context, frame and geometry.
  bool IsCurrent() override;
  int MakeCurrent() override;
  int ReleaseCurrent() override;
  CZSnapshotImage* CreateSnapshot(const SZSnapshotRect* pRect) override;
  int GetPortKind() override { return kZPortKindBase; }
  // The two x values come first, then the two y values, not corner by corner: a rectangle from
  // (10, 20) to (110, 70) is passed as 10, 110, 20, 70.
  void SetUpdateRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
  void ResetUpdateRect() override;
  // Hands out a copy, so the caller's rectangle does not follow later changes of the port's own.
  void GetDirtyRect(SZWindowRect& out) override { out = m_Rects.m_Dirty; }
  bool IsAccelerated() override { return m_bAccelerated; }
  void SetClearColor(float r, float g, float b) override;

  void EnableLighting() override;
  void DisableLighting() override;
  bool IsLightingEnabled() override { return m_bLighting; }
  void EnableTwoSidedLighting() override;
  void DisableTwoSidedLighting() override;
  void SetSmoothShading() override;
  void SetFlatShading() override;
  bool IsSmoothShading() override { return m_bSmoothShading; }
  void SetPointSize(float fSize) override;
  float GetPointSize() override { return m_fPointSize; }
  void SetLineWidth(float fWidth) override;
  float GetLineWidth() override { return m_fLineWidth; }
  void EnableLineSmoothing(bool bNicest) override;
  void DisableLineSmoothing() override;
  bool IsLineSmoothing() override { return m_bLineSmoothing; }
  void EnablePointSmoothing(bool bNicest) override;
  void DisablePointSmoothing() override;
  bool IsPointSmoothing() override { return m_bPointSmoothing; }
  void EnableBlending() override;
  void DisableBlending() override;
  bool IsBlending() override { return m_bBlending; }
  void EnableBackFaceCulling() override;
  void DisableBackFaceCulling() override;
  bool IsBackFaceCulling() override { return m_bBackFaceCulling; }
  void SetPolygonMode(int32_t nFront, int32_t nBack) override;

  void SetRasterPos(float x, float y, float z) override;
  bool DrawBitmap(int32_t nWidth, int32_t nHeight, float fXOrigin, float fYOrigin, const uint8_t* pBits,
                  const CZVector3& position) override;
  bool DrawPixels(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                  const CZVector3& position) override;

  void BeginLineLoop() override;
  void BeginLineStrip() override;
  void BeginLines() override;
  void BeginPoints() override;
  void BeginTriangles() override;
  void BeginTriangleFan() override;
  void BeginTrianglesAlt() override;
  void BeginQuads() override;
  void BeginQuadStrip() override;
  void SetColor(float r, float g, float b, float a) override;
  void SetColorv(const float* pRGBA) override;
  void SetNormal(float x, float y, float z) override;
  void SetTexCoord(float s, float t) override;
  // In GL a vertex takes the colour, normal and texture coordinate that are current when it is
  // issued, so those calls go before the vertex they are meant for. Vertices belong between one of
  // the Begin calls and End, where GL rejects most state changes.
  void AddVertex(float x, float y, float z) override;
  void AddVertexv(const float* pXYZ) override;
  void End() override;

  void DrawLineStrip(const float* pPoints, int32_t nCount) override;
  void SetVertexArray(const float* pPositions, int32_t nStride) override;
  void SetColorVertexArrays(const uint8_t* pColors, const float* pPositions, int32_t nStride) override;
  void SetTexCoordVertexArrays(const float* pTexCoords, const float* pPositions, int32_t nStride) override;
  void SetTexCoordColorVertexArrays(const float* pTexCoords, const uint8_t* pColors, const float* pPositions,
                                    int32_t nStride) override;
  void SetInterleavedArrays(int32_t nFormat, const void* pData, int32_t nStride) override;
  // Indices are 16 bits wide, so an indexed draw can reach vertices 0 to 65535 of the arrays set
  // before it; a larger mesh has to be split.
  void DrawIndexedPoints(int32_t nCount, const uint16_t* pIndices) override;
  void DrawIndexedLines(int32_t nCount, const uint16_t* pIndices) override;
  void DrawIndexedTriangles(int32_t nCount, const uint16_t* pIndices) override;
  void DrawArrayPoints(int32_t nCount) override;
  void DrawArrayLines(int32_t nCount) override;
  void DrawArrayTriangles(int32_t nCount) override;
  void DrawArrayQuads(int32_t nCount) override;

  int32_t CreateDisplayList() override;
  void DeleteDisplayList(int32_t nList) override;
  // The Sw pair forwards to the plain pair, so here a list made through one can be deleted through
  // the other. The call is virtual: a port that overrides CreateDisplayList changes both.
  int32_t CreateDisplayListSw() override { return CreateDisplayList(); }
  void DeleteDisplayListSw(int32_t nList) override { DeleteDisplayList(nList); }
  void BeginDisplayList(int32_t nList, bool bExecute) override;
  void EndDisplayList() override;
  void CallDisplayList(int32_t nList) override;

  int32_t GetLightLimit() override { return m_nLightLimit; }
  void SetLight(int32_t nIndex, const SZPortLight& light) override;
  void EnableLight(int32_t nIndex) override;
  void DisableLight(int32_t nIndex) override;
  void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                   const CZColor& emission, float fShininess) override;
  void EnableColorTracking() override;
  void DisableColorTracking() override;
  bool IsColorTracking() override { return m_bColorTracking; }

  int32_t CreateMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                                 int32_t nBytesPerPixel, bool bMipmapped) override;
  void DeleteTexture(int32_t nTexture) override;
  int32_t CreateMipmappedTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                                   int32_t nBytesPerPixel, bool bMipmapped) override {
    // There is no separate software path in this class: the arguments pass on unchanged and the
    // result is an ordinary texture of this port, which DeleteTexture and DeleteTextureSw both
    // accept.
    return CreateMipmappedTexture(nWidth, nHeight, pPixels, nFormat, nBytesPerPixel, bMipmapped);
  }
  void DeleteTextureSw(int32_t nTexture) override { DeleteTexture(nTexture); }
  void ReplaceTextureImage(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                           uint32_t nFormat) override;
  int32_t CreateTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) override;
  int32_t CreateTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) override {
    return CreateTexture(nWidth, nHeight, pPixels);
  }
  void UpdateTexture(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) override;
  void BindTexture(int32_t nTexture) override;
  void UnbindTexture() override;
  // Tests a count and not a flag: with 2 recorded the answer is true, with 1 it is still true, and
  // it turns false only at 0. Each change to the count must be balanced, or the answer stays wrong
  // from then on.
  bool IsTextureBound() override { return m_nBoundTextures > 0; }
  void SetTextureEnvMode(int32_t nMode) override;
  void SetTextureWrap(bool bRepeatS, bool bRepeatT) override;
  void SetLinearFiltering(bool bMipmapped) override;
  void SetNearestFiltering(bool bMipmapped) override;
  void SetTextureBorderColor(const float* pRGBA) override;
  void EnableSphereMap() override;
  void DisableSphereMap() override;
  int32_t CreateCubeMap(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat, int32_t nBytesPerPixel,
                        bool bMipmapped) override;
  int32_t CreateCubeMapSw(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat, int32_t nBytesPerPixel,
                          bool bMipmapped) override {
    return CreateCubeMap(nFaceSize, pPixels, nFormat, nBytesPerPixel, bMipmapped);
  }
  bool HasCubeMapMultitexture() override;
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
  // Goes through the virtual Scale, as Rotatev and Translatev go through Rotate and Translate, so
  // a derived port needs to override only the three-number form.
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
  // The origin is always 0, 0, so the rectangle is relative to the port and not to its window or
  // host: a 640 x 480 port gives 0, 0, 640, 480.
  void GetRect(SZPortRect& out) override { out = {0, 0, m_nWidth, m_nHeight}; }

  void EnableColorWrites() override;
  void DisableColorWrites() override;
  bool IsColorWrites() override { return m_bColorWrites; }
  void EnableDepthWrites() override;
  void DisableDepthWrites() override;
  bool IsDepthWrites() override { return m_bDepthWrites; }
  void SetDepthFunc(int32_t nFunc) override;
  void EnableDepthTest() override;
  void DisableDepthTest() override;
  bool IsDepthTest() override { return m_bDepthTest; }
  void EnableScissor() override;
  void DisableScissor() override;
  bool IsScissor() override { return m_bScissorTest; }

  // The scales are weights, as in GL's accumulation operations. To average four frames, load the
  // first with 0.25, add the other three with 0.25 each, and return with 1.0; the weights sum to
  // 1, which keeps the brightness.
  void AccumLoad(float fScale) override;
  void AccumAdd(float fScale) override;
  void AccumReturn(float fScale) override;
  bool IsMultisampling() override { return (m_nCapabilities & kZGLMultisampling) != 0; }
  int32_t GetSampleCount() override { return m_nSampleCount; }
  // Selection names are accepted and dropped, so code that issues them can run unchanged on this
  // port, but no name is recorded.
  void LoadSelectionName(int32_t) override {}
  void PushSelectionName(int32_t) override {}
  void PopSelectionName() override {}

  void EnablePolygonOffsetFill(float fFactor, float fUnits) override;
  void DisablePolygonOffsetFill() override;
  void SetFrontFaceClockwise(bool bClockwise) override;
  void SetBlendFunction(int32_t nFunction) override;
  void EnableDithering() override;
  void DisableDithering() override;
  // Nothing tells the method how large pOut is, so the caller must provide room for the whole
  // rectangle in the format asked for.
  bool ReadPixels(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                  uint8_t* pOut) override;

  // Used by the concrete ports.
  // The provider for this port's contexts (the installed one unless set before CreateContext).
  void SetContextProvider(IZGLContextProvider* pProvider) { m_pProvider = pProvider; }
  // The process's settings the pixel-format choice reads; null chooses with the defaults.
  void SetPixelFormatSettings(const SZPixelFormatSettings* pSettings) { m_pPixelFormatSettings = pSettings; }
  // This is the caller's own record and not a copy, so it must stay alive for as long as the port
  // may read it.
  const SZPixelFormatSettings* GetPixelFormatSettings() const { return m_pPixelFormatSettings; }
  // The accumulation preference the pixel-format choice ranks by: the one set here, else
  // the settings record's (a negative value goes back to the record).
  void SetAccumulationPreference(int32_t nPreference) { m_nAccumPreference = nPreference; }
  int32_t GetAccumulationPreference() const;
  IZGLContextProvider* GetContextProvider() const { return m_pProvider; }
  // The provider reports kZGLBadMatch when a context cannot share with the one offered, which
  // calls for another try without sharing. Success therefore does not prove that textures and
  // display lists are shared with the given ports.
  int CreateContext(bool bAccelerated, bool bHardwareSampling, int32_t nMinSamples, int32_t nMaxSamples,
                    CZGraphPort_OGL* pAcceleratedShare, CZGraphPort_OGL* pOtherShare);
  // The provider's own choice counts first: 7 comes with a format and -1 means that nothing fits.
  // Only 0 leaves the search to the port, which then goes by the described formats, numbered 0 to
  // count - 1, and by ComparePixelFormats, where a negative result makes the candidate the new
  // best.
  int ChoosePixelFormat(bool bHardwareSampling, int32_t nMinSamples, int32_t nMaxSamples,
                        int32_t& nOutFormat);
  bool DescribePixelFormat(int32_t nFormat, SZPixelFormatDesc& out);
  // Negative when the candidate is better, positive when the best stays, 0 when equal.
  static int ComparePixelFormats(const SZPixelFormatDesc& best, const SZPixelFormatDesc& candidate,
                                 bool bHardwareSampling, int32_t nAccumPreference, int32_t nMinSamples,
                                 int32_t nMaxSamples);
  // 7 when the extension string names both extensions a Mac pixel-buffer port needs.
  static int HasPixelBufferSupport(const char* pExtensions);
  // Needs the context current and the GL entries loaded, so it comes after CreateDrawable or
  // AdoptDrawable and not straight after CreateContext.
  void SetUpContextState(int32_t nMinSamples);
  void ResetMatrixStacks();
  void SetClearColorRGBA(float r, float g, float b, float a);
  void FreeAccumBuffers();
  // Makes (or remakes) the drawable at a size and makes the context current on it; 7 or -1.
  // A masked drawable keeps the window-less port's transparency mask where the provider has one.
  int CreateDrawable(int32_t nWidth, int32_t nHeight, bool bMasked = false);
  // Takes a drawable the provider made as the port's (the old one goes) and makes the context
  // current on it, loading the GL entries the first time; 7, or -1 with the drawable destroyed.
  int AdoptDrawable(void* pDrawable, int32_t nWidth, int32_t nHeight);
  // Releases the drawable and the context.
  void DestroyContextAndDrawable();
  int ProbeTextureSize(int32_t nWidth, int32_t nHeight, uint32_t nFormat, bool bCubeMap, int32_t& nOutWidth,
                       int32_t& nOutHeight);
  int UploadTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                    int32_t nBytesPerPixel, int32_t nTexture);
  int UploadMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                             int32_t nTexture);
  int UploadPackedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, int32_t nTexture);
  int UploadCubeMap(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat, int32_t nBytesPerPixel,
                    int32_t nTexture);
  int UploadCubeMapMipmaps(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat,
                           int32_t nBytesPerPixel, int32_t nTexture);
  // GL transforms a raster position by the current matrices and drops the whole bitmap when the
  // position is clipped, even if part of the image would be visible. Matrices changed for the
  // placement have to be put back with RestoreRasterMatrices before other drawing goes on.
  bool PlaceRasterPos(int32_t nWidth, int32_t nHeight, const CZVector3& position);
  void RestoreRasterMatrices();

  const SZGLFunctions& GL() const { return m_GL; }
  uint8_t GetCapabilities() const { return m_nCapabilities; }
  float GetGLVersion() const { return m_fGLVersion; }
  bool HasHardwareAccumulation() const { return m_bHardwareAccum; }
  void* GetContext() const { return m_pContext; }
  // Adopting a new drawable destroys the old one, so a pointer from here must not be kept across a
  // call to CreateDrawable or AdoptDrawable.
  void* GetDrawable() const { return m_pDrawable; }
  // Formats are numbered from 0, so 0 is a real format and must not be read as "none chosen".
  int32_t GetPixelFormat() const { return m_nPixelFormat; }
  int32_t GetModelViewDepth() const { return m_nModelViewDepth; }
  int32_t GetProjectionDepth() const { return m_nProjectionDepth; }
  const CZMatrix4* GetCurrentMatrix() const { return m_pCurrentMatrix; }

 protected:
  // One cached capability switch: the GL call only when the state really changes.
  void SwitchCap(bool& bState, bool bOn, uint32_t nCap);
  // The frame starts of the concrete ports: the whole port cleared, then the scissor
  // box set to the update rectangle (the empty box when it is empty).
  void ClearWholePort(bool bDepthOnly);
  // GL's clear obeys the scissor box, which is why the whole port is cleared before this is
  // called. An empty update rectangle needs the empty box, since switching the scissor off would
  // let the whole port be drawn.
  void ScissorToUpdateRect();
  void LoadCurrentMatrix();
  // Sets the blending-dependent colour mask.
  void ApplyColorMask();
  bool EnsureAccumBuffers();
  // With three floats a pixel, a 640 x 480 frame fills 921,600 floats, so the buffers must be made
  // again when the port's size changes.
  void ReadFrameRGB(float* pOut);
  // The target is a parameter because GL gives each cube face a target of its own beside the plain
  // 2D one. Level 0 is the full image and each further level halves both sides, never below 1: 64
  // x 32 is followed by 32 x 16 and reaches 1 x 1 at level 6.
  void UploadLevel(GLenum nTarget, GLint nLevel, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                   const uint8_t* pPixels);

  float m_fGLVersion;
  // Eight bits wide, so a capability flag above 128 would be lost when stored here.
  uint8_t m_nCapabilities;
  float m_fMaxAnisotropy;
  bool m_bHardwareAccum;
  float* m_pAccumBuffer;
  float* m_pScratchBuffer;
  IZGLContextProvider* m_pProvider;
  const SZPixelFormatSettings* m_pPixelFormatSettings = nullptr;  // the framework manager's
  // Negative values mean "not set", so 0 is a real preference and overrides the settings record.
  int32_t m_nAccumPreference = -1;                                // -1: the settings record's
  void* m_pContext;
  int32_t m_nWidth;
  int32_t m_nHeight;
  SZPortUpdateRects m_Rects;
  // These flags mirror GL's switches so that repeated requests cost no GL call. They must agree
  // with the current context: a new one starts with GL's defaults, and a flag left on from the old
  // one would make the next enable look redundant and leave the feature off.
  bool m_bLighting, m_bTwoSidedLighting, m_bSmoothShading, m_bLineSmoothing, m_bPointSmoothing;
  bool m_bBlending, m_bBackFaceCulling, m_bColorWrites, m_bDepthWrites, m_bDepthTest, m_bScissorTest;
  float m_fLineWidth;
  float m_fPointSize;
  int32_t m_nBoundTextures;
  int32_t m_nLightLimit;
  CZColor m_ClearColor;
  CZColor m_CachedAmbient;
  CZColor m_CachedDiffuse;
  CZColor m_CachedSpecular;
  CZColor m_CachedEmission;
  float m_fCachedShininess;
  bool m_bColorTracking;
  // With colour tracking on, GL writes the current colour into the material, so the cached colours
  // can differ from what GL holds. A stale cache must not be used to skip a material call.
  bool m_bMaterialStale;
  bool m_bAccelerated;
  int32_t m_nSampleCount;
  // Eight entries, so valid indices are 0 to 7 and a push beyond them would write into the members
  // that follow.
  CZMatrix4 m_ModelViewStack[8];
  int16_t m_nModelViewDepth;
  // GL promises only two projection entries, and two per texture unit, so nesting five deep cannot
  // rely on GL's own stack.
  CZMatrix4 m_ProjectionStack[5];
  int16_t m_nProjectionDepth;
  // The first index is the texture unit and the second the level: the upper entry of unit 3 is
  // m_TextureStacks[3][1]. Units from 4 on have no stack here, however many the driver offers.
  CZMatrix4 m_TextureStacks[4][2];
  int16_t m_nTextureDepths[4];
  int32_t m_nActiveTextureUnit;
  int32_t m_nTextureUnits;
  // Points into the port's own storage, so it has to be moved whenever another stack or unit is
  // selected or the depth changes.
  CZMatrix4* m_pCurrentMatrix;
  GLenum m_nCurrentStack;
  CZMatrix4 m_ScratchMatrix;
  void* m_pDrawable;  // the provider's offscreen drawable
  int32_t m_nPixelFormat;
  // Kept per port because on some platforms, Windows among them, entry addresses may differ
  // between contexts. Optional entries can be null after loading and must be tested before use.
  SZGLFunctions m_GL;
  bool m_bWindowedClearAlpha;  // the windowed port clears with alpha 1
};
