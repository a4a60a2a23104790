// Linear blend skinning of one shape's geometry: every vertex follows the
// weighted motions of a set of bone states. Its matrices are kept in the
// column-vector convention (p' = M (p, 1)), the transpose of CZMatrix4's.
#pragma once

#include <cstddef>
#include <vector>

#include "CZGeomModifier.h"
#include "CZMatrix4.h"

class CZFullKS;

constexpr int32_t kZClassSkinDeform = 112;
constexpr int32_t kZParamSkinLiveBones = 40504000;

class CZSkinDeform : public CZGeomModifier {
  ZDECLARE_CLASS_ID(kZClassSkinDeform, CZGeomModifier)

 public:
  CZSkinDeform() = default;
  ~CZSkinDeform() override;
  CZSkinDeform(const CZSkinDeform&) = delete;
  CZSkinDeform& operator=(const CZSkinDeform&) = delete;

  void Reset() override;
  int GetChunkTag() const override { return 10410; }
  int GetChunkVersion() const override { return 10411; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  // Written only with its shape: the reader refuses it without.
  bool IsPersistent() const override { return m_pShape != nullptr; }
  int ReadReferences(CZIStream& stream) override;

  bool IsDeformer() const override { return true; }
  bool NeedsUpdate() override;
  int GetNbInputs() override { return static_cast<int>(m_BoneStates.size()) + 2; }
  int GetNbOutputs() override { return 1; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetPriority() override { return 2000; }
  int Evaluate() override;
  CZGeometry* GetTargetGeometry() override { return m_pGeometry; }

  // A state's local-to-global and global-to-local matrices, transposed.
  static void GetStateMatrixT(const CZFullKS* pState, CZMatrix4& out);
  static void GetStateInverseT(const CZFullKS* pState, CZMatrix4& out);

  // Binding and data in code (what reading the stream does).
  void Bind(CZShape* pShape, const std::vector<CZFullKS*>& bones);
  // Bone-major weights in percent: nVertices for each bind matrix.
  void SetSkinData(const CZMatrix4& geometryBind, const std::vector<CZMatrix4>& boneBinds, int32_t nVertices,
                   const std::vector<float>& weights);
  // Stored poses, used while live bones are off.
  void SetReferenceMatrix(int32_t nBone, const CZMatrix4& matrix);
  int32_t GetBoneCount() const { return m_nBoneCount; }
  int32_t GetWeightVertexCount() const { return m_nWeightVertices; }
  const CZMatrix4& GetSkinningMatrix(int32_t nBone) const { return m_Skinning[static_cast<size_t>(nBone)]; }

 private:
  void Unbind();
  // The bones both the data and the references know.
  int32_t UsableBones() const;

  CZShape* m_pShape = nullptr;  // none owned
  CZGeometry* m_pGeometry = nullptr;
  CZFullKS* m_pShapeState = nullptr;
  std::vector<CZFullKS*> m_BoneStates;
  CZMatrix4 m_GeometryBind;
  int32_t m_nBoneCount = 0;
  std::vector<CZMatrix4> m_BoneBinds;
  std::vector<CZMatrix4> m_References;
  std::vector<CZMatrix4> m_Skinning;
  int32_t m_nWeightVertices = 0;
  std::vector<float> m_Weights;  // bone-major, m_nBoneCount x m_nWeightVertices
  bool m_bLiveBones = true;
  CZMatrix4 m_SeenShapeMatrix;
  int32_t m_nSeenRegenCount = 0;
};
