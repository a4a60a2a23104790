// The one rendering interface of the engine. Viewers, shaders, materials,
// lights, media maps, overlays and the drawing routines draw only through it.
// It sits with geometry, the lowest layer that draws; the render library
// implements it over OpenGL, and the tests over a recording double.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZMatrix4.h"
#include "CZVector3.h"

class CZSnapshotImage;

// Result codes that cross the interface.
constexpr int kZPortOK = 7;
constexpr int kZPortFailed = -1;
constexpr int kZPortNothingToDo = 5555;

// Port kinds (GetPortKind). Callers also compare with 9, which no port answers.
constexpr int kZPortKindBase = 1;
constexpr int kZPortKindMemory = 2;
constexpr int kZPortKindWindowed = 3;
constexpr int kZPortKindWindowless = 5;
constexpr int kZPortKindPicking = 6;

// Interleaved vertex formats (8 is none).
enum EZVertexFormat : int32_t {
  kZVertexV3F = 0,
  kZVertexN3F_V3F = 1,
  kZVertexC4UB_V3F = 2,
  kZVertexC4F_N3F_V3F = 3,
  kZVertexT2F_V3F = 4,
  kZVertexT2F_N3F_V3F = 5,
  kZVertexT2F_C4UB_V3F = 6,
  kZVertexT2F_C4F_N3F_V3F = 7,
  kZVertexNone = 8
};

// Texture-environment modes.
constexpr int32_t kZTexEnvModulate = 0;
constexpr int32_t kZTexEnvReplace = 1;
constexpr int32_t kZTexEnvDecal = 2;

// Combiner sources; n >= 5 names the texture of unit n - 5.
constexpr int32_t kZCombinerUnchanged = 0;
constexpr int32_t kZCombinerPrimaryColor = 1;
constexpr int32_t kZCombinerTexture = 2;
constexpr int32_t kZCombinerPrevious = 3;
constexpr int32_t kZCombinerConstant = 4;
constexpr int32_t kZCombinerUnit0 = 5;

// Depth functions; other codes are ignored.
constexpr int32_t kZDepthLess = 0;
constexpr int32_t kZDepthLessEqual = 1;
constexpr int32_t kZDepthEqual = 2;

// Polygon modes of front and back faces; other codes are ignored.
constexpr int32_t kZPolygonPoints = 0;
constexpr int32_t kZPolygonLines = 1;
constexpr int32_t kZPolygonFill = 2;

// Texture-unit reset and environment-map kinds.
constexpr int32_t kZTexKind2D = 0;
constexpr int32_t kZTexKind2DAlt = 1;
constexpr int32_t kZTexKindSphereMap = 2;
constexpr int32_t kZTexKindCubeMap = 3;

// Blend functions of SetBlendFunction.
constexpr int32_t kZBlendReplace = 0;      // one, zero
constexpr int32_t kZBlendSourceAlpha = 1;  // source alpha, one minus source alpha

// A window rectangle: origin top-left, top and left inclusive, bottom and
// right exclusive; empty when bottom <= top or right <= left.
struct tagSZWindowRect {
  int16_t m_nTop;
  int16_t m_nLeft;
  int16_t m_nBottom;
  int16_t m_nRight;
};
typedef tagSZWindowRect SZWindowRect;

// The port rectangle of GetRect.
struct tagSZPortRect {
  int32_t m_nLeft;
  int32_t m_nTop;
  int32_t m_nRight;
  int32_t m_nBottom;
};
typedef tagSZPortRect SZPortRect;

// A snapshot rectangle in window pixels, origin bottom-left (OpenGL window coordinates).
struct tagSZSnapshotRect {
  float m_fX;
  float m_fY;
  float m_fWidth;
  float m_fHeight;
};
typedef tagSZSnapshotRect SZSnapshotRect;

