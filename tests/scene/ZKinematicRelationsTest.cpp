// The kinematic-relation utilities against fake mixers, constraints and a
// simulator: lookups, the active writer, move limits, linked objects, the
// generated constraints and the box geometry.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "CZCompositeObject.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZMacroObjectInfoBase.h"
#include "CZNullObject.h"
#include "CZTypedValue.h"
#include "IZConstraint.h"
#include "IZPoseMixer.h"
#include "ZKinematicRelations.h"

namespace {

// Processor doubles answering their class id, and the constraint base's for constraints.
template <int32_t ID, class Base, int32_t ALSO = ID>
class CZFakeProc : public Base {
 public:
  int32_t GetClassID() const override { return ID; }
  // The constraint fakes pass kZClassConstraint as ALSO, so they answer to their own class and to
  // the general constraint class. With the default, ALSO repeats ID and adds nothing. Other ids go
  // to Base.
  bool IsKindOf(int32_t n) const override { return n == ID || n == ALSO || Base::IsKindOf(n); }
  void* GetSelf() override { return this; }
  int Evaluate() override { return kZOk; }
};

// The priority is the level given to the constructor, and m_bSnapshot marks which writer is
// active. The blending calls do nothing, because the tests look at links and limits and not at
// blended poses.
class CZFakeMixer : public CZFakeProc<kZClassPoseMixer, IZPoseMixer> {
 public:
  explicit CZFakeMixer(int nLevel = 2000) : m_nLevel(nLevel) {}
  int GetPriority() override { return m_nLevel; }
  void AddPosition(const CZVector3&, float) override {}
  void AddRelativePosition(const CZVector3&, float) override {}
  void AddOrientation(const CZOri&, float) override {}
  void AddOrientationQuat(const CZQuat&, float) override {}
  void AddRelativeOrientation(const CZOri&, float) override {}
  void AddScale(const CZVector3&, float) override {}
  void AddRelativeScale(const CZVector3&, float) override {}
  bool HasSnapshot() const override { return m_bSnapshot; }
  void EnsureSnapshot() override { m_bSnapshot = true; }
  void ReleaseSnapshot() override { m_bSnapshot = false; }
  int m_nLevel;
  bool m_bSnapshot = false;
};

// It stands in the same writer list as the mixers, but takes its snapshot through EnsureDynamics
// instead of EnsureSnapshot. Its level of 3000 puts it above the mixers it competes with, which
// sit at 1000 and 2000.
class CZFakeSimulator : public CZFakeProc<kZClassRigidBodySim, IZRigidBodySimulator> {
 public:
  int GetPriority() override { return m_nLevel; }
  bool HasSnapshot() const override { return m_bSnapshot; }
  void EnsureDynamics() override { m_bSnapshot = true; }
  void ReleaseSnapshot() override { m_bSnapshot = false; }
  int m_nLevel = 3000;
  bool m_bSnapshot = false;
};

// One fake serves every constraint interface; its class id picks the kind.
template <int32_t ID>
class CZFakeCns : public CZFakeProc<ID, IZContourConstraint, kZClassConstraint> {
 public:
  // Every instantiation derives from IZContourConstraint, so the group, pose and contour ids are
  // decided by ID alone before that base is asked. Otherwise a curve or joint fake could be taken
  // for a contour constraint.
  bool IsKindOf(int32_t n) const override {
    if (n == kZClassGroupCns || n == kZClassPoseCns || n == kZClassContourCns) return n == ID;
    return CZFakeProc<ID, IZContourConstraint, kZClassConstraint>::IsKindOf(n);
  }
  CZKinematicStateBase* GetConstrainedKS() override { return m_pConstrained; }
  // The value is copied out whatever the return code is, so a test can pair a limit code with an
  // empty value and see how the caller treats that.
  int GetAllowedTranslation(CZTypedValue& value) override {
    value = m_Translation;
    return m_nTranslation;
  }
  int GetAllowedRotation(CZTypedValue& value) override {
    value = m_Rotation;
    return m_nRotation;
  }
  void Recapture() override { ++m_nRecaptures; }
  void ResumeAfterManipulation() override { ++m_nResumes; }
  bool IsGenerated() const override { return m_bGenerated; }
  void SetGenerated(bool b) override { m_bGenerated = b; }
  void InitContour(CZKinematicStateBase* pState, CZObject* pTarget, IZPoseMixer* pOutput) override {
    m_pConstrained = pState;
    m_pTarget = pTarget;
    m_pOutput = pOutput;
  }
  // Mode, capture value and radii start at -1, so a setter that was not called can be told from
  // the values the tests pass in.
  void SetContourMode(int32_t n) override { m_nMode = n; }
  void SetCaptureValue(int32_t n) override { m_nCapture = n; }
  void SetRadii(float fFirst, float fSecond) override {
    m_fFirstRadius = fFirst;
    m_fSecondRadius = fSecond;
  }
  // Just the position is kept, as a copy, which is enough to tell which state was handed in.
  void SetReferenceState(const CZKinematicStateBase& state) override {
    m_ReferencePosition = state.GetPosition();
  }
  // The contour flag ids are consecutive, so subtracting the first one gives the slot in m_bFlags.
  // The range test comes first because an id outside it would index past the array; such ids go to
  // the base class.
  void SetParamBool(int32_t nParamID, bool b) override {
    if (nParamID >= kZParamContourFlagA && nParamID <= kZParamContourNoCapture)
      m_bFlags[nParamID - kZParamContourFlagA] = b;
    else
      IZContourConstraint::SetParamBool(nParamID, b);
  }

