/*
 * Turns drawing calls into text lines and a little state; nothing is drawn. A call is typically
 * formatted into one line for Record. Beside the log, vertices are collected with their colours in
 * m_Points, and three kinds of matrix stack are really computed. The Select...Matrix methods aim
 * m_pStack, m_pDepth, m_nCapacity and m_pCurrent at one stack, and the push, pop and multiply
 * calls work through those, so they act on whichever stack was selected last. Names for lists,
 * textures and cube maps come from one counter.
 */
#include "CZRecordingGraphPort.h"

#include <cstdio>

#include "CZSnapshotImage.h"
#include "ZPixelFormat.h"

namespace {
std::string Flag(bool b) {
  return b ? "1" : "0";
}
}  // namespace

// %g keeps six significant digits and drops trailing zeros: 1.0 becomes "1", 0.1f becomes "0.1"
// and 1234567 becomes "1.23457e+06". Values that differ only beyond the sixth digit therefore log
// alike.
std::string CZRecordingGraphPort::Num(float f) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(f));
  return text;
}

// Starts on the model-view stack at its bottom matrix, with the same capacity of 8 that
// SelectModelViewMatrix sets, so matrix calls work before any selection. No line is logged for
// this.
CZRecordingGraphPort::CZRecordingGraphPort()
    : m_pDepth(&m_nModelViewDepth), m_nCapacity(8), m_pStack(m_ModelView), m_pCurrent(&m_ModelView[0]) {}

// bState is the caller's own flag, changed in place before the line is written. pName must not be
// null, as it's made into a std::string.
void CZRecordingGraphPort::Switch(bool& bState, bool bOn, const char* pName) {
  bState = bOn;
  Record(std::string(pName) + " " + Flag(bOn));
}

int CZRecordingGraphPort::MakeCurrent() {
  m_bCurrent = true;
  Record("MakeCurrent");
  return 7;
}

int CZRecordingGraphPort::ReleaseCurrent() {
  m_bCurrent = false;
  Record("ReleaseCurrent");
  return 7;
}

void CZRecordingGraphPort::SetHostContext(void* /*pHostContext*/, const SZWindowRect& rect) {
  // The order is top, left, bottom, right. The context pointer is left out, so the line doesn't
  // depend on an address.
  Record("HostContext " + std::to_string(rect.m_nTop) + " " + std::to_string(rect.m_nLeft) + " " +
         std::to_string(rect.m_nBottom) + " " + std::to_string(rect.m_nRight));
}

CZSnapshotImage* CZRecordingGraphPort::CreateSnapshot(const SZSnapshotRect* pRect) {
  if (pRect)
    Record("Snapshot " + Num(pRect->m_fX) + " " + Num(pRect->m_fY) + " " + Num(pRect->m_fWidth) + " " +
           Num(pRect->m_fHeight));
  else
    Record("Snapshot");
  // No image is made, so callers must accept null; the log line is the only result.
  return nullptr;
}

void CZRecordingGraphPort::SetUpdateRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // The helper works on m_Rects, whose m_Dirty member ContainsPoint tests against. The line keeps
  // the raw arguments in the order x0, x1, y0, y1, not the rectangle that results.
  ZSetPortUpdateRect(m_Rects, m_nWidth, m_nHeight, x0, x1, y0, y1);
  Record("UpdateRect " + std::to_string(x0) + " " + std::to_string(x1) + " " + std::to_string(y0) + " " +
         std::to_string(y1));
}

void CZRecordingGraphPort::ResetUpdateRect() {
  ZResetPortUpdateRect(m_Rects, m_nWidth, m_nHeight);
  Record("ResetUpdateRect");
}

void CZRecordingGraphPort::BeginFrame(void* /*pFrameContext*/, bool bDepthOnly) {
  Record("BeginFrame " + Flag(bDepthOnly));
}

void CZRecordingGraphPort::EndFrame(bool bPresent) {
  Record("EndFrame " + Flag(bPresent));
}

void CZRecordingGraphPort::SetClearColor(float r, float g, float b) {
  Record("ClearColor " + Num(r) + " " + Num(g) + " " + Num(b));
}

void CZRecordingGraphPort::SetPointSize(float fSize) {
  m_fPointSize = fSize;
  Record("PointSize " + Num(fSize));
}

void CZRecordingGraphPort::SetLineWidth(float fWidth) {
  m_fLineWidth = fWidth;
  Record("LineWidth " + Num(fWidth));
}

