/*
 * Exercises a particle geometry against hand-filled fakes. A fake simulator supplies particle
 * slots, a fake materials service records colours and texture binds, and a recording port lists
 * the drawing calls. Data runs both ways between the simulator's slots and the geometry's
 * vertices: a test marks the particles as moved, then asks for the box or for access to pull
 * positions, and written positions are pushed back by a separate call. The remaining tests cover
 * the parameter limits, the seven shape templates, the arithmetic of one particle step and the
 * stream layouts of two versions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZGraphTestProcessor.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZParticleSystem.h"
#include "CZTypedValue.h"
#include "IZGeometryMaterials.h"
#include "IZParticleSimulator.h"
#include "ZGeometryTestTypes.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Stands in for the simulator with a slot array sized once in the constructor. A fresh slot is not
// alive, so a test gets exactly the live particles it creates through Live. The counters and flags
// are public so that tests can preset them as well as read them.
class CZFakeSimulator : public IZParticleSimulator {
 public:
  explicit CZFakeSimulator(int32_t nSlots) : m_Particles(static_cast<size_t>(nSlots)) {}
  CZProcessor* GetProcessor() override { return &m_Processor; }
  void CheckCapacity() override { ++m_nCapacityChecks; }
  int32_t GetParticleSlotCount() override { return static_cast<int32_t>(m_Particles.size()); }
  SZParticle* GetParticles() override { return m_Particles.data(); }
  void SetReloadPending(bool bPending) override { m_bReload = bPending; }
  int32_t GetFieldObjectCount() override { return static_cast<int32_t>(m_Fields.size()); }
  CZObject* GetFieldObject(int32_t i) override { return m_Fields[static_cast<size_t>(i)]; }

  // Makes slot i alive at p. Velocity and rotation speed are zero, so the position read back later
  // is the one given here. The index is not checked and must be below the slot count.
  void Live(int32_t i, const CZVector3& p) {
    m_Particles[static_cast<size_t>(i)].Init(5.0f, p, CZVector3(0, 0, 0), CZColor(1, 0, 0, 1), 2.0f,
                                             CZVector3(0, 0, 1), 0.0f);
  }

  std::vector<SZParticle> m_Particles;
  std::vector<CZObject*> m_Fields;
  CZGraphTestProcessor m_Processor;
  int m_nCapacityChecks = 0;
  bool m_bReload = false;
};

// Installs itself as the global materials service for its own lifetime and puts the former one
// back when destroyed. Instances must therefore end in the reverse order of their creation, which
// plain local variables guarantee.
class CZFakeMaterials : public IZGeometryMaterials {
 public:
  CZFakeMaterials() { m_pOld = ZSetGeometryMaterials(this); }
  ~CZFakeMaterials() override { ZSetGeometryMaterials(m_pOld); }
  void SetMainColor(CZProperty*, const CZColor& color) override { m_MainColors.push_back(color); }
  int32_t GetShadingMode(CZProperty*) override { return m_nShading; }
  bool HasEnabledTexture(CZProperty*) override { return m_bTexture; }
  bool BindTexture(CZProperty*, IZGraphPort3D*) override {
    ++m_nBinds;
    return true;
  }
  void UnbindTexture(CZProperty*, IZGraphPort3D*) override { ++m_nUnbinds; }

  IZGeometryMaterials* m_pOld;
  std::vector<CZColor> m_MainColors;
  // With 2 here the render mode alone decides between filled and line drawing; the drawing test
  // sets 1 to force lines even under render mode 0.
  int32_t m_nShading = 2;
  bool m_bTexture = false;
  int m_nBinds = 0, m_nUnbinds = 0;
};

// A field object with a bounding sphere.
class CZFieldObject : public CZTestShape {
 public:
  const float* GetBSphere() override { return m_fSphere; }
  float m_fSphere[5] = {1, 2, 3, 0.5f, 0.25f};
};

TEST(CZParticleSystemTest, ClassFactsAndDefaults) {
  CZParticleSystem ps;
  for (int32_t id : {4, 5, 22, 41, 125}) EXPECT_TRUE(ps.IsKindOf(id)) << id;
  EXPECT_EQ(ps.GetClassID(), 41);
  EXPECT_EQ(ps.GetChunkTag(), 20284);
  EXPECT_EQ(ps.GetChunkVersion(), 20285);
  EXPECT_TRUE(ps.IsGenerated());
  EXPECT_EQ(ps.GetParamType(kZParamParticleRate), kZValueFloat);
  EXPECT_EQ(ps.GetParamType(kZParamParticleConeEmission), kZValueBool);
  EXPECT_EQ(ps.GetParamType(kZParamParticleEnabled), kZValueBool);
  EXPECT_EQ(ps.GetParamType(kZParamParticleShape), kZValueLong);
  EXPECT_EQ(ps.GetParamType(kZParamParticleGravity), kZValueVct3);
  EXPECT_NE(ps.GetParamType(40301003), kZValueFloat);
  EXPECT_EQ(ps.GetParticleCapacity(), 500);  // 1 x 100 x 5
  // The enabled state is read from the simulator's processor, so a system without a simulator
  // reports false.
  EXPECT_FALSE(ps.GetParamBool(kZParamParticleEnabled));
  CZVector3 g;
  ps.GetParamVct3(kZParamParticleGravity, 0, g);
  EXPECT_EQ(g[1], -1.0f);
}

// Burst times rate times longest life may not exceed 5000, and a setter that would break this
// lowers the value being set, leaving the other two alone. Values that make no sense on their own
// are refused, and the old value stays.
TEST(CZParticleSystemTest, EmissionLimitsKeepTheProductAtFiveThousand) {
  // One case: the four starting values, then the single parameter to set, the value handed to its
  // setter and the value expected afterwards.
  struct SCase {
    const char* szName;
    float fRate, fShortest, fLongest;
    int32_t nBurst;
    int32_t nParam;
    float fSet;
    float fExpected;
  };
  // Worked limits: with rate 100 and burst 1 the longest life stops at 5000 / 100 = 50, and with
  // burst 2 and life 5 the rate stops at 5000 / 10 = 500. When one factor is 0 the product gives
  // no limit, so fixed ceilings apply: 50 for life, 1000 for rate, 10 for burst.
  const SCase cases[] = {
      {"rate 100 life 60", 100, 3, 5, 1, kZParamParticleLongestLife, 60, 50},
      {"rate 0 caps life at 50", 0, 3, 5, 1, kZParamParticleLongestLife, 80, 50},
      {"life 0 caps rate at 1000", 100, 0, 0, 1, kZParamParticleRate, 2000, 1000},
      {"burst 2 halves the rate", 100, 3, 5, 2, kZParamParticleRate, 900, 500},
      {"life below shortest refused", 100, 3, 5, 1, kZParamParticleLongestLife, 2, 5},
      {"negative rate refused", 100, 3, 5, 1, kZParamParticleRate, -1, 100},
      {"NaN rate refused", 100, 3, 5, 1, kZParamParticleRate, NAN, 100},
      {"burst capped by 5000 / 500", 100, 3, 5, 1, kZParamParticleBurst, 20, 10},
      {"burst 0 refused", 100, 3, 5, 1, kZParamParticleBurst, 0, 1},
      {"burst with product 0 capped at 10", 0, 3, 5, 1, kZParamParticleBurst, 50, 10},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.szName);
    CZParticleSystem ps;
    CZFakeSimulator sim(0);
    // Reach the starting values through the setters in a valid order.
    ps.SetParamLong(kZParamParticleBurst, 0, c.nBurst);
    // A longest life below the shortest is refused, so the shortest goes down first. For the case
    // with both at 0, setting the longest first would leave it unchanged. The final value of the
    // shortest follows once the longest is in place.
    ps.SetParamFloat(kZParamParticleShortestLife, 0, std::min(c.fShortest, 3.0f));
    ps.SetParamFloat(kZParamParticleLongestLife, 0, c.fLongest);
    ps.SetParamFloat(kZParamParticleShortestLife, 0, c.fShortest);
    ps.SetParamFloat(kZParamParticleRate, 0, c.fRate);
    // A start value that was itself limited would make the case test something else, so the case
    // stops here if one differs.
    ASSERT_EQ(ps.GetBurst(), c.nBurst);
    ASSERT_EQ(ps.GetLongestLife(), c.fLongest);
    ASSERT_EQ(ps.GetRate(), c.fRate);
    // Attached only now, so that the capacity counter sees nothing but the one set under test.
    ps.SetSimulator(&sim);
    if (c.nParam == kZParamParticleBurst) {
      ps.SetParamLong(c.nParam, 0, static_cast<int32_t>(c.fSet));
      EXPECT_EQ(ps.GetBurst(), static_cast<int32_t>(c.fExpected));
    } else {
      ps.SetParamFloat(c.nParam, 0, c.fSet);
      EXPECT_FLOAT_EQ(ps.GetParamFloat(c.nParam, 0), c.fExpected);
    }
    // The simulator must be asked to check its capacity exactly once when the value really changes
    // and not at all when it is refused. The burst is an integer parameter, so the next line
    // replaces this comparison for it.
    bool bChanged = ps.GetParamFloat(c.nParam, 0) != (c.nParam == kZParamParticleRate ? c.fRate : c.fLongest);
    if (c.nParam == kZParamParticleBurst) bChanged = ps.GetBurst() != c.nBurst;
    EXPECT_EQ(sim.m_nCapacityChecks, bChanged ? 1 : 0);
  }

  CZParticleSystem ps;
  // The spread is limited to a full turn, 2 pi. A negative size becomes 0, unlike a negative rate,
  // which is refused and leaves the old value.
  ps.SetParamFloat(kZParamParticleSpread, 0, 7.0f);
  EXPECT_FLOAT_EQ(ps.GetParamFloat(kZParamParticleSpread, 0), 6.2831855f);
  ps.SetParamFloat(kZParamParticleSize, 0, -2.0f);
  EXPECT_EQ(ps.GetParamFloat(kZParamParticleSize, 0), 0.0f);
  ps.SetParamFloat(kZParamParticleLowSpeed, 0, 4.0f);  // above the top speed
  EXPECT_EQ(ps.GetParamFloat(kZParamParticleLowSpeed, 0), 2.5f);
  ps.SetParamFloat(kZParamParticleRotationSpeed, 0, NAN);
  EXPECT_EQ(ps.GetParamFloat(kZParamParticleRotationSpeed, 0), 360.0f);
}

TEST(CZParticleSystemTest, ShapeIsClampedAndMarksTheTemplate) {
  CZParticleSystem ps;
  // Building clears the dirty flag, which gives the checks below a known start.
  ps.BuildShape();
  EXPECT_FALSE(ps.IsShapeDirty());
  // Shape 0 is already the current one, and setting an equal value does not mark the template for
  // rebuilding.
  ps.SetParamLong(kZParamParticleShape, 0, 0);
  EXPECT_FALSE(ps.IsShapeDirty());
  // Shapes run from 0 to 6, so 9 becomes 6. That differs from 0 and marks the template dirty.
  ps.SetParamLong(kZParamParticleShape, 0, 9);
  EXPECT_EQ(ps.GetShape(), 6);
  EXPECT_TRUE(ps.IsShapeDirty());
  ps.SetParamLong(kZParamParticleShape, 0, -3);
  EXPECT_EQ(ps.GetShape(), 0);
}

CZVector3 ShapePoint(const CZParticleSystem& ps, int32_t i) {
  // A template vertex is five floats, the position followed by two texture coordinates, hence the
  // step of 5.
  const float* p = ps.GetShapeVertices() + 5 * i;
  return CZVector3(p[0], p[1], p[2]);
}

// Builds each of the seven templates and checks the winding by geometry instead of by a table: the
// cross product of two edges gives the facing direction, which must point to +z for flat shapes
// and away from the centre for solid ones.
TEST(CZParticleSystemTest, TemplatesHaveTheirCountsAndFaceOutwards) {
  // Vertices are not shared between triangles, so each count is three times the triangle count.
  // The cube, for example, has 6 faces of 2 triangles, which makes 36.
  const int32_t kVertices[7] = {3, 6, 6, 24, 36, 108, 48};
  for (int32_t s = 0; s < 7; ++s) {
    SCOPED_TRACE(s);
    CZParticleSystem ps;
    ps.SetParamLong(kZParamParticleShape, 0, s);
    ps.BuildShape();
    ASSERT_EQ(ps.GetShapeVertexCount(), kVertices[s]);
    ASSERT_EQ(ps.GetShapeTriangleCount(), kVertices[s] / 3);
    CZVector3 centre(0, 0, s == 6 ? 0.02f : 0.0f);  // inside the cone
    for (int32_t t = 0; t < ps.GetShapeTriangleCount(); ++t) {
      EXPECT_EQ(ps.GetShapeIndices()[3 * t], 3 * t);
      CZVector3 a = ShapePoint(ps, 3 * t), b = ShapePoint(ps, 3 * t + 1), c = ShapePoint(ps, 3 * t + 2);
      CZVector3 n;
      n.SetCross(b - a, c - a);
      // A triangle without area has no direction, so this must hold before the sign checks below
      // mean anything.
      ASSERT_GT(n.Length(), 1e-6f) << t;
      if (s <= 3) {
        EXPECT_GT(n[2], 0.0f) << t;  // flat shapes face +z
      } else if (s == 6 && t < 8) {
        EXPECT_GT(n[2], 0.0f) << t;  // the cone's disc as shape 3
      } else {
        // The vector from the centre to the triangle's centroid points outwards, so a positive dot
        // product with the normal shows outward winding.
        CZVector3 m = (a + b + c) * (1.0f / 3.0f) - centre;
        EXPECT_GT(n.Dot(m), 0.0f) << t;
      }
    }
    if (s == 5) {
      for (int32_t i = 0; i < 108; ++i) {
        EXPECT_NEAR(ShapePoint(ps, i).Length(), 0.05f, 1e-6f);
        // The first texture coordinate maps x from -0.05 .. 0.05 onto 0 .. 1; a point at x = 0.05
        // gets 0.5 + 0.5 = 1.
        EXPECT_NEAR(ps.GetShapeVertices()[5 * i + 3], 0.5f + ShapePoint(ps, i)[0] / 0.1f, 1e-6f);
      }
    }
    if (s == 4) {
      for (int32_t i = 0; i < 36; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::fabs(ShapePoint(ps, i)[k]), 0.025f, 1e-7f);
    }
  }
  CZParticleSystem cube;
  cube.SetParamLong(kZParamParticleShape, 0, 4);
  cube.BuildShape();
  // The +z face first: (0, 0) at (-h, -h, h), (1, 0) at (h, -h, h).
  const float* v = cube.GetShapeVertices();
  // Entries 0 and 2 are x and z of the first vertex. Entry 5 is x of the second, and entry 8 is
  // the second vertex's first texture coordinate.
  EXPECT_FLOAT_EQ(v[0], -0.025f);
  EXPECT_FLOAT_EQ(v[2], 0.025f);
  EXPECT_FLOAT_EQ(v[5], 0.025f);
  EXPECT_FLOAT_EQ(v[8], 1.0f);
}

TEST(CZParticleSystemTest, ParticleRecordOperations) {
  SZParticle p;
  EXPECT_EQ(p.m_fAngle, 15.0f);
  EXPECT_EQ(p.m_fFieldFactor, 0.5f);
  EXPECT_EQ(p.m_fRetention, 1.0f);
  EXPECT_FALSE(p.m_bAlive);
  p.Init(4.0f, CZVector3(1, 0, 0), CZVector3(0, 2, 0), CZColor(0, 1, 0, 1), 3.0f, CZVector3(0, 1, 0), 100.0f);
  EXPECT_TRUE(p.m_bAlive);
  p.m_fAge = 1.0f;
  p.m_FieldForce.Set(0, 0, 4);
  p.m_fRetention = 0.5f;
  p.m_fAngle = 350.0f;
  // The field force 4 times the factor 0.5 gives a force of 2. The position moves first with the
  // old velocity: (1, 0, 0) + 0.5 * (0, 2, 0). Then the velocity becomes ((0, 2, 0) + 0.5 * (0, 0,
  // 2)) * 0.5 = (0, 1, 0.5), the last factor being the retention.
  p.Step(0.5f);
  // Force 2 along z joins velocity after the move.
  EXPECT_EQ(p.m_Position, CZVector3(1, 1, 0));
  EXPECT_EQ(p.m_Velocity, CZVector3(0, 1, 0.5f));
  // Both force sums are cleared by the step, so forces have to be added anew before the next one.
  EXPECT_EQ(p.m_Force, CZVector3(0, 0, 0));
  EXPECT_EQ(p.m_FieldForce, CZVector3(0, 0, 0));
  EXPECT_FLOAT_EQ(p.m_fAge, 1.5f);
  EXPECT_FLOAT_EQ(p.m_fAngle, 40.0f);  // 400 wraps
  SZParticle q;
  q.m_fSize = 7.0f;
  // Copies position and alive state but leaves the size and angle of the target alone, as the 7
  // and the default 15 below show.
  q.CopyLive(p);
  EXPECT_EQ(q.m_Position, p.m_Position);
  EXPECT_TRUE(q.m_bAlive);
  EXPECT_EQ(q.m_fSize, 7.0f);
  EXPECT_EQ(q.m_fAngle, 15.0f);
}

// Vertices of dead slots take the position of the first live particle, so they do not stretch the
// bounding box towards the origin.
TEST(CZParticleSystemTest, DeadParticlesSitOnTheFirstLiveOne) {
  CZParticleSystem ps;
  CZFakeSimulator sim(5);
  sim.Live(1, CZVector3(1, 2, 3));
  sim.Live(3, CZVector3(4, 5, 6));
  ps.SetSimulator(&sim);
  ps.MarkParticlesMoved();
  // Raised by hand so that the pull of positions can be seen to clear it.
  sim.m_bReload = true;
  // Asking for the box is enough to bring stale vertices up to date; no explicit access is opened
  // here.
  const CZBox3D& box = ps.GetBoundingBox();
  ASSERT_EQ(ps.GetVertexCount(), 5);
  EXPECT_FALSE(ps.AreVerticesStale());
  EXPECT_FALSE(sim.m_bReload);
  for (int32_t i : {0, 2, 4}) EXPECT_EQ(ps.GetVertices()[i].x, 1.0f) << i;
  EXPECT_EQ(box.m_Min, CZVector3(1, 2, 3));
  EXPECT_EQ(box.m_Max, CZVector3(4, 5, 6));

  // Nothing alive: every vertex at the origin; the array never shrinks.
  CZFakeSimulator none(2);
  ps.SetSimulator(&none);
  ps.MarkParticlesMoved();
  ps.BeginAccess(kZAccessReadPositions);
  ps.EndAccess();
  EXPECT_EQ(ps.GetVertexCount(), 5);
  EXPECT_EQ(ps.GetVertices()[0].x, 0.0f);
  EXPECT_EQ(ps.GetVertices()[2].x, 1.0f);  // beyond the slots: untouched
}

TEST(CZParticleSystemTest, PositionsWrittenFromOutsideGoBackToTheParticles) {
  CZParticleSystem ps;
  CZFakeSimulator sim(2);
  sim.Live(0, CZVector3(1, 1, 1));
  ps.SetSimulator(&sim);
  ps.MarkParticlesMoved();
  // The read access pulls the particles into the vertices first. Without it there would be no
  // current positions to overwrite.
  ps.BeginAccess(kZAccessReadPositions);
  ps.EndAccess();
  EXPECT_FALSE(sim.m_bReload);
  ps.BeginAccess(kZAccessWritePositions);
  // Slot 1 is dead, so its vertex sits on particle 0 at (1, 1, 1). Changing y alone gives the (1,
  // 9, 1) expected below.
  ps.GetVertices()[1].y = 9.0f;
  ps.EndAccess();
  // Ending a write access only raises the pending flag; the particles change when the vertices are
  // loaded back by the next call.
  EXPECT_TRUE(sim.m_bReload);
  ps.LoadParticlesFromVertices();
  EXPECT_EQ(sim.m_Particles[1].m_Position, CZVector3(1, 9, 1));
  EXPECT_EQ(sim.m_Particles[0].m_Position, CZVector3(1, 1, 1));
}

TEST(CZParticleSystemTest, EnabledParameterGoesThroughTheFramework) {
  CZParticleSystem ps;
  CZFakeUniverseMgr mgr;
  ps.SetUniverseMgr(&mgr);
  ps.SetParamBool(kZParamParticleEnabled, true);  // no simulator: nothing
  EXPECT_EQ(mgr.m_nEnableCalls, 0);
  CZFakeSimulator sim(0);
  ps.SetSimulator(&sim);
  // The processor is already disabled, so asking for that state again must not reach the manager.
  sim.m_Processor.SetEnabledFlag(false);
  ps.SetParamBool(kZParamParticleEnabled, false);
  EXPECT_EQ(mgr.m_nDisableCalls, 0);
  ps.SetParamBool(kZParamParticleEnabled, true);
  EXPECT_EQ(mgr.m_nEnableCalls, 1);
  // The test sets the processor's own flag here, because the parameter reads its value from there
  // and the next disable must be a real change.
  sim.m_Processor.SetEnabledFlag(true);
  EXPECT_TRUE(ps.GetParamBool(kZParamParticleEnabled));
  ps.SetParamBool(kZParamParticleEnabled, false);
  EXPECT_EQ(mgr.m_nDisableCalls, 1);
}

// Counts the calls that start with the prefix, so a name alone matches whatever arguments follow
// it.
int Count(const std::vector<std::string>& calls, const std::string& prefix) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& s) {
    return s.compare(0, prefix.size(), prefix) == 0;
  }));
}

TEST(CZParticleSystemTest, DrawsTheTemplateOncePerLiveParticleInWorldSpace) {
  CZFakeMaterials materials;
  CZTestMaterial material(CZColor(1, 1, 1, 1));
  CZTestShape owner(&material);
  CZParticleSystem ps;
  ps.AddOwner(&owner);
  CZRecordingGraphPort port;
  SZDisplayOptions options;
  ps.Draw(&port, options);
  EXPECT_TRUE(port.m_Calls.empty());  // no simulator

  CZFakeSimulator sim(3);
  sim.Live(0, CZVector3(1, 2, 3));
  sim.Live(2, CZVector3(4, 5, 6));
  ps.SetSimulator(&sim);
  materials.m_bTexture = true;
  ps.Draw(&port, options);
  EXPECT_EQ(port.m_Calls.front(), "PolygonMode 2 2");
  // The 20 is the stride in bytes: five floats of 4 bytes per template vertex. The arrays are set
  // up once for all particles.
  EXPECT_EQ(Count(port.m_Calls, "TexCoordVertexArrays 20"), 1);
  // Two of the three slots are alive, and the default template is one triangle with 3 indices.
  EXPECT_EQ(Count(port.m_Calls, "IndexedTriangles 3"), 2);
  EXPECT_EQ(materials.m_nBinds, 1);
  EXPECT_EQ(materials.m_nUnbinds, 1);
  // The owner's transform comes off first and goes back last.
  auto first = std::find(port.m_Calls.begin(), port.m_Calls.end(), "PopMatrix");
  auto draw = std::find_if(port.m_Calls.begin(), port.m_Calls.end(),
                           [](const std::string& s) { return s.rfind("IndexedTriangles", 0) == 0; });
  EXPECT_LT(first, draw);
  EXPECT_EQ(port.m_Calls.back(), "PushMatrix");
  EXPECT_EQ(Count(port.m_Calls, "PushMatrix"), Count(port.m_Calls, "PopMatrix"));

  // Wireframe render mode: lines, no texture; helpers around a field object.
  CZFieldObject field;
  sim.m_Fields.push_back(&field);
  // The port keeps adding to its list, so it is emptied before each new draw is examined.
  port.m_Calls.clear();
  options.m_nRenderMode = 1;
  options.m_nOptions = 8;
  ps.Draw(&port, options);
  EXPECT_EQ(port.m_Calls.front(), "PolygonMode 1 1");
  EXPECT_EQ(Count(port.m_Calls, "VertexArray 20"), 1);
  // The counter still stands at 1 from the textured draw, which shows that wireframe drawing bound
  // nothing.
  EXPECT_EQ(materials.m_nBinds, 1);
  EXPECT_EQ(Count(port.m_Calls, "BeginLines"), 7);  // the seven circles of the wire sphere
  EXPECT_EQ(Count(port.m_Calls, "PushMatrix"), Count(port.m_Calls, "PopMatrix"));

  // A material in wireframe shading draws lines under render mode 0.
  port.m_Calls.clear();
  options = SZDisplayOptions();
  materials.m_nShading = 1;
  ps.Draw(&port, options);
  EXPECT_EQ(port.m_Calls.front(), "PolygonMode 1 1");
  ps.RemoveOwnerAt(0);
}

// Appends the value lowest byte first, so 0x01020304 is stored as 04 03 02 01.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(Bytes& b, float f) {
  uint32_t v = 0;
  std::memcpy(&v, &f, sizeof v);
  Put32(b, v);
}

// Reads the bytes as a stream of the given version. The defaults make it 1.0, so a call with only
// build 835 means 1.0.835, while the round trip passes 94, 0, 5 for 5.0.94.
int ReadInto(CZEntity& entity, const Bytes& bytes, int16_t nBuild, int16_t nMinor = 0, int16_t nMajor = 1) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(nMajor, nMinor, nBuild, 0);
  return entity.ReadData(in);
}

TEST(CZParticleSystemTest, StreamRoundTripsAndKeepsValuesAsRead) {
  CZParticleSystem ps;
  ps.SetParamFloat(kZParamParticleRate, 0, 40.0f);
  ps.SetParamLong(kZParamParticleBurst, 0, 3);
  ps.SetParamLong(kZParamParticleShape, 0, 5);
  ps.SetParamVct3(kZParamParticleGravity, 0, CZVector3(1, 2, 3));
  ps.SetParamBool(kZParamParticleConeEmission, false);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(ps.WriteData(out), kZOk);
  Bytes bytes(out.GetData(), out.GetData() + out.GetSize());

  CZParticleSystem back;
  ASSERT_EQ(ReadInto(back, bytes, 94, 0, 5), kZOk);
  EXPECT_EQ(back.GetRate(), 40.0f);
  EXPECT_EQ(back.GetBurst(), 3);
  EXPECT_EQ(back.GetShape(), 5);
  EXPECT_FALSE(back.IsConeEmission());
  CZVector3 g;
  back.GetParamVct3(kZParamParticleGravity, 0, g);
  EXPECT_EQ(g, CZVector3(1, 2, 3));
  // Every proper prefix of the stream must fail with a negative result, down to the empty one.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZParticleSystem cut;
    EXPECT_LT(ReadInto(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)), 94, 0, 5), 0) << n;
  }

  // A 1.0.835 stream: no geometry part, a colour for the owner's material, and
  // values beyond the setters' limits kept as read.
  Bytes old;
  // Rate 10000 and longest life 100 break the product limit of the setters by far, and reading
  // must not adjust them.
  for (float f : {1.0e4f, 3.0f, 100.0f}) PutFloat(old, f);
  for (float f : {0.25f, 0.5f, 0.75f, 1.0f}) PutFloat(old, f);
  for (float f : {2.5f, 3.0f, 0.5f}) PutFloat(old, f);
  old.push_back(1);
  PutFloat(old, 0.5f);
  Put32(old, 7);
  for (float f : {1.0f, 360.0f, 0.0f, -1.0f, 0.0f}) PutFloat(old, f);
  old.push_back(9);  // no such shape
  CZFakeMaterials materials;
  CZTestMaterial material(CZColor(1, 1, 1, 1));
  CZTestShape owner(&material);
  CZParticleSystem read;
  // The owner has to be attached before reading, because the colour in the old layout is passed on
  // to the owner's material.
  read.AddOwner(&owner);
  ASSERT_EQ(ReadInto(read, old, 835), kZOk);
  ASSERT_EQ(materials.m_MainColors.size(), 1u);
  EXPECT_EQ(materials.m_MainColors[0][2], 0.75f);
  EXPECT_EQ(read.GetRate(), 1.0e4f);
  EXPECT_EQ(read.GetLongestLife(), 100.0f);
  EXPECT_EQ(read.GetBurst(), 7);
  EXPECT_EQ(read.GetShape(), 9);
  // Burst 7 * rate 10000 * life 100 would be 7,000,000 particles, so the capacity is capped
  // although the values themselves are kept.
  EXPECT_EQ(read.GetParticleCapacity(), kZParticleLimit);
  // The shape is checked where it names a template: nothing to draw.
  CZFakeSimulator sim(1);
  // One live particle is present, so the missing triangles can only come from the unknown shape.
  sim.Live(0, CZVector3(0, 0, 0));
  read.SetSimulator(&sim);
  CZRecordingGraphPort port;
  read.Draw(&port, SZDisplayOptions());
  EXPECT_EQ(Count(port.m_Calls, "IndexedTriangles"), 0);
  read.RemoveOwnerAt(0);
}

}  // namespace
