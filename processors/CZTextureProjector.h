// Computes the texture coordinates of one geometry by projecting its vertices
// from a frame in the geometry's local space: cylindrical, planar or box. It
// recomputes only when its settings, the frame or the geometry changed. For
// editing it owns a gizmo mesh drawn through each shape of the geometry, and a
// world-space edit state that an editor moves and that is carried into the
// frame before each evaluation and drawing.
#pragma once

#include "CZGeomModifier.h"
#include "CZVector2.h"

class CZFullKS;
class CZMeshSurface;

constexpr int32_t kZClassTextureProjector = 122;
constexpr int32_t kZParamProjectorGizmoVisible = 40503000;
constexpr int32_t kZParamProjectorMode = 40503001;
constexpr int32_t kZParamProjectorTiling = 40503002;

class CZTextureProjector : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassTextureProjector, CZGeomModifier)

 public:
  CZTextureProjector() = default;
  ~CZTextureProjector() override;
  CZTextureProjector(const CZTextureProjector&) = delete;
  CZTextureProjector& operator=(const CZTextureProjector&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return 10700; }
  int GetChunkVersion() const override { return 10701; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its frame and geometry: the reader refuses it without.
  bool IsPersistent() const override { return m_pGeometry && m_pFrame; }
  int ReadReferences(CZIStream& stream) override;

  void DrawGizmo(CZViewer* pViewer, IZGraphPort3D* pPort) override;
  bool IsGizmoVisible() override { return m_bShowGizmo; }
  int GetNbInputs() override { return 3; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override;
  void OnDeactivate() override;
  CZGeometry* GetTargetGeometry() override { return m_pGeometry; }

  // The mode clamped into [0, 2]; the gizmo is rebuilt and the projection due.
  void SetMode(int32_t nMode);
  int32_t GetMode() const { return m_nMode; }
  // Places and sizes the frame over the geometry's box for the mode.
  void FitToGeometry();
  // Carries a moved edit state into the frame, relative to the first owning shape.
  void ApplyEditState();
  // Binding in code (what reading the references does).
  void Bind(CZFullKS* pFrame, CZGeometry* pGeometry);
  CZFullKS* GetFrame() const { return m_pFrame; }
  // The gizmo's parts, made on first need (they come from the framework).
  CZFullKS* GetEditState();
  CZMeshSurface* GetGizmoMesh();
  bool IsDirty() const { return m_bDirty; }

 private:
  void Unbind();
  void CreateGizmo();
  void DestroyGizmo();
  void ProjectCylindrical(CZMeshSurface* pMesh);

  CZMeshSurface* m_pGizmoMesh = nullptr;  // owned through the framework
  CZFullKS* m_pGizmoState = nullptr;      // owned through the framework
  CZGeometry* m_pGeometry = nullptr;      // not owned
  CZFullKS* m_pFrame = nullptr;           // not owned; the projector is one of its owners
  CZFullKS* m_pEditState = nullptr;       // owned through the framework
  int32_t m_nSeenEditCount = 0;
  bool m_bDirty = true;
  int32_t m_nSeenVertexCount = 0;
  int32_t m_nSeenTopologyCount = 0;
  int32_t m_nSeenFrameCount = 0;
  bool m_bShowGizmo = true;
  int32_t m_nMode = 1;
  CZVector2 m_Tiling{1.0f, 1.0f};
};