void CZRecordingGraphPort::EnableLineSmoothing(bool bNicest) {
  m_bLineSmooth = true;
  Record("LineSmooth 1 " + Flag(bNicest));
}

void CZRecordingGraphPort::EnablePointSmoothing(bool bNicest) {
  m_bPointSmooth = true;
  Record("PointSmooth 1 " + Flag(bNicest));
}

void CZRecordingGraphPort::SetPolygonMode(int32_t nFront, int32_t nBack) {
  Record("PolygonMode " + std::to_string(nFront) + " " + std::to_string(nBack));
}

void CZRecordingGraphPort::SetRasterPos(float x, float y, float z) {
  Record("RasterPos " + Num(x) + " " + Num(y) + " " + Num(z));
}

bool CZRecordingGraphPort::DrawBitmap(int32_t nWidth, int32_t nHeight, float fXOrigin, float fYOrigin,
                                      const uint8_t* pBits, const CZVector3& position) {
  float raster[3];
  int32_t dx = 0, dy = 0;
  // The null test comes first, and raster, dx and dy are read only after the placement succeeded;
  // raster has no value before that.
  if (!pBits || !ZPlaceRasterImage(m_nWidth, m_nHeight, nWidth, nHeight, position, raster, dx, dy)) {
    Record("Bitmap none");
    return false;
  }
  Record("Bitmap " + std::to_string(nWidth) + "x" + std::to_string(nHeight) + " origin " + Num(fXOrigin) +
         " " + Num(fYOrigin) + " at " + Num(raster[0]) + " " + Num(raster[1]) + " " + Num(raster[2]) +
         " shift " + std::to_string(dx) + " " + std::to_string(dy));
  return true;
}

bool CZRecordingGraphPort::DrawPixels(int32_t nWidth, int32_t nHeight, const uint8_t* pPixels,
                                      uint32_t nFormat, const CZVector3& position) {
  float raster[3];
  int32_t dx = 0, dy = 0;
  // A format without a GL counterpart, reported as a negative number, is refused before placement
  // is tried. All three refusals log the same "Pixels none".
  if (!pPixels || ZPixelFormatToGLFormat(nFormat) < 0 ||
      !ZPlaceRasterImage(m_nWidth, m_nHeight, nWidth, nHeight, position, raster, dx, dy)) {
    Record("Pixels none");
    return false;
  }
  Record("Pixels " + std::to_string(nWidth) + "x" + std::to_string(nHeight) + " format " +
         std::to_string(nFormat) + " at " + Num(raster[0]) + " " + Num(raster[1]) + " " + Num(raster[2]) +
         " shift " + std::to_string(dx) + " " + std::to_string(dy));
  return true;
}

void CZRecordingGraphPort::ReservedHook(int32_t nZero, int32_t nTriangles, int32_t nQuads) {
  Record("Hook " + std::to_string(nZero) + " " + std::to_string(nTriangles) + " " + std::to_string(nQuads));
}

void CZRecordingGraphPort::SetColor(float r, float g, float b, float a) {
  // Packs the components so that both colour calls share one path and leave a single "Color" line.
  const float rgba[4] = {r, g, b, a};
  SetColorv(rgba);
}

void CZRecordingGraphPort::SetColorv(const float* pRGBA) {
  // The colour stays in force for later points until it's set again. Its values aren't in the log;
  // they show up in the points.
  for (int k = 0; k < 4; ++k) m_fColor[k] = pRGBA[k];
  Record("Color");
}

void CZRecordingGraphPort::SetNormal(float x, float y, float z) {
  Record("Normal " + Num(x) + " " + Num(y) + " " + Num(z));
}

void CZRecordingGraphPort::SetTexCoord(float s, float t) {
  Record("TexCoord " + Num(s) + " " + Num(t));
}

void CZRecordingGraphPort::AddVertex(float x, float y, float z) {
  const float xyz[3] = {x, y, z};
  AddVertexv(xyz);
}

void CZRecordingGraphPort::AddVertexv(const float* pXYZ) {
  SPoint point;
  for (int k = 0; k < 3; ++k) point.fXYZ[k] = pXYZ[k];
  // Copies the colour current at this moment, so a later SetColor leaves stored points unchanged.
  for (int k = 0; k < 4; ++k) point.fRGBA[k] = m_fColor[k];
  m_Points.push_back(point);
  Record("Vertex");
}