// The light record of SetLight.
struct tagSZPortLight {
  uint8_t m_bDirectional = 0;
  uint8_t m_bPoint = 0;
  uint8_t m_bSpot = 0;
  CZVector3 m_Position;   // point and spot lights
  CZVector3 m_Direction;  // the direction the light shines in
  float m_fConstantAttenuation = 1.0f;
  float m_fLinearAttenuation = 0.0f;
  float m_fQuadraticAttenuation = 0.0f;
  float m_fConeAngle = 0.0f;      // full cone angle, radians
  float m_fExponentValue = 0.0f;  // spot exponent / 128, 0 to 1
  // Effective RGBA colours, not clamped: an intensity above 1 brightens.
  float m_Ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_Diffuse[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_Specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
typedef tagSZPortLight SZPortLight;

class IZGraphPort3D {
 public:
  virtual ~IZGraphPort3D() {}

  // Context, frame and port geometry.
  virtual bool IsCurrent() = 0;
  virtual int MakeCurrent() = 0;
  virtual int ReleaseCurrent() = 0;
  // The host's drawing context; the rectangle matters only to the window-less port.
  virtual void SetHostContext(void* /*pHostContext*/, const SZWindowRect& /*rect*/) {}
  // The platform window the port draws into (a Windows HWND); null for ports without
  // one, and before SetHostContext names it.
  virtual void* GetHostWindow() { return nullptr; }
  // An image of the current frame (null rectangle: the whole port); the caller deletes it.
  virtual CZSnapshotImage* CreateSnapshot(const SZSnapshotRect* /*pRect*/) { return nullptr; }
  virtual void OnViewerEnabled() {}
  virtual void OnViewerDisabled() {}
  // 1 plain, 2 memory, 3 windowed, 5 window-less, 6 picking.
  virtual int GetPortKind() = 0;
  // Columns x0..x1 and rows y0..y1 inclusive, rows counted from the bottom edge.
  virtual void SetUpdateRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) = 0;
  virtual void ResetUpdateRect() = 0;
  virtual void GetDirtyRect(SZWindowRect& out) = 0;
  virtual bool IsAccelerated() = 0;
  virtual void BeginFrame(void* pFrameContext, bool bDepthOnly) = 0;
  virtual void EndFrame(bool bPresent) = 0;
  virtual void Finish() = 0;
  virtual void Present() = 0;
  virtual void SetClearColor(float r, float g, float b) = 0;

  // Cached state.
  virtual void EnableLighting() = 0;
  virtual void DisableLighting() = 0;
  virtual bool IsLightingEnabled() = 0;
  virtual void EnableTwoSidedLighting() = 0;
  virtual void DisableTwoSidedLighting() = 0;
  virtual void SetSmoothShading() = 0;
  virtual void SetFlatShading() = 0;
  virtual bool IsSmoothShading() = 0;
  // Point size in pixels, cached by the port.
  virtual void SetPointSize(float fSize) = 0;
  virtual float GetPointSize() = 0;
  virtual void SetLineWidth(float fWidth) = 0;
  virtual float GetLineWidth() = 0;
  // The flag asks for the nicest hint, else the fastest.
  virtual void EnableLineSmoothing(bool bNicest) = 0;
  virtual void DisableLineSmoothing() = 0;
  virtual bool IsLineSmoothing() = 0;
  virtual void EnablePointSmoothing(bool bNicest) = 0;
  virtual void DisablePointSmoothing() = 0;
  virtual bool IsPointSmoothing() = 0;
  virtual void EnableBlending() = 0;
  virtual void DisableBlending() = 0;
  virtual bool IsBlending() = 0;
  virtual void EnableBackFaceCulling() = 0;
  virtual void DisableBackFaceCulling() = 0;
  virtual bool IsBackFaceCulling() = 0;
  virtual void SetPolygonMode(int32_t nFront, int32_t nBack) = 0;

  // Raster drawing; positions of bitmaps and pixel blocks are normalised device coordinates.
  virtual void SetRasterPos(float x, float y, float z) = 0;
  // A 1-bit bitmap: rows padded to 4 bytes, most significant bit first, bottom row first.
  virtual bool DrawBitmap(int32_t nWidth, int32_t nHeight, float fXOrigin, float fYOrigin,
                          const uint8_t* pBits, const CZVector3& position) = 0;
  // Unsigned bytes of the pixel-format code, rows not padded.
  virtual bool DrawPixels(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels, uint32_t nFormat,
                          const CZVector3& position) = 0;
  // Told the face counts of a mesh drawn as face outlines; does nothing in every port.
  virtual void ReservedHook(int32_t /*nZero*/, int32_t /*nTriangles*/, int32_t /*nQuads*/) {}

  // Immediate mode.
  virtual void BeginLineLoop() = 0;
  virtual void BeginLineStrip() = 0;
  virtual void BeginLines() = 0;
  virtual void BeginPoints() = 0;
  virtual void BeginTriangles() = 0;
  virtual void BeginTriangleFan() = 0;
  virtual void BeginTrianglesAlt() = 0;
  virtual void BeginQuads() = 0;
  virtual void BeginQuadStrip() = 0;
  virtual void SetColor(float r, float g, float b, float a) = 0;
  // Four floats: red, green, blue, alpha.
  virtual void SetColorv(const float* pRGBA) = 0;
  virtual void SetNormal(float x, float y, float z) = 0;
  virtual void SetTexCoord(float s, float t) = 0;
  virtual void AddVertex(float x, float y, float z) = 0;
  // Three floats: one vertex of the open primitive.
  virtual void AddVertexv(const float* pXYZ) = 0;
  virtual void End() = 0;

  // Vertex arrays: positions 3 floats, texture coordinates 2 floats, colours 4 bytes;
  // one stride in bytes for every array of a call; indices unsigned 16-bit.
  virtual void DrawLineStrip(const float* pPoints, int32_t nCount) = 0;
  virtual void SetVertexArray(const float* pPositions, int32_t nStride) = 0;
  virtual void SetColorVertexArrays(const uint8_t* pColors, const float* pPositions, int32_t nStride) = 0;
  virtual void SetTexCoordVertexArrays(const float* pTexCoords, const float* pPositions, int32_t nStride) = 0;
  virtual void SetTexCoordColorVertexArrays(const float* pTexCoords, const uint8_t* pColors,
                                            const float* pPositions, int32_t nStride) = 0;
  virtual void SetInterleavedArrays(int32_t nFormat, const void* pData, int32_t nStride) = 0;
  virtual void DrawIndexedPoints(int32_t nCount, const uint16_t* pIndices) = 0;
  virtual void DrawIndexedLines(int32_t nCount, const uint16_t* pIndices) = 0;
  virtual void DrawIndexedTriangles(int32_t nCount, const uint16_t* pIndices) = 0;
  virtual void DrawArrayPoints(int32_t nCount) = 0;
  virtual void DrawArrayLines(int32_t nCount) = 0;
  virtual void DrawArrayTriangles(int32_t nCount) = 0;
  virtual void DrawArrayQuads(int32_t nCount) = 0;

  // Display lists.
  virtual int32_t CreateDisplayList() = 0;
  virtual void DeleteDisplayList(int32_t nList) = 0;
  virtual int32_t CreateDisplayListSw() = 0;
  virtual void DeleteDisplayListSw(int32_t nList) = 0;
  virtual void BeginDisplayList(int32_t nList, bool bExecute) = 0;
  virtual void EndDisplayList() = 0;
  virtual void CallDisplayList(int32_t nList) = 0;

  // Lights and materials.
  virtual int32_t GetLightLimit() = 0;
  virtual void SetLight(int32_t nIndex, const SZPortLight& light) = 0;
  virtual void EnableLight(int32_t nIndex) = 0;
  virtual void DisableLight(int32_t nIndex) = 0;
  virtual void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                           const CZColor& emission, float fShininess) = 0;
  virtual void EnableColorTracking() = 0;
  virtual void DisableColorTracking() = 0;
  virtual bool IsColorTracking() = 0;

