// The skin deformer on a real framework: the weight rules against positions
// worked out by hand, live and stored bones, the update rule, data that
// disagrees with the geometry or the references, the stream forms of old and
// new versions, hostile counts and floats, and a world that loads and ticks.
#include "CZSkinDeform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZIStream.h"
#include "CZInterfacePersister.h"
#include "CZOStream.h"
#include "CZWorldStreamBuilder.h"
#include "ZDeformTestWorld.h"

namespace {

// Checks a skin deformer by comparing mesh positions before and after an evaluation with positions
// worked out from the bone moves. The fixture holds one five-vertex mesh and two bones; AddSkin
// binds them in their present poses, so a test places the bones first, then binds, moves and
// evaluates. The result is written into the mesh that was also the input, so rest positions are
// copied out beforehand and put back where a second evaluation must start from them. The stream
// tests write the fields by hand for a bare deformer, or take a whole world through its persister
// and tick it.
class CZSkinDeformTest : public testing::Test {
 protected:
  // The vertices lie at five different places, so a result taken from the wrong vertex shows as a
  // wrong position. The bones are registered with the framework, which lets DeleteProperty take
  // one away later and WriteWorld store them with the deformer.
  void SetUp() override {
    m_pShape = m_World.AddShape(&m_pMesh);
    ZFillMesh(*m_pMesh, {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {-1, -1, 1}, {2, 2, 2}}, {}, {});
    for (int j = 0; j < 2; ++j) {
      m_pBones[j] = static_cast<CZFullKS*>(m_World.m_Framework.CreateProperty(kZClassFullKS));
      m_World.m_Framework.AddProperty(m_pBones[j], 0);
    }
  }
  // A deformer over the shape, its bones bound where they are now.
  CZSkinDeform* AddSkin(int32_t nVertices, const std::vector<float>& weights, int nRefs = 2) {
    CZSkinDeform* pSkin = ZKindCast<CZSkinDeform>(m_World.m_Framework.CreateProcessor(kZClassSkinDeform));
    std::vector<CZMatrix4> binds(2);
    // Both inverse bind matrices are stored even when nRefs is smaller, which is how the count
    // test gets data and references that disagree.
    for (int j = 0; j < 2; ++j) CZSkinDeform::GetStateInverseT(m_pBones[j], binds[static_cast<size_t>(j)]);
    CZMatrix4 geometryBind;
    CZSkinDeform::GetStateMatrixT(ZKindCast<CZFullKS>(m_pShape->GetKinematicState()), geometryBind);
    pSkin->SetSkinData(geometryBind, binds, nVertices, weights);
    // nRefs must stay between 0 and 2, because the range is cut from the two-element array
    // m_pBones.
    std::vector<CZFullKS*> bones(m_pBones, m_pBones + nRefs);
    pSkin->Bind(m_pShape, bones);
    m_World.m_Framework.AddProcessorToCurrentWorld(pSkin, true);
    return pSkin;
  }
  std::vector<CZVector3> Positions() const { return CZDeformTestWorld::Positions(m_pMesh); }