  CZKinematicStateBase* m_pConstrained = nullptr;
  CZObject* m_pTarget = nullptr;
  IZPoseMixer* m_pOutput = nullptr;
  CZTypedValue m_Translation, m_Rotation;
  int m_nTranslation = kZLimitNone, m_nRotation = kZLimitNone;
  int m_nRecaptures = 0, m_nResumes = 0;
  bool m_bGenerated = false;
  int32_t m_nMode = -1, m_nCapture = -1;
  CZVector3 m_ReferencePosition;
  bool m_bFlags[5] = {false, false, false, false, false};
  float m_fFirstRadius = -1.0f, m_fSecondRadius = -1.0f;
};

// The group and pose forms add their own operations over the same record.
class CZFakeGroupCns : public CZFakeProc<kZClassGroupCns, IZGroupConstraint, kZClassConstraint> {
 public:
  CZKinematicStateBase* GetConstrainedKS() override { return nullptr; }
  int GetAllowedTranslation(CZTypedValue&) override { return kZLimitNone; }
  int GetAllowedRotation(CZTypedValue&) override { return kZLimitNone; }
  void Recapture() override {}
  void ResumeAfterManipulation() override {}
  bool IsGenerated() const override { return false; }
  void SetGenerated(bool) override {}
  void SetPositionOffset(const CZVector3& v) override { m_Position = v; }
  // The flag records that the call was made, since the stored value alone cannot show it. The
  // tests use this to check that a position-only update leaves rotation and scale alone.
  void SetRotationOffset(const CZOri& r) override {
    m_Rotation = r;
    m_bRotation = true;
  }
  void SetScaleOffset(const CZVector3& v) override {
    m_Scale = v;
    m_bScale = true;
  }
  CZVector3 m_Position, m_Scale;
  CZOri m_Rotation;
  bool m_bRotation = false, m_bScale = false;
};

class CZFakePoseCns : public CZFakeProc<kZClassPoseCns, IZPoseConstraint, kZClassConstraint> {
 public:
  CZKinematicStateBase* GetConstrainedKS() override { return nullptr; }
  int GetAllowedTranslation(CZTypedValue&) override { return kZLimitNone; }
  int GetAllowedRotation(CZTypedValue&) override { return kZLimitNone; }
  void Recapture() override { ++m_nRecaptures; }
  void ResumeAfterManipulation() override { ++m_nResumes; }
  bool IsGenerated() const override { return m_bGenerated; }
  void SetGenerated(bool b) override { m_bGenerated = b; }
  // The arguments are stored just as they come. m_pOutput must be set here before the universe
  // adds the constraint, because adding it dereferences that pointer.
  void InitPose(CZKinematicStateBase* pReference, IZPoseMixer* pOutput, bool bCapture) override {
    m_pReference = pReference;
    m_pOutput = pOutput;
    m_bCapture = bCapture;
  }
  CZKinematicStateBase* m_pReference = nullptr;
  IZPoseMixer* m_pOutput = nullptr;
  bool m_bCapture = false, m_bGenerated = false;
  int m_nRecaptures = 0, m_nResumes = 0;
};

class CZTestMacroInfo : public CZMacroObjectInfoBase {
  ZDECLARE_CLASS_ID(kZClassMacroObjectInfo, CZMacroObjectInfoBase)
 public:
  void Init() override {}
  void SetOwnerObject(CZObject*) override {}
  uint32_t GetInfoFlags() const override { return kZMacroInfoObstacle; }
};

// Links run from the result back to its source: a mixer is a writer of a state, and a constraint
// is a writer of a mixer. The lookups under test walk this chain from the state.
void Link(CZIOEntity& target, CZProcessor& writer) {
  target.AddWriterProcessor(&writer);
}

// A framework double that makes constraints and mixers and records deletions.
class CZRelationsUniverse : public CZFakeUniverseMgr {
 public:
  // Owns everything the factory hands out, while callers get raw pointers. Entries stay until the
  // universe is destroyed, so a test may still compare or read a constraint after its deletion was
  // recorded.
  std::vector<std::unique_ptr<CZProcessor>> m_Made;
  std::vector<CZProcessor*> m_Deleted;
  std::vector<CZProcessor*> m_Added;
  int m_nRemoveUnused = 0;
  std::vector<std::unique_ptr<CZTestMacroInfo>> m_Infos;

  // Two constraint classes can be made here; any other id gives null and leaves m_Made unchanged.
  CZProcessor* CreateProcessor(int32_t nClassID) override {
    CZProcessor* p = nullptr;
    if (nClassID == kZClassPoseCns) p = new CZFakePoseCns();
    if (nClassID == kZClassContourCns) p = new CZFakeCns<kZClassContourCns>();
    if (p) m_Made.emplace_back(p);
    return p;
  }
  // An existing mixer at that level is returned before a new one is considered, so a state does
  // not gain a second mixer at the same level through this call. A new mixer is linked to the
  // state at once, which lets the next lookup find it.
  IZPoseMixer* GetPoseMixer(CZFullKS* pState, int32_t nLevel, bool bCreate) override {
    if (IZPoseMixer* p = CZFullKS::FindPoseMixer(pState, nLevel)) return p;
    if (!bCreate) return nullptr;
    CZFakeMixer* pMixer = new CZFakeMixer(nLevel);
    m_Made.emplace_back(pMixer);
    pState->AddWriterProcessor(pMixer);
    return pMixer;
  }
  // Adding also links the constraint to its output mixer. Without that link a later rebuild could
  // not reach it from the state, and so could neither delete nor resume it. InitPose or
  // InitContour must have run first to supply the mixer.
  void AddProcessorToCurrentWorld(CZProcessor* p, bool bEnable) override {
    m_Added.push_back(p);
    p->SetEnabledFlag(bEnable);
    // A pose-type constraint writes into the mixer it was bound to.
    if (CZFakePoseCns* pPose = dynamic_cast<CZFakePoseCns*>(p)) pPose->m_pOutput->AddWriterProcessor(p);
    if (auto* pContour = dynamic_cast<CZFakeCns<kZClassContourCns>*>(p))
      pContour->m_pOutput->AddWriterProcessor(p);
  }
  // Records the pointer and unlinks it, but does not free it. The unlinking matters to the tests:
  // a constraint still in a mixer's writer list would be found and deleted again by the next
  // removal.
  void DeleteProcessor(CZProcessor* p) override {
    m_Deleted.push_back(p);
    // Out of every mixer's writer list, as the framework's removal does.
    for (auto& q : m_Made) q->RemoveWriterProcessor(p);
    for (CZIOEntity* e : m_Mixers) e->RemoveWriterProcessor(p);
  }
  bool RemoveUnusedPoseMixers(CZFullKS*) override {
    ++m_nRemoveUnused;
    return false;
  }
  // Supplies the macro info that marks an object as an obstacle. The universe owns it, so it has
  // to outlive the objects that were given one.
  CZProperty* CreateProperty(int32_t nClassID) override {
    if (nClassID != kZClassMacroObjectInfo) return nullptr;
    m_Infos.emplace_back(new CZTestMacroInfo());
    return m_Infos.back().get();
  }
  std::vector<CZIOEntity*> m_Mixers;
};

CZOri Rotation(const CZVector3& axis, float fAngle) {
  CZOri r;
  r.SetAxisAngle(axis, fAngle);
  return r;
}

void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << "component " << i;
}