void CZRecordingGraphPort::DrawLineStrip(const float* pPoints, int32_t nCount) {
  // A null array adds no points, yet the count is still logged below. Coordinates are packed in
  // threes: point 2 comes from floats 6, 7 and 8.
  for (int32_t i = 0; pPoints && i < nCount; ++i) {
    SPoint point;
    for (int k = 0; k < 3; ++k) point.fXYZ[k] = pPoints[3 * i + k];
    for (int k = 0; k < 4; ++k) point.fRGBA[k] = m_fColor[k];
    m_Points.push_back(point);
  }
  Record("LineStrip " + std::to_string(nCount));
}

// Only the stride is logged. The pointer is dropped, so later array draws can't add to m_Points.
void CZRecordingGraphPort::SetVertexArray(const float*, int32_t nStride) {
  Record("VertexArray " + std::to_string(nStride));
}

void CZRecordingGraphPort::SetColorVertexArrays(const uint8_t*, const float*, int32_t nStride) {
  Record("ColorVertexArrays " + std::to_string(nStride));
}

void CZRecordingGraphPort::SetTexCoordVertexArrays(const float*, const float*, int32_t nStride) {
  Record("TexCoordVertexArrays " + std::to_string(nStride));
}

void CZRecordingGraphPort::SetTexCoordColorVertexArrays(const float*, const uint8_t*, const float*,
                                                        int32_t nStride) {
  Record("TexCoordColorVertexArrays " + std::to_string(nStride));
}

void CZRecordingGraphPort::SetInterleavedArrays(int32_t nFormat, const void* pData, int32_t nStride) {
  // Stores the address, not a copy of the data, so it may be read through only while the caller's
  // array lives.
  m_pLastArrays = pData;
  Record("Interleaved " + std::to_string(nFormat) + " " + std::to_string(nStride));
}

// The indexed and array draws log the count alone: indices aren't read and no points are added to
// m_Points.
void CZRecordingGraphPort::DrawIndexedPoints(int32_t nCount, const uint16_t*) {
  Record("IndexedPoints " + std::to_string(nCount));
}
void CZRecordingGraphPort::DrawIndexedLines(int32_t nCount, const uint16_t*) {
  Record("IndexedLines " + std::to_string(nCount));
}
void CZRecordingGraphPort::DrawIndexedTriangles(int32_t nCount, const uint16_t*) {
  Record("IndexedTriangles " + std::to_string(nCount));
}
void CZRecordingGraphPort::DrawArrayPoints(int32_t nCount) {
  Record("ArrayPoints " + std::to_string(nCount));
}
void CZRecordingGraphPort::DrawArrayLines(int32_t nCount) {
  Record("ArrayLines " + std::to_string(nCount));
}
void CZRecordingGraphPort::DrawArrayTriangles(int32_t nCount) {
  Record("ArrayTriangles " + std::to_string(nCount));
}
void CZRecordingGraphPort::DrawArrayQuads(int32_t nCount) {
  Record("ArrayQuads " + std::to_string(nCount));
}

int32_t CZRecordingGraphPort::CreateDisplayList() {
  // Written before the counter moves, so the line shows the name that is returned: with
  // m_nNextName at 5 it logs "CreateList 5", returns 5 and leaves 6.
  Record("CreateList " + std::to_string(m_nNextName));
  return m_nNextName++;
}
void CZRecordingGraphPort::DeleteDisplayList(int32_t nList) {
  // Deleting only logs: the name isn't checked, and it isn't given out again.
  Record("DeleteList " + std::to_string(nList));
}
int32_t CZRecordingGraphPort::CreateDisplayListSw() {
  Record("CreateListSw " + std::to_string(m_nNextName));
  return m_nNextName++;
}
void CZRecordingGraphPort::DeleteDisplayListSw(int32_t nList) {
  Record("DeleteListSw " + std::to_string(nList));
}
void CZRecordingGraphPort::BeginDisplayList(int32_t nList, bool bExecute) {
  Record("BeginList " + std::to_string(nList) + " " + Flag(bExecute));
}
void CZRecordingGraphPort::CallDisplayList(int32_t nList) {
  Record("CallList " + std::to_string(nList));
}

void CZRecordingGraphPort::SetLight(int32_t nIndex, const SZPortLight& light) {
  // The three flags follow one another without spaces, so a pure point light at index 2 logs
  // "Light 2 010".
  Record("Light " + std::to_string(nIndex) + " " + Flag(light.m_bDirectional) + Flag(light.m_bPoint) +
         Flag(light.m_bSpot));
}
void CZRecordingGraphPort::EnableLight(int32_t nIndex) {
  Record("LightOn " + std::to_string(nIndex));
}
void CZRecordingGraphPort::DisableLight(int32_t nIndex) {
  Record("LightOff " + std::to_string(nIndex));
}

