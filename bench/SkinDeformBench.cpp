// The skin deformer over 10^6 vertices with 4 and 20 bones, every vertex
// weighted on every bone, paired in one process with a plain matrix-palette
// loop over packed positions and vertex-major weights (fractions summing to
// 1): p' = sum of w_j (M_j p), with the same skinning matrices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "CZFullKS.h"
#include "CZGeometryAccess.h"
#include "CZMeshSurface.h"
#include "CZShape.h"
#include "CZSkinDeform.h"
#include "ZBenchPairs.h"

namespace {

// Compares the engine's skin deformer with a hand-written palette loop on identical random
// weights, rest positions and bone poses. Setup fills both weight layouts, binds the skin while
// the bones are at rest, moves the bones, and evaluates once to obtain the matrices the plain loop
// copies. A sample of vertices must then match before timing starts. The deformer writes into the
// mesh it reads, so the rest positions are put back before each timed pair.
constexpr int32_t kVertices = 1000000;

void SkinVsPalette(benchmark::State& state) {
  const int32_t nBones = static_cast<int32_t>(state.range(0));
  // The fixed seed gives each run the same positions and weights.
  std::mt19937 rng(5);
  // Shares start at 0.1, so the sum that divides them is never zero and no bone drops out.
  std::uniform_real_distribution<float> position(-3.0f, 3.0f), share(0.1f, 1.0f);
  std::vector<float> rest(3 * static_cast<size_t>(kVertices));
  for (float& f : rest) f = position(rng);
  // Bone-major percentages for the deformer, vertex-major fractions for the palette.
  std::vector<float> percent(static_cast<size_t>(nBones) * kVertices), fraction(percent.size());
  for (int32_t i = 0; i < kVertices; ++i) {
    float fSum = 0.0f;
    // Stores the raw shares while summing them. Four shares of 0.2, 0.4, 0.6 and 0.8 sum to 2,
    // giving fractions 0.1 to 0.4 and percentages 10 to 40.
    for (int32_t j = 0; j < nBones; ++j) fSum += fraction[static_cast<size_t>(i) * nBones + j] = share(rng);
    for (int32_t j = 0; j < nBones; ++j) {
      float& f = fraction[static_cast<size_t>(i) * nBones + j];
      f /= fSum;
      // The two tables are transposed: with 4 bones, vertex 5 of bone 2 is fraction[22] but
      // percent[2000005].
      percent[static_cast<size_t>(j) * kVertices + i] = 100.0f * f;
    }
  }

  CZMeshSurface* pMesh = new CZMeshSurface();
  {
    CZGeometryAccess access(pMesh, kZAccessGenerate);
    pMesh->InsertVertices(kVertices, 0);
  }
  CZFullKS* pShapeState = new CZFullKS();
  CZShape shape;
  shape.SetGeometry(pMesh);
  shape.SetKinematicState(pShapeState);
  // Sized once and never grown, because bonePointers keeps the addresses of its elements.
  std::vector<CZFullKS> bones(static_cast<size_t>(nBones));
  std::vector<CZFullKS*> bonePointers;
  std::vector<CZMatrix4> binds(static_cast<size_t>(nBones));
  for (int32_t j = 0; j < nBones; ++j) {
    CZFullKS& bone = bones[static_cast<size_t>(j)];
    bone.SetPosition(CZVector3(0.1f * j, 0.0f, 0.0f));
    // The inverse must be taken here, before the bones move, as it records the bind pose.
    CZSkinDeform::GetStateInverseT(&bone, binds[static_cast<size_t>(j)]);
    bonePointers.push_back(&bone);
  }
  CZSkinDeform skin;
  skin.SetSkinData(CZMatrix4(), binds, kVertices, percent);
  skin.Bind(&shape, bonePointers);
  // The bones move away from their bind poses.
  for (int32_t j = 0; j < nBones; ++j) {
    CZOri turn;
    // The j + 1 turns bone 0 as well; bone 3 turns by 0.2 radians about z.
    turn.SetAxisAngle(CZVector3(0.0f, 0.0f, 1.0f), 0.05f * (j + 1));
    bones[static_cast<size_t>(j)].SetRotation(turn);
    bones[static_cast<size_t>(j)].SetPosition(CZVector3(0.1f * j, 0.02f * j, 0.0f));
  }

  auto restore = [&] {
    CZGeometryAccess access(pMesh, kZAccessWritePositions);
    SZVertex* v = pMesh->GetVertices();
    for (int32_t i = 0; i < kVertices; ++i) {
      v[i].x = rest[3 * static_cast<size_t>(i)];
      v[i].y = rest[3 * static_cast<size_t>(i) + 1];
      v[i].z = rest[3 * static_cast<size_t>(i) + 2];
    }
  };
  restore();
  // Has to run after the bones have moved and before the palette is copied, so that the matrices
  // belong to the new pose. Its output is also what the check below reads.
  skin.Evaluate();
  // The palette: the deformer's own skinning matrices, rows of 3 x 4.
  std::vector<float> palette(12 * static_cast<size_t>(nBones));
  for (int32_t j = 0; j < nBones; ++j)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        palette[12 * static_cast<size_t>(j) + 4 * r + c] = skin.GetSkinningMatrix(j).m_fM[r][c];
  std::vector<float> out(rest.size());
  auto plain = [&] {
    const float* w = fraction.data();
    // Advancing w by nBones keeps it on the current vertex's row of weights.
    for (int32_t i = 0; i < kVertices; ++i, w += nBones) {
      const float* p = &rest[3 * static_cast<size_t>(i)];
      float x = 0.0f, y = 0.0f, z = 0.0f;
      for (int32_t j = 0; j < nBones; ++j) {
        const float* m = &palette[12 * static_cast<size_t>(j)];
        // m[3], m[7] and m[11] are the translation column. The weights sum to 1, so no division
        // follows.
        x += w[j] * (m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3]);
        y += w[j] * (m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7]);
        z += w[j] * (m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]);
      }
      float* q = &out[3 * static_cast<size_t>(i)];
      q[0] = x, q[1] = y, q[2] = z;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  };
  // Both sides agree before anything is timed.
  plain();
  // The stride samples 101 vertices spread over the whole mesh, from 0 to 997300.
  for (int32_t i = 0; i < kVertices; i += 9973) {
    const SZVertex& v = pMesh->GetVertices()[i];
    const float* q = &out[3 * static_cast<size_t>(i)];
    if (std::fabs(v.x - q[0]) + std::fabs(v.y - q[1]) + std::fabs(v.z - q[2]) > 1e-3f) {
      state.SkipWithError("the deformer and the palette disagree");
      break;
    }
  }
  auto engine = [&] {
    skin.Evaluate();
    benchmark::DoNotOptimize(pMesh->GetVertices());
    benchmark::ClobberMemory();
  };
  CZPairedRuns pairs;
  for (auto _ : state) {
    state.PauseTiming();
    restore();
    state.ResumeTiming();
    pairs.RunPair(engine, plain);
  }
  pairs.Report(state, "palette");
  // Each iteration deforms all vertices twice, once per side of the pair.
  state.SetItemsProcessed(state.iterations() * kVertices * 2);
  // The skin and the shape let go first: the shape outlives the two deletes below and must not be
  // left pointing at freed objects.
  skin.Reset();
  shape.SetGeometry(nullptr);
  shape.SetKinematicState(nullptr);
  delete pShapeState;
  delete pMesh;
}

}  // namespace

BENCHMARK(SkinVsPalette)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