// Grows a default box by two opposite corners. A default box without points serves elsewhere in
// these tests as the empty box.
CZBox3D Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  CZBox3D b;
  b.AddPoint(x0, y0, z0);
  b.AddPoint(x1, y1, z1);
  return b;
}

}  // namespace

TEST(ZKinematicRelationsTest, LookupsByLevelAndClass) {
  CZFullKS state;
  CZFakeMixer group(1000), pose(2000), direction(6000);
  CZFakeGroupCns groupCns;
  CZFakeCns<kZClassCurveCns> curveAtPose, curveAtDirection;
  CZFakeCns<kZClassJointCns> joint;
  CZFakeCns<kZClassConstraint> generated, plain;
  // generated and plain have the same class and the same mixer and differ in this flag alone, so
  // the collection below must go by the flag and not by the class.
  generated.m_bGenerated = true;
  Link(state, group);
  Link(state, pose);
  Link(group, groupCns);
  Link(pose, curveAtPose);
  Link(pose, joint);
  Link(pose, generated);
  // The pose mixer now holds a curve, a joint, a generated and a plain constraint, so each lookup
  // has to pick its own kind out of a mixed list.
  Link(pose, plain);
  EXPECT_EQ(CZFullKS::FindPoseMixer(&state, 2000), &pose);
  EXPECT_EQ(CZFullKS::FindPoseMixer(&state, 6000), nullptr);
  EXPECT_EQ(CZFullKS::FindGroupCns(&state), &groupCns);
  EXPECT_EQ(CZFullKS::FindCurveCns(&state), &curveAtPose);
  Link(state, direction);
  Link(direction, curveAtDirection);
  EXPECT_EQ(CZFullKS::FindCurveCns(&state), &curveAtDirection);  // the direction level first
  CZProcessorPtrFArray list;
  CZFullKS::CollectGeneratedConstraints(&state, list);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetAt(0), &generated);
  // Emptied so that the count checked next belongs to the joint collection alone.
  list.RemoveAll();
  CZFullKS::CollectJointConstraints(&state, list);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetAt(0), &joint);
  EXPECT_EQ(CZFullKS::FindGroupCns(nullptr), nullptr);

  // A rotation relative to the state: applying the state's rotation after it gives it back.
  state.SetRotation(Rotation(CZVector3(0, 0, 1), 0.5f));
  CZOri r = Rotation(CZVector3(1, 0, 0), 0.3f), local, back;
  // The local rotation is the inverse of the state's rotation times r. Multiplying the state's
  // rotation back on from the left must therefore give r again, which is what the product below
  // checks.
  CZFullKS::ToLocalRotation(&state, r, local);
  back.SetProduct(state.GetRotationRef(), local);
  EXPECT_TRUE(back.IsNearlyEqual(r, 2e-3f));
}

// The highest priority among the writers decides who holds the snapshot, and the previous holder
// must release it. The second argument names a writer to leave out of the choice, and null leaves
// out none.
TEST(ZKinematicRelationsTest, SwitchActiveWriterMovesTheSnapshot) {
  CZFullKS state;
  CZFakeMixer low(1000), high(2000), tie(2000);
  CZFakeSimulator sim;
  Link(state, low);
  Link(state, high);
  Link(state, tie);
  // The lowest writer starts as the holder, so the first switch has to release one snapshot as
  // well as take another.
  low.m_bSnapshot = true;
  CZFullKS::SwitchActiveWriter(&state, nullptr);
  EXPECT_FALSE(low.m_bSnapshot);
  EXPECT_TRUE(high.m_bSnapshot);  // the first of equal levels
  EXPECT_FALSE(tie.m_bSnapshot);
  // A simulator above them takes over.
  Link(state, sim);
  CZFullKS::SwitchActiveWriter(&state, nullptr);
  EXPECT_TRUE(sim.m_bSnapshot);
  EXPECT_FALSE(high.m_bSnapshot);
  // Leaving the simulator out hands it back; the same choice twice changes nothing.
  CZFullKS::SwitchActiveWriter(&state, &sim);
  EXPECT_FALSE(sim.m_bSnapshot);
  EXPECT_TRUE(high.m_bSnapshot);
  // The simulator is still linked and still has the highest level, so repeating the call must not
  // give it the snapshot back.
  CZFullKS::SwitchActiveWriter(&state, &sim);
  EXPECT_TRUE(high.m_bSnapshot);
}