void CZRecordingGraphPort::SetMaterial(const CZColor& ambient, const CZColor& diffuse,
                                       const CZColor& specular, const CZColor& emission, float fShininess) {
  // Components are joined by commas and colours by spaces, so opaque red reads "1,0,0,1". Num is
  // static, which is why the lambda needs no capture.
  auto colour = [](const CZColor& c) {
    return Num(c[0]) + "," + Num(c[1]) + "," + Num(c[2]) + "," + Num(c[3]);
  };
  Record("Material " + colour(ambient) + " " + colour(diffuse) + " " + colour(specular) + " " +
         colour(emission) + " " + Num(fShininess));
}

int32_t CZRecordingGraphPort::CreateMipmappedTexture(int32_t nWidth, int32_t nHeight, const uint8_t*,
                                                     uint32_t nFormat, int32_t nBytesPerPixel,
                                                     bool bMipmapped) {
  Record("CreateMipmappedTexture " + std::to_string(nWidth) + "x" + std::to_string(nHeight) + " " +
         std::to_string(nFormat) + " " + std::to_string(nBytesPerPixel) + " " + Flag(bMipmapped));
  // A picking port makes no texture: it returns -1 and uses up no name, though the call is logged.
  // Otherwise the name comes from the counter that display lists use too, so a list and a texture
  // don't share a number.
  return m_nPortKind == kZPortKindPicking ? -1 : m_nNextName++;
}
void CZRecordingGraphPort::DeleteTexture(int32_t nTexture) {
  Record("DeleteTexture " + std::to_string(nTexture));
}
int32_t CZRecordingGraphPort::CreateMipmappedTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t*,
                                                       uint32_t nFormat, int32_t nBytesPerPixel,
                                                       bool bMipmapped) {
  Record("CreateMipmappedTextureSw " + std::to_string(nWidth) + "x" + std::to_string(nHeight) + " " +
         std::to_string(nFormat) + " " + std::to_string(nBytesPerPixel) + " " + Flag(bMipmapped));
  return m_nPortKind == kZPortKindPicking ? -1 : m_nNextName++;
}
void CZRecordingGraphPort::DeleteTextureSw(int32_t nTexture) {
  Record("DeleteTextureSw " + std::to_string(nTexture));
}
void CZRecordingGraphPort::ReplaceTextureImage(int32_t nTexture, int32_t nWidth, int32_t nHeight,
                                               const uint8_t*, uint32_t nFormat) {
  Record("ReplaceTextureImage " + std::to_string(nTexture) + " " + std::to_string(nWidth) + "x" +
         std::to_string(nHeight) + " " + std::to_string(nFormat));
}
int32_t CZRecordingGraphPort::CreateTexture(int32_t nWidth, int32_t nHeight, const uint8_t*) {
  Record("CreateTexture " + std::to_string(nWidth) + "x" + std::to_string(nHeight));
  return m_nPortKind == kZPortKindPicking ? -1 : m_nNextName++;
}
int32_t CZRecordingGraphPort::CreateTextureSw(int32_t nWidth, int32_t nHeight, const uint8_t*) {
  Record("CreateTextureSw " + std::to_string(nWidth) + "x" + std::to_string(nHeight));
  return m_nPortKind == kZPortKindPicking ? -1 : m_nNextName++;
}
void CZRecordingGraphPort::UpdateTexture(int32_t nTexture, int32_t nWidth, int32_t nHeight, const uint8_t*) {
  Record("UpdateTexture " + std::to_string(nTexture) + " " + std::to_string(nWidth) + "x" +
         std::to_string(nHeight));
}
void CZRecordingGraphPort::BindTexture(int32_t nTexture) {
  if (m_nPortKind != kZPortKindPicking) ++m_nBoundTextures;
  Record("BindTexture " + std::to_string(nTexture));
}
void CZRecordingGraphPort::UnbindTexture() {
  --m_nBoundTextures;
  Record("UnbindTexture");
}
void CZRecordingGraphPort::SetTextureEnvMode(int32_t nMode) {
  Record("TexEnvMode " + std::to_string(nMode));
}
void CZRecordingGraphPort::SetTextureWrap(bool bRepeatS, bool bRepeatT) {
  Record("TextureWrap " + Flag(bRepeatS) + " " + Flag(bRepeatT));
}
void CZRecordingGraphPort::SetLinearFiltering(bool bMipmapped) {
  Record("LinearFiltering " + Flag(bMipmapped));
}
void CZRecordingGraphPort::SetNearestFiltering(bool bMipmapped) {
  Record("NearestFiltering " + Flag(bMipmapped));
}
void CZRecordingGraphPort::SetTextureBorderColor(const float* pRGBA) {
  Record("BorderColor " + Num(pRGBA[0]) + " " + Num(pRGBA[1]) + " " + Num(pRGBA[2]) + " " + Num(pRGBA[3]));
}
int32_t CZRecordingGraphPort::CreateCubeMap(int32_t nFaceSize, const uint8_t*, uint32_t nFormat,
                                            int32_t nBytesPerPixel, bool bMipmapped) {
  Record("CreateCubeMap " + std::to_string(nFaceSize) + " " + std::to_string(nFormat) + " " +
         std::to_string(nBytesPerPixel) + " " + Flag(bMipmapped));
  return m_nPortKind == kZPortKindPicking ? -1 : m_nNextName++;
}
int32_t CZRecordingGraphPort::CreateCubeMapSw(int32_t nFaceSize, const uint8_t*, uint32_t nFormat,
                                              int32_t nBytesPerPixel, bool bMipmapped) {
  Record("CreateCubeMapSw " + std::to_string(nFaceSize) + " " + std::to_string(nFormat) + " " +
         std::to_string(nBytesPerPixel) + " " + Flag(bMipmapped));
  return m_nPortKind == kZPortKindPicking ? -1 : m_nNextName++;
}
void CZRecordingGraphPort::SelectTextureUnit(int32_t nUnit) {
  // A port with one unit ignores every call. With two units and unit 0 active, selecting 1 logs a
  // line, while selecting 1 again, or selecting 2, changes and logs nothing. This also keeps an
  // index outside the units from reaching m_nActiveUnit, which SelectTextureMatrix uses as an
  // array index.
  if (m_nTextureUnits <= 1 || nUnit == m_nActiveUnit || nUnit < 0 || nUnit >= m_nTextureUnits) return;
  m_nActiveUnit = nUnit;
  Record("TextureUnit " + std::to_string(nUnit));
}
void CZRecordingGraphPort::SetEnvironmentMap(int32_t nCombineMode, int32_t nTexture, const CZColor&,
                                             int32_t nKind) {
  Record("EnvironmentMap " + std::to_string(nCombineMode) + " " + std::to_string(nTexture) + " " +
         std::to_string(nKind));
}
void CZRecordingGraphPort::SetTextureCombiner(int32_t nSource0, int32_t nSource1, int32_t nSource2) {
  Record("Combiner " + std::to_string(nSource0) + " " + std::to_string(nSource1) + " " +
         std::to_string(nSource2));
}
void CZRecordingGraphPort::ResetTextureUnit(int32_t nKind) {
  Record("ResetTextureUnit " + std::to_string(nKind));
}

