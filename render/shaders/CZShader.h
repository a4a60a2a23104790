// The object that draws one shape for one camera. Every shape holds one per
// camera linked to the viewer manager; the manager creates them by shading
// type, keeps them all in one doubly linked list and sets their change flags
// when cameras, lights or materials change. This file also holds what every
// shader shares: the shading-type rule, the interleaved vertex formats the
// shaders build their arrays in, and the normal pre-scaling.
#pragma once

#include <cstdint>

#include "CZIdentifiedClass.h"
#include "CZVector3.h"
#include "IZShapeShader.h"
#include "ZDrawRoutines.h"  // which components a vertex format carries

class CZGeometry;
class CZShape;
class IZGraphPort3D;
class IZUniverseMgr;
struct tagSZDisplayOptions;

constexpr int32_t kZClassShader = 52;
constexpr int32_t kZClassGouraudShader = 54;
constexpr int32_t kZClassWireframeShader = 56;
constexpr int32_t kZClassToonShader = 57;
constexpr int32_t kZClassFlatToonShader = 58;

// Shading types: the shader type a shape draws with under a camera.
constexpr int32_t kZShaderWireframe = 1;
constexpr int32_t kZShaderGouraud = 2;
constexpr int32_t kZShaderToon = 3;
constexpr int32_t kZShaderAllWireframe = 4;
constexpr int32_t kZShaderFlatToon = 5;
constexpr int32_t kZShaderRayTraced = 6;
constexpr int32_t kZShaderNone = 7;
constexpr int32_t kZShaderFlatToonWhite = 8;

// Bits of the change flags.
constexpr uint8_t kZShaderCameraMoved = 0x01;
constexpr uint8_t kZShaderLightMoved = 0x04;
constexpr uint8_t kZShaderLightSetChanged = 0x08;
constexpr uint8_t kZShaderMaterialChanged = 0x10;
constexpr uint8_t kZShaderAllChanged = 0xFF;

class CZShader : public CZIdentifiedClass, public IZShapeShader {
 public:
  static constexpr int32_t kClassID = kZClassShader;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassShader || CZIdentifiedClass::IsKindOf(nClassID);
  }

  CZShader();
  ~CZShader() override;
  CZShader(const CZShader&) = delete;
  CZShader& operator=(const CZShader&) = delete;

  // Operations of every shader, in slot order.
  // Frees the cached arrays before deletion.
  virtual void ReleaseResources() {}
  virtual int32_t GetShadingType() const = 0;
  virtual bool SupportsShadingType(int32_t nType) const = 0;
  // Called on every shader while an orbit, pan or zoom navigation runs.
  virtual void OnNavigationStart() {}
  virtual void OnNavigationEnd() {}
  // Refreshes the cached data for the shape.
  virtual void Prepare(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) = 0;
  virtual void DrawShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) = 0;

  // Prepare, then DrawShape, with the same arguments.
  void Render(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort);

  // IZShapeShader.
  CZShader* AsShader() override { return this; }
  void BindToGeometry(CZGeometry* pGeometry) override;
  void RenderShape(CZShape* pShape, tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override {
    Render(pShape, pOptions, pPort);
  }

  uint8_t GetChangeFlags() const { return m_nChangeFlags; }
  void SetChangeFlags(uint8_t nBits) { m_nChangeFlags = static_cast<uint8_t>(m_nChangeFlags | nBits); }
  void ClearChangeFlags() { m_nChangeFlags = 0; }
  CZGeometry* GetGeometry() const { return m_pGeometry; }
  IZUniverseMgr* GetFramework() const { return m_pFramework; }
  void SetFramework(IZUniverseMgr* pFramework) { m_pFramework = pFramework; }

  // Links of the viewer manager's shader list; the manager keeps them.
  CZShader* GetPrevious() const { return m_pPrevious; }
  CZShader* GetNext() const { return m_pNext; }
  void SetPrevious(CZShader* pShader) { m_pPrevious = pShader; }
  void SetNext(CZShader* pShader) { m_pNext = pShader; }

 protected:
  uint8_t m_nChangeFlags;
  CZGeometry* m_pGeometry;      // the drawn shape's geometry; not owned
  IZUniverseMgr* m_pFramework;  // set at creation; not owned
  CZShader* m_pPrevious;
  CZShader* m_pNext;
};

// A new shader of a shading type for the framework: 1 wireframe, 2 Gouraud,
// 3 toon, 5 flat toon, 8 flat toon with white fill; null for every other type
// (the shape then draws through its geometry).
CZShader* ZCreateShader(int32_t nType, IZUniverseMgr* pFramework);

// The shading type for a camera's render mode, the world's render setting and
// the material's shading mode; 7 means no shader.
int32_t ZCombineShadingType(int32_t nCameraMode, int32_t nWorldSetting, int32_t nMaterialMode);

// Interleaved vertex formats (EZVertexFormat codes). The size in bytes of a
// vertex; with pPadding, the bytes that pad it to the stride the shaders use.
// Unknown codes and code 8 (none) have size 0 and padding 0.
int32_t ZGetVertexFormatSize(int32_t nFormat, int32_t* pPadding = nullptr);
// Size plus padding.
int32_t ZGetVertexFormatStride(int32_t nFormat);
// Where a vertex of format nSub starts inside one of format nFormat when nSub
// is a tail of it, so that a richer array draws as a poorer one; 0 otherwise.
int32_t ZGetVertexFormatOffset(int32_t nFormat, int32_t nSub);

// Whether a scale differs from (1, 1, 1) by more than 0.001 in some component.
bool ZIsNonUnitScale(const CZVector3& scale);
// The normal to send to a port whose inverse-transpose model-view carries the
// scale: scale x normalize(normal x inverseScale), so that the port yields a
// unit normal without normalising. Copied unchanged for a unit scale or when
// the scaled normal has no length.
void ZPrescaleNormal(bool bNonUnitScale, const CZVector3& normal, const CZVector3& scale,
                     const CZVector3& inverseScale, CZVector3& out);
