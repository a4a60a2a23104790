/*
 * Moves the vertices of one geometry in place by a percent-weighted blend of bone motions. Bind
 * attaches the shape, its geometry and state, and the bone states; SetSkinData or ReadData
 * supplies the bind matrices and weights. The two sides arrive separately and may differ in bone
 * count, so the work covers their common part. Evaluate builds one skinning matrix per usable bone
 * and rewrites the positions. It also records the shape matrix, bone poses and regeneration count
 * that NeedsUpdate compares later.
 */
#include "CZSkinDeform.h"

#include <cmath>

#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"

namespace {
constexpr uint32_t kReadWritePositions = 0x101;
constexpr float kMatrixTolerance = 1e-5f;
// In percent, so this is one part in 100000; smaller and negative weights add nothing to a vertex.
constexpr float kMinWeight = 0.001f;
// From this percentage up one bone places the vertex alone and the blend ends there.
constexpr float kRigidWeight = 99.999f;
constexpr int64_t kMatrixBytes = 16 * 4;

bool IsFinite(const CZMatrix4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m_fM[r][c])) return false;
  return true;
}

// The result goes to out only after all sixteen values prove finite, so a failed read leaves the
// caller's matrix as it was.
int ReadFiniteMatrix(CZIStream& stream, CZMatrix4& out) {
  CZMatrix4 m;
  int nResult = m.Read(stream);
  if (nResult < 0) return nResult;
  if (!IsFinite(m)) return kZReadError;
  out = m;
  return nResult;
}

}  // namespace

CZSkinDeform::~CZSkinDeform() {
  Unbind();
}

// Transposing puts the translation into the last column, where the vertex loop in Evaluate reads
// it as m[0][3], m[1][3] and m[2][3].
void CZSkinDeform::GetStateMatrixT(const CZFullKS* pState, CZMatrix4& out) {
  // The state rebuilds a stale matrix from its values when asked.
  CZMatrix4 m;
  if (pState) pState->GetLocalToGlobalMatrix(m);
  out.SetTransposed(m);
}

void CZSkinDeform::GetStateInverseT(const CZFullKS* pState, CZMatrix4& out) {
  CZMatrix4 m;
  if (pState) pState->GetInverseMatrix(m);
  out.SetTransposed(m);
}

// Undoes Bind under the same conditions Bind registered with, then clears the pointers, so a
// second call finds nothing left to withdraw. The conditions here and in Bind must change
// together.
void CZSkinDeform::Unbind() {
  // The geometry and shape state are joined together, so leave them together.
  if (m_pGeometry && m_pShapeState) {
    LeaveGeometry(this, m_pGeometry);
    m_pShapeState->RemoveReaderProcessor(this);
  }
  for (CZFullKS* pBone : m_BoneStates)
    if (pBone) pBone->RemoveReaderProcessor(this);
  if (m_pShape) m_pShape->RemoveReaderProcessor(this);
  m_BoneStates.clear();
  m_pShape = nullptr;
  m_pGeometry = nullptr;
  m_pShapeState = nullptr;
}

void CZSkinDeform::Reset() {
  Unbind();
  m_nBoneCount = 0;
  m_nWeightVertices = 0;
  // Swapping with an empty temporary gives the storage back; clear() would keep the capacity.
  std::vector<CZMatrix4>().swap(m_BoneBinds);
  std::vector<CZMatrix4>().swap(m_References);
  std::vector<CZMatrix4>().swap(m_Skinning);
  std::vector<float>().swap(m_Weights);
  CZGeomModifier::Reset();
}

// Leaves the old binding first, so no registration from it stays behind. The order of the bones
// matters: entry j is paired with bind matrix j and weight block j. A shape lacking a geometry or
// a CZFullKS state is still kept as the reference, but Evaluate then has nothing to do.
void CZSkinDeform::Bind(CZShape* pShape, const std::vector<CZFullKS*>& bones) {
  Unbind();
  m_pShape = pShape;
  m_pGeometry = pShape ? pShape->GetGeometry() : nullptr;
  m_pShapeState = pShape ? ZKindCast<CZFullKS>(pShape->GetKinematicState()) : nullptr;
  for (CZFullKS* pBone : bones)
    if (pBone) m_BoneStates.push_back(pBone);
  if (m_pGeometry && m_pShapeState) {
    JoinGeometry(this, m_pGeometry);
    m_pShapeState->AddReaderProcessor(this);
  }
  for (CZFullKS* pBone : m_BoneStates) pBone->AddReaderProcessor(this);
  // The shape is written as a reference: deleting it must take the deformer with it.
  if (m_pShape) m_pShape->AddReaderProcessor(this);
}