// Limits are reported in global space by the constraints and come back in the state's local frame.
// With the state at (10, 0, 0) and turned a quarter about z, going back subtracts the position
// from points and then maps (x, y) to (y, -x). Directions are turned but not shifted.
TEST(ZKinematicRelationsTest, AllowedTranslationAndRotation) {
  CZFullKS state;
  state.SetPosition(CZVector3(10, 0, 0));
  state.SetRotation(Rotation(CZVector3(0, 0, 1), 1.5707964f));  // x goes to y
  CZFakeMixer mixer;
  Link(state, mixer);
  CZFakeCns<kZClassConstraint> a, b, c, disabled, silent;
  // The constraint named disabled is left out of this loop on purpose, so its fixed limit must not
  // show up in any result below.
  for (auto* p : {&a, &b, &c, &silent}) p->SetEnabledFlag(true);
  disabled.m_nTranslation = kZLimitFixed;
  disabled.m_Translation.SetVector3(CZVector3(1, 1, 1));
  // If this answer counted as a limit, it and the one from a would make two, and the single-limit
  // cases below would all come back as none.
  silent.m_nTranslation = kZLimitFixed;  // answers, but leaves the value empty
  Link(mixer, disabled);
  Link(mixer, silent);
  Link(mixer, a);

  CZTypedValue out;
  EXPECT_EQ(ZGetAllowedTranslation(&state, out), kZLimitNone);
  EXPECT_EQ(out.GetType(), kZValueEmpty);

  a.m_nTranslation = kZLimitFixed;
  // The point (10, 1, 0) less the state's position is (0, 1, 0), and turning it back gives (1, 0,
  // 0).
  a.m_Translation.SetVector3(CZVector3(10, 1, 0));
  EXPECT_EQ(ZGetAllowedTranslation(&state, out), kZLimitFixed);
  ASSERT_NE(out.GetVector3(), nullptr);
  ExpectNear(*out.GetVector3(), CZVector3(1, 0, 0), 1e-5f);

  a.m_nTranslation = kZLimitAlongAxis;
  // An axis is a direction: (0, 2, 0) turns to (2, 0, 0) and keeps its length. Subtracting the
  // position as for a point would give (2, 10, 0).
  a.m_Translation.SetVector3(CZVector3(0, 2, 0));
  EXPECT_EQ(ZGetAllowedTranslation(&state, out), kZLimitAlongAxis);
  ExpectNear(*out.GetVector3(), CZVector3(2, 0, 0), 1e-5f);

  a.m_nTranslation = kZLimitAlongSegment;
  CZVector3PtrArray segment;
  segment.Append(new CZVector3(10, 1, 0));
  // The ends become (0, 1, 0) and (0, -3, 2) after the subtraction, then (1, 0, 0) and (-3, 0, 2)
  // after the turn. The result is the box around both, from (-3, 0, 0) to (1, 0, 2).
  segment.Append(new CZVector3(10, -3, 2));
  a.m_Translation.AssignVector3List(segment);
  // The points were allocated here and are freed before the query, so what is read back has to
  // come from the typed value and not from this array.
  for (int i = 0; i < segment.GetCount(); ++i) delete segment.GetAt(i);
  EXPECT_EQ(ZGetAllowedTranslation(&state, out), kZLimitAlongSegment);
  ASSERT_NE(out.GetBox(), nullptr);
  ExpectNear(out.GetBox()->m_Min, CZVector3(-3, 0, 0), 1e-5f);
  ExpectNear(out.GetBox()->m_Max, CZVector3(1, 0, 2), 1e-5f);

  // Two limits leave none, and a third does not bring one back.
  b.m_nTranslation = kZLimitFixed;
  // a still reports its segment, so the state now has two limits of different kinds. The result is
  // no limit at all, and out must lose the box left from the previous call.
  b.m_Translation.SetVector3(CZVector3(0, 0, 0));
  Link(mixer, b);
  EXPECT_EQ(ZGetAllowedTranslation(&state, out), kZLimitNone);
  EXPECT_EQ(out.GetType(), kZValueEmpty);
  c.m_nTranslation = kZLimitAlongAxis;
  c.m_Translation.SetVector3(CZVector3(1, 0, 0));
  Link(mixer, c);
  EXPECT_EQ(ZGetAllowedTranslation(&state, out), kZLimitNone);
  EXPECT_EQ(out.GetType(), kZValueEmpty);

  // Rotation: a fixed orientation comes back relative to the state, an axis rotated back.
  CZFakeMixer mixer2;
  CZFullKS state2;
  state2.SetRotation(Rotation(CZVector3(0, 0, 1), 1.5707964f));
  Link(state2, mixer2);
  // The constraint a is reused under a second state that has the same rotation but no position and
  // no competing limits, so the rotation cases see one limit alone.
  Link(mixer2, a);
  a.m_nRotation = kZLimitAlongAxis;
  a.m_Rotation.SetVector3(CZVector3(0, 1, 0));
  EXPECT_EQ(ZGetAllowedRotation(&state2, out), kZLimitAlongAxis);
  ExpectNear(*out.GetVector3(), CZVector3(1, 0, 0), 1e-5f);
  a.m_nRotation = kZLimitFixed;
  // The allowed orientation equals the state's own, so relative to the state it must be the
  // identity.
  a.m_Rotation.SetOri(state2.GetRotationRef());
  EXPECT_EQ(ZGetAllowedRotation(&state2, out), kZLimitFixed);
  ASSERT_NE(out.GetOri(), nullptr);
  EXPECT_TRUE(out.GetOri()->IsNearlyIdentity(2e-3f));
}

// The walk goes from an object's state to the constraints reading it, and from each of those to
// the state it constrains and that state's object. A constraint passes the walk on when it is
// enabled and reports a limit.
TEST(ZKinematicRelationsTest, LinkedObjectsDepthFirst) {
  CZNullObject a, b, c, d;
  CZFullKS sa, sb, sc, sd;
  a.SetKinematicState(&sa);
  b.SetKinematicState(&sb);
  c.SetKinematicState(&sc);
  d.SetKinematicState(&sd);
  // a drives b and d, b drives c, c drives a again (a cycle), d is limited only along a plane.
  CZFakeCns<kZClassConstraint> ab, bc, ca, ad;
  struct Edge {
    CZFakeCns<kZClassConstraint>* p;
    CZFullKS* pFrom;
    CZFullKS* pTo;
  };
  for (Edge e : {Edge{&ab, &sa, &sb}, Edge{&bc, &sb, &sc}, Edge{&ca, &sc, &sa}, Edge{&ad, &sa, &sd}}) {
    e.p->SetEnabledFlag(true);
    e.p->m_pConstrained = e.pTo;
    e.p->m_nTranslation = kZLimitFixed;
    // The constraint reads from the driving state and names the driven one as constrained, and
    // both ends are needed for the walk to cross it. The reader order decides the result order: a
    // reads out ab before ad.
    e.pFrom->AddReaderProcessor(e.p);
  }
  ad.m_nTranslation = kZLimitNone;
  CZObjectPtrFArray list;
  ZCollectLinkedObjects(&a, list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetAt(0), &b);
  EXPECT_EQ(list.GetAt(1), &c);  // a itself is never listed, d moves freely
  ad.m_nTranslation = kZLimitAlongAxis;
  // With bc disabled the walk stops at b, so c drops out. The axis limit set on ad now lets d in,
  // after b, because ad is the second reader of a.
  bc.SetEnabledFlag(false);
  list.RemoveAll();
  ZCollectLinkedObjects(&a, list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetAt(0), &b);
  EXPECT_EQ(list.GetAt(1), &d);
  // The states are declared after the objects and are therefore destroyed first, so the objects
  // are reset while both still exist.
  for (CZObject* p : {static_cast<CZObject*>(&a), static_cast<CZObject*>(&b), static_cast<CZObject*>(&c),
                      static_cast<CZObject*>(&d)})
    p->Reset();
}

