// The goto-time and control-time actions and the tooltip action.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CZClock.h"
#include "CZCompositeObject.h"
#include "CZControlTimeAction.h"
#include "CZGotoTimeAction.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTooltipTextAction.h"
#include "CZWorldStreamBuilder.h"
#include "ZInteractionTestDoubles.h"

namespace {

// Counts the resume and pause calls and does nothing else, so a test can check what an action
// asked of the world.
class CZWorldClockUniverse : public CZEventUniverse {
 public:
  void ResumeWorld() override { ++m_nResumes; }
  void PauseWorld() override { ++m_nPauses; }
  int m_nResumes = 0;
  int m_nPauses = 0;
};

// Data goes out before references, the order in which ReadRecord takes them back. The values 5, 0,
// 94 must match those given to the reader there. A failed write is reported but does not stop the
// test, so the bytes are returned either way.
template <class T>
std::vector<uint8_t> WriteRecord(T& entity) {
  CZOMemoryStream out;
  ZPrepareStreamFile(out, 5, 0, 94);
  EXPECT_GE(entity.WriteData(out), 0);
  EXPECT_GE(entity.WriteReferences(out), 0);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// References are read only if the data was read without error. The result is the first negative
// code, or else whatever ReadReferences answered.
template <class T>
int ReadRecord(T& entity, const std::vector<uint8_t>& bytes) {
  CZWorldStreamReader reader(bytes, 5, 0, 94);
  int nResult = entity.ReadData(reader.Stream());
  if (nResult >= 0) nResult = entity.ReadReferences(reader.Stream());
  return nResult;
}

TEST(CZGotoTimeActionTest, MovesTheClockForwardOnlyAndClampsToItsRange) {
  CZWorldClockUniverse universe;
  universe.m_Clock.SetParamFloat(kZParamClockEnd, 0, 120.0f);
  CZGotoTimeAction action;
  action.SetUniverseMgr(&universe);
  EXPECT_EQ(action.GetClassID(), 194);
  EXPECT_EQ(action.GetChunkTag(), 40132);
  EXPECT_EQ(action.GetDefaultStopKind(), 4);
  EXPECT_FALSE(action.IsEdgeModeAllowed(2));
  EXPECT_TRUE(action.IsEdgeModeAllowed(3));
  // Without a clock nothing happens.
  action.SetParamFloat(kZParamGotoTime, 0, 5.0f);
  // Having a universe is not enough: the clock is bound by reading a record, which this action has
  // not done.
  action.Start(0.0f);
  EXPECT_FLOAT_EQ(universe.m_Clock.GetTime(), 0.0f);
  // Reading binds the clock (and answers 5555: nothing is stored).
  std::vector<uint8_t> bytes = WriteRecord(action);
  EXPECT_EQ(bytes.size(), WriteRecord(action).size());
  CZGotoTimeAction read;
  read.SetUniverseMgr(&universe);
  // Fatal on failure, since the cases below all need the clock bound by this read.
  ASSERT_EQ(ReadRecord(read, bytes), kZNothingToDo);
  EXPECT_EQ(read.GetClock(), &universe.m_Clock);
  EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamGotoTime, 0), 5.0f);
  struct {
    float fClock;
    float fTarget;
    // From 3 a target of 5 moves the clock to 5. From 7 it would mean going back, so 7 stays. A
    // target of 200 stops at the clock end of 120.
    float fAfter;
  } const cases[] = {{3.0f, 5.0f, 5.0f}, {7.0f, 5.0f, 7.0f}, {5.0f, 5.0f, 5.0f}, {0.0f, 200.0f, 120.0f}};
  for (const auto& c : cases) {
    // Set anew for each case, because the previous start may have moved the shared clock.
    universe.m_Clock.SetTime(c.fClock);
    read.SetParamFloat(kZParamGotoTime, 0, c.fTarget);
    read.Start(0.0f);
    EXPECT_FLOAT_EQ(universe.m_Clock.GetTime(), c.fAfter) << c.fClock << " -> " << c.fTarget;
  }
  // Written values are rounded to tenths, halves away from zero; a NaN is ignored.
  struct {
    float fSet;
    // 0.25 is exact in binary, so it is a true half: 2.5 tenths become 3, giving 0.3. The last row
    // leaves 7.0 stored, which the NaN check below relies on.
    float fStored;
  } const rounding[] = {{2.34f, 2.3f}, {0.25f, 0.3f}, {-0.25f, -0.3f}, {7.0f, 7.0f}};
  for (const auto& r : rounding) {
    read.SetParamFloat(kZParamGotoTime, 0, r.fSet);
    EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamGotoTime, 0), r.fStored) << r.fSet;
  }
  read.SetParamFloat(kZParamGotoTime, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamGotoTime, 0), 7.0f);
  read.Reset();
  EXPECT_EQ(read.GetClock(), nullptr);
  EXPECT_FLOAT_EQ(read.GetParamFloat(kZParamGotoTime, 0), 0.0f);
  action.Reset();
}

