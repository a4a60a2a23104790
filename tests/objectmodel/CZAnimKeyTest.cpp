/*
 * Checks how animation keys handle their value mode and value and how they survive a stream. A
 * round-trip helper writes a key, reads the bytes into a second key and reports the size, which
 * shows what a mode writes. Damaged input is built by hand or by cutting a good record short, and
 * the read then has to fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CZAnimKey.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"

namespace {

std::vector<uint8_t> Bytes(const CZOMemoryStream& out) {
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Checks the write here but returns the read's result, so the caller judges that part. The reader
// spans exactly the bytes written, so a key that reads more than it wrote fails.
template <class TKey>
int RoundTrip(const TKey& key, TKey& back, int32_t* pSize = nullptr) {
  CZOMemoryStream out;
  EXPECT_EQ(key.Write(out), kZOk);
  if (pSize) *pSize = out.GetSize();
  std::vector<uint8_t> data = Bytes(out);
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  return back.Read(in);
}

}  // namespace

TEST(CZAnimKeyTest, ClassIdsAndKinds) {
  CZAnimKey_Float f;
  CZAnimKey_Color c;
  EXPECT_EQ(f.GetClassID(), 143);
  EXPECT_TRUE(f.IsKindOf(142));
  EXPECT_FALSE(f.IsKindOf(150));
  EXPECT_EQ(c.GetClassID(), 150);
  EXPECT_EQ(f.m_nValueMode, kZKeyValueUnset);
  EXPECT_EQ(c.m_cValue[3], 1.0f);
}

TEST(CZAnimKeyTest, FloatKeySizesByMode) {
  CZAnimKey_Float key;
  key.m_fTime = 1.5f;
  key.m_fInHandle = -1.0f;
  key.m_fOutHandle = 2.0f;
  key.m_fValue = 7.0f;
  for (int32_t nMode : {-2, -1}) {
    key.m_nValueMode = nMode;
    CZAnimKey_Float back;
    int32_t nSize = 0;
    EXPECT_EQ(RoundTrip(key, back, &nSize), kZOk);
    EXPECT_EQ(nSize, 20);
    EXPECT_EQ(back.m_fTime, 1.5f);
    EXPECT_EQ(back.m_fValue, 7.0f);
    EXPECT_EQ(back.m_fOutHandle, 2.0f);
  }
  // Mode 3 leaves the value out of the record, so the size drops from five 4-byte fields to four
  // and the copy keeps its initial 0.
  key.m_nValueMode = 3;
  CZAnimKey_Float back;
  int32_t nSize = 0;
  EXPECT_EQ(RoundTrip(key, back, &nSize), kZOk);
  EXPECT_EQ(nSize, 16);
  EXPECT_EQ(back.m_nValueMode, 3);
  EXPECT_EQ(back.m_fValue, 0.0f);
}

TEST(CZAnimKeyTest, BoolKeyTakesBitZero) {
  CZAnimKey_Bool key;
  key.m_nValueMode = -1;
  CZOMemoryStream out;
  ASSERT_EQ(key.Write(out), kZOk);
  ASSERT_EQ(out.GetSize(), 9);
  std::vector<uint8_t> data = Bytes(out);
  // The record is 4 bytes of time, 4 of mode and 1 of value. Overwriting the value byte with 3
  // sets bit zero along with another bit, and the key still reads as true.
  data[8] = 3;
  CZIMemoryStream in(data.data(), 9);
  CZAnimKey_Bool back;
  EXPECT_EQ(back.Read(in), kZOk);
  EXPECT_TRUE(back.m_bValue);
}

TEST(CZAnimKeyTest, TypedValuesRoundTrip) {
  CZAnimKey_Long l;
  l.m_nValueMode = -1;
  l.m_nValue = -123456;
  CZAnimKey_Long lb;
  EXPECT_EQ(RoundTrip(l, lb), kZOk);
  EXPECT_EQ(lb.m_nValue, -123456);

  CZAnimKey_Vct3 v;
  v.m_nValueMode = -1;
  v.m_vValue.Set(1, 2, 3);
  CZAnimKey_Vct3 vb;
  EXPECT_EQ(RoundTrip(v, vb), kZOk);
  EXPECT_EQ(vb.m_vValue[2], 3.0f);

  CZAnimKey_Color c;
  c.m_nValueMode = -1;
  c.m_cValue = CZColor(0.25f, 0.5f, 0.75f, 0.5f);
  CZAnimKey_Color cb;
  EXPECT_EQ(RoundTrip(c, cb), kZOk);
  EXPECT_EQ(cb.m_cValue[3], 0.5f);

  CZAnimKey_Ori o;
  o.SetValueShared(false);
  o.m_pOri->SetEuler(0.1f, 0.2f, 0.3f);
  CZAnimKey_Ori ob;
  EXPECT_EQ(RoundTrip(o, ob), kZOk);
  ASSERT_NE(ob.m_pOri, nullptr);
  EXPECT_NEAR(ob.m_pOri->GetEulerAngles()[2], 0.3f, 1e-6f);
}

TEST(CZAnimKeyTest, GeomKeyEmptyAndPoints) {
  CZAnimKey_Geom key;
  key.m_nValueMode = -1;
  CZAnimKey_Geom back;
  int32_t nSize = 0;
  EXPECT_EQ(RoundTrip(key, back, &nSize), kZOk);
  // Time, mode and point count take 4 bytes each; a point then adds 12, so two points give 36.
  EXPECT_EQ(nSize, 12);
  EXPECT_EQ(back.m_nNbPoints, 0);
  EXPECT_EQ(back.m_pPoints, nullptr);

  CZVector3 pts[2] = {CZVector3(1, 2, 3), CZVector3(4, 5, 6)};
  key.SetPoints(pts, 2);
  EXPECT_EQ(RoundTrip(key, back, &nSize), kZOk);
  EXPECT_EQ(nSize, 12 + 24);
  ASSERT_EQ(back.m_nNbPoints, 2);
  EXPECT_EQ(back.m_pPoints[1][2], 6.0f);
}

TEST(CZAnimKeyTest, GeomKeyRefusesHostileCounts) {
  // time, mode -1, then a count; the point bytes that follow vary.
  struct {
    int32_t nCount;
    int nPointBytes;
  } cases[] = {{-1, 0}, {0x7FFFFFFF, 0}, {3, 24}, {2, 23}};
  // A count is accepted only if its points fit in the bytes left, at 12 bytes each: 3 would need
  // 36 of the 24 present, and 2 falls one byte short. A refused key stays empty, so count and
  // pointer agree.
  for (const auto& c : cases) {
    CZOMemoryStream out;
    out.WriteFloat(0.0f);
    out.WriteInt32(-1);
    out.WriteInt32(c.nCount);
    for (int i = 0; i < c.nPointBytes; ++i) out.WriteByte(0);
    std::vector<uint8_t> data = Bytes(out);
    CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
    CZAnimKey_Geom key;
    EXPECT_EQ(key.Read(in), kZReadError) << c.nCount;
    EXPECT_EQ(key.m_nNbPoints, 0);
    EXPECT_EQ(key.m_pPoints, nullptr);
  }
}

TEST(CZAnimKeyTest, TruncatedReadsFail) {
  CZAnimKey_Vct2 key;
  key.m_nValueMode = -1;
  CZOMemoryStream out;
  ASSERT_EQ(key.Write(out), kZOk);
  std::vector<uint8_t> data = Bytes(out);
  for (size_t n = 0; n < data.size(); ++n) {
    CZIMemoryStream in(data.data(), static_cast<int32_t>(n));
    CZAnimKey_Vct2 back;
    EXPECT_EQ(back.Read(in), kZReadError) << n;
  }
}

TEST(CZAnimKeyTest, SharedAndClearedValues) {
  CZAnimKey_Color c;
  c.m_cValue = CZColor(1, 1, 1, 0.2f);
  // Asking for an own value also resets the colour to black with alpha 1, so a value has to be
  // assigned afterwards.
  EXPECT_FALSE(c.SetValueShared(false));
  EXPECT_EQ(c.m_nValueMode, -1);
  EXPECT_EQ(c.m_cValue[0], 0.0f);
  EXPECT_EQ(c.m_cValue[3], 1.0f);
  EXPECT_TRUE(c.SetValueShared(true));
  EXPECT_EQ(c.m_nValueMode, 0);

  CZAnimKey_Geom g;
  CZVector3 p(1, 1, 1);
  g.SetPoints(&p, 1);
  g.SetValueShared(false);
  // Points survive this call, unlike the colour above; clearing the mode is what drops them.
  EXPECT_EQ(g.m_nNbPoints, 1);
  g.ClearValueMode();
  EXPECT_EQ(g.m_nValueMode, -2);
  EXPECT_EQ(g.m_pPoints, nullptr);

  CZAnimKey_Ori o;
  o.ClearValueMode();
  EXPECT_EQ(o.m_pOri, nullptr);
  EXPECT_EQ(o.m_nValueMode, -2);
}