// Each of the 20000 objects drives the next. A walk that called itself once per link would nest
// nearly 20000 calls deep and could run out of stack.
TEST(ZKinematicRelationsTest, LongChainsNeedNoDeepRecursion) {
  const int kCount = 20000;
  std::vector<std::unique_ptr<CZNullObject>> objects;
  std::vector<std::unique_ptr<CZFullKS>> states;
  std::vector<std::unique_ptr<CZFakeCns<kZClassConstraint>>> constraints;
  for (int i = 0; i < kCount; ++i) {
    objects.emplace_back(new CZNullObject());
    states.emplace_back(new CZFullKS());
    objects.back()->SetKinematicState(states.back().get());
  }
  // The last object drives nothing, so the loop stops one short and makes 19999 constraints.
  for (int i = 0; i + 1 < kCount; ++i) {
    constraints.emplace_back(new CZFakeCns<kZClassConstraint>());
    constraints.back()->SetEnabledFlag(true);
    constraints.back()->m_nTranslation = kZLimitFixed;
    constraints.back()->m_pConstrained = states[static_cast<size_t>(i + 1)].get();
    states[static_cast<size_t>(i)]->AddReaderProcessor(constraints.back().get());
  }
  CZObjectPtrFArray list;
  ZCollectLinkedObjects(objects[0].get(), list);
  // The starting object is not listed, which leaves one entry fewer than there are objects.
  EXPECT_EQ(list.GetCount(), kCount - 1);
  for (auto& p : objects) p->Reset();
}

// Follows one subject through a series of rebuilds. Each step relies on the constraint the step
// before left linked to the subject's pose mixer, so the order of the blocks matters.
TEST(ZKinematicRelationsTest, RebuildGeneratedConstraints) {
  CZRelationsUniverse universe;
  CZNullObject subject, target;
  CZFullKS subjectState, targetState;
  subject.SetKinematicState(&subjectState);
  target.SetKinematicState(&targetState);

  // Class 71 without position or rotation: made, not re-captured.
  SZPlacement placement;
  placement.m_nConstraintClass = kZClassPoseCns;
  placement.m_pTarget = &target;
  ZRebuildGeneratedConstraints(&universe, &subject, placement, false);
  ASSERT_EQ(universe.m_Added.size(), 1u);
  CZFakePoseCns* pPose = dynamic_cast<CZFakePoseCns*>(universe.m_Added[0]);
  ASSERT_NE(pPose, nullptr);
  EXPECT_TRUE(pPose->IsGenerated());
  EXPECT_TRUE(pPose->IsEnabled());
  EXPECT_TRUE(pPose->m_bCapture);
  EXPECT_EQ(pPose->m_pReference, &targetState);
  ASSERT_NE(pPose->m_pOutput, nullptr);
  // The subject state had no mixer at the start, so this one was created during the rebuild at the
  // pose level.
  EXPECT_EQ(pPose->m_pOutput->GetPriority(), 2000);
  // The placement carried neither position nor rotation, so the state was not moved and there is
  // nothing to capture again.
  EXPECT_EQ(pPose->m_nRecaptures, 0);
  EXPECT_EQ(universe.m_nRemoveUnused, 1);

  // A contour placement with a position replaces it, moves the state and re-captures.
  placement.m_nConstraintClass = kZClassContourCns;
  placement.m_bHasPosition = true;
  placement.m_Position.Set(1, 2, 3);
  placement.m_nContourMode = 4;
  placement.m_nContourCapture = 9;
  placement.m_fFirstRadius = 0.5f;
  placement.m_fSecondRadius = 2.0f;
  placement.m_ReferenceState.SetPosition(CZVector3(5, 5, 5));
  // Taken before the rebuild so that the check below can see that writing the position also marked
  // the state as changed.
  int32_t nCounter = subjectState.GetChangeCounter();
  ZRebuildGeneratedConstraints(&universe, &subject, placement, false);
  ASSERT_EQ(universe.m_Deleted.size(), 1u);
  // The earlier pose constraint must be removed as the contour one comes in, or two generated
  // constraints would feed the same mixer. Comparing the pointer is valid because the universe
  // still owns the object.
  EXPECT_EQ(universe.m_Deleted[0], pPose);
  ASSERT_EQ(universe.m_Added.size(), 2u);
  auto* pContour = dynamic_cast<CZFakeCns<kZClassContourCns>*>(universe.m_Added[1]);
  ASSERT_NE(pContour, nullptr);
  EXPECT_EQ(subjectState.GetPosition(), CZVector3(1, 2, 3));
  EXPECT_NE(subjectState.GetChangeCounter(), nCounter);
  EXPECT_EQ(pContour->m_nRecaptures, 1);
  EXPECT_EQ(pContour->m_nMode, 4);
  EXPECT_EQ(pContour->m_nCapture, 9);
  EXPECT_EQ(pContour->m_fFirstRadius, 0.5f);
  EXPECT_EQ(pContour->m_fSecondRadius, 2.0f);
  EXPECT_EQ(pContour->m_pTarget, &target);
  EXPECT_EQ(pContour->m_pConstrained, &subjectState);
  // (5, 5, 5) differs from the subject's new position (1, 2, 3), which shows that the reference
  // comes from the placement and not from the state just moved.
  EXPECT_EQ(pContour->m_ReferencePosition, CZVector3(5, 5, 5));
  EXPECT_TRUE(pContour->m_bFlags[0]);
  EXPECT_TRUE(pContour->m_bFlags[1]);
  EXPECT_FALSE(pContour->m_bFlags[2]);
  EXPECT_FALSE(pContour->m_bFlags[4]);

  // No class, keep flag, keep-constraints set: resumed and enabled again.
  SZPlacement keep;
  keep.m_bKeepConstraints = true;
  // Switched off by hand so that the rebuild's enabling can be seen.
  pContour->SetEnabledFlag(false);
  ZRebuildGeneratedConstraints(&universe, &subject, keep, true);
  EXPECT_EQ(pContour->m_nResumes, 1);
  EXPECT_TRUE(pContour->IsEnabled());
  EXPECT_EQ(universe.m_Deleted.size(), 1u);
  // The flag clear deletes it; ZRemoveGeneratedConstraints finds nothing left after.
  keep.m_bKeepConstraints = false;
  ZRebuildGeneratedConstraints(&universe, &subject, keep, true);
  ASSERT_EQ(universe.m_Deleted.size(), 2u);
  EXPECT_EQ(universe.m_Deleted[1], pContour);
  // The contour constraint was unlinked from its mixer when it was deleted, so this call finds
  // nothing and the count stays at two.
  ZRemoveGeneratedConstraints(&universe, &subject);
  EXPECT_EQ(universe.m_Deleted.size(), 2u);
  subject.Reset();
  target.Reset();
}