TEST(CZControlTimeActionTest, StartResumesAndStopPausesTheWorld) {
  CZWorldClockUniverse universe;
  CZControlTimeAction action;
  action.SetUniverseMgr(&universe);
  EXPECT_EQ(action.GetClassID(), 196);
  EXPECT_EQ(action.GetChunkTag(), 40138);
  EXPECT_EQ(action.GetDefaultStopKind(), 2);
  EXPECT_TRUE(action.IsStopKindAllowed(2));
  EXPECT_FALSE(action.IsStopKindAllowed(4));
  action.Start(0.0f);
  action.Stop();
  // A second stop with no start between still pauses, hence two pauses against one resume.
  action.Stop();
  EXPECT_EQ(universe.m_nResumes, 1);
  EXPECT_EQ(universe.m_nPauses, 2);
}

// Both actions target the same object, so the tests can show how one action's start or stop
// affects the label set by the other.
class CZTooltipTextActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (CZTooltipTextAction* p : {&m_First, &m_Second}) {
      p->SetUniverseMgr(&m_Universe);
      p->SetTargetObject(&m_Object);
    }
  }
  // Runs while the object and the universe still exist, so the actions let go of them first.
  void TearDown() override {
    m_First.Reset();
    m_Second.Reset();
  }
  CZEventUniverse m_Universe;
  CZCompositeObject m_Object;
  CZTooltipTextAction m_First, m_Second;
};

TEST_F(CZTooltipTextActionTest, StartShowsTheLabelStopClearsIt) {
  EXPECT_EQ(m_First.GetClassID(), 192);
  EXPECT_EQ(m_First.GetChunkTag(), 40126);
  EXPECT_EQ(m_First.GetDefaultEdgeMode(), 2);
  EXPECT_EQ(m_First.GetDefaultStopKind(), 2);
  EXPECT_EQ(m_First.GetTargetCount(), 1);
  EXPECT_EQ(m_First.GetParamType(kZParamTooltipText), 22u);
  EXPECT_STREQ(m_First.GetParamString(kZParamTooltipText, 0), "");
  // An empty text leaves the label and its colours alone.
  m_Object.SetLabel("old");
  m_First.SetParamColor(kZParamTooltipTextColor, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
  m_First.Start(0.0f);
  EXPECT_STREQ(m_Object.GetLabel().GetText(), "old");
  // Red was set on the action before this start, yet the object still has 0: colours reach it only
  // together with a text.
  EXPECT_FLOAT_EQ(m_Object.GetLabelTextColor()[0], 0.0f);
  m_First.SetParamString(kZParamTooltipText, 0, "Open the door");
  m_First.Start(0.0f);
  EXPECT_STREQ(m_Object.GetLabel().GetText(), "Open the door");
  EXPECT_FLOAT_EQ(m_Object.GetLabelTextColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(m_Object.GetLabelBackgroundColor()[2], 0.8824f);
  // The later start wins; either stop clears.
  m_Second.SetParamString(kZParamTooltipText, 0, "Second");
  m_Second.Start(0.0f);
  EXPECT_STREQ(m_Object.GetLabel().GetText(), "Second");
  // The label showing is the second action's, so Stop clears it without checking whose text it is.
  m_First.Stop();
  EXPECT_TRUE(m_Object.GetLabel().IsEmpty());
  m_Object.SetLabel("other");
  m_Second.Stop();
  EXPECT_TRUE(m_Object.GetLabel().IsEmpty());
}

TEST_F(CZTooltipTextActionTest, StreamRoundTripAndTruncation) {
  // The target is restored through this address: the universe must map the same value back to the
  // object when the record is read.
  m_Object.SetStreamAddress(0x00010002);
  m_Universe.MapAddress(0x00010002, &m_Object);
  m_First.SetParamString(kZParamTooltipText, 0, "Hint");
  m_First.SetParamColor(kZParamTooltipBackColor, 0, CZColor(0.25f, 0.5f, 0.75f, 1.0f));
  std::vector<uint8_t> bytes = WriteRecord(m_First);
  CZTooltipTextAction copy;
  copy.SetUniverseMgr(&m_Universe);
  ASSERT_GE(ReadRecord(copy, bytes), 0);
  EXPECT_STREQ(copy.GetParamString(kZParamTooltipText, 0), "Hint");
  CZColor back;
  copy.GetParamColor(kZParamTooltipBackColor, 0, back);
  EXPECT_FLOAT_EQ(back[1], 0.5f);
  EXPECT_EQ(copy.GetTarget(0), &m_Object);
  // Comparing whole records also covers what is not checked by name, such as the text colour.
  EXPECT_EQ(WriteRecord(copy), bytes);
  copy.Reset();
  EXPECT_EQ(copy.GetTargetCount(), 0);
  // Tries each shorter length, from no bytes to one byte missing. The full length is left out
  // because it reads well. Each cut gets a fresh action, so nothing carries over from an earlier
  // read.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZTooltipTextAction cut;
    cut.SetUniverseMgr(&m_Universe);
    EXPECT_LT(
        ReadRecord(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))),
        0)
        << n;
    cut.Reset();
  }
}

TEST_F(CZTooltipTextActionTest, AColourThatIsNotANumberBecomesZero) {
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  CZColor color(0.5f, 0.5f, 0.5f, 1.0f);
  color[1] = fNaN;
  m_First.SetParamColor(kZParamTooltipTextColor, 0, color);
  CZColor out;
  m_First.GetParamColor(kZParamTooltipTextColor, 0, out);
  // Only the bad component is replaced; its neighbour keeps 0.5. This differs from the goto time,
  // where a NaN leaves the old value in place.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
}

}  // namespace
