/*
 * Exercises the parameter interface of an entity: wildcard matching, change flags, naming, and the
 * route from a generic typed value to the operation for its type. For the routing tests a
 * recording subclass overrides the typed operations and logs the calls, so a test can compare the
 * whole log. The custom parameter tests use a fixture that feeds a hand-built stream through
 * ReadData and then works on the resulting set with typed getters, setters, copying and removal.
 * The last test pins down what an entity answers when it has no parameters at all.
 */
#include "CZEntity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZColor.h"
#include "CZCustomParamSet.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZTypedValue.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "ZObjectModelTestTypes.h"

namespace {

// Logs "<operation>:<id>:<space>" for every typed operation it gets; the
// getters answer fixed values (the colour fills red, green and blue only).
class CZRecordingEntity : public CZTestEntity {
 public:
  // Kept in call order and compared as a whole, so a missing, surplus or swapped call shows up.
  std::vector<std::string> m_Log;
  void Note(const char* szOp, int32_t nID, int32_t nSpace) {
    m_Log.push_back(std::string(szOp) + ":" + std::to_string(nID) + ":" + std::to_string(nSpace));
  }
  // The comma operator logs first and then yields the answer. The boolean operations take no
  // space, so 0 is logged for them.
  bool GetParamBool(int32_t nID) override { return Note("GetBool", nID, 0), true; }
  void SetParamBool(int32_t nID, bool) override { Note("SetBool", nID, 0); }
  int32_t GetParamLong(int32_t nID, int32_t nSpace) override { return Note("GetLong", nID, nSpace), 42; }
  void SetParamLong(int32_t nID, int32_t nSpace, int32_t) override { Note("SetLong", nID, nSpace); }
  float GetParamFloat(int32_t nID, int32_t nSpace) override { return Note("GetFloat", nID, nSpace), 2.5f; }
  void SetParamFloat(int32_t nID, int32_t nSpace, float) override { Note("SetFloat", nID, nSpace); }
  void GetParamVct2(int32_t nID, int32_t nSpace, CZVector2& out) override {
    Note("GetVct2", nID, nSpace);
    out = CZVector2(1, 2);
  }
  void SetParamVct2(int32_t nID, int32_t nSpace, const CZVector2&) override { Note("SetVct2", nID, nSpace); }
  void GetParamVct3(int32_t nID, int32_t nSpace, CZVector3& out) override {
    Note("GetVct3", nID, nSpace);
    out = CZVector3(1, 2, 3);
  }
  void SetParamVct3(int32_t nID, int32_t nSpace, const CZVector3&) override { Note("SetVct3", nID, nSpace); }
  // Leaves the output as it came, because the dispatch test checks only the log and the ownership
  // for this type.
  void GetParamVct4(int32_t nID, int32_t nSpace, CZVector4&) override { Note("GetVct4", nID, nSpace); }
  void SetParamVct4(int32_t nID, int32_t nSpace, const CZVector4&) override { Note("SetVct4", nID, nSpace); }
  void GetParamQuat(int32_t nID, int32_t nSpace, CZQuat&) override { Note("GetQuat", nID, nSpace); }
  void SetParamQuat(int32_t nID, int32_t nSpace, const CZQuat&) override { Note("SetQuat", nID, nSpace); }
  void GetParamOri(int32_t nID, int32_t nSpace, CZOri&) override { Note("GetOri", nID, nSpace); }
  void SetParamOri(int32_t nID, int32_t nSpace, const CZOri&) override { Note("SetOri", nID, nSpace); }
  // The fourth component stays untouched on purpose, so a test can see which value the caller had
  // put there.
  void GetParamColor(int32_t nID, int32_t nSpace, CZColor& out) override {
    Note("GetColor", nID, nSpace);
    out.m_fRGBA[0] = 0.25f;
    out.m_fRGBA[1] = 0.5f;
    out.m_fRGBA[2] = 0.75f;
  }
  void SetParamColor(int32_t nID, int32_t nSpace, const CZColor&) override { Note("SetColor", nID, nSpace); }
  const char* GetParamString(int32_t nID, int32_t nSpace) override {
    return Note("GetString", nID, nSpace), "txt";
  }
  void SetParamString(int32_t nID, int32_t nSpace, const char*) override { Note("SetString", nID, nSpace); }
  // Appends without clearing. A list that still has one entry after two gets must therefore have
  // been emptied by the caller.
  void GetParamGeom(int32_t nID, int32_t nSpace, CZVector3PtrArray& out) override {
    Note("GetGeom", nID, nSpace);
    out.AppendPtr(new CZVector3(4, 5, 6));
  }
  void SetParamGeom(int32_t nID, int32_t nSpace, const CZVector3PtrArray&) override {
    Note("SetGeom", nID, nSpace);
  }
};

TEST(CZEntityTest, ParamIDsMatchWithTheWildcard) {
  CZTestEntity e;
  // The wildcard -2 matches from either side; two ordinary ids match only when equal.
  EXPECT_TRUE(e.ParamIDsMatch(5, -2));
  EXPECT_TRUE(e.ParamIDsMatch(-2, 7));
  EXPECT_TRUE(e.ParamIDsMatch(5, 5));
  EXPECT_FALSE(e.ParamIDsMatch(5, 7));
  EXPECT_FALSE(e.IsParamWritable(-2));
  EXPECT_TRUE(e.IsParamWritable(5));
  EXPECT_FALSE(e.IsParamAnimatable(-2));
}

TEST(CZEntityTest, ChangeFlags) {
  // Each step: operation (S set, C clear), id; then the answers for 5, 6 and -2 and HasChangedParams.
  struct SStep {
    char cOp;
    // The id -2 has a mark of its own: setting it does not make 5 or 6 count as changed, and
    // clearing it leaves the mark of 5 in place.
    int32_t nID;
    bool b5, b6, bAll, bAny;
  } steps[] = {
      {'S', -2, false, false, true, true}, {'S', 5, true, false, true, true},
      {'S', 5, true, false, true, true},   {'C', -2, true, false, false, true},
      {'S', 6, true, true, false, true},   {'C', 5, false, true, false, true},
      {'C', 5, false, true, false, true},  {'C', 6, false, false, false, false},
  };
  CZTestEntity e;
  EXPECT_FALSE(e.HasChangedParams());
  int n = 0;
  // The steps build on each other, so their order matters. Setting 5 twice leaves one mark, which
  // a single clear removes, and clearing it again does no harm. Only when 6 is cleared as well
  // does HasChangedParams turn false.
  for (const SStep& s : steps) {
    SCOPED_TRACE(n++);
    if (s.cOp == 'S')
      e.SetParamChanged(s.nID, 0);
    else
      e.ClearParamChanged(s.nID, 0);
    EXPECT_EQ(e.IsParamChanged(5, 0), s.b5);
    EXPECT_EQ(e.IsParamChanged(6, 0), s.b6);
    EXPECT_EQ(e.IsParamChanged(-2, 0), s.bAll);
    EXPECT_EQ(e.HasChangedParams(), s.bAny);
  }
}

TEST(CZEntityTest, SetNameChangesOnlyADifferentText) {
  CZTestEntity e;
  e.SetName(nullptr);
  // Null and "" both count as the text an unnamed entity already has, so no buffer is allocated.
  EXPECT_FALSE(e.GetName().HasBuffer());
  e.SetName("");
  EXPECT_FALSE(e.GetName().HasBuffer());
  e.SetName("Cube");
  const char* szBuffer = e.GetName().GetText();
  e.SetName("Cube");
  // Compares pointers, not text: an equal name must keep the buffer, so a pointer taken earlier
  // stays valid.
  EXPECT_EQ(e.GetName().GetText(), szBuffer);
  // The argument is the entity's own buffer. Releasing it before comparing or copying would read
  // freed memory.
  e.SetName(szBuffer);
  EXPECT_STREQ(e.GetName().GetText(), "Cube");
  e.SetName(nullptr);
  EXPECT_STREQ(e.GetName().GetText(), "");
}

TEST(CZEntityTest, EachTypeCodeDispatchesToItsTypedOperation) {
  struct SCase {
    uint32_t nCode;
    const char* szGet;
    const char* szSet;
  } cases[] = {
      {1, "GetBool:9:0", "SetBool:9:0"},    {2, "GetFloat:9:0", "SetFloat:9:0"},
      {3, "GetLong:9:0", "SetLong:9:0"},    {14, "GetVct2:9:0", "SetVct2:9:0"},
      {15, "GetVct3:9:0", "SetVct3:9:0"},   {16, "GetVct4:9:0", "SetVct4:9:0"},
      {19, "GetQuat:9:0", "SetQuat:9:0"},   {20, "GetOri:9:0", "SetOri:9:0"},
      {21, "GetColor:9:0", "SetColor:9:0"}, {22, "GetString:9:0", "SetString:9:0"},
      {23, "GetGeom:9:0", "SetGeom:9:0"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.nCode);
    CZRecordingEntity e;
    CZTypedValue v;
    // Puts space 3 above the type code, giving 0x30001 for code 1, yet the log must show space 0.
    v.SetTypeWord(c.nCode | (3u << 16));  // the space the value carries plays no part
    e.GetParamValue(9, v);
    EXPECT_EQ(v.GetType(), c.nCode);
    // For the types not listed here, the value must own the object that the get stored in it.
    if (v.GetType() != kZValueBool && v.GetType() != kZValueFloat && v.GetType() != kZValueLong &&
        v.GetType() != kZValueString) {
      EXPECT_TRUE(v.IsOwner());
    }
    e.SetParamValue(9, v);
    e.GetParamValueAt(9, 0, v);
    e.SetParamValueAt(9, 0, v);
    // The indexed forms of the base check the index, then drop it.
    e.GetParamValueAt(9, 1, v);
    e.SetParamValueAt(9, 1, v);
    // Six calls leave four entries, because the two with index 1 stop at the index check.
    EXPECT_EQ(e.m_Log, (std::vector<std::string>{c.szGet, c.szSet, c.szGet, c.szSet}));
  }
  CZRecordingEntity e;
  CZTypedValue empty, unknown;
  // 24 is one past the highest code in the table. Neither it nor a value without a type may reach
  // a typed operation.
  unknown.SetTypeWord(24);
  e.GetParamValue(9, unknown);
  e.SetParamValue(9, empty);
  e.SetParamValue(9, unknown);
  EXPECT_TRUE(e.m_Log.empty());
}

TEST(CZEntityTest, GenericGetsCarryTheTypedAnswers) {
  CZRecordingEntity e;
  CZTypedValue v;
  v.SetType(kZValueColor);
  e.GetParamValue(9, v);
  ASSERT_NE(v.GetColor(), nullptr);
  EXPECT_FLOAT_EQ(v.GetColor()->m_fRGBA[0], 0.25f);
  EXPECT_FLOAT_EQ(v.GetColor()->m_fRGBA[2], 0.75f);
  // The getter filled three components only, so this 1.0 was set before the getter ran.
  EXPECT_FLOAT_EQ(v.GetColor()->m_fRGBA[3], 1.0f);

  CZTypedValue s;
  s.SetType(kZValueString);
  e.GetParamValue(9, s);
  EXPECT_STREQ(s.GetString(), "txt");

  CZTypedValue g;
  g.SetType(kZValueGeom);
  e.GetParamValue(9, g);
  e.GetParamValue(9, g);  // a second get replaces the list
  ASSERT_NE(g.GetVector3List(), nullptr);
  ASSERT_EQ(g.GetVector3List()->GetCount(), 1);
  EXPECT_EQ((*g.GetVector3List()->GetAt(0))[2], 6.0f);

  CZTypedValue f;
  f.SetType(kZValueFloat);
  e.GetParamValue(9, f);
  EXPECT_FLOAT_EQ(f.GetFloat(), 2.5f);
}

// A custom parameter stream: count, then per entry id and typed value.
std::vector<uint8_t> CustomParamBytes() {
  CZOMemoryStream out;
  // The count has to equal the number of entries written below, since the reader relies on it.
  out.WriteLong(3);
  out.WriteLong(10500001);
  CZTypedValue f;
  f.SetFloat(1.5f);
  f.Write(out);
  out.WriteLong(10500002);
  CZTypedValue t;
  t.SetType(kZValueString);
  t.SetString("hello");
  t.Write(out);
  out.WriteLong(10500003);
  CZTypedValue v;
  v.SetVector3(CZVector3(1, 2, 3));
  v.Write(out);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Gives each test an entity with three custom parameters: a float 1.5, the string "hello" and the
// vector 1, 2, 3. SetUp must fill m_Bytes before ReadInto, which copies them behind a flags byte
// and a name.
class CZEntityCustomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Bytes = CustomParamBytes();
    ReadInto(m_Entity);
  }
  // An ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
  void ReadInto(CZTestEntity& e) {
    std::vector<uint8_t> data{3};  // name bit and custom bit
    data.push_back(0);             // empty name
    data.insert(data.end(), m_Bytes.begin(), m_Bytes.end());
    CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
    // The version must be later than 1.5.122, or the custom bit in the flags is ignored and the
    // set stays missing.
    in.SetVersion(5, 0, 94, 0);
    ASSERT_EQ(e.ReadData(in), kZOk);
  }
  std::vector<uint8_t> m_Bytes;
  CZTestEntity m_Entity;
};