// Takes the data only if the weights number exactly bones times vertices; otherwise nothing
// changes. Two bones and three vertices need six values, the first three for bone 0. The per-bone
// arrays all get the same length, and the reference matrices start over, so stored poses must be
// set after this call.
void CZSkinDeform::SetSkinData(const CZMatrix4& geometryBind, const std::vector<CZMatrix4>& boneBinds,
                               int32_t nVertices, const std::vector<float>& weights) {
  const size_t nBones = boneBinds.size();
  if (nVertices < 0 || weights.size() != nBones * static_cast<size_t>(nVertices)) return;
  m_GeometryBind = geometryBind;
  m_nBoneCount = static_cast<int32_t>(nBones);
  m_BoneBinds = boneBinds;
  m_References.assign(nBones, CZMatrix4());
  m_Skinning.assign(nBones, CZMatrix4());
  m_nWeightVertices = nVertices;
  m_Weights = weights;
}

void CZSkinDeform::SetReferenceMatrix(int32_t nBone, const CZMatrix4& matrix) {
  // m_References is sized to m_nBoneCount wherever either changes, so this test also bounds the
  // vector.
  if (nBone >= 0 && nBone < m_nBoneCount) m_References[static_cast<size_t>(nBone)] = matrix;
}

// Four bind matrices with three bone states give 3, which keeps the loops' indices inside both
// sets of arrays.
int32_t CZSkinDeform::UsableBones() const {
  const int32_t nRefs = static_cast<int32_t>(m_BoneStates.size());
  return m_nBoneCount < nRefs ? m_nBoneCount : nRefs;
}

// Parameters.

uint32_t CZSkinDeform::GetParamType(int32_t nParamID) {
  if (nParamID == kZParamSkinLiveBones) return 1;
  return CZGeomModifier::GetParamType(nParamID);
}

bool CZSkinDeform::IsParamWritable(int32_t nParamID) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  // A locked structure blocks inherited parameters too; without a manager the base class alone
  // decides.
  if (pMgr && !pMgr->IsStructureEditable()) return false;
  return CZGeomModifier::IsParamWritable(nParamID);
}

bool CZSkinDeform::GetParamBool(int32_t nParamID) {
  if (nParamID == kZParamSkinLiveBones) return m_bLiveBones;
  return CZGeomModifier::GetParamBool(nParamID);
}

void CZSkinDeform::SetParamBool(int32_t nParamID, bool bValue) {
  if (nParamID == kZParamSkinLiveBones) {
    m_bLiveBones = bValue;
    return;
  }
  CZGeomModifier::SetParamBool(nParamID, bValue);
}

// Stream.

int CZSkinDeform::WriteData(CZOStream& stream) {
  int nResult = CZGeomModifier::WriteData(stream);
  if (nResult >= 0) nResult = m_GeometryBind.Write(stream);
  if (nResult >= 0) nResult = stream.WriteBool(m_bLiveBones);
  if (nResult >= 0) nResult = stream.WriteLong(m_nBoneCount);
  for (int32_t j = 0; nResult >= 0 && j < m_nBoneCount; ++j) {
    nResult = m_BoneBinds[static_cast<size_t>(j)].Write(stream);
    // Stored poses go out only while live bones are off. The flag written earlier tells the reader
    // whether a bone takes one matrix (64 bytes) or two (128).
    if (nResult >= 0 && !m_bLiveBones) nResult = m_References[static_cast<size_t>(j)].Write(stream);
  }
  // The count the weights were stored for: the geometry may have changed since.
  if (nResult >= 0) nResult = stream.WriteLong(m_nWeightVertices);
  if (m_nBoneCount > 0 && m_nWeightVertices > 0)
    for (size_t k = 0; nResult >= 0 && k < m_Weights.size(); ++k) nResult = stream.WriteFloat(m_Weights[k]);
  return nResult;
}