  CZDeformTestWorld m_World;
  CZShape* m_pShape = nullptr;
  CZMeshSurface* m_pMesh = nullptr;
  CZFullKS* m_pBones[2] = {};
};

// Each vertex stands for one rule: 0 has weights too small to count, 1 blends both bones, 2 has a
// full weight after a partial one, 3 follows one bone fully, and 4 has a total of just 50.
TEST_F(CZSkinDeformTest, WeightRules) {
  // Bone-major weights for the five vertices: bone 1 then bone 2.
  const std::vector<float> weights = {
      0.0009f, 60, 50,  0,   50,  // bone 1
      0.0005f, 40, 100, 100, 0,   // bone 2
  };
  // The bones leave the origin before AddSkin binds them. A bind matrix that was dropped or not
  // inverted would then shift vertices in the first evaluation; with identity poses it would go
  // unnoticed.
  m_pBones[0]->SetPosition(CZVector3(5, -2, 1));
  CZOri turn;
  turn.SetAxisAngle(CZVector3(0, 0, 1), 0.7f);
  m_pBones[1]->SetRotation(turn);
  CZSkinDeform* pSkin = AddSkin(5, weights);
  const auto rest = Positions();
  // A freshly bound deformer asks for an update although no bone has moved since; the evaluation
  // below clears that.
  EXPECT_TRUE(pSkin->NeedsUpdate());
  // At the bind poses every skinning matrix is the identity: nothing moves.
  EXPECT_EQ(pSkin->Evaluate(), kZOk);
  auto p = Positions();
  for (size_t i = 0; i < rest.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[i][k], rest[i][k], 1e-5f) << i;
  EXPECT_FALSE(pSkin->NeedsUpdate());

  // Bone 1 moves by (2, 0, 0), bone 2 by (0, 4, 0).
  m_pBones[0]->SetPosition(CZVector3(7, -2, 1));
  // Bone 2 keeps its turn of 0.7, so its present matrix times the inverse bind cancels the
  // rotation and leaves the pure shift (0, 4, 0).
  m_pBones[1]->SetPosition(CZVector3(0, 4, 0));
  EXPECT_TRUE(pSkin->NeedsUpdate());
  // The first evaluation wrote into this mesh and was checked to 1e-5, not exactly. Putting the
  // copied values back lets the exact comparisons below hold and keeps the second evaluation from
  // building on the first.
  m_pMesh->BeginAccess(kZAccessWritePositions);
  for (int32_t i = 0; i < 5; ++i) {
    m_pMesh->GetVertices()[i].x = rest[static_cast<size_t>(i)][0];
    m_pMesh->GetVertices()[i].y = rest[static_cast<size_t>(i)][1];
    m_pMesh->GetVertices()[i].z = rest[static_cast<size_t>(i)][2];
  }
  m_pMesh->EndAccess();
  EXPECT_EQ(pSkin->Evaluate(), kZOk);
  // The weights of vertex 0 add up to 0.0014, more than 0.001, and it must still stay put: the
  // threshold applies to each weight and not to their sum.
  p = Positions();
  // Every weight below 0.001: as it was, exactly.
  EXPECT_EQ(p[0], rest[0]);
  // 60 / 40: p + 0.6 (2, 0, 0) + 0.4 (0, 4, 0).
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[1][k], (rest[1] + CZVector3(1.2f, 1.6f, 0))[k], 1e-5f);
  // 100 on bone 2 after 50 on bone 1: exactly S_2 p, bone 1 forgotten.
  const float(*s)[4] = pSkin->GetSkinningMatrix(1).m_fM;
  const CZVector3& q = rest[2];
  // The product is spelled out in floats so that it can be compared without a tolerance; any trace
  // of bone 1's 50 percent would shift x by up to 1.
  const CZVector3 s2p(s[0][0] * q[0] + s[0][1] * q[1] + s[0][2] * q[2] + s[0][3],
                      s[1][0] * q[0] + s[1][1] * q[1] + s[1][2] * q[2] + s[1][3],
                      s[2][0] * q[0] + s[2][1] * q[1] + s[2][2] * q[2] + s[2][3]);
  EXPECT_EQ(p[2], s2p);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[2][k], (rest[2] + CZVector3(0, 4, 0))[k], 1e-5f);
  EXPECT_EQ(p[3], rest[3] + CZVector3(0, 4, 0));
  // Weights below 100 in all leave part of the rest position.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[4][k], (rest[4] + CZVector3(1, 0, 0))[k], 1e-5f);
  // For vertex 4 the missing 50 percent counts as the rest position: (2, 2, 2) becomes (3, 2, 2),
  // half of bone 1's move.
  EXPECT_FALSE(pSkin->NeedsUpdate());
  // The shape moving asks for an update too.
  m_pShape->GetKinematicState()->SetPosition(CZVector3(0, 0, 0.001f));
  EXPECT_TRUE(pSkin->NeedsUpdate());
}