TEST_F(CZEntityCustomTest, TypedOperationsAnswerCustomParametersOfTheirTypeOnly) {
  EXPECT_EQ(m_Entity.GetParamType(10500001), kZValueFloat);
  EXPECT_EQ(m_Entity.GetParamType(10500002), kZValueString);
  EXPECT_EQ(m_Entity.GetParamType(10500009), 0u);
  EXPECT_FLOAT_EQ(m_Entity.GetParamFloat(10500001, 0), 1.5f);
  // A setter of another type is ignored, neither converting the value nor changing the parameter's
  // type.
  m_Entity.SetParamLong(10500001, 0, 5);
  EXPECT_FLOAT_EQ(m_Entity.GetParamFloat(10500001, 0), 1.5f);
  EXPECT_EQ(m_Entity.GetParamLong(10500001, 0), 0);
  // Custom parameters disregard the space: what is set with space 3 is read back with space 0.
  m_Entity.SetParamFloat(10500001, 3, 5.0f);
  EXPECT_FLOAT_EQ(m_Entity.GetParamFloat(10500001, 0), 5.0f);

  EXPECT_STREQ(m_Entity.GetParamString(10500002, 0), "hello");
  m_Entity.SetParamString(10500002, 0, "world");
  EXPECT_STREQ(m_Entity.GetParamString(10500002, 0), "world");
  EXPECT_STREQ(m_Entity.GetParamString(10500001, 0), "");

  CZVector3 v(9, 9, 9);
  m_Entity.GetParamVct3(10500001, 0, v);  // a float does not answer a vector getter
  // On a type mismatch the output keeps what the caller put in, here the nines.
  EXPECT_EQ(v, CZVector3(9, 9, 9));
  m_Entity.GetParamVct3(10500003, 0, v);
  EXPECT_EQ(v, CZVector3(1, 2, 3));
  // A single vector counts as one element, so 0 is the only valid index; 1 and -1 are dropped
  // silently.
  m_Entity.SetParamVct3At(10500003, 1, 0, CZVector3(7, 7, 7));  // outside the element count
  m_Entity.SetParamVct3At(10500003, -1, 0, CZVector3(7, 7, 7));
  m_Entity.GetParamVct3(10500003, 0, v);
  EXPECT_EQ(v, CZVector3(1, 2, 3));
  m_Entity.SetParamVct3At(10500003, 0, 0, CZVector3(4, 5, 6));
  m_Entity.GetParamVct3At(10500003, 0, 0, v);
  EXPECT_EQ(v, CZVector3(4, 5, 6));

  CZTypedValue delta;
  delta.SetFloat(1.0f);
  m_Entity.AddToParamValueAt(10500001, 0, delta);
  // The 5.0 set above plus the delta 1.0.
  EXPECT_FLOAT_EQ(m_Entity.GetParamFloat(10500001, 0), 6.0f);

  // Written back, the values keep their stored type words.
  CZOMemoryStream out;
  ASSERT_EQ(m_Entity.GetCustomParamSet()->Write(out), kZOk);
  CZIMemoryStream in(out.GetData(), out.GetSize());
  CZCustomParamSet copy;
  ASSERT_EQ(copy.Read(in), kZOk);
  ASSERT_EQ(copy.GetCount(), 3);
  // The bare type code: the space 3 passed to SetParamFloat has not been stored with the value.
  EXPECT_EQ(copy.GetAt(0)->m_Value.GetTypeWord(), kZValueFloat);
}

