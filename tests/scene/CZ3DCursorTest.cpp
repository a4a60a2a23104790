// The 3D cursor and its updater: the normalised pointer, placing under the pointer,
// removals, shared states, and hostile data parts.
#include "CZ3DCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CZCamera.h"
#include "CZFakeUniverseMgr.h"
#include "CZFullKS.h"
#include "CZIStream.h"
#include "CZMouseState.h"
#include "CZOStream.h"
#include "CZVector2.h"

namespace {

// Stands in for the framework with every answer in a public field, so that a test changes one
// condition at a time: which camera is primary, whether there is a mouse, how large the viewer is.
// The cursor and its updater ask it on each call, so a changed field takes effect at the next
// query without any notice to them.
class CZCursorUniverse : public CZFakeUniverseMgr {
 public:
  CZCamera* m_pPrimary = nullptr;
  CZMouseState m_Mouse;
  // False makes GetCursorState return null, the case of a framework that has no mouse at all.
  bool m_bHasMouse = true;
  int32_t m_nWidth = 400;
  int32_t m_nHeight = 300;
  int m_nDeleted = 0;
  CZCamera* GetPrimaryCamera() override { return m_pPrimary; }
  CZMouseState* GetCursorState() override { return m_bHasMouse ? &m_Mouse : nullptr; }
  void GetPrimaryViewerSize(int32_t* pWidth, int32_t* pHeight) override {
    *pWidth = m_nWidth;
    *pHeight = m_nHeight;
  }
  // Counts and then really deletes, so the property must come from new. Tests read the count to
  // tell a state that was destroyed from one that was merely released.
  void DeleteProperty(CZProperty* pProperty) override {
    ++m_nDeleted;
    delete pProperty;
  }
};

// Wires one camera, one cursor and one updater to the same universe. The universe is declared
// first and so destroyed last, after everything that holds a pointer to it. The updater gets no
// camera here: tests that need one call SetCamera themselves, because without it the updater
// reports no inputs and places nothing.
struct CursorFixture : ::testing::Test {
  CZCursorUniverse m_Universe;
  CZFullKS m_CameraState;
  CZCamera m_Camera;
  CZFullKS m_CursorState;
  CZ3DCursor m_Cursor;
  CZ3DCursorUpdater m_Updater;
  std::vector<CZFullKS*> m_References;  // owned here

  void SetUp() override {
    m_Camera.SetUniverseMgr(&m_Universe);
    m_Camera.InitWithState(&m_CameraState, true);
    CZVector3 position(1.0f, 2.0f, 10.0f);
    m_CameraState.SetPosition(position);
    m_Cursor.SetUniverseMgr(&m_Universe);
    m_Cursor.SetKinematicState(&m_CursorState);
    m_Updater.SetUniverseMgr(&m_Universe);
    m_Updater.SetCursor(&m_Cursor);
  }
  // The order matters. The updater lets go of the references and the cursor first, then the cursor
  // hands its unshared states to the universe for deletion, and only then are the reference states
  // deleted, when nothing points to them any more.
  void TearDown() override {
    m_Updater.Reset();
    m_Cursor.Reset();
    m_Camera.Reset();
    for (CZFullKS* p : m_References) delete p;
  }
  // n attached states (owned by the cursor alone) with their reference states.
  void Attach(int n, float fFactor) {
    // State i and reference i form a pair by index alone, so both lists must grow together. The
    // test keeps no pointer to the attached state and reaches it through GetStateAt.
    for (int i = 0; i < n; ++i) {
      m_Cursor.AddState(new CZFullKS(), fFactor);
      m_References.push_back(new CZFullKS());
      m_Updater.AddReferenceState(m_References.back());
    }
  }
  void PointAt(int32_t x, int32_t y) { m_Universe.m_Mouse.SetPosition(x, y, nullptr); }
};

// Compares component by component and prints the index of the one that differs. A tolerance of 0
// asks for equality, which suits positions that must not have moved.
void ExpectNear(const CZVector3& a, const CZVector3& b, float fTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], fTol) << i;
}