// The update starts from the group's state, goes through its members and writes to the group
// constraint on each member's mixer. The parameter id chooses which of the offsets are written.
TEST(ZKinematicRelationsTest, GroupMemberOffsets) {
  CZCompositeObject group;
  CZFullKS groupState;
  group.SetKinematicState(&groupState);
  CZNullObject member;
  CZFullKS memberState;
  member.SetKinematicState(&memberState);
  group.AddMember(&member);
  memberState.SetPosition(CZVector3(4, 0, 0));
  memberState.SetScale(CZVector3(2, -3, 1));
  memberState.SetRotation(Rotation(CZVector3(0, 1, 0), 0.4f));
  CZFakeMixer mixer(1000);
  CZFakeGroupCns cns;
  Link(memberState, mixer);
  Link(mixer, cns);

  CZOri r = Rotation(CZVector3(0, 0, 1), 1.5707964f);
  CZFullKS::UpdateGroupMemberOffsets(&groupState, CZVector3(1, 0, 0), r, CZVector3(1, 1, 1),
                                     kZParamKSPosition);
  // (4, 0, 0) relative to (1, 0, 0) turned back by 90 degrees about z.
  ExpectNear(cns.m_Position, CZVector3(0, -3, 0), 1e-4f);
  EXPECT_FALSE(cns.m_bRotation);
  EXPECT_FALSE(cns.m_bScale);
  // Scale is divided per axis, member by group: 2 / 4 is 0.5, and 1 / 0.001 is 1000. The middle
  // axis would divide -3 by zero, so it takes the largest float with the sign of the member's
  // scale.
  CZFullKS::UpdateGroupMemberOffsets(&groupState, CZVector3(), r, CZVector3(4, 0, 0.001f),
                                     kZParamKSPosRotScale);
  EXPECT_TRUE(cns.m_bRotation);
  CZOri inverse, expected, memberRotation;
  inverse.SetInverse(r);
  memberState.GetRotation(memberRotation);
  // The rotation offset is the inverse of the group's rotation times the member's. Applying the
  // group's rotation from the left therefore gives back the member's rotation.
  expected.SetProduct(inverse, memberRotation);
  EXPECT_TRUE(cns.m_Rotation.IsNearlyEqual(expected, 2e-3f));
  ASSERT_TRUE(cns.m_bScale);
  EXPECT_FLOAT_EQ(cns.m_Scale[0], 0.5f);
  EXPECT_EQ(cns.m_Scale[1], -FLT_MAX);  // a zero group scale takes the member's sign
  EXPECT_FLOAT_EQ(cns.m_Scale[2], 1000.0f);
  // Any other parameter leaves the offsets.
  cns.m_Position.SetZero();
  CZFullKS::UpdateGroupMemberOffsets(&groupState, CZVector3(9, 9, 9), r, CZVector3(1, 1, 1), 20002001);
  EXPECT_TRUE(cns.m_Position.IsZero());
  group.Reset();
  member.Reset();
}

// The result is the smallest shift of the second box that clears the first, along a single axis.
TEST(ZKinematicRelationsTest, BoxSeparationTable) {
  struct Case {
    CZBox3D a, b;
    CZVector3 expected;
  };
  // In the first row the x depths are 2 - 1.5 = 0.5 going up and 3 - 0 = 3 going down, so 0.5 wins
  // and is positive. In the second row going down costs 0.25 - 0, hence -0.25. In the last row y
  // and z both reach 1 - 0.2 = 0.8, and the earlier axis keeps the tie.
  const Case kCases[] = {
      {Box(0, 0, 0, 2, 2, 2), Box(1.5f, 0, 0, 3, 2, 2), CZVector3(0.5f, 0, 0)},
      {Box(0, 0, 0, 2, 2, 2), Box(-1, 0, 0, 0.25f, 2, 2), CZVector3(-0.25f, 0, 0)},
      {Box(0, 0, 0, 2, 2, 2), Box(0, 1.9f, 0, 2, 4, 2), CZVector3(0, 0.1f, 0)},
      {Box(0, 0, 0, 2, 2, 2), Box(0.5f, 0.5f, -1, 1.5f, 1.5f, 0.3f), CZVector3(0, 0, -0.3f)},
      {Box(0, 0, 0, 2, 2, 2), CZBox3D(), CZVector3(0, 0, 0)},
      // Disjoint along x: that axis's depths are negative and skipped.
      {Box(0, 0, 0, 1, 1, 1), Box(3, 0.2f, 0.2f, 4, 0.9f, 0.9f), CZVector3(0, 0.8f, 0)},
  };
  for (const Case& c : kCases) {
    // Filled with nines so that a call that leaves the output untouched would show, above all for
    // the empty box, where zero is expected.
    CZVector3 out(9, 9, 9);
    ZBoxSeparation(c.a, c.b, out);
    ExpectNear(out, c.expected, 1e-6f);
  }
  // In states: the boxes are enclosed in global space first.
  CZFullKS sa, sb;
  // The second box spans 0 to 1.5 locally and 1.5 to 3 in global space, which repeats the first
  // row of the table. At x = 5 it starts beyond the first box and the call reports no overlap.
  sb.SetPosition(CZVector3(1.5f, 0, 0));
  CZVector3 out;
  EXPECT_TRUE(ZBoxOverlapSeparation(Box(0, 0, 0, 2, 2, 2), &sa, Box(0, 0, 0, 1.5f, 2, 2), &sb, out));
  ExpectNear(out, CZVector3(0.5f, 0, 0), 1e-6f);
  sb.SetPosition(CZVector3(5, 0, 0));
  EXPECT_FALSE(ZBoxOverlapSeparation(Box(0, 0, 0, 2, 2, 2), &sa, Box(0, 0, 0, 1.5f, 2, 2), &sb, out));
}

