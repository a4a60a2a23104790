/*
 * Exercises a value whose type word selects between an inline number and a pointer to an owned
 * payload, from construction through text, stream, comparison, arithmetic and unit conversion.
 * Small builders create values in one expression, so that tables can hold them. Results are
 * checked through their text, their stream bytes or their components. One list of values with
 * exact bytes drives the write, read and truncation tests. Operators run on a copy made by Apply,
 * and operand types that do not combine are expected to leave the value as it was.
 */
#include "CZTypedValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZString.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "ZResult.h"

namespace {

constexpr float kPi = 3.14159265358979f;

CZTypedValue Bool(bool b) {
  CZTypedValue v;
  v.SetBool(b);
  return v;
}
CZTypedValue Float(float f) {
  CZTypedValue v;
  v.SetFloat(f);
  return v;
}
CZTypedValue Long(int32_t n) {
  CZTypedValue v;
  v.SetLong(n);
  return v;
}
CZTypedValue Vct2(float x, float y) {
  CZTypedValue v;
  v.SetVector2(CZVector2(x, y));
  return v;
}
CZTypedValue Vct3(float x, float y, float z) {
  CZTypedValue v;
  v.SetVector3(CZVector3(x, y, z));
  return v;
}
CZTypedValue Vct4(float x, float y, float z, float w) {
  CZTypedValue v;
  v.SetVector4(CZVector4(x, y, z, w));
  return v;
}
// The order is w, x, y, z: (1, 0, 0, 0) is no rotation and (0, 0, 0, 1) is a half turn about Z.
CZTypedValue Quat(float w, float x, float y, float z) {
  CZTypedValue v;
  v.SetQuat(CZQuat(w, x, y, z));
  return v;
}
CZTypedValue OriEuler(float x, float y, float z) {
  CZTypedValue v;
  v.SetOriEuler(CZVector3(x, y, z));
  return v;
}
CZTypedValue Color(float r, float g, float b, float a) {
  CZTypedValue v;
  v.SetColor(CZColor(r, g, b, a));
  return v;
}
CZTypedValue Text(const char* sz) {
  CZTypedValue v;
  v.SetString(sz);
  return v;
}
// The minimum corner comes first. The corners are stored as given, without sorting, and the stream
// cases use a box whose z runs from 0 to -2.
CZTypedValue Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  CZBox3D box;
  box.m_Min.Set(x0, y0, z0);
  box.m_Max.Set(x1, y1, z1);
  CZTypedValue v;
  v.SetBox(box);
  return v;
}
// The value makes its own copies of the vectors, so the temporary ones have to be deleted here or
// they would leak.
CZTypedValue Geom(const std::vector<CZVector3>& points) {
  CZVector3PtrArray list;
  for (const CZVector3& p : points) list.Append(new CZVector3(p));
  CZTypedValue v;
  v.AssignVector3List(list);
  list.DeleteAllAndFree();
  return v;
}
// Sets the code alone. A pointer type made this way has no payload until something such as
// AllocPayload or Parse creates one, and several tests depend on that state.
CZTypedValue OfType(uint32_t nCode) {
  CZTypedValue v;
  v.SetType(nCode);
  return v;
}

// Formatting has to succeed even for types without a text form, which give a fixed marker.
std::string Formatted(const CZTypedValue& v, bool bMarks) {
  CZString out;
  EXPECT_TRUE(v.Format(out, bMarks));
  return out.GetText();
}

// Picks the vector getter that does not return null, so one helper serves three sizes. It compares
// as many components as the list holds, so the list must not be longer than the vector. The
// assertion leaves this helper alone; the calling test goes on.
void ExpectVector(const CZTypedValue& v, std::vector<float> expected) {
  const float* p = nullptr;
  if (v.GetVector2())
    p = v.GetVector2()->m_fXY;
  else if (v.GetVector3())
    p = v.GetVector3()->m_fXYZ;
  else if (v.GetVector4())
    p = v.GetVector4()->m_fXYZW;
  ASSERT_NE(nullptr, p) << "type " << v.GetType();
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(expected[i], p[i]) << "component " << i;
}

void ExpectColor(const CZTypedValue& v, float r, float g, float b, float a) {
  ASSERT_NE(nullptr, v.GetColor());
  const float* c = v.GetColor()->m_fRGBA;
  EXPECT_FLOAT_EQ(r, c[0]);
  EXPECT_FLOAT_EQ(g, c[1]);
  EXPECT_FLOAT_EQ(b, c[2]);
  EXPECT_FLOAT_EQ(a, c[3]);
}

// --- Lifecycle and ownership -------------------------------------------------

TEST(CZTypedValueTest, DefaultIsEmptyAndOwnsNothing) {
  CZTypedValue v;
  EXPECT_EQ(kZValueEmpty, v.GetTypeWord());
  EXPECT_FALSE(v.IsOwner());
  EXPECT_EQ(nullptr, v.GetPayloadPtr());
  // Numbers share their storage with the payload pointer, so the union must not grow beyond one
  // pointer.
  EXPECT_EQ(sizeof(void*), sizeof(SZTypedPayload));
}

TEST(CZTypedValueTest, AllocPayloadGivesTheDocumentedStartingValues) {
  CZTypedValue ori = OfType(kZValueOri);
  ori.AllocPayload();
  ASSERT_NE(nullptr, ori.GetOri());
  EXPECT_TRUE(ori.IsOwner());
  // A new rotation is the identity, yet its stale bits are all set, so code that wants a derived
  // form has to refresh it first.
  EXPECT_EQ(CZOri::kAllStale, ori.GetOri()->GetFlags() & CZOri::kAllStale);
  EXPECT_TRUE(ori.GetOri()->IsIdentity());

  CZTypedValue color = OfType(kZValueColor);
  color.AllocPayload();
  ASSERT_NE(nullptr, color.GetColor());
  EXPECT_EQ(1.0f, color.GetColor()->m_fRGBA[3]);

  CZTypedValue box = OfType(kZValueBox);
  box.AllocPayload();
  ASSERT_NE(nullptr, box.GetBox());
  EXPECT_GT(box.GetBox()->m_Min[0], box.GetBox()->m_Max[0]);  // empty

  CZTypedValue geom = OfType(kZValueGeom);
  geom.AllocPayload();
  ASSERT_NE(nullptr, geom.GetVector3List());
  EXPECT_EQ(0, geom.GetVector3List()->GetCount());

  // Inline types and text get nothing.
  CZTypedValue f = OfType(kZValueFloat), t = OfType(kZValueString);
  f.AllocPayload();
  t.AllocPayload();
  EXPECT_FALSE(f.IsOwner());
  EXPECT_FALSE(t.IsOwner());
  EXPECT_EQ(nullptr, t.GetString());
}

TEST(CZTypedValueTest, AssignCopiesEveryPayloadDeeply) {
  std::vector<CZTypedValue> values;
  values.push_back(Vct2(1, 2));
  values.push_back(Vct3(1, 2, 3));
  values.push_back(Vct4(1, 2, 3, 4));
  values.push_back(Quat(0, 1, 0, 0));
  values.push_back(OriEuler(0.1f, 0.2f, 0.3f));
  values.push_back(Color(0.1f, 0.2f, 0.3f, 0.4f));
  values.push_back(Text("hello"));
  values.push_back(Box(0, 1, 2, 3, 4, 5));
  values.push_back(Geom({{1, 2, 3}, {4, 5, 6}}));
  for (const CZTypedValue& original : values) {
    CZTypedValue copy;
    // Starting from an inline number makes Assign replace both type and storage. The two payload
    // addresses must differ afterwards, because a shared payload would be freed twice.
    copy.SetLong(5);
    copy.Assign(original);
    EXPECT_EQ(original.GetTypeWord(), copy.GetTypeWord());
    EXPECT_TRUE(copy.IsOwner());
    EXPECT_NE(original.GetPayloadPtr(), copy.GetPayloadPtr()) << original.GetType();
    // Vertex lists have no text form and give the fixed marker here, which is why their vectors
    // are compared separately after the loop.
    EXPECT_EQ(Formatted(original, false), Formatted(copy, false));
  }
  // The vertex list's vectors are copies too.
  const CZTypedValue& geom = values.back();
  CZTypedValue copy(geom);
  ASSERT_EQ(2, copy.GetVector3List()->GetCount());
  EXPECT_NE(geom.GetVector3List()->GetAt(0), copy.GetVector3List()->GetAt(0));
  EXPECT_EQ(CZVector3(4, 5, 6), *copy.GetVector3List()->GetAt(1));
}

TEST(CZTypedValueTest, AssignTakesTheWholeTypeWordAndSurvivesSelfAssignment) {
  CZTypedValue a = Vct3(1, 2, 3);
  // These bits lie outside the type code. The getters still see a 3-vector, and Assign has to
  // carry the bits along.
  a.SetTypeWord(kZValueVct3 | 0x00030000);
  CZTypedValue b;
  b.Assign(a);
  EXPECT_EQ(kZValueVct3 | 0x00030000u, b.GetTypeWord());
  // Freeing the old payload before copying would destroy the source here, since both are the same
  // object.
  b.Assign(b);
  ExpectVector(b, {1, 2, 3});
}