// Parses into locals and takes them over at the end, so a failure leaves this class's skin data as
// it was, although the base class has already read its part.
int CZSkinDeform::ReadData(CZIStream& stream) {
  int nResult = CZGeomModifier::ReadData(stream);
  if (nResult < 0) return nResult;
  CZMatrix4 geometryBind;
  nResult = ReadFiniteMatrix(stream, geometryBind);
  bool bLive = true;
  // Streams that are not newer than 3.0.0 carry no flag and are read as having live bones.
  if (nResult >= 0 && stream.IsVersionNewerThan(3, 0, 0)) nResult = stream.ReadBool(bLive);
  int32_t nBones = 0;
  if (nResult >= 0) nResult = stream.ReadLong(nBones);
  if (nResult < 0) return nResult;
  // Every bone stores at least its bind matrix: a count the bytes cannot hold is refused unallocated.
  const int64_t nPerBone = bLive ? kMatrixBytes : 2 * kMatrixBytes;
  if (nBones < 0 || static_cast<int64_t>(nBones) * nPerBone > stream.GetBytesLeft()) return kZReadError;
  std::vector<CZMatrix4> binds(static_cast<size_t>(nBones)), references(static_cast<size_t>(nBones));
  for (int32_t j = 0; nResult >= 0 && j < nBones; ++j) {
    nResult = ReadFiniteMatrix(stream, binds[static_cast<size_t>(j)]);
    if (nResult >= 0 && !bLive) nResult = ReadFiniteMatrix(stream, references[static_cast<size_t>(j)]);
  }
  int32_t nVertices = 0;
  if (nResult >= 0) nResult = stream.ReadLong(nVertices);
  if (nResult < 0) return nResult;
  if (nVertices < 0) return kZReadError;
  std::vector<float> weights;
  if (nBones > 0 && nVertices > 0) {
    // In 64 bits: the 32-bit product of two stream counts can wrap to a small allocation.
    const int64_t nWeights = static_cast<int64_t>(nBones) * nVertices;
    // For example, 65536 bones times 65536 vertices would wrap to 0 in 32 bits; the full product
    // is held against the remaining bytes before the resize.
    if (nWeights * 4 > stream.GetBytesLeft()) return kZReadError;
    weights.resize(static_cast<size_t>(nWeights));
    for (float& w : weights) {
      nResult = stream.ReadFloat(w);
      if (nResult < 0) return nResult;
      if (!std::isfinite(w)) return kZReadError;
    }
  }
  m_GeometryBind = geometryBind;
  m_bLiveBones = bLive;
  m_nBoneCount = nBones;
  m_BoneBinds.swap(binds);
  m_References.swap(references);
  // Skinning matrices are not streamed; Evaluate computes them, and here they only get their size.
  m_Skinning.assign(static_cast<size_t>(nBones), CZMatrix4());
  // Without bones or vertices no weight is stored, and none is kept.
  m_nWeightVertices = weights.empty() ? 0 : nVertices;
  m_Weights.swap(weights);
  return kZOk;
}

int CZSkinDeform::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pShape);
  if (nResult >= 0) nResult = stream.WriteLong(static_cast<int32_t>(m_BoneStates.size()));
  for (size_t j = 0; nResult >= 0 && j < m_BoneStates.size(); ++j)
    nResult = pMgr->WriteEntityReference(stream, m_BoneStates[j]);
  return nResult;
}

// The whole list is read before Bind is called, so a failure part way keeps the present binding.
// The order must match WriteReferences: shape, bone count, bones.
int CZSkinDeform::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  CZEntity* pShape = nullptr;
  int nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
  int32_t nCount = 0;
  if (nResult >= 0) nResult = stream.ReadLong(nCount);
  if (nResult < 0) return nResult;
  // At least 4 bytes are expected per reference, so 1000 bones are refused, before any memory is
  // reserved, if fewer than 4000 bytes remain.
  if (nCount < 0 || static_cast<int64_t>(nCount) * 4 > stream.GetBytesLeft()) return kZReadError;
  std::vector<CZFullKS*> bones;
  bones.reserve(static_cast<size_t>(nCount));
  for (int32_t j = 0; j < nCount; ++j) {
    CZEntity* pBone = nullptr;
    nResult = pMgr->ReadEntityReference(stream, kZClassFullKS, &pBone);
    if (nResult < 0) return nResult;
    // The downcast relies on the class id passed to ReadEntityReference just above.
    bones.push_back(static_cast<CZFullKS*>(pBone));
  }
  Bind(static_cast<CZShape*>(pShape), bones);
  return nResult;
}

// Evaluation.

void CZSkinDeform::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  CZEntity* pEntity = nullptr;
  if (i == 0) {
    pEntity = m_pGeometry;
  } else if (i == 1) {
    pEntity = m_pShapeState;
  } else if (i >= 2 && i - 2 < static_cast<int>(m_BoneStates.size())) {
    pEntity = m_BoneStates[static_cast<size_t>(i - 2)];
  } else {
    return;
  }
  if (ppEntity) *ppEntity = pEntity;
  if (pParamID) *pParamID = kZParamAll;
}

void CZSkinDeform::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