// The push moves the box, not the point, until the point lies exactly the radius outside the
// surface.
TEST(ZKinematicRelationsTest, BoxPointPushLeavesThePointRadiusOutside) {
  CZFullKS state;
  CZVector3 contact, push;
  // The centre of a unit cube: the first axis's positive face wins the tie.
  ASSERT_TRUE(
      ZBoxPointPush(Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), &state, CZVector3(), 0.1f, contact, push));
  // Half the side plus the radius is 0.5 + 0.1 = 0.6. The box moves the other way, to -1.1 up to
  // -0.1 along x, which leaves the point at the origin 0.1 away from its face.
  ExpectNear(push, CZVector3(-0.6f, 0, 0), 1e-6f);
  ExpectNear(contact, CZVector3(0.6f, 0, 0), 1e-6f);

  // The fixed seed repeats the same engine sequence, so a failing point number can be traced again
  // in the same build.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  state.SetPosition(CZVector3(1, -2, 3));
  state.SetRotation(Rotation(CZVector3(1, 2, 3), 0.8f));
  // Uneven scale, a tilted rotation and a box whose centre is off the local origin make errors in
  // the order of the transforms visible.
  state.SetScale(CZVector3(2, 0.5f, 1.5f));
  CZBox3D box = Box(-0.5f, -1, 0, 0.5f, 1, 2);
  int nPushed = 0;
  for (int i = 0; i < 300; ++i) {
    // Points fall within 3 units of the state's position on each axis, which mixes points inside
    // the box, near it and out of reach.
    CZVector3 c(1 + 2 * u(rng), -2 + 2 * u(rng), 3 + 2 * u(rng));
    float r = 0.3f;
    if (!ZBoxPointPush(box, &state, c, r, contact, push)) continue;
    ++nPushed;
    // Distance from c to the moved box, in double, in the box's frame.
    CZFullKS moved;
    moved.CopyValuesFrom(state);
    moved.SetPosition(state.GetPosition() + push);
    CZVector3 centre;
    box.GetCenter(centre);
    moved.LocalToGlobalPointInPlace(centre);
    // The difference is turned back by the rotation alone and not unscaled, so lengths stay in
    // world units. The box's extents carry the scale instead.
    CZVector3 v = c - centre;
    moved.GetRotationRef().InverseRotateInPlace(v);
    double d2 = 0;
    CZVector3 size;
    box.GetSize(size);
    for (int k = 0; k < 3; ++k) {
      // Half extents in world units: the local size (1, 2, 2) with scale (2, 0.5, 1.5) gives 1,
      // 0.5 and 1.5.
      double h = 0.5 * size[k] * state.GetScale()[k];
      double e = std::fabs(v[k]) - h;
      // An axis counts when the point lies beyond the face, so a point still inside the box would
      // give a distance of zero and fail against the radius.
      if (e > 0) d2 += e * e;
    }
    EXPECT_NEAR(std::sqrt(d2), r, 2e-4) << "point " << i;
  }
  // The loop skips points that are not pushed, so without this count it could pass having checked
  // nothing.
  EXPECT_GT(nPushed, 10);
  // Outside and out of reach, or with no radius: no push.
  EXPECT_FALSE(ZBoxPointPush(box, &state, CZVector3(100, 0, 0), 0.3f, contact, push));
  EXPECT_FALSE(ZBoxPointPush(box, &state, CZVector3(100, 0, 0), 0.0f, contact, push));
}

TEST(ZKinematicRelationsTest, SpheresTransformsAndOverlaps) {
  CZBoundingSphere sphere;
  ZBoxGetBoundingSphere(nullptr, nullptr, sphere);
  EXPECT_EQ(sphere.m_fRadius, 0.0f);
  CZFullKS state;
  state.SetPosition(CZVector3(1, 0, 0));
  state.SetScale(CZVector3(2, 2, 2));
  CZBox3D box = Box(0, 0, 0, 1, 1, 1);
  // The box becomes 1 to 3 along x and 0 to 2 along y and z. Its centre is (2, 1, 1) and its
  // radius is half the diagonal, sqrt(12) / 2 = sqrt(3).
  ZBoxGetBoundingSphere(&box, &state, sphere);
  ExpectNear(sphere.m_Center, CZVector3(2, 1, 1), 1e-6f);
  EXPECT_NEAR(sphere.m_fRadius, std::sqrt(3.0f), 1e-5);
  EXPECT_NEAR(sphere.m_fRadiusSquared, 3.0f, 1e-5);

  CZMatrix4 m;
  m.SetTRS(CZVector3(0, 0, 5), Rotation(CZVector3(0, 0, 1), 1.5707964f), CZVector3(1, 1, 1));
  CZBox3D out;
  ZBoxTransformBy(box, m, out);
  // The quarter turn sends x to y and y to -x, so the unit box covers -1 to 0 along x and 0 to 1
  // along y, and the translation lifts z to 5 to 6.
  ExpectNear(out.m_Min, CZVector3(-1, 0, 5), 1e-6f);
  ExpectNear(out.m_Max, CZVector3(0, 1, 6), 1e-6f);
  // out still holds the last result, so the call has to empty it and not just skip the work.
  ZBoxTransformBy(CZBox3D(), m, out);
  EXPECT_TRUE(out.IsEmpty());

  CZBox3D target;
  ZBoxAccumulateTransformed(&box, &state, target, nullptr);
  ExpectNear(target.m_Max, CZVector3(3, 2, 2), 1e-6f);

  const CZBox3D list[3] = {Box(5, 5, 5, 6, 6, 6), Box(1.05f, 0, 0, 2, 1, 1), Box(0, 0, 0, 1, 1, 1)};
  int nIndex = 7;
  EXPECT_TRUE(ZBoxFindOverlapping(box, list, 3, 0.1f, &nIndex));
  // The box at index 1 begins 0.05 beyond the query box, so the tolerance decides whether it
  // counts. The expected index is taken from OverlapsBy itself: 1 if that overlaps, otherwise 2,
  // the identical box.
  EXPECT_EQ(nIndex, 1 + (list[1].OverlapsBy(box, 0.1f) ? 0 : 1));
  // A count of 1 limits the search to the distant first box. The index must then be reset to -1
  // and not keep the previous hit.
  EXPECT_FALSE(ZBoxFindOverlapping(box, list, 1, 0.1f, &nIndex));
  EXPECT_EQ(nIndex, -1);
}

TEST(ZKinematicRelationsTest, RotationBetweenPoints) {
  CZFullKS a, b;
  b.SetPosition(CZVector3(1, 0, 0));
  CZOri out = Rotation(CZVector3(1, 0, 0), 1);
  // The second point is B's own origin and so has no direction to turn from. The result must be
  // the identity, even though out started as another rotation.
  ZRotationBetweenPoints(CZVector3(0, 3, 0), &a, CZVector3(), &b, out);
  EXPECT_TRUE(out.IsIdentity());
  // Q = (2, 0, 0) about B's (1, 0, 0) turned toward P = (1, 1, 0): a quarter turn about z.
  ZRotationBetweenPoints(CZVector3(1, 1, 0), &a, CZVector3(1, 0, 0), &b, out);
  CZVector3 v;
  // The rotation is judged by where it takes the x axis, which does not depend on how the rotation
  // is stored.
  out.Rotate(CZVector3(1, 0, 0), v);
  ExpectNear(v, CZVector3(0, 1, 0), 1e-5f);
}

