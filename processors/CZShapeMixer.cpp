/*
 * Blends the vertex positions of two shapes into a third by a weighted sum, vertex by vertex. Bind
 * takes the geometries and kinematic states from the shapes and registers the mixer with them;
 * Unbind undoes this and runs before each new binding. The weights come from SetParamFloat or the
 * stream, and in automatic mode Evaluate replaces them with ones derived from the distances
 * between the states. Evaluate does nothing while the mixer is switched off or lacks one of the
 * three geometries.
 */
#include "CZShapeMixer.h"

#include <cmath>
#include <initializer_list>

#include "CZFullKS.h"
#include "CZGeometry.h"
#include "CZGeometryAccess.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZShape.h"
#include "IZUniverseMgr.h"
#include "ZSceneReadHelpers.h"

namespace {
constexpr uint32_t kReadPositions = 0x1;
constexpr uint32_t kWritePositions = 0x100;

float Unit(float f) {
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}
}  // namespace

CZShapeMixer::~CZShapeMixer() {
  Unbind();
}

// Removes the same registrations that Bind adds, then clears the pointers so that a second call
// finds nothing to remove.
void CZShapeMixer::Unbind() {
  if (m_pGeometryA) m_pGeometryA->RemoveReaderProcessor(this);
  if (m_pGeometryB) m_pGeometryB->RemoveReaderProcessor(this);
  if (m_pTargetGeometry) m_pTargetGeometry->RemoveWriterProcessor(this);
  for (CZFullKS* pState : {m_pStateA, m_pStateB, m_pTargetState})
    if (pState) pState->RemoveReaderProcessor(this);
  for (CZShape* pShape : {m_pShapeA, m_pShapeB, m_pTarget})
    if (pShape) pShape->RemoveReaderProcessor(this);
  m_pShapeA = m_pShapeB = m_pTarget = nullptr;
  m_pGeometryA = m_pGeometryB = m_pTargetGeometry = nullptr;
  m_pStateA = m_pStateB = m_pTargetState = nullptr;
}

void CZShapeMixer::Reset() {
  Unbind();
  CZGeomModifier::Reset();
}

void CZShapeMixer::Bind(CZShape* pShapeA, CZShape* pShapeB, CZShape* pTarget) {
  Unbind();
  // All three shapes or none: with one missing, the mixer stays unbound.
  if (!pShapeA || !pShapeB || !pTarget) return;
  m_pShapeA = pShapeA;
  m_pShapeB = pShapeB;
  m_pTarget = pTarget;
  m_pGeometryA = pShapeA->GetGeometry();
  m_pGeometryB = pShapeB->GetGeometry();
  m_pTargetGeometry = pTarget->GetGeometry();
  // A shape without a full kinematic state gives null here. Blending still works, but automatic
  // weighting needs all three states.
  m_pStateA = ZKindCast<CZFullKS>(pShapeA->GetKinematicState());
  m_pStateB = ZKindCast<CZFullKS>(pShapeB->GetKinematicState());
  m_pTargetState = ZKindCast<CZFullKS>(pTarget->GetKinematicState());
  if (m_pGeometryA) m_pGeometryA->AddReaderProcessor(this);
  if (m_pGeometryB) m_pGeometryB->AddReaderProcessor(this);
  if (m_pTargetGeometry) m_pTargetGeometry->AddWriterProcessor(this);
  for (CZFullKS* pState : {m_pStateA, m_pStateB, m_pTargetState})
    if (pState) pState->AddReaderProcessor(this);
  // The shapes are written as references: deleting one must take the mixer with it.
  for (CZShape* pShape : {m_pShapeA, m_pShapeB, m_pTarget}) pShape->AddReaderProcessor(this);
}

float CZShapeMixer::GetParamFloat(int32_t /*nParamID*/, int32_t /*nSpace*/) {
  return m_fWeightA;
}

void CZShapeMixer::SetParamFloat(int32_t /*nParamID*/, int32_t /*nSpace*/, float fValue) {
  // NaN would pass the clamp and poison every vertex.
  if (std::isnan(fValue)) return;
  // Exactly -1 switches the mixer off and keeps the weights. Another value switches it on and is
  // clamped: 0.3 gives 0.3 and 0.7, while -0.5 gives 0 and 1.
  if (fValue == -1.0f) {
    m_bActive = false;
    return;
  }
  m_bActive = true;
  // In automatic mode these weights last only until an Evaluate that can derive its own.
  m_fWeightA = Unit(fValue);
  m_fWeightB = 1.0f - m_fWeightA;
}

int CZShapeMixer::WriteData(CZOStream& stream) {
  int nResult = CZGeomModifier::WriteData(stream);
  if (nResult >= 0) nResult = stream.WriteBool(m_bAutomatic);
  if (nResult >= 0) nResult = stream.WriteBool(m_bActive);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fWeightA);
  if (nResult >= 0) nResult = stream.WriteFloat(m_fWeightB);
  return nResult;
}