TEST_F(CZEntityCustomTest, CopyingAppendsAndRemovingUnlinks) {
  CZTestEntity source;
  ReadInto(source);
  source.SetMode(2);
  source.SetLoadPhaseMask(6);
  m_Entity.CopyFrom(&source);
  // Three own entries plus three copied ones. Equal ids are not merged, so each id is now in the
  // set twice.
  EXPECT_EQ(m_Entity.GetCustomParamSet()->GetCount(), 6);
  EXPECT_EQ(m_Entity.GetMode(), 2);
  EXPECT_EQ(m_Entity.GetLoadPhaseMask(), 6);

  SZEntityAddr a, b, other;
  a.Link(&m_Entity, 10500001, 0);
  b.Link(&m_Entity, 10500003, 0);
  // This id is not in the custom set; its link and its change mark are there to show that removal
  // touches custom ids only.
  other.Link(&m_Entity, 30000016, 0);
  m_Entity.SetParamChanged(10500001, 0);
  m_Entity.SetParamChanged(30000016, 0);
  m_Entity.RemoveCustomParams();
  EXPECT_FALSE(a.IsLinked());
  EXPECT_FALSE(b.IsLinked());
  EXPECT_TRUE(other.IsLinked());
  EXPECT_FALSE(m_Entity.IsParamChanged(10500001, 0));
  EXPECT_TRUE(m_Entity.IsParamChanged(30000016, 0));
  // Removal empties the set but keeps the object, while Reset below drops the set itself and cuts
  // the remaining link.
  EXPECT_EQ(m_Entity.GetCustomParamSet()->GetCount(), 0);
  EXPECT_EQ(m_Entity.GetParamType(10500001), 0u);

  m_Entity.Reset();
  EXPECT_EQ(m_Entity.GetCustomParamSet(), nullptr);
  EXPECT_FALSE(other.IsLinked());
}

TEST(CZEntityBaseTest, ABaseEntityAnswersNothing) {
  CZTestEntity e;
  // Covers the wildcard, two more ids outside the normal range, a custom id and an ordinary one.
  // Each must get a neutral answer, and the string getter returns "" rather than null.
  for (int32_t nID : {-2, -1, 0, 10500001, 30000016}) {
    EXPECT_EQ(e.GetParamType(nID), 0u);
    EXPECT_EQ(e.GetParamFloat(nID, 0), 0.0f);
    EXPECT_EQ(e.GetParamLong(nID, 0), 0);
    EXPECT_FALSE(e.GetParamBool(nID));
    EXPECT_STREQ(e.GetParamString(nID, 0), "");
  }
  EXPECT_TRUE(e.SupportsLoadPhase(1));
  EXPECT_FALSE(e.SupportsLoadPhase(2));
  // Phase numbers select bits in the mask, so a negative number or one beyond its width must be
  // refused, not used as a shift count.
  EXPECT_FALSE(e.SupportsLoadPhase(-1));
  EXPECT_FALSE(e.SupportsLoadPhase(40));
  EXPECT_EQ(e.GetWorldIndex(), 4095);
  EXPECT_EQ(e.GetStreamAddress(), -1);
}

}  // namespace