TEST_F(CZSkinDeformTest, StoredBonesIgnoreBoneMoves) {
  // Both bones have weight 100 on each vertex. Once the bones are live, the vertices follow bone
  // 1, so the first full weight wins over a later one.
  CZSkinDeform* pSkin = AddSkin(5, std::vector<float>(10, 100.0f));
  pSkin->SetParamBool(kZParamSkinLiveBones, false);
  EXPECT_EQ(pSkin->GetParamType(kZParamSkinLiveBones), 1u);
  EXPECT_FALSE(pSkin->GetParamBool(kZParamSkinLiveBones));
  // The stored reference of bone 1 is its bind pose, the identity here.
  const auto rest = Positions();
  EXPECT_EQ(pSkin->Evaluate(), kZOk);
  // With live bones off, the pose used is the stored one, so this move neither asks for an update
  // nor shows in the evaluation that follows.
  m_pBones[0]->SetPosition(CZVector3(3, 3, 3));
  EXPECT_FALSE(pSkin->NeedsUpdate());
  EXPECT_EQ(pSkin->Evaluate(), kZOk);
  EXPECT_EQ(Positions(), rest);
  // Live again: the move applies.
  pSkin->SetParamBool(kZParamSkinLiveBones, true);
  EXPECT_TRUE(pSkin->NeedsUpdate());
  // The move made while the bones were stored is picked up now, this time through the world's tick
  // and not a direct Evaluate.
  m_World.Tick();
  EXPECT_EQ(Positions()[0], rest[0] + CZVector3(3, 3, 3));
}

TEST_F(CZSkinDeformTest, CountsThatDisagreeWithTheDataStayInBounds) {
  // In turn: weights for fewer vertices than the mesh has, for more, one bone reference for two
  // bind matrices, no references, and no weights. With {2, 2, 2} vertices 0 and 1 move and 2 to 4
  // keep their place; with {9, 2, 5} the four surplus weights per bone are passed over.
  struct {
    int32_t nVertices;  // weights stored per bone
    int nRefs;
    size_t nMoved;  // leading vertices that follow bone 1
  } const cases[] = {{2, 2, 2}, {9, 2, 5}, {5, 1, 5}, {3, 0, 0}, {0, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nVertices * 10 + c.nRefs);
    const auto rest = Positions();
    std::vector<float> weights(2 * static_cast<size_t>(c.nVertices), 0.0f);
    // Weights are stored bone by bone, so the first nVertices entries are bone 1's; bone 2's
    // remain 0.
    for (int32_t i = 0; i < c.nVertices; ++i) weights[static_cast<size_t>(i)] = 100.0f;
    CZSkinDeform* pSkin = AddSkin(c.nVertices, weights, c.nRefs);
    m_pBones[0]->SetPosition(CZVector3(1, 0, 0));
    pSkin->Evaluate();
    const auto p = Positions();
    for (size_t i = 0; i < rest.size(); ++i)
      EXPECT_EQ(p[i], i < c.nMoved ? rest[i] + CZVector3(1, 0, 0) : rest[i]) << i;
    // The deformer goes before the bone returns to the origin, so the next case starts with one
    // deformer, bound to bones at their starting pose.
    m_World.m_Framework.DeleteProcessor(pSkin);
    m_pBones[0]->SetPosition(CZVector3(0, 0, 0));
    ZFillMesh(*m_pMesh, {}, {}, {});
    m_pMesh->BeginAccess(kZAccessWritePositions);
    for (int32_t i = 0; i < 5; ++i) {
      m_pMesh->GetVertices()[i].x = rest[static_cast<size_t>(i)][0];
      m_pMesh->GetVertices()[i].y = rest[static_cast<size_t>(i)][1];
      m_pMesh->GetVertices()[i].z = rest[static_cast<size_t>(i)][2];
    }
    m_pMesh->EndAccess();
  }
}

TEST_F(CZSkinDeformTest, DeletingABoneOrTheShapeTakesTheDeformerAlong) {
  for (int nVictim = 0; nVictim < 2; ++nVictim) {
    CZSkinDeform* pSkin = AddSkin(5, std::vector<float>(10, 50.0f));
    const int nBefore = m_World.m_pWorld->GetProcessors().GetCount();
    if (nVictim == 0) {
      // Bone 2 is deleted in the first pass and the shape in the second. The shape has to come
      // last, because AddSkin binds to m_pShape at the start of each pass.
      m_World.m_Framework.DeleteProperty(m_pBones[1]);
      // The deleted bone leaves m_pBones[1] pointing at nothing usable, and the next pass binds
      // both bones, so a new one takes its place.
      m_pBones[1] = static_cast<CZFullKS*>(m_World.m_Framework.CreateProperty(kZClassFullKS));
      m_World.m_Framework.AddProperty(m_pBones[1], 0);
    } else {
      m_World.m_Framework.DeleteObject(m_pShape, false);
    }
    EXPECT_EQ(m_World.m_pWorld->GetProcessors().GetCount(), nBefore - 1) << nVictim;
    (void)pSkin;
    // A deformer left in the world would be evaluated here with a target or bone that no longer
    // exists.
    m_World.Tick();
  }
}