int CZShapeMixer::ReadData(CZIStream& stream) {
  int nResult = CZGeomModifier::ReadData(stream);
  // Read into locals first, so a stream that fails midway leaves this class's members unchanged.
  bool bAutomatic = true, bActive = true;
  float fA = 0.0f, fB = 0.0f;
  if (nResult >= 0) nResult = stream.ReadBool(bAutomatic);
  if (nResult >= 0) nResult = stream.ReadBool(bActive);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fA);
  if (nResult >= 0) nResult = ZReadFiniteFloat(stream, fB);
  if (nResult < 0) return nResult;
  m_bAutomatic = bAutomatic;
  m_bActive = bActive;
  m_fWeightA = fA;
  m_fWeightB = fB;
  return nResult;
}

int CZShapeMixer::WriteReferences(CZOStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZWriteError;
  int nResult = pMgr->WriteEntityReference(stream, m_pShapeA);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pShapeB);
  if (nResult >= 0) nResult = pMgr->WriteEntityReference(stream, m_pTarget);
  return nResult;
}

int CZShapeMixer::ReadReferences(CZIStream& stream) {
  IZUniverseMgr* pMgr = GetUniverseMgr();
  if (!pMgr) return kZReadError;
  // All three references are read before Bind, so a failed read keeps the current binding. The
  // order is A, B, target, as in WriteReferences.
  CZEntity* pShapes[3] = {};
  int nResult = kZOk;
  for (CZEntity*& pShape : pShapes) {
    nResult = pMgr->ReadEntityReference(stream, kZClassShape, &pShape);
    if (nResult < 0) return nResult;
  }
  Bind(static_cast<CZShape*>(pShapes[0]), static_cast<CZShape*>(pShapes[1]),
       static_cast<CZShape*>(pShapes[2]));
  return nResult;
}

void CZShapeMixer::GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  // The target's state is an input because its position sets the automatic weights. Entries may be
  // null when a shape lacks that part.
  CZEntity* const inputs[6] = {this, m_pGeometryA, m_pGeometryB, m_pStateA, m_pStateB, m_pTargetState};
  if (i < 0 || i >= 6) return;
  if (ppEntity) *ppEntity = inputs[i];
  if (pParamID) *pParamID = kZParamAll;
}

void CZShapeMixer::GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) {
  if (i != 0) return;
  if (ppEntity) *ppEntity = m_pTargetGeometry;
  if (pParamID) *pParamID = kZParamAll;
}

int CZShapeMixer::Evaluate() {
  if (!m_bActive || !m_pGeometryA || !m_pGeometryB || !m_pTargetGeometry) return kZNothingToDo;
  // The states supply only distances; the vertices are blended in their stored coordinates,
  // without applying position or orientation.
  if (m_bAutomatic && m_pStateA && m_pStateB && m_pTargetState) {
    const CZVector3& t = m_pTargetState->GetPosition();
    const float a = t.DistanceTo(m_pStateA->GetPosition());
    const float b = t.DistanceTo(m_pStateB->GetPosition());
    // The nearer shape weighs more.
    if (a + b > 0.0f && std::isfinite(a + b)) {
      // Each weight uses the other shape's distance. With a = 1 and b = 3, A gets 0.75 and B gets
      // 0.25, and the sum stays 1.
      m_fWeightA = b / (a + b);
      m_fWeightB = a / (a + b);
    } else if (a == 0.0f && b == 0.0f) {
      // With both shapes exactly at the target the division would be 0 / 0, so they share equally.
      // Distances that are not finite keep the previous weights.
      m_fWeightA = m_fWeightB = 0.5f;
    }
  }
  // Access opens before counts and pointers are fetched and closes after the loop, with no return
  // in between that could leave it open.
  m_pGeometryA->BeginAccess(kReadPositions);
  m_pGeometryB->BeginAccess(kReadPositions);
  m_pTargetGeometry->BeginAccess(kWritePositions);
  // The smallest of the three counts bounds the loop: with 100, 80 and 120 vertices, 80 are
  // blended and the target's last 40 keep their positions.
  int32_t n = m_pGeometryA->GetVertexCount();
  if (m_pGeometryB->GetVertexCount() < n) n = m_pGeometryB->GetVertexCount();
  if (m_pTargetGeometry->GetVertexCount() < n) n = m_pTargetGeometry->GetVertexCount();
  const SZVertex* pA = m_pGeometryA->GetVertices();
  const SZVertex* pB = m_pGeometryB->GetVertices();
  SZVertex* pT = m_pTargetGeometry->GetVertices();
  const float wa = m_fWeightA, wb = m_fWeightB;
  // Vertices are paired by index, so both sources need the same vertex order for a sensible blend.
  // At weights 0.75 and 0.25, x values 2 and 6 give 3. Only x, y and z are written.
  for (int32_t i = 0; i < n; ++i) {
    pT[i].x = wa * pA[i].x + wb * pB[i].x;
    pT[i].y = wa * pA[i].y + wb * pB[i].y;
    pT[i].z = wa * pA[i].z + wb * pB[i].z;
  }
  m_pGeometryA->EndAccess();
  m_pGeometryB->EndAccess();
  m_pTargetGeometry->EndAccess();
  return kZOk;
}