TEST(CZTypedValueTest, SetStringCopiesAndNullLeavesNoPayload) {
  char buffer[] = "abc";
  CZTypedValue v;
  v.SetString(buffer);
  buffer[0] = 'x';
  EXPECT_STREQ("abc", v.GetString());
  EXPECT_TRUE(v.IsOwner());
  // The argument points into the payload that is about to be replaced, so the new copy must exist
  // before the old text is freed.
  v.SetString(v.GetString());  // its own text
  EXPECT_STREQ("abc", v.GetString());
  v.SetString(nullptr);
  EXPECT_EQ(kZValueString, v.GetType());
  EXPECT_EQ(nullptr, v.GetString());
  EXPECT_FALSE(v.IsOwner());
}

TEST(CZTypedValueTest, CopyVector3ListFillsANonOwningList) {
  CZTypedValue v = Geom({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}});
  CZVector3PtrArray dest;
  // The copies belong to the caller: the destination list does not delete its elements by itself,
  // hence the explicit call at the end.
  ZCopyVector3List(v.GetVector3List(), dest);
  ASSERT_EQ(3, dest.GetCount());
  EXPECT_EQ(CZVector3(0, 0, 3), *dest.GetAt(2));
  EXPECT_NE(v.GetVector3List()->GetAt(2), dest.GetAt(2));
  dest.DeleteAllAndFree();
}

TEST(CZTypedValueTest, SetOriAndSetOriEuler) {
  CZTypedValue v;
  v.SetOriEuler(CZVector3(0.0f, 0.0f, 0.5f));
  ASSERT_NE(nullptr, v.GetOri());
  EXPECT_FLOAT_EQ(0.5f, v.GetOri()->GetEulerAngles()[2]);
  CZOri r;
  r.SetEuler(0.1f, 0.0f, 0.0f);
  v.SetOri(r);
  EXPECT_TRUE(v.GetOri()->Equals(r));
}

// --- Text form ---------------------------------------------------------------

struct SZParseCase {
  uint32_t nType;
  const char* szText;
  bool bOk;
  const char* szFormatted;  // without marks, when bOk
};

TEST(CZTypedValueTest, ParseAndFormatTable) {
  // Vector components are separated by white space, and numbers beyond the needed ones are
  // ignored, as with four numbers for a 3-vector. A long stops at the first character that does
  // not fit, so "3.9" gives 3, and saturates at the int32_t limits.
  const SZParseCase kCases[] = {
      {kZValueBool, "1", true, "Yes"},
      {kZValueBool, "0", true, "No"},
      {kZValueBool, " 1", true, "Yes"},
      {kZValueBool, "y", true, "Yes"},
      {kZValueBool, "Yes", true, "Yes"},
      {kZValueBool, "no", true, "No"},
      {kZValueBool, "N", true, "No"},
      {kZValueBool, "2", false, nullptr},
      {kZValueBool, "-1", false, nullptr},
      {kZValueBool, "true", false, nullptr},
      {kZValueBool, "", false, nullptr},
      {kZValueFloat, "2", true, "2.00"},
      {kZValueFloat, "-1.005e1", true, "-10.05"},
      {kZValueFloat, "2.126", true, "2.13"},
      {kZValueFloat, "x", false, nullptr},
      {kZValueLong, "-17", true, "-17"},
      {kZValueLong, "42abc", true, "42"},
      {kZValueLong, "3.9", true, "3"},
      {kZValueLong, "99999999999", true, "2147483647"},
      {kZValueLong, "-99999999999", true, "-2147483648"},
      {kZValueLong, "abc", false, nullptr},
      {kZValueVct2, "1 2", true, "1.00 2.00"},
      {kZValueVct2, "1", false, nullptr},
      {kZValueVct3, "1 2 3", true, "1.00 2.00 3.00"},
      {kZValueVct3, "  1\t2\n3 4", true, "1.00 2.00 3.00"},
      {kZValueVct3, "1,2,3", false, nullptr},
      {kZValueVct4, "1 2 3 4", true, "1.00 2.00 3.00 4.00"},
      {kZValueVct4, "1 2 3", false, nullptr},
      {kZValueOri, "0 0 1.5", true, "0.00 0.00 1.50"},
      {kZValueOri, "0 0", false, nullptr},
      {kZValueColor, "255 0 0", true, "255 0 0"},
      {kZValueColor, "1.0 0 0", true, "255 0 0"},
      {kZValueColor, "1 0 0", true, "1 0 0"},      // integers are 0-255
      {kZValueColor, "300 0 0", true, "255 0 0"},  // out of 0-255: read as floats, clamped
      {kZValueColor, "0.5 0.25 0 0.5", true, "128 64 0"},
      {kZValueColor, "#00FF80", true, "0 255 128"},
      {kZValueColor, "FF8000", true, "255 128 0"},
      {kZValueColor, "#ff8000", true, "255 128 0"},
      {kZValueColor, "#12345", false, nullptr},
      {kZValueColor, "#1234567", false, nullptr},
      {kZValueColor, "#12G456", false, nullptr},
      {kZValueColor, "# 12345", false, nullptr},
      {kZValueColor, "#-12345", false, nullptr},
      {kZValueColor, "red", false, nullptr},
      {kZValueColor, "0.5 0.5", false, nullptr},
      {kZValueString, "any text", true, "any text"},
      {kZValueString, "", true, ""},
      {kZValueBox, "0 1 2 3 4 5", true, "0.00 1.00 2.00 3.00 4.00 5.00"},
      {kZValueBox, "0 1 2 3 4", false, nullptr},
      {kZValueQuat, "1 0 0 0", false, nullptr},
      {kZValueGeom, "1 2 3", false, nullptr},
      {kZValueEmpty, "1", false, nullptr},
  };
  for (const SZParseCase& c : kCases) {
    CZTypedValue v = OfType(c.nType);
    EXPECT_EQ(c.bOk, v.Parse(c.szText)) << c.nType << " '" << c.szText << "'";
    // The type has to survive a failed parse as well as a successful one.
    EXPECT_EQ(c.nType, v.GetType());
    if (c.bOk) {
      EXPECT_EQ(c.szFormatted, Formatted(v, false)) << c.nType << " '" << c.szText << "'";
    }
  }
}

TEST(CZTypedValueTest, NullTextFailsForEveryTypeButText) {
  const uint32_t kTypes[] = {kZValueBool, kZValueFloat, kZValueLong, kZValueVct2, kZValueVct3, kZValueVct4,
                             kZValueOri,  kZValueColor, kZValueBox,  kZValueQuat, kZValueGeom};
  for (uint32_t nType : kTypes) {
    CZTypedValue v = OfType(nType);
    EXPECT_FALSE(v.Parse(nullptr)) << nType;
  }
  CZTypedValue t = Text("x");
  // For text, null is a valid input: it drops the payload and later formats as an empty string.
  EXPECT_TRUE(t.Parse(nullptr));
  EXPECT_EQ(nullptr, t.GetString());
  EXPECT_EQ("", Formatted(t, false));
}