// The universe is declared first and so destroyed last, which keeps the macro infos it owns alive
// for as long as the objects.
TEST(ZKinematicRelationsTest, FreeMoveLimits) {
  CZRelationsUniverse universe;
  CZNullObject mover, wall, inner;
  CZFullKS moverState, wallState, innerState;
  for (CZNullObject* p : {&mover, &wall, &inner}) p->SetUniverseMgr(&universe);
  mover.SetKinematicState(&moverState);
  wall.SetKinematicState(&wallState);
  inner.SetKinematicState(&innerState);
  mover.GetOwnBBox() = Box(0, 0, 0, 1, 1, 1);
  // The wall reaches from -5 to 5 across y and z, so the mover meets it along x, and its y and z
  // directions stay unlimited.
  wall.GetOwnBBox() = Box(0, -5, -5, 1, 5, 5);
  inner.GetOwnBBox() = Box(0, 0, 0, 1, 1, 1);

  CZObjectPtrFArray obstacles;
  obstacles.Append(&wall);
  CZVector3 n, p;
  // A failed call still writes both outputs, and FLT_MAX on an axis means that nothing limits
  // movement there.
  EXPECT_FALSE(ZComputeFreeMoveLimits(&mover, obstacles, 0, n, p));  // no collision participant yet
  EXPECT_EQ(p, CZVector3(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(n, CZVector3(FLT_MAX, FLT_MAX, FLT_MAX));

  for (CZNullObject* o : {&mover, &wall, &inner}) {
    o->SetFlag(kZObjFlagVisible, true);
    o->SetMacroObjectInfo(true);
    ASSERT_TRUE(ZIsCollisionParticipant(o));
  }
  // A gap g in the mover's local units is g × |s| in the world, on whichever side.
  for (float s : {1.0f, 2.0f, -0.5f}) {
    const float g = 0.75f;
    moverState.SetScale(CZVector3(s, s, s));
    float fAbs = std::fabs(s);
    // The wall's near face at local x = 1 + g of the mover (the mover's box ends at x = 1).
    float fFace = s > 0 ? (1 + g) * s : (1 + g) * s - 1;
    wallState.SetPosition(CZVector3(fFace, 0, 0));
    ASSERT_TRUE(ZComputeFreeMoveLimits(&mover, obstacles, 0, n, p));
    // The limits run along the mover's own axes, whatever the sign of its scale.
    EXPECT_NEAR(p[0], g * fAbs, 1e-5) << "scale " << s;
    EXPECT_EQ(n[0], FLT_MAX);
    EXPECT_EQ(p[1], FLT_MAX);
    // The call uses marks on the obstacles while it works and must leave them cleared.
    EXPECT_FALSE(wall.IsMarked());
  }
  // A member of a marked participant is no obstacle of its own; the outer one still is.
  moverState.SetScale(CZVector3(1, 1, 1));
  wallState.SetPosition(CZVector3(3, 0, 0));
  CZCompositeObject block;
  CZFullKS blockState;
  block.SetUniverseMgr(&universe);
  block.SetKinematicState(&blockState);
  block.AddMember(&inner);
  innerState.SetPosition(CZVector3(1.5f, 0, 0));
  obstacles.Append(&inner);
  ASSERT_TRUE(ZComputeFreeMoveLimits(&mover, obstacles, 0, n, p));
  // The inner box starts at 1.5 and the mover ends at 1, so it limits the move at 0.5, well before
  // the wall at 3.
  EXPECT_NEAR(p[0], 0.5f, 1e-5);  // the inner box is an obstacle while its parent is none
  block.SetFlag(kZObjFlagVisible, true);
  block.SetMacroObjectInfo(true);
  // Marked by hand, so the check that follows shows that the call clears marks that were already
  // set when it began.
  block.SetMarked(true);
  obstacles.Append(&block);
  ASSERT_TRUE(ZComputeFreeMoveLimits(&mover, obstacles, 0, n, p));
  EXPECT_FALSE(inner.IsMarked());
  EXPECT_FALSE(block.IsMarked());
  for (CZObject* o : {static_cast<CZObject*>(&block), static_cast<CZObject*>(&mover),
                      static_cast<CZObject*>(&wall), static_cast<CZObject*>(&inner)})
    o->Reset();
}

TEST(ZKinematicRelationsTest, RotationsAndNormalsCarriedBetweenFrames) {
  CZFullKS a, b;
  CZOri ra, rb, local;
  ra.SetEuler(0.3f, -0.7f, 1.1f);
  rb.SetEuler(-1.2f, 0.4f, 0.2f);
  local.SetEuler(0.5f, 0.1f, -0.9f);
  a.SetRotation(ra);
  a.SetPosition(CZVector3(1, 2, 3));
  // The uneven scale must not affect the rotations carried through this state, since the expected
  // value below is built from the two rotations alone.
  a.SetScale(CZVector3(2, 0.5f, 3));
  b.SetRotation(rb);
  b.SetScale(CZVector3(1, 4, 0.25f));
  // Local to global is the state's rotation first applied to the local one; back again gives it.
  CZOri global, expected, back;
  ZLocalToGlobalQuat(&a, local, global);
  expected.SetProduct(ra, local);
  EXPECT_TRUE(global.IsNearlyEqual(expected, 1e-5f));
  ZGlobalToLocalQuat(&a, global, back);
  EXPECT_TRUE(back.IsNearlyEqual(local, 1e-5f));
  // Without a state there is no frame to leave, so the rotation comes back unchanged.
  ZLocalToGlobalQuat(nullptr, local, global);
  EXPECT_TRUE(global.Equals(local));
  // A normal carried from a's frame into b's stays perpendicular to every
  // direction of the plane carried the same way, whatever the scales.
  const CZVector3 n0(0, 0, 1);
  for (const CZVector3& t0 : {CZVector3(1, 0, 0), CZVector3(0, 1, 0), CZVector3(1, 1, 0)}) {
    CZVector3 n = n0;
    // Under uneven scale a normal cannot be carried like a direction, or it would tilt off the
    // plane. The tangent below goes the ordinary vector way, from a to global and then into b, and
    // the two must still be perpendicular there.
    ZCarryNormal(&a, &b, n);
    CZVector3 t;
    a.LocalToGlobalVector(t0, t);
    CZVector3 tb;
    b.GlobalToLocalVector(t, tb);
    // Dividing by both lengths gives the cosine of the angle, so the tolerance does not depend on
    // how far the scales stretched either vector.
    EXPECT_NEAR(n.Dot(tb) / (n.Length() * tb.Length()), 0.0f, 1e-5f);
  }
}
