/*
 * Checks how a set of custom parameters is read from a stream, looked up, changed and written
 * back. Helpers build the bytes of a set in a chosen stream mode and feed them to a reader in a
 * chosen mode. Mode 1 carries a name for each entry and mode 2 does not, so writer and reader must
 * agree on it. Damaged input is made by cutting the bytes short, by giving a false count or by
 * using a value type that cannot be stored.
 */
#include "CZCustomParamSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "CZTypedValue.h"
#include "ZObjectModelTestTypes.h"

namespace {

// One entry as it goes into the stream. The name is left out in mode 2.
struct SEntry {
  int32_t nID;
  const char* szName;
  int32_t nValue;
};

// Count, then per entry: id, name (stream mode 1), long typed value.
std::vector<uint8_t> SetBytes(int32_t nCount, const std::vector<SEntry>& entries, int32_t nMode) {
  CZOMemoryStream out;
  out.SetStreamMode(nMode);
  // The count is written as given and not taken from the entries, so a test can claim more entries
  // than follow.
  out.WriteLong(nCount);
  for (const SEntry& e : entries) {
    out.WriteLong(e.nID);
    if (nMode == 1) out.WriteCString(e.szName);
    CZTypedValue v;
    v.SetLong(e.nValue);
    v.Write(out);
  }
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

int ReadSet(CZCustomParamSet& set, const std::vector<uint8_t>& bytes, int32_t nMode) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetStreamMode(nMode);
  return set.Read(in);
}

// The range runs from 10500000 to 10599999, both included. Entries outside it are dropped without
// an error, but their bytes are still consumed, or the entry after a dropped one could not be
// read.
TEST(CZCustomParamSetTest, ReadingDropsIdsOutsideTheCustomRange) {
  for (int32_t nMode : {1, 2}) {
    SCOPED_TRACE(nMode);
    std::vector<SEntry> entries{
        {10500000, "first", 1}, {10600000, "out", 2}, {10599999, "last", 3}, {10499999, "below", 4}};
    CZCustomParamSet set;
    ASSERT_EQ(ReadSet(set, SetBytes(4, entries, nMode), nMode), kZOk);
    ASSERT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.GetAt(0)->m_nID, 10500000);
    EXPECT_EQ(set.GetAt(1)->m_nID, 10599999);
    CZTypedValue v;
    set.GetValue(10599999, v);
    EXPECT_EQ(v.GetLong(), 3);
    EXPECT_STREQ(set.GetAt(0)->m_Name.GetText(), nMode == 1 ? "first" : "");

    // A second read replaces the content.
    ASSERT_EQ(ReadSet(set, SetBytes(1, {{10500005, "x", 9}}, nMode), nMode), kZOk);
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.GetAt(0)->m_nID, 10500005);
  }
}

TEST(CZCustomParamSetTest, TruncatedOrDamagedSetsFailWithReadError) {
  // Both entries have the same size E after a four-byte count, so half the total plus 2 is 4 + E,
  // which is where the first entry ends. A cut at or after that point may keep one entry, an
  // earlier one none.
  std::vector<uint8_t> good = SetBytes(2, {{10500001, "a", 1}, {10500002, "b", 2}}, 1);
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    CZCustomParamSet set;
    EXPECT_EQ(ReadSet(set, std::vector<uint8_t>(good.begin(), good.begin() + n), 1), kZReadError);
    // Only whole entries are kept.
    EXPECT_LE(set.GetCount(), n >= good.size() / 2 + 2 ? 1 : 0);
  }
  // A count larger than the data could hold, or negative, is refused before anything is read.
  for (int32_t nCount : {-1, 4, 0x7FFFFFFF}) {
    CZCustomParamSet set;
    EXPECT_EQ(ReadSet(set, SetBytes(nCount, {{10500001, "", 1}, {10500002, "", 2}}, 2), 2), kZReadError);
    EXPECT_EQ(set.GetCount(), 0);
  }
  // A value type without a stream form (a quaternion) is damage.
  CZOMemoryStream out;
  out.WriteLong(1);
  // The id lies inside the custom range, so the set stays empty because of the value type and not
  // because the entry was dropped.
  out.WriteLong(10500001);
  out.WriteULong(19);
  out.WriteLong(0);
  out.WriteLong(0);
  CZCustomParamSet set;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  EXPECT_EQ(set.Read(in), kZReadError);
  EXPECT_EQ(set.GetCount(), 0);
}

TEST(CZCustomParamSetTest, NamesGiveIdentifiers) {
  CZCustomParamSet set;
  ASSERT_EQ(ReadSet(set, SetBytes(2, {{10500001, "my param-2\xC3\xA9", 1}, {10500002, "", 2}}, 1), 1), kZOk);
  ASSERT_EQ(set.GetCount(), 2);
  EXPECT_STREQ(set.GetAt(0)->m_Name.GetText(), "my param-2\xC3\xA9");
  // Bytes other than ASCII letters, digits and underscores each become one underscore. The
  // accented letter takes two bytes in UTF-8 and so gives two of them, which keeps the length
  // unchanged.
  EXPECT_STREQ(set.GetAt(0)->m_Identifier.GetText(), "my_param_2__");
  EXPECT_TRUE(set.GetAt(1)->m_Name.IsEmpty());
  EXPECT_TRUE(set.GetAt(1)->m_Identifier.IsEmpty());

  CZString text("A-z 09_#");
  ZMakeIdentifierText(text);
  EXPECT_STREQ(text.GetText(), "A_z_09__");
}

TEST(CZCustomParamSetTest, SetValueTakesOnlyTheStoredType) {
  CZCustomParamSet set;
  ASSERT_EQ(ReadSet(set, SetBytes(1, {{10500001, "", 4}}, 2), 2), kZOk);
  CZTypedValue f;
  f.SetFloat(2.0f);
  // The stored value is a long, so the float is ignored without an error and the 4 remains.
  set.SetValue(10500001, f);
  set.SetValue(10500002, f);
  CZTypedValue v;
  set.GetValue(10500001, v);
  EXPECT_EQ(v.GetType(), kZValueLong);
  EXPECT_EQ(v.GetLong(), 4);
  CZTypedValue l;
  l.SetLong(8);
  // Only the low half of the type word decides whether the types match. The bits set above it do
  // not block the change, and they are not taken over either.
  l.SetTypeWord(kZValueLong | (3u << 16));
  set.SetValue(10500001, l);
  CZTypedValue w;
  set.GetValue(10500001, w);
  EXPECT_EQ(w.GetTypeWord(), kZValueLong);  // the stored word stays
  EXPECT_EQ(w.GetLong(), 8);
  EXPECT_EQ(set.GetParamType(10500009), 0u);
}

TEST(CZCustomParamSetTest, WriteMirrorsRead) {
  std::vector<uint8_t> bytes = SetBytes(2, {{10500001, "a", 1}, {10500002, "", 2}}, 1);
  CZCustomParamSet set;
  ASSERT_EQ(ReadSet(set, bytes, 1), kZOk);
  CZOMemoryStream out;
  // The mode must match the one used for reading, or the names would be missing from the output.
  // Both ids are in range, so nothing was dropped and the bytes can be equal.
  out.SetStreamMode(1);
  ASSERT_EQ(set.Write(out), kZOk);
  EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()), bytes);
}

}  // namespace