void CZRecordingGraphPort::SelectModelViewMatrix() {
  // The depth is reached through a pointer, so each stack remembers its own: push twice here,
  // switch to projection and back, and the depth is 2 again.
  m_pDepth = &m_nModelViewDepth;
  m_nCapacity = 8;
  m_pStack = m_ModelView;
  m_pCurrent = &m_pStack[*m_pDepth];
  Record("ModelView");
}

void CZRecordingGraphPort::SelectProjectionMatrix() {
  m_pDepth = &m_nProjectionDepth;
  m_nCapacity = 5;
  m_pStack = m_Projection;
  m_pCurrent = &m_pStack[*m_pDepth];
  Record("Projection");
}

void CZRecordingGraphPort::SelectTextureMatrix() {
  // The unit is resolved now. After SelectTextureUnit the pointers still refer to the earlier
  // unit's stack until this method is called again.
  m_pDepth = &m_nTextureDepth[m_nActiveUnit];
  m_nCapacity = 2;
  m_pStack = m_Texture[m_nActiveUnit];
  m_pCurrent = &m_pStack[*m_pDepth];
  Record("TextureMatrix");
}

void CZRecordingGraphPort::PushMatrix() {
  Record("PushMatrix");
  // A full stack ignores the push, though the line is already logged. At capacity 8 the last depth
  // is 7, since 7 + 1 reaches the capacity; the texture stack's capacity of 2 allows one push.
  if (*m_pDepth + 1 >= m_nCapacity) return;
  // The copy is made before the depth moves, so the new top starts equal to the old one.
  m_pStack[*m_pDepth + 1] = m_pStack[*m_pDepth];
  ++*m_pDepth;
  // Without this, later multiplications would change the saved matrix below instead of the new
  // top.
  m_pCurrent = &m_pStack[*m_pDepth];
}

