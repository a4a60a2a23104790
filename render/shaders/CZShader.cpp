/*
 * Runs a shader's two steps in order and supplies the rules the shaders share. Binding a geometry
 * raises all change flags, so the next Prepare treats its cached data as stale. The free functions
 * keep no state: they choose a shading type, work out sizes, strides and tail offsets of the
 * interleaved vertex formats, and pre-scale normals.
 */
#include "CZShader.h"

#include <cmath>

CZShader::CZShader()
    : m_nChangeFlags(kZShaderAllChanged),
      m_pGeometry(nullptr),
      m_pFramework(nullptr),
      m_pPrevious(nullptr),
      m_pNext(nullptr) {}

CZShader::~CZShader() {}

void CZShader::Render(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) {
  Prepare(pShape, pOptions, pPort);
  DrawShape(pShape, pOptions, pPort);
}

void CZShader::BindToGeometry(CZGeometry* pGeometry) {
  m_pGeometry = pGeometry;
  m_nChangeFlags = kZShaderAllChanged;
}

int32_t ZCombineShadingType(int32_t nCameraMode, int32_t nWorldSetting, int32_t nMaterialMode) {
  switch (nCameraMode) {
    case 0:
      return nMaterialMode;
    case kZShaderWireframe:
    case kZShaderGouraud:
    case kZShaderToon:
    case kZShaderFlatToon:
    case kZShaderFlatToonWhite:
      return nCameraMode;
    case kZShaderAllWireframe:
      return kZShaderWireframe;
    case kZShaderRayTraced:
      // The material's mode wins unless it is Gouraud, where the world setting decides: material 2
      // with world 3 gives toon, with world 0 or 7 it stays Gouraud.
      if (nMaterialMode != kZShaderGouraud) return nMaterialMode;
      return nWorldSetting == 0 || nWorldSetting == kZShaderNone ? kZShaderGouraud : nWorldSetting;
    default:
      return kZShaderNone;
  }
}

namespace {
// Vertex sizes by format code 0 to 7.
constexpr int32_t kVertexSizes[8] = {12, 24, 16, 40, 20, 32, 24, 48};
}  // namespace

int32_t ZGetVertexFormatSize(int32_t nFormat, int32_t* pPadding) {
  int32_t nSize = nFormat >= 0 && nFormat < 8 ? kVertexSizes[nFormat] : 0;
  if (pPadding) {
    // Pads to 32 or 64 bytes unless the size divides that evenly: 20 bytes get 12 of padding, 40
    // get 24, and 16 gets none.
    int32_t nAligned = nSize <= 32 ? 32 : (nSize < 64 ? 64 : nSize);
    // A format without vertices has nothing to pad (and nothing to divide by).
    *pPadding = nSize == 0 || nAligned % nSize == 0 ? 0 : nAligned - nSize;
  }
  return nSize;
}

int32_t ZGetVertexFormatStride(int32_t nFormat) {
  int32_t nPadding = 0;
  int32_t nSize = ZGetVertexFormatSize(nFormat, &nPadding);
  return nSize + nPadding;
}

// A non-zero result is the size of nFormat less that of nSub, as the shared components sit at the
// end: 7 to 1 is 48 - 24 = 24.
int32_t ZGetVertexFormatOffset(int32_t nFormat, int32_t nSub) {
  if (nFormat == nSub) return 0;
  switch (nFormat) {
    case 1:
      return nSub == 0 ? 12 : 0;
    case 2:
      return nSub == 0 ? 4 : 0;
    case 3:
      return nSub == 1 ? 16 : (nSub == 0 ? 28 : 0);
    case 4:
      return nSub == 0 ? 8 : 0;
    case 5:
      return nSub == 1 ? 8 : (nSub == 0 ? 20 : 0);
    case 6:
      return nSub == 2 ? 8 : (nSub == 0 ? 12 : 0);
    case 7:
      return nSub == 3 ? 8 : (nSub == 1 ? 24 : (nSub == 0 ? 36 : 0));
    default:
      return 0;
  }
}

bool ZIsNonUnitScale(const CZVector3& scale) {
  // A NaN component counts as not unit, so it never passes for the identity.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(scale[i] - 1.0f) <= 0.001f)) return true;
  return false;
}

void ZPrescaleNormal(bool bNonUnitScale, const CZVector3& normal, const CZVector3& scale,
                     const CZVector3& inverseScale, CZVector3& out) {
  if (!bNonUnitScale) {
    out = normal;
    return;
  }
  // Normal (0, 0, 1) with scale 2 on all axes gives n = (0, 0, 0.5) and the result (0, 0, 2),
  // which an inverse scale of 0.5 turns back to length 1.
  CZVector3 n(normal[0] * inverseScale[0], normal[1] * inverseScale[1], normal[2] * inverseScale[2]);
  float fLength = n.Length();
  if (!(fLength > 0.0f) || !std::isfinite(fLength)) {
    out = normal;
    return;
  }
  out = CZVector3(scale[0] * n[0] / fLength, scale[1] * n[1] / fLength, scale[2] * n[2] / fLength);
}