TEST(CZTypedValueTest, FailedParseKeepsThePayload) {
  CZTypedValue v = Vct3(7, 8, 9);
  // Two of the three numbers can be read before the failure. They must not reach the payload, so
  // parsing has to finish before anything is stored.
  EXPECT_FALSE(v.Parse("1 2"));
  ExpectVector(v, {7, 8, 9});

  CZTypedValue c = Color(0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_FALSE(c.Parse("#12G456"));
  ExpectColor(c, 0.5f, 0.5f, 0.5f, 0.5f);

  // A pointer type without payload gets one even when the text fails.
  CZTypedValue empty = OfType(kZValueVct2);
  EXPECT_FALSE(empty.Parse("junk"));
  EXPECT_NE(nullptr, empty.GetVector2());
}

TEST(CZTypedValueTest, ColourParseValues) {
  CZTypedValue c = OfType(kZValueColor);
  ASSERT_TRUE(c.Parse("#00FF80"));
  // Hexadecimal 80 is 128, and 128 * 0.003921569 is 0.5019608. The text carries no alpha, which
  // becomes 1.
  ExpectColor(c, 0, 1, 0.5019608f, 1);
  ASSERT_TRUE(c.Parse("255 0 0"));
  ExpectColor(c, 1, 0, 0, 1);
  ASSERT_TRUE(c.Parse("1.0 0 0"));
  ExpectColor(c, 1, 0, 0, 1);
  // Three integers within 0-255 are read as bytes, so 1 is a single step of 255. Writing 1.0 above
  // selects the float form and gives full red.
  ASSERT_TRUE(c.Parse("1 0 0"));
  ExpectColor(c, 0.003921569f, 0, 0, 1);
  // Integer form first: a fourth integer is ignored and alpha is 1.
  ASSERT_TRUE(c.Parse("10 20 30 40"));
  ExpectColor(c, 10 * 0.003921569f, 20 * 0.003921569f, 30 * 0.003921569f, 1);
  ASSERT_TRUE(c.Parse("0.1 0.2 0.3 0.4"));
  ExpectColor(c, 0.1f, 0.2f, 0.3f, 0.4f);
  // The -1 rules out the byte form, so the numbers are read as floats and clamped to 0-1, alpha
  // included.
  ASSERT_TRUE(c.Parse("-1 2 0.5 7"));
  ExpectColor(c, 0, 1, 0.5f, 1);
}

TEST(CZTypedValueTest, FormatMarksHiddenDecimals) {
  EXPECT_EQ("2.00", Formatted(Float(2.0f), true));
  EXPECT_EQ("2.13+", Formatted(Float(2.126f), true));
  EXPECT_EQ("2.13", Formatted(Float(2.126f), false));
  // The plus marks a value that two decimals do not show exactly. 0.1 has no exact float and gets
  // the mark; 0.25 is exact and does not.
  EXPECT_EQ("0.10+", Formatted(Float(0.1f), true));
  EXPECT_EQ("0.25", Formatted(Float(0.25f), true));
  // Inside a list an unmarked component gets a space where the plus would stand, which keeps the
  // columns aligned: "1.50", a filler space, a separator, "0.13+". The last component has no
  // filler.
  EXPECT_EQ("1.50  0.13+", Formatted(Vct2(1.5f, 0.126f), true));
  EXPECT_EQ("1.00+ 2.00  3.00", Formatted(Vct3(1.001f, 2, 3), true));
  EXPECT_EQ("0.50  0.50  0.50  0.50", Formatted(Vct4(0.5f, 0.5f, 0.5f, 0.5f), true));
  EXPECT_EQ("0.00  0.00  1.50", Formatted(OriEuler(0, 0, 1.5f), true));
  EXPECT_EQ("0.00  1.00  2.00  3.00  4.00  5.10+", Formatted(Box(0, 1, 2, 3, 4, 5.1f), true));
  // Marks do not change bool, long, colour and text.
  EXPECT_EQ("Yes", Formatted(Bool(true), true));
  EXPECT_EQ("-5", Formatted(Long(-5), true));
  EXPECT_EQ("51 102 153", Formatted(Color(0.2f, 0.4f, 0.6f, 1), true));
  EXPECT_EQ("a b", Formatted(Text("a b"), true));
}

// A tie goes to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and 127.5 becomes 128.
// ZRoundToLong differs, as it turns 2.5 into 3.
TEST(CZTypedValueTest, FormatColourRoundsTiesToEven) {
  // k.5 / 255 times 255 is exactly k.5 in float for these k.
  EXPECT_EQ("2 4 128", Formatted(Color(2.5f / 255.0f, 3.5f / 255.0f, 0.5f, 1), false));
  EXPECT_EQ("0 0 0", Formatted(Color(0.5f / 255.0f, 0, 0, 1), false));
}

TEST(CZTypedValueTest, FormatOfTypesWithoutText) {
  EXPECT_EQ("<UNKNOWN VALUE TYPE>", Formatted(Quat(1, 0, 0, 0), false));
  EXPECT_EQ("<UNKNOWN VALUE TYPE>", Formatted(Geom({{1, 2, 3}}), true));
  EXPECT_EQ("<UNKNOWN VALUE TYPE>", Formatted(CZTypedValue(), false));
}

TEST(CZTypedValueTest, OriFormatsItsRefreshedEulerAngles) {
  CZTypedValue v = OfType(kZValueOri);
  v.AllocPayload();
  CZQuat q;
  q.SetAxisAngle(CZVector3(0, 0, 1), 0.5f);
  // Storing a quaternion leaves the Euler angles out of date, so Format has to derive them before
  // it can print.
  v.GetOri()->SetQuat(q);
  // The refreshed y may come out as -0.
  const std::string text = Formatted(v, false);
  EXPECT_TRUE(text == "0.00 0.00 0.50" || text == "0.00 -0.00 0.50") << text;
}

// --- Stream form -------------------------------------------------------------

std::vector<uint8_t> Written(const CZTypedValue& v, int nExpectedResult = kZOk) {
  CZOMemoryStream stream;
  EXPECT_EQ(nExpectedResult, v.Write(stream));
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The bytes are the exact stored form: a four-byte little-endian type word, then the payload
// without padding. Changing them would make existing streams unreadable.
struct SZStreamCase {
  const char* szName;
  CZTypedValue value;
  std::vector<uint8_t> bytes;
};

std::vector<SZStreamCase> StreamCases() {
  std::vector<SZStreamCase> cases;
  CZTypedValue spaced = Bool(true);
  // The upper half of the word has to reach the stream, where it appears as 03 in the third byte.
  spaced.SetTypeWord(kZValueBool | 0x00030000);
  cases.push_back({"bool", spaced, {0x01, 0x00, 0x03, 0x00, 0x01}});
  // 1.0 is 3F800000 as a 32-bit float, stored with the lowest byte first.
  cases.push_back({"float", Float(1.0f), {0x02, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}});
  cases.push_back({"long", Long(-2), {0x03, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}});
  cases.push_back({"vct2", Vct2(1, 2), {0x0E, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}});
  cases.push_back({"vct3", Vct3(1, 2, -2), {0x0F, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0xC0}});
  cases.push_back({"vct4", Vct4(1, 2, -2, 0.5f), {0x10, 0,    0, 0, 0, 0,    0x80, 0x3F, 0, 0,
                                                  0,    0x40, 0, 0, 0, 0xC0, 0,    0,    0, 0x3F}});
  // A rotation stores one extra byte that tells its form: 01 is followed by three Euler angles, 02
  // by the quaternion as w, x, y, z.
  cases.push_back({"ori euler",
                   OriEuler(1, 2, -2),
                   {0x14, 0, 0, 0, 0x01, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0xC0}});
  CZTypedValue oriQuat = OfType(kZValueOri);
  oriQuat.AllocPayload();
  oriQuat.GetOri()->SetQuat(CZQuat(0, 1, 0, 0));
  cases.push_back(
      {"ori quat", oriQuat, {0x14, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}});
  cases.push_back({"color", Color(1, 0.5f, 0, 1), {0x15, 0,    0, 0, 0, 0, 0x80, 0x3F, 0,    0,
                                                   0,    0x3F, 0, 0, 0, 0, 0,    0,    0x80, 0x3F}});
  cases.push_back({"text", Text("ab"), {0x16, 0, 0, 0, 'a', 'b', 0}});
  // Null text is stored like empty text, as a bare terminator. The round trip expects it to equal
  // null text again, so a lone terminator is read back as no payload.
  cases.push_back({"null text", Text(nullptr), {0x16, 0, 0, 0, 0}});
  // The vertex list is the one payload with a count: four bytes for it, then twelve per vector.
  cases.push_back(
      {"geom", Geom({{1, 0, 0}, {0, 0, 2}}), {0x17, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0,
                                              0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0x40}});
  cases.push_back({"empty geom", Geom({}), {0x17, 0, 0, 0, 0, 0, 0, 0}});
  cases.push_back({"box", Box(1, 0, 0, 2, 0, -2), {0x18, 0, 0, 0, 0, 0,    0x80, 0x3F, 0, 0, 0, 0, 0, 0,
                                                   0,    0, 0, 0, 0, 0x40, 0,    0,    0, 0, 0, 0, 0, 0xC0}});
  return cases;
}

TEST(CZTypedValueTest, StreamBytesPerType) {
  for (const SZStreamCase& c : StreamCases()) EXPECT_EQ(c.bytes, Written(c.value)) << c.szName;
}

TEST(CZTypedValueTest, StreamRoundTripPerType) {
  for (const SZStreamCase& c : StreamCases()) {
    CZIMemoryStream in(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    CZTypedValue back;
    ASSERT_EQ(kZOk, back.Read(in)) << c.szName;
    // The reader must consume exactly the bytes of its value, or the next value in a stream would
    // start at the wrong place.
    EXPECT_EQ(0, in.GetBytesLeft()) << c.szName;
    EXPECT_EQ(c.value.GetTypeWord(), back.GetTypeWord()) << c.szName;
    EXPECT_EQ(c.bytes, Written(back)) << c.szName;
    // Boxes do not equal even an identical box, and vertex lists are left out too, so for both the
    // rewritten bytes above are the proof.
    if (c.value.GetType() != kZValueBox && c.value.GetType() != kZValueGeom) {
      EXPECT_TRUE(back.Equals(c.value)) << c.szName;
    }
  }
}

TEST(CZTypedValueTest, TruncatedStreamGivesReadErrorAtEveryOffset) {
  for (const SZStreamCase& c : StreamCases()) {
    // n stops one short of the full size, so the last cut removes a single byte. For text that
    // byte is the terminator, and a text that runs to the end of the stream without it is a read
    // error.
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      CZIMemoryStream in(c.bytes.data(), static_cast<int32_t>(n));
      CZTypedValue back;
      EXPECT_EQ(kZReadError, back.Read(in)) << c.szName << " cut at " << n;
    }
  }
}

TEST(CZTypedValueTest, QuatAndUnknownTypesHaveNoStreamForm) {
  EXPECT_EQ((std::vector<uint8_t>{0x13, 0, 0, 0}), Written(Quat(1, 0, 0, 0), kZFail));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), Written(CZTypedValue(), kZFail));
  // Four more bytes follow the code, yet the result is kZFail and not kZReadError: the type is
  // refused, whatever follows it.
  const uint8_t kQuat[] = {0x13, 0, 0, 0, 0, 0, 0x80, 0x3F};
  CZIMemoryStream in(kQuat, sizeof(kQuat));
  CZTypedValue v;
  EXPECT_EQ(kZFail, v.Read(in));
  const uint8_t kUnknown[] = {0x05, 0, 0, 0};
  CZIMemoryStream in2(kUnknown, sizeof(kUnknown));
  EXPECT_EQ(kZFail, v.Read(in2));
}