// The processor part, then the deformer's fields as a stream of the version stores them.
struct SZSkinBytes {
  bool bWithLiveByte = true;
  bool bLive = true;
  // Both counts are written as given, even when the matrices or weights that follow do not match
  // them; this is how the bad streams are made.
  int32_t nBones = 1;
  int32_t nVertices = 2;
  int nWeightsWritten = 2;
  float fBad = 1.0f;  // the first element of the bind matrix
  float fWeight = 100.0f;
};

std::vector<uint8_t> SkinBytes(const SZSkinBytes& c) {
  CZSkinDeform source;
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  // The qualified call writes the processor part alone, leaving the deformer's own fields to be
  // written by hand below.
  source.CZProcessor::WriteData(out);
  CZMatrix4 m;
  m.m_fM[0][3] = 2.0f;
  m.Write(out);
  if (c.bWithLiveByte) out.WriteBool(c.bLive);
  out.WriteLong(c.nBones);
  // Keeps the stream small when the count is huge: 1 << 28 is announced but one matrix follows. A
  // count of -1 passes through and the loop writes nothing.
  const int32_t nBones = c.nBones < 4 ? c.nBones : 1;
  for (int32_t j = 0; j < nBones; ++j) {
    CZMatrix4 bind;
    bind.m_fM[0][0] = c.fBad;
    bind.Write(out);
    // A stored reference directly follows the bind matrix of its own bone, so the two alternate
    // and are not kept as two separate blocks.
    if (!c.bLive) {
      CZMatrix4 reference;
      reference.m_fM[1][3] = 5.0f;
      reference.Write(out);
    }
  }
  out.WriteLong(c.nVertices);
  for (int k = 0; k < c.nWeightsWritten; ++k) out.WriteFloat(c.fWeight);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

TEST(CZSkinDeformStreamTest, OldAndNewFormsAndHostileData) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct {
    const char* szName;
    SZSkinBytes bytes;
    int16_t nMajor;
    int nResult;
  } const cases[] = {
      {"3.0.0 has no live byte and no references", {false, true, 1, 2, 2}, 3, kZOk},
      {"new, live", {true, true, 1, 2, 2}, 5, kZOk},
      {"new, stored references", {true, false, 1, 2, 2}, 5, kZOk},
      {"no bones: no weights", {true, true, 0, 7, 0}, 5, kZOk},
      {"no vertices: no weights", {true, true, 1, 0, 0}, 5, kZOk},
      {"negative bone count", {true, true, -1, 2, 0}, 5, kZReadError},
      {"bone count past the data", {true, true, 1 << 28, 2, 0}, 5, kZReadError},
      {"negative vertex count", {true, true, 1, -3, 0}, 5, kZReadError},
      // 65536 x 65537 wraps to 65536 in 32 bits.
      {"wrapping product", {true, true, 1, 65537, 65536 / 64}, 5, kZReadError},
      {"huge product", {true, true, 1, 0x7FFFFFFF, 4}, 5, kZReadError},
      {"truncated weights", {true, true, 1, 2, 1}, 5, kZReadError},
      {"non-finite matrix", {true, true, 1, 2, 2, kNaN}, 5, kZReadError},
      {"infinite matrix", {true, true, 1, 2, 2, std::numeric_limits<float>::infinity()}, 5, kZReadError},
      {"non-finite weight", {true, true, 1, 2, 2, 1.0f, kNaN}, 5, kZReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    // The version given here decides which form the reader expects. Under 3 it must not look for a
    // live byte; if it did, it would take the first byte of the bone count for the flag and all
    // later fields would be shifted.
    CZWorldStreamReader reader(SkinBytes(c.bytes), c.nMajor, 0, 0);
    CZSkinDeform skin;
    const int nResult = skin.ReadData(reader.Stream());
    // Any result of 0 or more counts as success, so it is folded into kZOk before the comparison.
    EXPECT_EQ(nResult >= 0 ? kZOk : nResult, c.nResult);
    if (c.nResult != kZOk) {
      // A refused stream must leave no bones behind, even when the error comes after the bone
      // matrices, as with the truncated weights.
      EXPECT_EQ(skin.GetBoneCount(), 0);
      continue;
    }
    // Nothing may be left over: a field skipped or read at the wrong size would show here even if
    // the counts looked right.
    EXPECT_EQ(reader.Stream().GetBytesLeft(), 0);
    EXPECT_EQ(skin.GetParamBool(kZParamSkinLiveBones), c.bytes.bLive);
    EXPECT_EQ(skin.GetBoneCount(), c.bytes.nBones);
    // Without bones the vertex count is dropped: the case with 0 bones and 7 vertices reports 0.
    EXPECT_EQ(skin.GetWeightVertexCount(), c.bytes.nBones > 0 ? c.bytes.nVertices : 0);
    // Written again in the new form, it reads back the same.
    CZOMemoryStream out;
    ZPrepareStreamFile(out, 5, 0, 94);
    ASSERT_GE(skin.WriteData(out), 0);
    CZWorldStreamReader again(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), 5, 0, 94);
    CZSkinDeform copy;
    EXPECT_GE(copy.ReadData(again.Stream()), 0);
    EXPECT_EQ(again.Stream().GetBytesLeft(), 0);
    EXPECT_EQ(copy.GetWeightVertexCount(), skin.GetWeightVertexCount());
  }
}