void CZRecordingGraphPort::PopMatrix() {
  Record("PopMatrix");
  // The bottom matrix can't be popped; an extra pop is logged but changes nothing.
  if (*m_pDepth <= 0) return;
  --*m_pDepth;
  m_pCurrent = &m_pStack[*m_pDepth];
}

void CZRecordingGraphPort::LoadIdentity() {
  // Only the top is reset; matrices saved by PushMatrix keep their values.
  m_pCurrent->SetIdentity();
  Record("LoadIdentity");
}

// Shared by the four transform calls and logs nothing itself, so each of them leaves exactly one
// line.
void CZRecordingGraphPort::Multiply(const CZMatrix4& m) {
  ZPortMultMatrix(*m_pCurrent, m);
}

void CZRecordingGraphPort::Scale(float x, float y, float z) {
  CZMatrix4 m;
  ZSetScaleMatrix(m, x, y, z);
  Multiply(m);
  Record("Scale " + Num(x) + " " + Num(y) + " " + Num(z));
}

void CZRecordingGraphPort::Rotate(float fDegrees, float x, float y, float z) {
  CZMatrix4 m;
  ZSetRotationMatrix(m, fDegrees, x, y, z);
  Multiply(m);
  Record("Rotate " + Num(fDegrees) + " " + Num(x) + " " + Num(y) + " " + Num(z));
}

void CZRecordingGraphPort::Translate(float x, float y, float z) {
  CZMatrix4 m;
  ZSetTranslationMatrix(m, x, y, z);
  Multiply(m);
  Record("Translate " + Num(x) + " " + Num(y) + " " + Num(z));
}

void CZRecordingGraphPort::MultMatrix(const CZMatrix4& m) {
  Multiply(m);
  Record("MultMatrix");
}

int CZRecordingGraphPort::Resize(int32_t nWidth, int32_t nHeight) {
  Record("Resize " + std::to_string(nWidth) + " " + std::to_string(nHeight));
  if (m_nPortKind == kZPortKindPicking) return -1;
  // An equal size is answered before the sign test, and the update rectangle is kept. A port at
  // 640 by 480 that is resized to 640 by 480 stops here with 5555.
  if (nWidth == m_nWidth && nHeight == m_nHeight) return 5555;
  if (nWidth <= 0 || nHeight <= 0) return -1;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  // The old rectangle was set for the old size, so it's reset once the new size is stored.
  ZResetPortUpdateRect(m_Rects, m_nWidth, m_nHeight);
  return 7;
}

void CZRecordingGraphPort::SetDepthFunc(int32_t nFunc) {
  Record("DepthFunc " + std::to_string(nFunc));
}

bool CZRecordingGraphPort::ContainsPoint(int32_t x, int32_t y) {
  if (!m_bContainsByDirtyRect) return true;
  const SZWindowRect& r = m_Rects.m_Dirty;
  // Left and top edges are inside, right and bottom outside: with left 10 and right 20, x from 10
  // to 19 passes. An empty rectangle holds no point.
  return x >= r.m_nLeft && x < r.m_nRight && y >= r.m_nTop && y < r.m_nBottom;
}

void CZRecordingGraphPort::EnablePolygonOffsetFill(float fFactor, float fUnits) {
  Record("PolygonOffset " + Num(fFactor) + " " + Num(fUnits));
}

void CZRecordingGraphPort::SetFrontFaceClockwise(bool bClockwise) {
  Record("FrontFaceCW " + Flag(bClockwise));
}

void CZRecordingGraphPort::SetBlendFunction(int32_t nFunction) {
  Record("BlendFunction " + std::to_string(nFunction));
}

bool CZRecordingGraphPort::ReadPixels(int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, uint32_t nFormat,
                                      uint8_t* pOut) {
  Record("ReadPixels " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(nWidth) + "x" +
         std::to_string(nHeight) + " " + std::to_string(nFormat));
  // Only the arguments are judged. pOut isn't written, so on true the buffer still holds what the
  // caller put there.
  return pOut != nullptr && (nFormat == kZPixelRGB || nFormat == kZPixelRGBA) && nWidth > 0 && nHeight > 0;
}