TEST(CZTypedValueTest, VertexListCountIsCheckedBeforeAllocation) {
  // The count is 2147483647, which at twelve bytes each asks for more than 25 GB while four bytes
  // follow. It has to be compared with the bytes left before memory is requested. The next array
  // holds a count of -1.
  const uint8_t kHuge[] = {0x17, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0x80, 0x3F};
  const uint8_t kNegative[] = {0x17, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // Two vectors announced, one and a half present.
  const uint8_t kShort[] = {0x17, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0,
                            0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0};
  for (const auto& bytes : {std::vector<uint8_t>(kHuge, kHuge + sizeof(kHuge)),
                            std::vector<uint8_t>(kNegative, kNegative + sizeof(kNegative)),
                            std::vector<uint8_t>(kShort, kShort + sizeof(kShort))}) {
    CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    CZTypedValue v;
    EXPECT_EQ(kZReadError, v.Read(in));
    // After the failure the value still has a list, but an empty one, so type and payload agree
    // and later calls find nothing half read.
    ASSERT_NE(nullptr, v.GetVector3List());
    EXPECT_EQ(0, v.GetVector3List()->GetCount());
  }
}

TEST(CZTypedValueTest, ArbitraryBytesNeverCrashTheReader) {
  // Every known code followed by pseudo-random payload bytes of every length up to 40.
  const uint8_t kCodes[] = {0, 1, 2, 3, 14, 15, 16, 19, 20, 21, 22, 23, 24, 99};
  // A fixed seed makes every run use the same bytes, so a failure can be repeated. The state is
  // not reset between lengths, which gives each run of the inner loop different data.
  uint32_t nState = 12345;
  for (uint8_t nCode : kCodes) {
    for (int nLength = 0; nLength <= 40; ++nLength) {
      std::vector<uint8_t> bytes = {nCode, 0, 0, 0};
      for (int i = 0; i < nLength; ++i) {
        nState = nState * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of this kind of generator repeat after very
        // short periods.
        bytes.push_back(static_cast<uint8_t>(nState >> 16));
      }
      CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
      CZTypedValue v;
      const int nResult = v.Read(in);
      EXPECT_TRUE(nResult == kZOk || nResult == kZReadError || nResult == kZFail) << nResult;
      CZString text;
      // The value is formatted whatever the read returned, so a failed read also has to leave it
      // in a usable state.
      v.Format(text, true);
    }
  }
}

TEST(CZTypedValueTest, ReadReplacesAnOwnedPayload) {
  // The sanitizer build reports the old text if it leaks.
  const uint8_t kLong[] = {0x03, 0, 0, 0, 9, 0, 0, 0};
  CZIMemoryStream in(kLong, sizeof(kLong));
  CZTypedValue v = Text("old text");
  ASSERT_EQ(kZOk, v.Read(in));
  EXPECT_EQ(kZValueLong, v.GetType());
  EXPECT_EQ(9, v.GetLong());
  EXPECT_FALSE(v.IsOwner());
}

TEST(CZTypedValueTest, PointerTypeWithoutPayloadWritesItsDefault) {
  // A missing vector payload is written as zeros: two floats make eight bytes after the type word.
  // Missing text gives five bytes, the type word and a terminator.
  std::vector<uint8_t> bytes = Written(OfType(kZValueVct2));
  EXPECT_EQ((std::vector<uint8_t>{0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), bytes);
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  CZTypedValue back;
  EXPECT_EQ(kZOk, back.Read(in));
  EXPECT_EQ(5u, Written(OfType(kZValueString)).size());
}

// --- Comparison --------------------------------------------------------------

TEST(CZTypedValueTest, CompareTable) {
  const float kNaN = std::nanf("");
  // The result -1 means smaller, but also that the two cannot be ordered: different types, boxes
  // and empty values. Vectors and colours are ordered by length, so 0 does not mean equal, as (1,
  // 0, 0) against (0, 1, 0) shows. A NaN on either side gives 1, since it is neither equal nor
  // smaller. Null text comes before empty text.
  const struct {
    CZTypedValue a, b;
    int nExpected;
  } kCases[] = {
      {Bool(true), Bool(true), 0},
      {Bool(true), Bool(false), 1},
      {Bool(false), Bool(true), -1},
      {Float(1), Float(2), -1},
      {Float(2), Float(2), 0},
      {Float(3), Float(2), 1},
      {Float(kNaN), Float(2), 1},
      {Float(2), Float(kNaN), 1},
      {Long(-5), Long(3), -1},
      {Long(3), Long(3), 0},
      {Long(3), Float(3), -1},  // types differ
      {Vct3(1, 0, 0), Vct3(0, 2, 0), -1},
      {Vct3(0, 2, 0), Vct3(1, 0, 0), 1},
      {Vct3(1, 0, 0), Vct3(0, 1, 0), 0},  // same length, not equal
      {Color(1, 0, 0, 1), Color(0, 1, 0, 1), 0},
      {Text("abc"), Text("abd"), -1},
      {Text("b"), Text("a"), 1},
      {Text("a"), Text("a"), 0},
      {Text(nullptr), Text(nullptr), 0},
      {Text(nullptr), Text(""), -1},
      {Text(""), Text(nullptr), 1},
      {Box(0, 0, 0, 1, 1, 1), Box(0, 0, 0, 1, 1, 1), -1},
      {CZTypedValue(), CZTypedValue(), -1},
  };
  int i = 0;
  for (const auto& c : kCases) EXPECT_EQ(c.nExpected, c.a.Compare(c.b)) << "case " << i++;
}

TEST(CZTypedValueTest, EqualsAndEqualsWithin) {
  const float kNaN = std::nanf("");
  EXPECT_FALSE(CZTypedValue().Equals(CZTypedValue()));
  EXPECT_TRUE(Float(1).Equals(Float(1)));
  EXPECT_FALSE(Float(kNaN).Equals(Float(kNaN)));
  EXPECT_FALSE(Float(1).Equals(Long(1)));
  EXPECT_TRUE(Vct2(1, 2).Equals(Vct2(1, 2)));
  // A single NaN component makes a vector unequal to an identical one, as for plain floats.
  EXPECT_FALSE(Vct3(1, 2, kNaN).Equals(Vct3(1, 2, kNaN)));
  EXPECT_TRUE(Text("a").Equals(Text("a")));
  EXPECT_FALSE(Text(nullptr).Equals(Text("")));
  EXPECT_TRUE(Text(nullptr).Equals(Text(nullptr)));
  EXPECT_FALSE(Box(0, 0, 0, 1, 1, 1).Equals(Box(0, 0, 0, 1, 1, 1)));
  EXPECT_TRUE(OriEuler(0.1f, 0, 0).Equals(OriEuler(0.1f, 0, 0)));

  EXPECT_TRUE(Float(1).EqualsWithin(Float(1.5f), 0.5f));  // <= for floats
  EXPECT_FALSE(Float(1).EqualsWithin(Float(1.6f), 0.5f));
  EXPECT_TRUE(Long(10).EqualsWithin(Long(12), 2.9f));  // tolerance truncated to 2
  EXPECT_FALSE(Long(10).EqualsWithin(Long(13), 2.9f));
  // The difference is 4294967295, too large for int32_t, and so is the tolerance, so both have to
  // be handled in a wider type.
  EXPECT_TRUE(Long(INT32_MIN).EqualsWithin(Long(INT32_MAX), 4.3e9f));
  EXPECT_FALSE(Vct2(0, 0).EqualsWithin(Vct2(0.5f, 0), 0.5f));  // strict for Vct2, Vct3
  EXPECT_FALSE(Vct3(0, 0, 0).EqualsWithin(Vct3(0, 0.5f, 0), 0.5f));
  EXPECT_TRUE(Vct3(0, 0, 0).EqualsWithin(Vct3(0, 0.4f, 0), 0.5f));
  EXPECT_TRUE(Vct4(0, 0, 0, 0).EqualsWithin(Vct4(0, 0, 0, 0.5f), 0.5f));  // <= for Vct4
  EXPECT_TRUE(Quat(1, 0, 0, 0).EqualsWithin(Quat(0.5f, 0, 0, 0), 0.5f));
  EXPECT_FALSE(Color(0, 0, 0, 1).EqualsWithin(Color(0, 0, 0, 0.5f), 0.5f));  // strict, alpha counts
  EXPECT_TRUE(Color(0, 0, 0, 1).EqualsWithin(Color(0, 0, 0, 0.6f), 0.5f));
  // Angles 0.1 and 0.15 differ by 0.05 and pass; 0.1 and 0.3 differ by 0.2 and fail.
  EXPECT_TRUE(OriEuler(0, 0, 0.1f).EqualsWithin(OriEuler(0, 0, 0.15f), 0.1f));
  EXPECT_FALSE(OriEuler(0, 0, 0.1f).EqualsWithin(OriEuler(0, 0, 0.3f), 0.1f));
  EXPECT_TRUE(Bool(true).EqualsWithin(Bool(true), 3.0f));
  EXPECT_TRUE(Text("x").EqualsWithin(Text("x"), 1.0f));
  EXPECT_FALSE(Box(0, 0, 0, 1, 1, 1).EqualsWithin(Box(0, 0, 0, 1, 1, 1), 1.0f));
  // Tolerance 0 is exact equality.
  EXPECT_TRUE(Vct2(1, 2).EqualsWithin(Vct2(1, 2), 0.0f));
  // This is the next float after 2, so with tolerance 0 even the smallest possible difference
  // counts.
  EXPECT_FALSE(Vct2(1, 2).EqualsWithin(Vct2(1, 2.0000002f), 0.0f));
}

TEST(CZTypedValueTest, IsInRange) {
  // Bounds are inclusive and applied to each component, and all three values need the same type.
  // Swapped bounds contain nothing: 1 is not at least 2.
  EXPECT_TRUE(Vct4(1, 1, 1, 1).IsInRange(Vct4(0, 0, 0, 0), Vct4(2, 2, 2, 2)));
  EXPECT_FALSE(Vct4(1, 1, 1, 1).IsInRange(Vct4(2, 2, 2, 2), Vct4(0, 0, 0, 0)));
  EXPECT_TRUE(Float(1).IsInRange(Float(1), Float(1)));
  EXPECT_FALSE(Float(1).IsInRange(Float(1), Long(2)));
  EXPECT_TRUE(Long(-3).IsInRange(Long(-3), Long(0)));
  EXPECT_FALSE(Long(1).IsInRange(Long(-3), Long(0)));
  EXPECT_FALSE(Vct2(1, 3).IsInRange(Vct2(0, 0), Vct2(2, 2)));
  EXPECT_TRUE(Color(0.5f, 0.5f, 0.5f, 1).IsInRange(Color(0, 0, 0, 0), Color(1, 1, 1, 1)));
  // Alpha takes part in the test: 1 lies above the upper bound of 0.5 although the other
  // components fit.
  EXPECT_FALSE(Color(0.5f, 0.5f, 0.5f, 1).IsInRange(Color(0, 0, 0, 0), Color(1, 1, 1, 0.5f)));
  // Box: its minimum corner inside the min box, its maximum corner inside the max box.
  EXPECT_TRUE(Box(1, 1, 1, 5, 5, 5).IsInRange(Box(0, 0, 0, 2, 2, 2), Box(4, 4, 4, 6, 6, 6)));
  EXPECT_FALSE(Box(1, 1, 3, 5, 5, 5).IsInRange(Box(0, 0, 0, 2, 2, 2), Box(4, 4, 4, 6, 6, 6)));
  EXPECT_FALSE(Box(1, 1, 1, 5, 7, 5).IsInRange(Box(0, 0, 0, 2, 2, 2), Box(4, 4, 4, 6, 6, 6)));
  EXPECT_FALSE(Bool(true).IsInRange(Bool(false), Bool(true)));
  EXPECT_FALSE(CZTypedValue().IsInRange(CZTypedValue(), CZTypedValue()));
}

TEST(CZTypedValueTest, GetMagnitude) {
  EXPECT_EQ(1.0f, Bool(true).GetMagnitude());
  EXPECT_EQ(0.0f, Bool(false).GetMagnitude());
  EXPECT_EQ(2.5f, Float(-2.5f).GetMagnitude());
  // The positive counterpart does not fit in int32_t, so the sign has to be removed after widening
  // the number.
  EXPECT_EQ(2147483648.0f, Long(INT32_MIN).GetMagnitude());
  EXPECT_FLOAT_EQ(5.0f, Vct2(3, -4).GetMagnitude());
  EXPECT_FLOAT_EQ(3.0f, Vct3(1, 2, 2).GetMagnitude());
  EXPECT_FLOAT_EQ(2.0f, Vct4(1, 1, 1, 1).GetMagnitude());
  EXPECT_FLOAT_EQ(std::sqrt(0.5f), Color(0.5f, 0.5f, 0, 1).GetMagnitude());  // alpha left out
  // A rotation's magnitude is its angle in radians, and a text's below is its length. The
  // tolerance covers the trigonometry in between.
  EXPECT_NEAR(1.5f, OriEuler(0, 0, 1.5f).GetMagnitude(), 1e-5f);
  EXPECT_EQ(3.0f, Text("abc").GetMagnitude());
  EXPECT_EQ(0.0f, Text(nullptr).GetMagnitude());
  // Unit length is not reported for a quaternion; it gives 0, as a box does.
  EXPECT_EQ(0.0f, Quat(0, 1, 0, 0).GetMagnitude());
  EXPECT_EQ(0.0f, Box(0, 0, 0, 1, 1, 1).GetMagnitude());
}

// --- Arithmetic --------------------------------------------------------------

enum EZOp { kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod };

// Takes the left operand by value because the operators change their object in place. The table
// entry stays as it was, and the changed copy is the result.
CZTypedValue Apply(CZTypedValue a, EZOp eOp, const CZTypedValue& b) {
  switch (eOp) {
    case kOpAdd:
      a.Add(b);
      break;
    case kOpSub:
      a.Subtract(b);
      break;
    case kOpMul:
      a.Multiply(b);
      break;
    case kOpDiv:
      a.Divide(b);
      break;
    case kOpMod:
      a.Modulo(b);
      break;
  }
  return a;
}

TEST(CZTypedValueTest, ScalarArithmeticTable) {
  // Dividing by zero saturates with the sign of the dividend and ignores the sign of the zero: -1
  // / -0.0 gives -FLT_MAX, and 0 / 0 gives FLT_MAX. Long addition and multiplication wrap: 65536 *
  // 65536 is 2^32, which leaves 0. INT32_MIN by -1 overflows in C++, so quotient and remainder
  // need their own handling. Adding a bool takes over the right operand.
  const struct {
    CZTypedValue a;
    EZOp eOp;
    CZTypedValue b;
    CZTypedValue expected;
  } kCases[] = {
      {Float(1.5f), kOpAdd, Float(2), Float(3.5f)},
      {Float(1.5f), kOpSub, Float(2), Float(-0.5f)},
      {Float(1.5f), kOpMul, Float(2), Float(3)},
      {Float(1.5f), kOpDiv, Float(2), Float(0.75f)},
      {Float(1), kOpDiv, Float(0), Float(FLT_MAX)},
      {Float(0), kOpDiv, Float(0), Float(FLT_MAX)},
      {Float(-1), kOpDiv, Float(-0.0f), Float(-FLT_MAX)},
      {Long(7), kOpAdd, Long(-9), Long(-2)},
      {Long(INT32_MAX), kOpAdd, Long(1), Long(INT32_MIN)},
      {Long(INT32_MIN), kOpSub, Long(1), Long(INT32_MAX)},
      {Long(65536), kOpMul, Long(65536), Long(0)},
      {Long(-7), kOpDiv, Long(2), Long(-3)},
      {Long(-7), kOpDiv, Long(0), Long(INT32_MIN)},
      {Long(7), kOpDiv, Long(0), Long(INT32_MAX)},
      {Long(0), kOpDiv, Long(0), Long(INT32_MAX)},
      {Long(INT32_MIN), kOpDiv, Long(-1), Long(INT32_MIN)},
      {Long(-7), kOpMod, Long(2), Long(-1)},
      {Long(7), kOpMod, Long(-2), Long(1)},
      {Long(INT32_MIN), kOpMod, Long(-1), Long(0)},
      {Long(7), kOpMod, Float(2.5f), Float(2.0f)},
      {Float(7.5f), kOpMod, Long(2), Float(1.5f)},
      {Float(-7.5f), kOpMod, Float(2), Float(-1.5f)},
      {Bool(false), kOpAdd, Bool(true), Bool(true)},
      {Bool(true), kOpAdd, Bool(false), Bool(false)},
      {Bool(true), kOpSub, Bool(true), Bool(true)},
      // Mixed numbers are not combined.
      {Float(1), kOpAdd, Long(2), Float(1)},
      {Long(1), kOpMul, Float(2), Long(1)},
      {Long(1), kOpMod, Bool(true), Long(1)},
      {Text("ab"), kOpAdd, Text("cd"), Text("abcd")},
      {Text(nullptr), kOpAdd, Text("cd"), Text("cd")},
      {Text("ab"), kOpAdd, Text(nullptr), Text("ab")},
      {Text("ab"), kOpSub, Text("b"), Text("ab")},
  };
  int i = 0;
  for (const auto& c : kCases) {
    CZTypedValue r = Apply(c.a, c.eOp, c.b);
    // Equals also compares types, so a long modulo a float passes only when the result has become
    // a float.
    EXPECT_TRUE(r.Equals(c.expected))
        << "case " << i << ": got " << Formatted(r, false) << ", type " << r.GetType();
    ++i;
  }
}

TEST(CZTypedValueTest, ZeroDivisorInModuloEmptiesTheValue) {
  // Division by zero saturates, but a zero divisor here turns the value into the empty type.
  // Negative zero counts as zero, and a long and a float divisor behave alike.
  const CZTypedValue kCases[][2] = {
      {Long(7), Long(0)}, {Long(7), Float(0)}, {Float(7), Long(0)}, {Float(7), Float(-0.0f)}};
  for (const auto& c : kCases) {
    CZTypedValue r = Apply(c[0], kOpMod, c[1]);
    EXPECT_EQ(kZValueEmpty, r.GetType());
  }
}

TEST(CZTypedValueTest, ArithmeticKeepsTheUpperBitsOfTheTypeWord) {
  CZTypedValue v = Long(6);
  v.SetTypeWord(kZValueLong | 0x00030000);
  // 6 modulo 4.0 is 2.0, so the code changes from long to float. The bits above the code have to
  // stay.
  v.Modulo(Float(4));
  EXPECT_EQ(kZValueFloat | 0x00030000u, v.GetTypeWord());
  EXPECT_EQ(2.0f, v.GetFloat());
}

TEST(CZTypedValueTest, VectorArithmetic) {
  ExpectVector(Apply(Vct3(1, 2, 3), kOpAdd, Float(1)), {2, 3, 4});
  ExpectVector(Apply(Vct3(1, 2, 3), kOpSub, Vct3(1, 1, 1)), {0, 1, 2});
  ExpectVector(Apply(Vct2(1, 2), kOpMul, Float(2)), {2, 4});
  ExpectVector(Apply(Vct4(1, 2, 3, 4), kOpMul, Vct4(2, 2, 0.5f, 0)), {2, 4, 1.5f, 0});
  // Components are divided one by one: the three zero divisors saturate by the sign of their
  // dividend, with 0 / 0 going to FLT_MAX, while 8 / 2 is an ordinary 4.
  ExpectVector(Apply(Vct4(1, -2, 0, 8), kOpDiv, Vct4(0, 0, 0, 2)), {FLT_MAX, -FLT_MAX, FLT_MAX, 4});
  ExpectVector(Apply(Vct2(-1, 4), kOpDiv, Float(0)), {-FLT_MAX, FLT_MAX});
  // Other vector sizes are not combined.
  ExpectVector(Apply(Vct3(1, 2, 3), kOpAdd, Vct2(1, 1)), {1, 2, 3});
  CZTypedValue self = Vct3(1, 2, 3);
  // The right operand is also the target, so writing a result must not disturb components still to
  // be read. Each one has to double exactly once.
  self.Add(self);
  ExpectVector(self, {2, 4, 6});
}

TEST(CZTypedValueTest, VectorTimesRotationInBothOrders) {
  // A quarter turn about +Z: R (1, 0, 0) = (0, 1, 0), R^T (1, 0, 0) = (0, -1, 0).
  const CZTypedValue rot = OriEuler(0, 0, kPi / 2);
  // With the vector on the left the transpose is applied, so the turn runs backwards and (1, 0, 0)
  // goes to (0, -1, 0). With the rotation on the left, further down, it goes to (0, 1, 0).
  CZTypedValue v = Apply(Vct3(1, 0, 0), kOpMul, rot);
  ASSERT_EQ(kZValueVct3, v.GetType());
  EXPECT_NEAR(0.0f, (*v.GetVector3())[0], 1e-6f);
  EXPECT_NEAR(-1.0f, (*v.GetVector3())[1], 1e-6f);

  CZTypedValue v2 = Apply(Vct2(1, 0), kOpMul, rot);
  ASSERT_EQ(kZValueVct2, v2.GetType());
  EXPECT_NEAR(-1.0f, (*v2.GetVector2())[1], 1e-6f);

  // The left operand changes its type here: the rotation is replaced by the vector it produced, 3D
  // or 2D to match the right operand.
  CZTypedValue r = Apply(rot, kOpMul, Vct3(1, 0, 0));
  ASSERT_EQ(kZValueVct3, r.GetType());
  EXPECT_NEAR(0.0f, (*r.GetVector3())[0], 1e-6f);
  EXPECT_NEAR(1.0f, (*r.GetVector3())[1], 1e-6f);
  EXPECT_NEAR(0.0f, (*r.GetVector3())[2], 1e-6f);

  CZTypedValue r2 = Apply(rot, kOpMul, Vct2(2, 0));
  ASSERT_EQ(kZValueVct2, r2.GetType());
  EXPECT_NEAR(0.0f, (*r2.GetVector2())[0], 1e-6f);
  EXPECT_NEAR(2.0f, (*r2.GetVector2())[1], 1e-6f);

  // A 4-vector is not rotated; adding a vector to a rotation means nothing.
  ExpectVector(Apply(Vct4(1, 0, 0, 0), kOpMul, rot), {1, 0, 0, 0});
  EXPECT_EQ(kZValueOri, Apply(rot, kOpAdd, Vct3(1, 0, 0)).GetType());
}

TEST(CZTypedValueTest, RotationArithmetic) {
  // This is the cosine and sine of 45 degrees. A quaternion holds half the angle, so (h, 0, 0, h)
  // is a quarter turn about Z.
  const float h = std::sqrt(0.5f);
  // Quaternion composed with a rotation: a quarter turn about Z, twice, is a half turn.
  CZTypedValue q = Apply(Quat(h, 0, 0, h), kOpAdd, OriEuler(0, 0, kPi / 2));
  ASSERT_NE(nullptr, q.GetQuat());
  EXPECT_NEAR(0.0f, q.GetQuat()->m_fW, 1e-6f);
  // A quaternion and its negative describe the same rotation, so the sign of z is left open.
  EXPECT_NEAR(1.0f, std::fabs(q.GetQuat()->m_fZ), 1e-6f);
  q = Apply(Quat(h, 0, 0, h), kOpSub, Quat(h, 0, 0, h));
  EXPECT_NEAR(1.0f, q.GetQuat()->m_fW, 1e-6f);
  q = Apply(Quat(0, 0, 0, 1), kOpMul, Float(0.5f));  // half of a half turn
  EXPECT_NEAR(h, q.GetQuat()->m_fW, 1e-6f);
  EXPECT_NEAR(h, q.GetQuat()->m_fZ, 1e-6f);
  q = Apply(Quat(0, 0, 0, 1), kOpDiv, Float(2));
  EXPECT_NEAR(h, q.GetQuat()->m_fW, 1e-6f);
  // Dividing a rotation by zero does not saturate: there is no largest angle to go to, and the
  // quaternion stays unchanged.
  q = Apply(Quat(0, 0, 0, 1), kOpDiv, Float(0));
  EXPECT_TRUE(q.Equals(Quat(0, 0, 0, 1)));

  CZTypedValue o = Apply(OriEuler(0, 0, 0.25f), kOpAdd, OriEuler(0, 0, 0.5f));
  EXPECT_NEAR(0.75f, o.GetOri()->GetAngle(), 1e-5f);
  o = Apply(OriEuler(0, 0, 0.75f), kOpSub, OriEuler(0, 0, 0.5f));
  EXPECT_NEAR(0.25f, o.GetOri()->GetAngle(), 1e-5f);
  // The quaternion is built from half of 0.5, so it turns by 0.5 about Z. Division composes with
  // the inverse, 0.75 - 0.5, just as subtraction does.
  o = Apply(OriEuler(0, 0, 0.75f), kOpDiv, Quat(std::cos(0.25f), 0, 0, std::sin(0.25f)));
  EXPECT_NEAR(0.25f, o.GetOri()->GetAngle(), 1e-5f);
  o = Apply(OriEuler(0, 0, 0.8f), kOpMul, Float(0.5f));
  EXPECT_NEAR(0.4f, o.GetOri()->GetAngle(), 1e-5f);
  o = Apply(OriEuler(0, 0, 0.8f), kOpDiv, Float(4));
  EXPECT_NEAR(0.2f, o.GetOri()->GetAngle(), 1e-5f);
  // Adding a number shifts each Euler angle, 0.1 to 0.6 and 0.3 to 0.8, while multiplying by one
  // scales the angle of the whole rotation.
  o = Apply(OriEuler(0.1f, 0.2f, 0.3f), kOpAdd, Float(0.5f));
  EXPECT_FLOAT_EQ(0.6f, o.GetOri()->GetEulerAngles()[0]);
  EXPECT_FLOAT_EQ(0.8f, o.GetOri()->GetEulerAngles()[2]);
  o = Apply(OriEuler(0.1f, 0.2f, 0.3f), kOpSub, Float(0.1f));
  EXPECT_FLOAT_EQ(0.1f, o.GetOri()->GetEulerAngles()[1]);
  CZTypedValue self = OriEuler(0, 0, 0.3f);
  self.Add(self);
  EXPECT_NEAR(0.6f, self.GetOri()->GetAngle(), 1e-5f);
}

TEST(CZTypedValueTest, ColourArithmetic) {
  // Alpha does not follow the other components: it ends at 1 after adding 0.1 and at 0 after
  // subtracting it, as if the number came with an alpha of 1 and the result were clamped.
  CZTypedValue c = Apply(Color(0.2f, 0.2f, 0.2f, 0.5f), kOpAdd, Float(0.1f));
  ExpectColor(c, 0.3f, 0.3f, 0.3f, 1);
  c = Apply(Color(0.2f, 0.2f, 0.2f, 0.5f), kOpSub, Float(0.1f));
  ExpectColor(c, 0.1f, 0.1f, 0.1f, 0);
  c = Apply(Color(0.2f, 0.4f, 0.6f, 1), kOpMul, Float(2));
  ExpectColor(c, 0.4f, 0.8f, 1, 1);
  c = Apply(Color(0.2f, 0.4f, 0.6f, 1), kOpDiv, Float(0));
  ExpectColor(c, 1, 1, 1, 1);
  // The quotients are clamped to 1: 0.5 / 0 would be unbounded, 0.5 / 1 stays 0.5 and 0.5 / 0.5 is
  // exactly 1.
  c = Apply(Color(0.5f, 0.5f, 0.5f, 1), kOpDiv, Color(0, 1, 0.5f, 1));
  ExpectColor(c, 1, 0.5f, 1, 1);
  c = Apply(Color(0.8f, 0.8f, 0.8f, 1), kOpAdd, Color(0.5f, 0, 0, 0.5f));
  ExpectColor(c, 1, 0.8f, 0.8f, 1);
  c = Apply(Color(0.5f, 0.5f, 0.5f, 1), kOpMul, Color(0.5f, 1, 0, 1));
  ExpectColor(c, 0.25f, 0.5f, 0, 1);
  c = Apply(Color(0.5f, 0.5f, 0.5f, 1), kOpSub, Color(0.6f, 0.1f, 0, 0));
  ExpectColor(c, 0, 0.4f, 0.5f, 1);
  // Only a float acts as a brightness step. A long is not combined, and the colour stays as it
  // was.
  c = Apply(Color(0.5f, 0.5f, 0.5f, 1), kOpAdd, Long(1));
  ExpectColor(c, 0.5f, 0.5f, 0.5f, 1);
}

TEST(CZTypedValueTest, RoundingToLong) {
  // Halves go up toward positive infinity, so 2.5 gives 3 but -2.5 gives -2. Values beyond the
  // range saturate and NaN gives 0. Both need a test before the cast, since converting such a
  // double to int32_t is undefined.
  const struct {
    double x;
    int32_t n;
  } kCases[] = {{2.5, 3},
                {-2.5, -2},
                {2.4999, 2},
                {-2.4999, -2},
                {-2.5001, -3},
                {0.5, 1},
                {-0.5, 0},
                {2147483647.0, INT32_MAX},
                {2147483647.4, INT32_MAX},
                {3e9, INT32_MAX},
                {-2147483648.0, INT32_MIN},
                {-3e9, INT32_MIN},
                {1e300, INT32_MAX},
                {-INFINITY, INT32_MIN},
                {INFINITY, INT32_MAX},
                {NAN, 0}};
  for (const auto& c : kCases) EXPECT_EQ(c.n, ZRoundToLong(c.x)) << c.x;
}

TEST(CZTypedValueTest, ScaleBy) {
  CZTypedValue v = Long(3);
  v.ScaleBy(0.5f);
  EXPECT_EQ(2, v.GetLong());  // 1.5 rounds up
  v = Long(5);
  v.ScaleBy(-0.5f);
  EXPECT_EQ(-2, v.GetLong());  // -2.5 rounds up too
  // The product is rounded by the same rule as ZRoundToLong, so 5e30 saturates and the NaN below
  // gives 0.
  v = Long(5);
  v.ScaleBy(1e30f);
  EXPECT_EQ(INT32_MAX, v.GetLong());
  v = Long(5);
  v.ScaleBy(std::nanf(""));
  EXPECT_EQ(0, v.GetLong());
  v = Float(1.5f);
  v.ScaleBy(-2);
  EXPECT_EQ(-3.0f, v.GetFloat());
  v = Vct3(1, 2, 3);
  v.ScaleBy(2);
  ExpectVector(v, {2, 4, 6});
  // Alpha is scaled with the rest: 0.4 * 3 is 1.2, clamped to 1.
  v = Color(0.4f, 0.4f, 0.4f, 0.4f);
  v.ScaleBy(3);
  ExpectColor(v, 1, 1, 1, 1);
  v = OriEuler(0, 0, 0.8f);
  v.ScaleBy(0.25f);
  EXPECT_NEAR(0.2f, v.GetOri()->GetAngle(), 1e-5f);
  v = Quat(0, 0, 0, 1);
  v.ScaleBy(0.5f);
  EXPECT_NEAR(std::sqrt(0.5f), v.GetQuat()->m_fW, 1e-6f);
  v = Text("a");
  v.ScaleBy(2);
  EXPECT_STREQ("a", v.GetString());
}

TEST(CZTypedValueTest, SetMagnitude) {
  CZTypedValue v = Bool(false);
  // The sign is dropped first and a bool is true from 0.5 upward, so -0.5 gives true and 0.49
  // gives false.
  v.SetMagnitude(-0.5f);
  EXPECT_TRUE(v.GetBool());
  v.SetMagnitude(0.49f);
  EXPECT_FALSE(v.GetBool());
  v = Float(3);
  v.SetMagnitude(-2);
  EXPECT_EQ(2.0f, v.GetFloat());
  v = Long(3);
  // The sign goes before rounding: 2.5 becomes 3. Rounding -2.5 first would give -2 and a final 2.
  v.SetMagnitude(-2.5f);
  EXPECT_EQ(3, v.GetLong());
  v = Vct2(3, 4);
  v.SetMagnitude(10);
  ExpectVector(v, {6, 8});
  // A zero vector has no direction to stretch along. It stays zero, where dividing by its length
  // would give NaN.
  v = Vct3(0, 0, 0);
  v.SetMagnitude(10);
  ExpectVector(v, {0, 0, 0});
  v = OriEuler(0, 0, 0.5f);
  v.SetMagnitude(1.0f);
  EXPECT_NEAR(1.0f, v.GetOri()->GetAngle(), 1e-5f);
  EXPECT_NEAR(1.0f, v.GetOri()->GetEulerAngles()[2], 1e-5f);
  // The length comes from red, green and blue: the root of 0.09 + 0.16 is 0.5. Reaching 1 takes a
  // factor of 2, which also turns alpha 0.5 into 1.
  v = Color(0.3f, 0.4f, 0, 0.5f);
  v.SetMagnitude(1);
  ExpectColor(v, 0.6f, 0.8f, 0, 1);  // alpha scaled too, then clamped
}

TEST(CZTypedValueTest, AssignmentsFromAnotherValue) {
  CZTypedValue v;
  // The positive counterpart does not exist in int32_t, so the number comes back unchanged, unlike
  // in GetMagnitude, which answers with a float.
  v.AssignAbs(Long(INT32_MIN));
  EXPECT_EQ(INT32_MIN, v.GetLong());
  v.AssignAbs(Float(-2));
  EXPECT_EQ(2.0f, v.GetFloat());
  v.AssignAbs(Vct3(-1, 2, -3));
  ExpectVector(v, {1, 2, 3});
  v.AssignAbs(Text("t"));
  EXPECT_STREQ("t", v.GetString());

  // The upper bits are set to show that this assignment replaces the whole type word, while
  // arithmetic in place keeps them.
  v.SetTypeWord(kZValueString | 0x00030000);
  v.AssignMagnitudeOf(Text("four"));
  EXPECT_EQ(kZValueLong, v.GetTypeWord());  // the whole word
  EXPECT_EQ(4, v.GetLong());
  v.AssignMagnitudeOf(Bool(true));
  EXPECT_EQ(1, v.GetLong());
  v.AssignMagnitudeOf(Long(-7));
  EXPECT_EQ(7, v.GetLong());
  // Text, bool and long gave a long; a vector gives a float, since its length is rarely whole.
  v.AssignMagnitudeOf(Vct2(3, 4));
  EXPECT_EQ(kZValueFloat, v.GetTypeWord());
  EXPECT_FLOAT_EQ(5.0f, v.GetFloat());
  v.AssignMagnitudeOf(Quat(0, 1, 0, 0));
  EXPECT_EQ(0.0f, v.GetFloat());
  // A box is not reduced to a number: the value takes the type box, although GetMagnitude answers
  // 0 for one.
  v.AssignMagnitudeOf(Box(0, 0, 0, 1, 1, 1));
  EXPECT_EQ(kZValueBox, v.GetType());

  v.AssignRounded(Float(-2.5f));
  EXPECT_EQ(kZValueLong, v.GetType());
  EXPECT_EQ(-2, v.GetLong());
  v.AssignRounded(Float(2.4999f));
  EXPECT_EQ(2, v.GetLong());
  v.AssignRounded(Float(2.5f));
  EXPECT_EQ(3, v.GetLong());
  // A float gives a long, but a vector keeps its type. The last component is just below one half:
  // adding 0.5 in float precision would round the sum to 1, so the addition needs a wider type to
  // give 0.
  v.AssignRounded(Vct3(-2.5f, 2.5f, 0.49999997f));
  ExpectVector(v, {-2, 3, 0});
  v.AssignRounded(Color(0.5f, 0.49f, 1, 0.2f));
  ExpectColor(v, 1, 0, 1, 0);
  v.AssignRounded(Long(5));
  EXPECT_EQ(5, v.GetLong());

  // Unlike rounding, floor and ceiling leave a float a float.
  v.AssignFloor(Float(-1.5f));
  EXPECT_EQ(kZValueFloat, v.GetType());
  EXPECT_EQ(-2.0f, v.GetFloat());
  v.AssignCeil(Vct2(-1.5f, 1.2f));
  ExpectVector(v, {-1, 2});
  v.AssignCeil(Color(0.1f, 0, 0.9f, 0.5f));
  ExpectColor(v, 1, 0, 1, 1);
  v.AssignFloor(Color(0.1f, 1, 0.9f, 0.5f));
  ExpectColor(v, 0, 1, 0, 0);

  // Source and target are the same object, so the source has to be read before its payload is
  // replaced.
  CZTypedValue self = Vct3(-1.5f, 2, -3);
  self.AssignAbs(self);
  ExpectVector(self, {1.5f, 2, 3});
  self.AssignFloor(self);
  ExpectVector(self, {1, 2, 3});
}

// --- Display units -----------------------------------------------------------

TEST(CZTypedValueTest, DisplayUnitExamples) {
  // 90 * pi / 180 is 1.5707964 in float. The comparison is exact, so the order and precision of
  // the multiplication matter in both directions.
  CZTypedValue v = Float(90);
  v.FromDisplayUnit(kZUnitDegrees);
  EXPECT_EQ(1.5707964f, v.GetFloat());
  v.ToDisplayUnit(kZUnitDegrees);
  EXPECT_EQ(90.0f, v.GetFloat());

  v = Float(50);
  // Half of the scale cubed is 0.125; the way back takes the cube root and multiplies by 100.
  v.FromDisplayUnit(kZUnitCubicPercent);
  EXPECT_EQ(0.125f, v.GetFloat());
  v.ToDisplayUnit(kZUnitCubicPercent);
  EXPECT_EQ(50.0f, v.GetFloat());

  v = Vct4(5, 255, 128, 0);
  v.FromDisplayUnit(kZUnitByteAfterFirst);
  ASSERT_NE(nullptr, v.GetVector4());
  EXPECT_EQ(5.0f, (*v.GetVector4())[0]);
  // The factor 0.003921569 lies slightly above 1 / 255, so 255 lands one float step over 1. The
  // first component is passed through and stays 5.
  EXPECT_EQ(1.0000001f, (*v.GetVector4())[1]);
  EXPECT_FLOAT_EQ(0.50196081f, (*v.GetVector4())[2]);
  EXPECT_EQ(0.0f, (*v.GetVector4())[3]);
  v.ToDisplayUnit(kZUnitByteAfterFirst);
  ExpectVector(v, {5, 255, 128, 0});

  v = Vct3(1, 2, 3);
  v.FromDisplayUnit(kZUnitPercentAfterFirst);
  ExpectVector(v, {1, 0.02f, 0.03f});

  // A negative number has no display value in the cubic unit: the conversion gives NaN instead of
  // a negative percentage.
  v = Float(-0.5f);
  v.ToDisplayUnit(kZUnitCubicPercent);
  EXPECT_TRUE(std::isnan(v.GetFloat()));
}

TEST(CZTypedValueTest, DisplayUnitsThatConvertNothing) {
  const int32_t kUnits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1};
  for (int32_t nUnit : kUnits) {
    for (const CZTypedValue& original : {Long(7), Bool(true), Color(0.5f, 0.5f, 0.5f, 1), Text("50"),
                                         Quat(0, 1, 0, 0), Box(0, 0, 0, 1, 1, 1)}) {
      CZTypedValue v(original);
      v.FromDisplayUnit(nUnit);
      v.ToDisplayUnit(nUnit);
      // Comparing stream bytes works for boxes too, where Equals would be false. A quaternion
      // writes its type word and then reports kZFail, so that result is expected for it.
      EXPECT_EQ(Written(original, original.GetType() == kZValueQuat ? kZFail : kZOk),
                Written(v, v.GetType() == kZValueQuat ? kZFail : kZOk))
          << nUnit << " on type " << original.GetType();
    }
  }
  // Codes 0, 1, 5, and 9 on anything but a 4-vector.
  for (int32_t nUnit : {0, 1, 5}) {
    CZTypedValue v = Vct4(1, 2, 3, 4);
    v.FromDisplayUnit(nUnit);
    ExpectVector(v, {1, 2, 3, 4});
  }
  CZTypedValue v3 = Vct3(1, 2, 3);
  v3.FromDisplayUnit(kZUnitByteAfterFirst);
  ExpectVector(v3, {1, 2, 3});
  // These units skip the first component, and a float has no other, so nothing is converted.
  CZTypedValue f = Float(50);
  f.FromDisplayUnit(kZUnitPercentAfterFirst);
  EXPECT_EQ(50.0f, f.GetFloat());
  // Percent units do not touch a rotation; its angles are converted for degrees.
  CZTypedValue o = OriEuler(0.1f, 0, 0);
  o.FromDisplayUnit(kZUnitPercent);
  EXPECT_FLOAT_EQ(0.1f, o.GetOri()->GetEulerAngles()[0]);
}

TEST(CZTypedValueTest, DisplayUnitRoundTripsForEveryCode) {
  const struct {
    int32_t nUnit;
    // For the codes that skip the first component this factor is 1, and 10 has to come through
    // unchanged.
    float fFirstFactor;  // display to internal, for a component that converts
    float fOtherFactor;
  } kUnits[] = {
      {kZUnitDegrees, kPi / 180, kPi / 180},   {kZUnitPercent, 0.01f, 0.01f},
      {kZUnitDegreesAfterFirst, 1, kPi / 180}, {kZUnitPercentAfterFirst, 1, 0.01f},
      {kZUnitByteAfterFirst, 1, 1 / 255.0f},
  };
  for (const auto& u : kUnits) {
    CZTypedValue v = Vct4(10, 20, 40, 60);
    v.FromDisplayUnit(u.nUnit);
    const CZVector4 internal = *v.GetVector4();
    EXPECT_FLOAT_EQ(10 * u.fFirstFactor, internal[0]) << u.nUnit;
    EXPECT_FLOAT_EQ(20 * u.fOtherFactor, internal[1]) << u.nUnit;
    EXPECT_FLOAT_EQ(60 * u.fOtherFactor, internal[3]) << u.nUnit;
    v.ToDisplayUnit(u.nUnit);
    ExpectVector(v, {10, 20, 40, 60});
  }
  // Cubic percent: internal = (display / 100)^3.
  for (int32_t nUnit : {kZUnitCubicPercent, kZUnitCubicPercentAfterFirst}) {
    CZTypedValue v = Vct4(10, 20, 50, 100);
    v.FromDisplayUnit(nUnit);
    // (20 / 100)^3 is 0.008 and (50 / 100)^3 is 0.125. The first component is 0.001 when it
    // converts and stays 10 when it is skipped.
    ExpectVector(v, {nUnit == kZUnitCubicPercent ? 0.001f : 10.0f, 0.008f, 0.125f, 1.0f});
    v.ToDisplayUnit(nUnit);
    ExpectVector(v, {10, 20, 50, 100});
  }
  // Every vector size and the float.
  for (int32_t nUnit : {2, 3, 4, 6, 7, 8}) {
    for (const CZTypedValue& original : {Float(30), Vct2(30, 45), Vct3(30, 45, 60)}) {
      CZTypedValue v(original);
      v.FromDisplayUnit(nUnit);
      v.ToDisplayUnit(nUnit);
      // A factor and its inverse, or a cube and its root, do not cancel exactly in float, so a
      // small tolerance is needed.
      EXPECT_TRUE(v.EqualsWithin(original, 1e-4f)) << nUnit << " on " << original.GetType();
    }
  }
}

TEST(CZTypedValueTest, DisplayUnitsOfRotations) {
  // Parsed angles are current: degrees become radians.
  CZTypedValue v = OfType(kZValueOri);
  // Parsing stores the numbers as Euler angles directly, so until the conversion the rotation
  // holds 90 as if it were radians. Skipping FromDisplayUnit after a parse would leave it that
  // way.
  ASSERT_TRUE(v.Parse("0 0 90"));
  v.FromDisplayUnit(kZUnitDegrees);
  EXPECT_EQ(1.5707964f, v.GetOri()->GetEulerAngles()[2]);
  // Back to display: the value holds degrees, ready to format.
  v.ToDisplayUnit(kZUnitDegrees);
  EXPECT_EQ("0.00 0.00 90.00", Formatted(v, false));

  // Stale angles are not converted from display units.
  CZTypedValue s = OfType(kZValueOri);
  s.AllocPayload();
  CZQuat q;
  q.SetAxisAngle(CZVector3(0, 0, 1), 0.5f);
  s.GetOri()->SetQuat(q);
  // The angles are out of date here because the rotation came from a quaternion, which is already
  // in radians. Converting them would shrink the rotation a second time, so it has to stay at 0.5.
  s.FromDisplayUnit(kZUnitDegrees);
  EXPECT_NEAR(0.5f, s.GetOri()->GetAngle(), 1e-6f);
  // In this direction the angles are refreshed first and then converted: 0.5 * 180 / pi is
  // 28.64789.
  s.ToDisplayUnit(kZUnitDegrees);
  EXPECT_NEAR(28.6478898f, s.GetOri()->GetEulerAngles()[2], 1e-4f);
}

TEST(CZTypedValueTest, DisplayUnitAllocatesAMissingVectorPayload) {
  CZTypedValue v = OfType(kZValueVct3);
  // There is no payload to convert yet, so one has to be created first. It starts at zero, stays
  // zero under any factor, and belongs to the value afterwards.
  v.FromDisplayUnit(kZUnitPercent);
  ExpectVector(v, {0, 0, 0});
  EXPECT_TRUE(v.IsOwner());
}

}  // namespace