TEST_F(CZSkinDeformTest, AWorldWrittenAndReadBackSkinsOnTheTick) {
  // Bone 1 carries all the weight, so moving it alone must shift the whole mesh by the same
  // amount.
  AddSkin(5, {100, 100, 100, 100, 100, 0, 0, 0, 0, 0});
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  ASSERT_EQ(m_World.m_Framework.GetPersister()->WriteWorld(out), kZOk);
  const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());

  CZDeformTestWorld target;
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  ASSERT_GE(target.m_Framework.GetPersister()->ReadWorld(reader.Stream()), 0);
  CZSkinDeform* pLoaded = nullptr;
  // The deformer may sit in any world of the universe that was read, so all are searched. Its
  // world is made the current one, so that the tick below reaches it.
  for (int w = 0; w < target.m_Framework.GetUniverse()->GetWorldCount(); ++w) {
    CZWorld* p = target.m_Framework.GetUniverse()->GetWorld(w);
    for (int i = 0; p && i < p->GetProcessors().GetCount(); ++i)
      if (!pLoaded) {
        pLoaded = ZKindCast<CZSkinDeform>(p->GetProcessors().GetAt(i));
        if (pLoaded) target.m_Framework.GetUniverse()->SetCurrentWorldIndex(p->GetWorldIndex());
      }
  }
  ASSERT_NE(pLoaded, nullptr);
  ASSERT_NE(pLoaded->GetTargetGeometry(), nullptr);
  EXPECT_EQ(pLoaded->GetNbInputs(), 4);
  CZEntity* pBone = nullptr;
  // Input 2 is bone 1: the move made through it shifts all vertices, and bone 2 has no weight.
  pLoaded->GetInput(2, &pBone, nullptr);
  ASSERT_NE(ZKindCast<CZFullKS>(pBone), nullptr);
  const auto rest = CZDeformTestWorld::Positions(pLoaded->GetTargetGeometry());
  static_cast<CZFullKS*>(pBone)->SetPosition(CZVector3(0, 0, -2));
  EXPECT_TRUE(pLoaded->IsEnabled());
  target.StartClock();
  target.Tick();
  const auto p = CZDeformTestWorld::Positions(pLoaded->GetTargetGeometry());
  ASSERT_EQ(p.size(), rest.size());
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], rest[i] + CZVector3(0, 0, -2)) << i;
  target.m_Framework.Teardown();
}

}  // namespace