  // Textures: identifiers are the OpenGL names, -1 none; they act on the active unit.
  virtual int32_t CreateMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                         uint32_t nFormat, int32_t nBytesPerPixel, bool bMipmapped) = 0;
  virtual void DeleteTexture(int32_t nTexture) = 0;
  virtual int32_t CreateMipmappedTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                           uint32_t nFormat, int32_t nBytesPerPixel, bool bMipmapped) = 0;
  virtual void DeleteTextureSw(int32_t nTexture) = 0;
  virtual void ReplaceTextureImage(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                   uint32_t nFormat) = 0;
  // 32-bit pixels whose bytes are alpha, red, green, blue; stored without alpha.
  virtual int32_t CreateTexture(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) = 0;
  virtual int32_t CreateTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) = 0;
  virtual void UpdateTexture(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t* pPixels) = 0;
  virtual void BindTexture(int32_t nTexture) = 0;
  virtual void UnbindTexture() = 0;
  virtual bool IsTextureBound() = 0;
  virtual void SetTextureEnvMode(int32_t nMode) = 0;
  virtual void SetTextureWrap(bool bRepeatS, bool bRepeatT) = 0;
  virtual void SetLinearFiltering(bool bMipmapped) = 0;
  virtual void SetNearestFiltering(bool bMipmapped) = 0;
  virtual void SetTextureBorderColor(const float* pRGBA) = 0;
  virtual void EnableSphereMap() = 0;
  virtual void DisableSphereMap() = 0;
  // Six square faces one above the other: -z, +z, -y, +y, -x, +x.
  virtual int32_t CreateCubeMap(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat,
                                int32_t nBytesPerPixel, bool bMipmapped) = 0;
  virtual int32_t CreateCubeMapSw(int32_t nFaceSize, const uint8_t* pPixels, uint32_t nFormat,
                                  int32_t nBytesPerPixel, bool bMipmapped) = 0;
  virtual bool HasCubeMapMultitexture() = 0;
  virtual int32_t GetTextureUnitCount() = 0;
  virtual void SelectTextureUnit(int32_t nUnit) = 0;
  virtual void SetEnvironmentMap(int32_t nCombineMode, int32_t nTexture, const CZColor& constant,
                                 int32_t nKind) = 0;
  virtual void SetTextureCombiner(int32_t nSource0, int32_t nSource1, int32_t nSource2) = 0;
  virtual void ResetTextureUnit(int32_t nKind) = 0;

  // Matrix stacks (the port's own; OpenGL receives full loads).
  virtual void SelectModelViewMatrix() = 0;
  virtual void SelectProjectionMatrix() = 0;
  virtual void SelectTextureMatrix() = 0;
  virtual void PushMatrix() = 0;
  virtual void PopMatrix() = 0;
  virtual void LoadIdentity() = 0;
  virtual void Scale(float x, float y, float z) = 0;
  virtual void Scalev(const CZVector3& v) = 0;
  // Degrees about an axis that the port normalises.
  virtual void Rotate(float fDegrees, float x, float y, float z) = 0;
  virtual void Rotatev(float fDegrees, const CZVector3& axis) = 0;
  virtual void Translate(float x, float y, float z) = 0;
  virtual void Translatev(const CZVector3& v) = 0;
  // current = m x current in row-vector terms: m applies to points first.
  virtual void MultMatrix(const CZMatrix4& m) = 0;

  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual void GetRect(SZPortRect& out) = 0;
  // 7, 5555 when the size is unchanged, or -1.
  virtual int Resize(int32_t nWidth, int32_t nHeight) = 0;

  virtual void EnableColorWrites() = 0;
  virtual void DisableColorWrites() = 0;
  virtual bool IsColorWrites() = 0;
  virtual void EnableDepthWrites() = 0;
  virtual void DisableDepthWrites() = 0;
  virtual bool IsDepthWrites() = 0;
  virtual void SetDepthFunc(int32_t nFunc) = 0;
  virtual void EnableDepthTest() = 0;
  virtual void DisableDepthTest() = 0;
  virtual bool IsDepthTest() = 0;
  virtual void EnableScissor() = 0;
  virtual void DisableScissor() = 0;
  virtual bool IsScissor() = 0;

  // Accumulation, multisampling and selection.
  virtual void AccumLoad(float fScale) = 0;
  virtual void AccumAdd(float fScale) = 0;
  virtual void AccumReturn(float fScale) = 0;
  virtual bool IsMultisampling() = 0;
  virtual int32_t GetSampleCount() = 0;
  // The selection-name stack; it matters only on the picking port.
  virtual void LoadSelectionName(int32_t nName) = 0;
  virtual void PushSelectionName(int32_t nName) = 0;
  virtual void PopSelectionName() = 0;
  // Whether a window point (origin top-left) belongs to the drawn area.
  virtual bool ContainsPoint(int32_t /*x*/, int32_t /*y*/) { return true; }

  // State that shaders and viewers change around their own drawing; uncached.
  // Polygon offset of filled faces.
  virtual void EnablePolygonOffsetFill(float fFactor, float fUnits) = 0;
  virtual void DisablePolygonOffsetFill() = 0;
  // Clockwise front faces for mirrored meshes; counter-clockwise otherwise.
  virtual void SetFrontFaceClockwise(bool bClockwise) = 0;
  // kZBlendReplace or kZBlendSourceAlpha.
  virtual void SetBlendFunction(int32_t nFunction) = 0;
  virtual void EnableDithering() = 0;
  virtual void DisableDithering() = 0;
  // Reads a rectangle of the frame (origin bottom-left, bottom row first) as unsigned bytes
  // of pixel-format code 2 or 3 into rows of width x bytes per pixel; false for other codes,
  // an empty or outside rectangle, or a null target.
  virtual bool ReadPixels(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                          uint8_t* pOut) = 0;
};