// Compares the present with what the last Evaluate recorded: a regenerated geometry, a moved shape
// or, with live bones, a moved bone asks for a new run. Stored poses do not follow the bones, so
// their motion is not examined.
bool CZSkinDeform::NeedsUpdate() {
  if (!m_pGeometry) return false;
  if (m_pGeometry->IsRegenerationPending() || m_pGeometry->GetRegenCount() != m_nSeenRegenCount) return true;
  CZMatrix4 m;
  if (m_pShapeState) {
    m_pShapeState->GetLocalToGlobalMatrix(m);
    // m has the state's own layout while the recorded matrix is transposed, hence the transposed
    // comparison.
    if (!m.EqualsTransposed(m_SeenShapeMatrix, kMatrixTolerance)) return true;
  }
  if (!m_bLiveBones) return false;
  const int32_t nBones = UsableBones();
  for (int32_t j = 0; j < nBones; ++j) {
    m_BoneStates[static_cast<size_t>(j)]->GetLocalToGlobalMatrix(m);
    if (!m.EqualsTransposed(m_References[static_cast<size_t>(j)], kMatrixTolerance)) return true;
  }
  return false;
}

// Positions are read and overwritten in place, so the blend applies to whatever positions the
// geometry holds on entry.
int CZSkinDeform::Evaluate() {
  if (!m_pGeometry || !m_pShapeState) return kZNothingToDo;
  GetStateMatrixT(m_pShapeState, m_SeenShapeMatrix);
  CZMatrix4 g;
  GetStateInverseT(m_pShapeState, g);
  const int32_t nBones = UsableBones();
  for (int32_t j = 0; j < nBones; ++j) {
    const size_t k = static_cast<size_t>(j);
    if (m_bLiveBones) GetStateMatrixT(m_BoneStates[k], m_References[k]);
    // Column convention: S = G R B Gbind, applied right to left.
    CZMatrix4& s = m_Skinning[k];
    // A vertex passes through the geometry bind, the bone's bind matrix, the bone's pose and the
    // inverse of the shape's matrix. If the pose cancels the bone bind and the shape stands where
    // it was bound, the product is the identity and the vertex stays put.
    s.SetProduct(m_BoneBinds[k], m_GeometryBind);
    s.PreMultiply(m_References[k]);
    s.PreMultiply(g);
  }
  {
    CZGeometryAccess access(m_pGeometry, kReadWritePositions);
    const int32_t nGeometry = m_pGeometry->GetVertexCount();
    // Weights exist for the stored vertex count only.
    const int32_t nVertices = nGeometry < m_nWeightVertices ? nGeometry : m_nWeightVertices;
    SZVertex* pVertices = m_pGeometry->GetVertices();
    const float* pWeights = m_Weights.data();
    // The stride is the stored vertex count even when fewer vertices are processed. With 100
    // stored vertices, the weight of bone 2 for vertex 5 is at 2 * 100 + 5 = 205.
    const size_t nStride = static_cast<size_t>(m_nWeightVertices);
    for (int32_t i = 0; i < nVertices; ++i) {
      SZVertex& v = pVertices[i];
      const float px = v.x, py = v.y, pz = v.z;
      // Starts from the entry position and adds each bone's weighted displacement, so a total
      // below 100 percent leaves the rest of the vertex in place. A single bone of weight 25 that
      // would carry x from 0 to 8 gives 2.
      float rx = px, ry = py, rz = pz;
      const float* pW = pWeights + i;
      for (int32_t j = 0; j < nBones; ++j, pW += nStride) {
        const float w = *pW;
        if (w < kMinWeight) continue;
        const float(*m)[4] = m_Skinning[static_cast<size_t>(j)].m_fM;
        const float qx = m[0][0] * px + m[0][1] * py + m[0][2] * pz + m[0][3];
        const float qy = m[1][0] * px + m[1][1] * py + m[1][2] * pz + m[1][3];
        const float qz = m[2][0] * px + m[2][1] * py + m[2][2] * pz + m[2][3];
        if (w >= kRigidWeight) {
          // Overwrites what earlier bones contributed, and the break keeps later ones from adding
          // more.
          rx = qx, ry = qy, rz = qz;
          break;
        }
        const float f = w / 100.0f;
        rx += f * (qx - px);
        ry += f * (qy - py);
        rz += f * (qz - pz);
      }
      v.x = rx, v.y = ry, v.z = rz;
    }
  }
  // Read after the access object's scope has closed, so it is the count as this run leaves it.
  m_nSeenRegenCount = m_pGeometry->GetRegenCount();
  return kZOk;
}