// The pointer is reported as u = x / width and v = 1 - y / height, since window y grows downwards
// and v upwards. Pixel (0, 0) of 400 x 300 therefore gives (0, 1), and (400, 300) gives (1, 0).
TEST_F(CursorFixture, PointerIsNormalisedToThePrimaryViewer) {
  struct SZCase {
    int32_t x, y, w, h;
    float u, v;
  };
  const SZCase kCases[] = {{200, 150, 400, 300, 0.5f, 0.5f},
                           {0, 0, 400, 300, 0.0f, 1.0f},
                           {400, 300, 400, 300, 1.0f, 0.0f},
                           {100, 75, 0, 300, 0.0f, 0.0f},    // no width
                           {100, 75, 400, -3, 0.0f, 0.0f}};  // negative height
  for (const SZCase& c : kCases) {
    PointAt(c.x, c.y);
    m_Universe.m_nWidth = c.w;
    m_Universe.m_nHeight = c.h;
    // Starting at 9 shows that a zero result was written by the getter and not left over from the
    // variable.
    CZVector2 out(9.0f, 9.0f);
    m_Cursor.GetParamVct2(kZParamCursorPointer, 0, out);
    EXPECT_FLOAT_EQ(out[0], c.u) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(out[1], c.v) << c.x << "," << c.y;
  }
  m_Universe.m_bHasMouse = false;
  CZVector2 out(9.0f, 9.0f);
  m_Cursor.GetParamVct2(kZParamCursorPointer, 0, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FALSE(m_Cursor.IsParamWritable(kZParamCursorPointer));
}

TEST_F(CursorFixture, IdentityAndParameters) {
  EXPECT_EQ(m_Cursor.GetClassID(), 18);
  EXPECT_TRUE(m_Cursor.IsKindOf(8));
  EXPECT_TRUE(m_Cursor.Is3DCursor());
  EXPECT_FALSE(m_Cursor.IsCopyable());
  EXPECT_FALSE(m_Cursor.CanTranslate());
  EXPECT_EQ(m_Updater.GetClassID(), 81);
  EXPECT_TRUE(m_Updater.IsKindOf(60));
  // Both elements start at 0.25, so the checks below can tell the one that was changed to 0.75
  // from the one whose NaN was refused.
  Attach(2, 0.25f);
  EXPECT_EQ(m_Cursor.GetParamElemCount(kZParamCursorDepthFactor), 2);
  EXPECT_EQ(m_Cursor.GetParamElemCount(kZParamCursorPointer), 1);
  m_Cursor.SetParamFloatAt(kZParamCursorDepthFactor, 1, 0, 0.75f);
  m_Cursor.SetParamFloatAt(kZParamCursorDepthFactor, 5, 0, 0.75f);  // out of range: ignored
  m_Cursor.SetParamFloatAt(kZParamCursorDepthFactor, 0, 0, std::nanf(""));
  EXPECT_EQ(m_Cursor.GetParamFloatAt(kZParamCursorDepthFactor, 0, 0), 0.25f);
  EXPECT_EQ(m_Cursor.GetParamFloatAt(kZParamCursorDepthFactor, 1, 0), 0.75f);
  // The changed mark is kept per element: marking 1 leaves 0 unmarked, and asking for index 7 of
  // two elements answers false.
  m_Cursor.SetParamChanged(kZParamCursorDepthFactor, 1);
  EXPECT_TRUE(m_Cursor.IsParamChanged(kZParamCursorDepthFactor, 1));
  EXPECT_FALSE(m_Cursor.IsParamChanged(kZParamCursorDepthFactor, 0));
  EXPECT_FALSE(m_Cursor.IsParamChanged(kZParamCursorDepthFactor, 7));
}

// Evaluate returns 5555 when it placed nothing and 7 when it placed the states. The updater works
// only while its own camera is the primary one; otherwise both the cursor's state and the attached
// states keep their positions.
TEST_F(CursorFixture, NotThePrimaryCameraLeavesEverythingAlone) {
  Attach(2, 1.0f);
  m_Updater.SetCamera(&m_Camera);
  CZCamera other;
  m_Universe.m_pPrimary = &other;
  const CZVector3 before = m_Cursor.GetStateAt(0)->GetPosition();
  EXPECT_EQ(m_Updater.Evaluate(), 5555);
  ExpectNear(m_Cursor.GetStateAt(0)->GetPosition(), before, 0.0f);
  ExpectNear(m_CursorState.GetPosition(), CZVector3(0.0f, 0.0f, 0.0f), 0.0f);
  // No primary camera counts as a mismatch too. Clearing the field also drops the pointer to the
  // local camera before that goes out of scope.
  m_Universe.m_pPrimary = nullptr;
  EXPECT_EQ(m_Updater.Evaluate(), 5555);
  // An updater without universe, cursor or camera must still answer instead of following a null
  // pointer.
  CZ3DCursorUpdater lone;
  EXPECT_EQ(lone.Evaluate(), 5555);
}

TEST_F(CursorFixture, StatesGoOnTheRayAtTheirDepth) {
  // References lie on the ray through the pointer at 5 times the near-plane distance:
  // factor 1 keeps that point, 0 gives the near-plane point, 0.5 the point at 3 times
  // (a perspective view: the ray starts at the eye).
  Attach(3, 1.0f);
  m_Cursor.SetParamFloatAt(kZParamCursorDepthFactor, 1, 0, 0.0f);
  m_Cursor.SetParamFloatAt(kZParamCursorDepthFactor, 2, 0, 0.5f);
  m_Camera.SetOrthographic(false);
  m_Updater.SetCamera(&m_Camera);
  m_Universe.m_pPrimary = &m_Camera;
  PointAt(130, 60);
  // This first pass serves only to find the near-plane point under the pointer, which the updater
  // writes to the cursor's own state. The references can be put on the ray only once that point is
  // known.
  ASSERT_EQ(m_Updater.Evaluate(), 7);
  const CZVector3 p = m_CursorState.GetPosition();
  const CZVector3 eye = m_CameraState.GetPosition();
  // If the point fell on the eye, all the expected positions below would coincide and the checks
  // would prove nothing.
  EXPECT_GT((p - eye).Length(), 0.0f);
  for (CZFullKS* pRef : m_References) pRef->SetPosition(eye + (p - eye) * 5.0f);
  // The pointer has not moved, so p is still valid. Each state lands at near point + factor *
  // (reference - near point); with factor 0.5 and the reference at 5 that is 1 + 0.5 * 4 = 3 times
  // the near distance.
  ASSERT_EQ(m_Updater.Evaluate(), 7);
  ExpectNear(m_Cursor.GetStateAt(0)->GetPosition(), eye + (p - eye) * 5.0f, 1e-3f);
  ExpectNear(m_Cursor.GetStateAt(1)->GetPosition(), p, 1e-3f);
  ExpectNear(m_Cursor.GetStateAt(2)->GetPosition(), eye + (p - eye) * 3.0f, 1e-3f);
}

TEST_F(CursorFixture, EvaluationWalksTheShortestList) {
  Attach(3, 1.0f);
  m_Updater.AddReferenceState(nullptr);  // four references, three states
  // A data part with one factor leaves three states and one factor.
  CZ3DCursor source;
  // A null state still adds a factor, which is all the data part needs: one factor of 0.
  source.AddState(nullptr, 0.0f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(5, 0, 94, 0);
  // Reading data replaces the factors, here three by one, and leaves the attached states alone.
  // That is how the lists come to differ in length: 4 references, 3 states, 1 factor.
  ASSERT_EQ(m_Cursor.ReadData(in), kZOk);
  ASSERT_EQ(m_Cursor.GetFactorCount(), 1);
  ASSERT_EQ(m_Cursor.GetStateCount(), 3);
  m_Updater.SetCamera(&m_Camera);
  m_Universe.m_pPrimary = &m_Camera;
  PointAt(200, 150);
  EXPECT_EQ(m_Updater.Evaluate(), 7);
  // Only element 0 moved (onto the near plane with factor 0).
  ExpectNear(m_Cursor.GetStateAt(0)->GetPosition(), m_CursorState.GetPosition(), 1e-4f);
  ExpectNear(m_Cursor.GetStateAt(2)->GetPosition(), CZVector3(0.0f, 0.0f, 0.0f), 0.0f);
}

// Removing reference 1 also removes state 1 and factor 1, so the later elements move down
// together: the state and the factor 0.5 that were at index 2 are both found at index 1. Removing
// from only one list would pair states with the wrong references.
TEST_F(CursorFixture, RemovingAReferenceRemovesItsAttachedState) {
  Attach(3, 1.0f);
  m_Cursor.SetParamFloatAt(kZParamCursorDepthFactor, 2, 0, 0.5f);
  m_Updater.SetCamera(&m_Camera);
  CZFullKS* pLast = m_Cursor.GetStateAt(2);
  m_Updater.RemoveOutput(m_References[1], kZParamAll);
  EXPECT_EQ(m_Updater.GetReferenceCount(), 2);
  EXPECT_EQ(m_Cursor.GetStateCount(), 2);
  EXPECT_EQ(m_Cursor.GetStateAt(1), pLast);
  EXPECT_EQ(m_Cursor.GetDepthFactorAt(1), 0.5f);
  // The attached state had the cursor as its sole owner and was deleted. The reference itself
  // belongs to the fixture and is not counted.
  EXPECT_EQ(m_Universe.m_nDeleted, 1);
  // Other ids and unknown entities change nothing; bad indices are ignored.
  m_Updater.RemoveOutput(m_References[0], kZParamKSPosition);
  m_Updater.RemoveOutput(&m_CursorState, kZParamAll);
  m_Cursor.RemoveState(-1);
  m_Cursor.RemoveState(9);
  EXPECT_EQ(m_Cursor.GetStateCount(), 2);
  // The camera leaves too.
  m_Updater.RemoveOutput(&m_Camera, kZParamAll);
  EXPECT_EQ(m_Updater.GetCamera(), nullptr);
  // Two references are still listed, yet without a camera the updater reports no inputs.
  EXPECT_EQ(m_Updater.GetNbInputs(), 0);
}

TEST_F(CursorFixture, StatesStillUsedAreNotDeletedWithTheCursor) {
  CZNullObject user;
  CZFullKS* pShared = new CZFullKS();
  // A second owner besides the cursor. The cursor may delete a state only when no owner is left
  // after it has withdrawn, which the two counts below verify: one deletion, and one owner
  // remaining on the shared state.
  pShared->AddOwner(&user);
  m_Cursor.AddState(pShared, 1.0f);
  m_Cursor.AddState(new CZFullKS(), 1.0f);
  EXPECT_EQ(pShared->GetOwnerCount(), 2);
  m_Cursor.Reset();
  EXPECT_EQ(m_Universe.m_nDeleted, 1);  // only the unshared one
  EXPECT_EQ(pShared->GetOwnerCount(), 1);
  EXPECT_EQ(pShared->FindOwner(&m_Cursor), -1);
  EXPECT_EQ(m_Cursor.GetStateCount(), 0);
  // The remaining owner is withdrawn before the delete, which falls to the test because the cursor
  // no longer refers to this state.
  pShared->RemoveOwnerAt(0);
  delete pShared;
}

TEST_F(CursorFixture, InputsAndOutputs) {
  Attach(2, 1.0f);
  EXPECT_EQ(m_Updater.GetNbInputs(), 0);
  EXPECT_EQ(m_Updater.GetNbOutputs(), 0);
  m_Updater.SetCamera(&m_Camera);
  // Four inputs with two references: the references come last, at 2 and 3, and the camera's state
  // is at 1. The three outputs are the cursor's own state at 0, followed by the attached states.
  EXPECT_EQ(m_Updater.GetNbInputs(), 4);
  EXPECT_EQ(m_Updater.GetNbOutputs(), 3);
  CZEntity* pEntity = nullptr;
  int32_t nParam = 0;
  m_Updater.GetInput(1, &pEntity, &nParam);
  EXPECT_EQ(pEntity, &m_CameraState);
  EXPECT_EQ(nParam, kZParamKSPosRot);
  m_Updater.GetInput(3, &pEntity, &nParam);
  EXPECT_EQ(pEntity, m_References[1]);
  EXPECT_EQ(nParam, kZParamKSPosition);
  // An index past the end sets the entity to null, so a caller can test the pointer and needs no
  // separate range check.
  m_Updater.GetInput(9, &pEntity, &nParam);
  EXPECT_EQ(pEntity, nullptr);
  m_Updater.GetOutput(0, &pEntity, &nParam);
  EXPECT_EQ(pEntity, &m_CursorState);
  m_Updater.GetOutput(2, &pEntity, &nParam);
  EXPECT_EQ(pEntity, m_Cursor.GetStateAt(1));
  m_Updater.GetOutput(3, &pEntity, &nParam);
  EXPECT_EQ(pEntity, nullptr);
  EXPECT_EQ(m_Updater.GetInputPriority(1), 1000000);
  EXPECT_EQ(m_Updater.GetInputPriority(2), 1999);
}

TEST_F(CursorFixture, DataPartReplacesAndRejectsHostileCounts) {
  CZ3DCursor source;
  source.AddState(nullptr, 0.25f);
  source.AddState(nullptr, 0.5f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_EQ(source.WriteData(out), kZOk);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  // The second read must give the same two factors; a reader that appended would end with four.
  for (int nTimes = 0; nTimes < 2; ++nTimes) {
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetVersion(5, 0, 94, 0);
    ASSERT_EQ(m_Cursor.ReadData(in), kZOk);
    EXPECT_EQ(in.GetBytesLeft(), 0);
  }
  EXPECT_EQ(m_Cursor.GetFactorCount(), 2);  // not appended
  EXPECT_EQ(m_Cursor.GetDepthFactorAt(1), 0.5f);

  // The part ends with a 4-byte count and two 4-byte factors, 12 bytes in all, so the count starts
  // 12 bytes before the end.
  const size_t nCountAt = bytes.size() - 12;
  struct SZCase {
    uint32_t nCount;
    float fFirst;
  };
  // The first two counts are the largest signed value and one that is -1 when read as signed. A
  // count of 3 needs 12 bytes of factors where 8 are left, and the last case has a correct count
  // but a NaN factor.
  const SZCase kCases[] = {{0x7FFFFFFFu, 0.0f}, {0xFFFFFFFFu, 0.0f}, {3u, 0.0f}, {2u, std::nanf("")}};
  for (const SZCase& c : kCases) {
    std::vector<uint8_t> hostile = bytes;
    std::memcpy(&hostile[nCountAt], &c.nCount, 4);
    std::memcpy(&hostile[nCountAt + 4], &c.fFirst, 4);
    CZ3DCursor target;
    CZIMemoryStream in(hostile.data(), static_cast<int32_t>(hostile.size()));
    in.SetVersion(5, 0, 94, 0);
    EXPECT_EQ(target.ReadData(in), kZReadError) << c.nCount;
  }
  // Every proper prefix, the empty one included, must give a negative result; which error it is
  // does not matter here.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZ3DCursor target;
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
    in.SetVersion(5, 0, 94, 0);
    EXPECT_LT(target.ReadData(in), 0) << n;
  }
}

TEST_F(CursorFixture, ReferencesRoundTrip) {
  CZFullKS* pA = new CZFullKS();
  CZFullKS* pB = new CZFullKS();
  pA->SetStreamAddress(41);
  pB->SetStreamAddress(42);
  // References are streamed as addresses, and the universe turns 41 and 42 back into these two
  // states when they are read.
  m_Universe.MapAddress(41, pA);
  m_Universe.MapAddress(42, pB);
  m_Cursor.AddState(pA, 1.0f);
  m_Cursor.AddState(pB, 1.0f);
  CZOMemoryStream out;
  out.SetVersion(5, 0, 94, 0);
  ASSERT_GE(m_Cursor.WriteReferences(out), 0);
  CZ3DCursor copy;
  copy.SetUniverseMgr(&m_Universe);
  // Reading twice must replace the list: two states, not four, and the copy registered once as
  // owner of each.
  for (int nTimes = 0; nTimes < 2; ++nTimes) {
    CZIMemoryStream in(out.GetData(), out.GetSize());
    in.SetVersion(5, 0, 94, 0);
    ASSERT_GE(copy.ReadReferences(in), 0);
  }
  EXPECT_EQ(copy.GetStateCount(), 2);
  EXPECT_EQ(copy.GetStateAt(1), pB);
  EXPECT_EQ(pB->GetOwnerCount(), 2);  // both cursors, once each
  // The first cursor still owns both states, so the copy's reset deletes neither. They go in
  // TearDown, when that cursor is reset.
  copy.Reset();
  EXPECT_EQ(m_Universe.m_nDeleted, 0);
}

}  // namespace
