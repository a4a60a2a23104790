/*
 * Checks a float key map's time search, key edits, parameter access, handle refresh, curve
 * sampling and stream reading against plain reference versions written here. Fill builds the maps:
 * it appends keys in time order and then refreshes the handles, which Bezier sampling reads.
 * Results are compared with std::upper_bound, with a second map filled afresh from the edited
 * map's keys, or with ValueThroughKeys, which samples from the key objects alone. The last test
 * runs a table of edits, each on a new eight-key map, and ExpectArraysInStep then checks that the
 * map's arrays still match its key objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "CZIStream.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZOStream.h"
#include "CZVector2.h"
#include "SZEntityAddr.h"

namespace {

// The ease curve in closed form.
float EaseOracle(double u) {
  const double kPi = 3.14159265358979323846;
  // A raised sine weighted 0.3 plus a logistic step weighted 0.7. At u = 0.5 the parts are 0.15
  // and 0.35, giving 0.5. At the ends the logistic part is not quite 0 or 0.7, so the curve starts
  // near 0.0017 and stops near 0.9983.
  return static_cast<float>(0.15 * (std::sin(kPi * u - kPi / 2) + 1) + 0.7 / (1 + std::exp(6 - 12 * u)));
}

// A float map with the given (time, value) keys, handles computed.
void Fill(CZKeyedAnimMap_Float& map, const std::vector<std::pair<float, float>>& keys) {
  // Keys are added behind those the map already holds, since nothing is cleared first. Callers
  // rely on this to extend a map, and they pass the keys in time order.
  for (const auto& k : keys) {
    auto* pKey = static_cast<CZAnimKey_Float*>(map.CreateKey());
    // The key must hold its own value: with mode 0, a shared value, SetKeyValue refuses to write.
    pKey->m_nValueMode = kZKeyValueHeld;
    pKey->m_fTime = k.first;
    pKey->m_fValue = k.second;
    map.AppendKey(pKey);
  }
  // A handle depends on the keys on both sides, so the refresh waits until the last key is in.
  map.UpdateAllTangents();
}

std::vector<float> Times(CZKeyedAnimMap& map) {
  std::vector<float> t;
  for (int i = 0; i < map.GetKeyCount(); ++i) t.push_back(map.GetKeyTime(i));
  return t;
}

std::vector<uint8_t> Written(CZKeyedAnimMap& map) {
  CZOMemoryStream out;
  EXPECT_EQ(map.WriteData(out), kZOk);
  // The bytes are copied out because the stream that owns the buffer ends with this function.
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

TEST(CZKeyedAnimMapTest, ClassChainAndTags) {
  CZKeyedAnimMap_Float map;
  for (int32_t id : {134, 133, 131, 125, 5, 4}) EXPECT_TRUE(map.IsKindOf(id)) << id;
  EXPECT_FALSE(map.IsKindOf(60));
  EXPECT_EQ(map.GetChunkTag(), 20100);
  EXPECT_EQ(map.GetChunkVersion(), 20101);
  // 0.25 is the starting tension that the handle values expected in later tests are worked out
  // from.
  EXPECT_EQ(map.GetTension(), 0.25f);
  EXPECT_EQ(map.GetParamType(kZParamKey), 14u);
  EXPECT_EQ(map.GetParamType(kZParamKeyValue), 2u);
  EXPECT_EQ(map.GetParamType(kZParamMapSetting), 3u);
  EXPECT_FALSE(map.IsParamAnimatable(kZParamKeyValue));
}

TEST(CZKeyedAnimMapTest, FindSegmentMatchesUpperBound) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> step(0.01f, 2.0f);
  // The counts sit on and just past multiples of 16 (16, 17, 33, 48, 49, 65), where a search that
  // works in groups of 16 has a full last group or a nearly empty one.
  for (int nKeys : {1, 2, 3, 16, 17, 33, 48, 49, 65, 200}) {
    CZKeyedAnimMap_Float map;
    std::vector<std::pair<float, float>> keys;
    float t = step(rng);
    // Steps are at least 0.01, so the times strictly rise. The loop leaves t one step beyond the
    // last key, which is why the query range below reaches past both ends.
    for (int i = 0; i < nKeys; ++i, t += step(rng)) keys.push_back({t, 0.0f});
    Fill(map, keys);
    std::vector<float> times = Times(map);
    std::uniform_real_distribution<float> query(-1.0f, t + 1.0f);
    // One map serves all the queries, so whatever position a search leaves behind must not change
    // the next answer.
    for (int q = 0; q < 2000; ++q) {
      // Random queries, exact key times and coherent walks mixed in random order.
      float x = query(rng);
      // A random float hardly ever equals a key time, so every seventh query takes one exactly.
      // Equality is what separates "at or before" from "before".
      if (q % 7 == 0) x = times[rng() % times.size()];
      // upper_bound gives the first key later than x, and one less is the last key at or before
      // it. With times 0, 1, 2 and x = 1 it points at index 2, so the answer is 1. Before the
      // first key the result is -1.
      int nExpected = static_cast<int>(std::upper_bound(times.begin(), times.end(), x) - times.begin()) - 1;
      ASSERT_EQ(map.FindSegment(x), nExpected) << "keys " << nKeys << " t " << x;
    }
    // Clock walks forward and back in small steps, each from where the last search ended.
    for (float fStep : {0.013f, -0.017f})
      for (float x = fStep > 0 ? -1.0f : t + 1.0f; x >= -1.0f && x <= t + 1.0f; x += fStep) {
        int nExpected = static_cast<int>(std::upper_bound(times.begin(), times.end(), x) - times.begin()) - 1;
        ASSERT_EQ(map.FindSegment(x), nExpected) << "keys " << nKeys << " walk t " << x;
      }
    // Every comparison with NaN is false, so no key counts as being at or before it and the answer
    // is that for a time ahead of the first key.
    EXPECT_EQ(map.FindSegment(std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ(map.FindSegment(times.back() + 1.0f), nKeys - 1);
    EXPECT_EQ(map.FindSegment(std::numeric_limits<float>::infinity()), nKeys - 1);
    EXPECT_EQ(map.FindSegment(-std::numeric_limits<float>::infinity()), -1);
  }
  // Runs of equal times (a stream may give them) across every group of 16 keys:
  // the last key at or before the time is still the answer.
  {
    CZKeyedAnimMap_Float map;
    std::vector<std::pair<float, float>> keys;
    // Integer division gives two keys at 0 and then runs of four. The shift by two makes runs
    // cross the group borders: keys 14 to 17 all sit at time 4, and keys 30 to 33 at time 8.
    for (int i = 0; i < 70; ++i) keys.push_back({static_cast<float>((i + 2) / 4), 0.0f});
    Fill(map, keys);
    std::vector<float> times = Times(map);
    // A step of 0.25 is exact in binary, so x lands precisely on each whole key time instead of
    // drifting past it.
    for (float x = -1.0f; x < 20.0f; x += 0.25f) {
      int nExpected = static_cast<int>(std::upper_bound(times.begin(), times.end(), x) - times.begin()) - 1;
      ASSERT_EQ(map.FindSegment(x), nExpected) << "t " << x;
    }
  }
  CZKeyedAnimMap_Float empty;
  EXPECT_EQ(empty.FindSegment(0.0f), -1);
}

TEST(CZKeyedAnimMapTest, FindSegmentFixture) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 0}, {1, 0}, {2, 0}});
  // The last key has no segment after it, yet its own index is returned both at its time and for
  // any later time.
  EXPECT_EQ(map.FindSegment(2.0f), 2);
  EXPECT_EQ(map.FindSegment(5.0f), 2);
  EXPECT_EQ(map.FindSegment(0.99f), 0);
  EXPECT_EQ(map.FindSegment(-0.1f), -1);
}

TEST(CZKeyedAnimMapTest, SetKeyTimeReordersAndMovesLinks) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 10}, {1, 11}, {2, 12}, {3, 13}});
  // Both links name a key by index. When a move shifts the indices, the links have to follow their
  // keys, not stay on the old positions.
  SZEntityAddr toTwo, toOne;
  toTwo.Link(&map, kZParamKeyValue, 2);
  toOne.Link(&map, kZParamKeyTime, 1);

  // Key 1 passes the key at time 2, so the two swap places: the key with value 11 is now at index
  // 2 and the one with value 12 at index 1.
  EXPECT_EQ(map.SetKeyTime(1, 2.5f, false), 1);
  EXPECT_EQ(Times(map), (std::vector<float>{0, 2, 2.5f, 3}));
  EXPECT_EQ(map.GetKeyValue(2), 11.0f);
  EXPECT_EQ(toTwo.m_nIndex, 1);
  EXPECT_EQ(toOne.m_nIndex, 2);

  EXPECT_EQ(map.SetKeyTime(2, 2.0f, false), 0);  // taken by another key
  // 2.2 still lies between the neighbours at 2 and 3, so only the time changes and no index
  // shifts.
  EXPECT_EQ(map.SetKeyTime(2, 2.2f, false), 1);  // stays in place
  EXPECT_EQ(map.GetKeyValue(2), 11.0f);
  EXPECT_EQ(map.SetKeyTime(2, 0.0f, false), 0);
  EXPECT_EQ(map.SetKeyTime(4, 9.0f, false), 0);  // index outside the keys
  EXPECT_EQ(map.SetKeyTime(-1, 9.0f, false), 0);
  // NaN has no place in a sorted order, so it is refused like a taken time or a bad index, with 0
  // as the result.
  EXPECT_EQ(map.SetKeyTime(0, std::numeric_limits<float>::quiet_NaN(), false), 0);

  // Back below the first key.
  EXPECT_EQ(map.SetKeyTime(3, 0.5f, false), 1);
  // The key with value 13 went from time 3 to 0.5. It passed the keys at 2.2 and 2 and stopped
  // behind the key at 0, so it is now at index 1.
  EXPECT_EQ(Times(map), (std::vector<float>{0, 0.5f, 2, 2.2f}));
  EXPECT_EQ(map.GetKeyValue(1), 13.0f);
  toTwo.Unlink();
  toOne.Unlink();
}

TEST(CZKeyedAnimMapTest, KeyTimeParameterRoundsAndClamps) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 0}, {1, 0}, {2, 0}});
  // The parameter path rounds to tenths, 1.26 to 1.3. SetKeyTime called directly keeps the time as
  // given.
  map.SetParamFloatAt(kZParamKeyTime, 1, 0, 1.26f);
  EXPECT_FLOAT_EQ(map.GetParamFloatAt(kZParamKeyTime, 1, 0), 1.3f);
  // A negative time is first clamped to 0, and only then checked against the other keys.
  map.SetParamFloatAt(kZParamKeyTime, 1, 0, -4.0f);  // key 0 sits at 0: refused
  EXPECT_FLOAT_EQ(map.GetKeyTime(1), 1.3f);
  // The same clamp gives 0 here too, but that is key 0's own time, so it simply stays.
  map.SetParamFloatAt(kZParamKeyTime, 0, 0, -4.0f);
  EXPECT_EQ(map.GetKeyTime(0), 0.0f);
  // Out-of-range indices from the page do nothing.
  map.SetParamFloatAt(kZParamKeyTime, 7, 0, 5.0f);
  map.SetParamFloatAt(kZParamKeyValue, -3, 0, 5.0f);
  map.SetParamChanged(kZParamKeyValue, 99);
  EXPECT_FALSE(map.IsParamChanged(kZParamKeyValue, 99));
  EXPECT_EQ(map.GetParamFloatAt(kZParamKeyValue, 99, 0), 0.0f);
  // The changed state belongs to the key and not to one of its parameters: set through the value,
  // it is seen through the time and cleared through the whole key.
  map.SetParamChanged(kZParamKeyValue, 2);
  EXPECT_TRUE(map.IsParamChanged(kZParamKeyTime, 2));
  map.ClearParamChanged(kZParamKey, 2);
  EXPECT_FALSE(map.IsParamChanged(kZParamKeyValue, 2));
  // Key parameters have one element per key, while the tension has a single one for the map.
  EXPECT_EQ(map.GetParamElemCount(kZParamKeyTime), 3);
  EXPECT_EQ(map.GetParamElemCount(kZParamTension), 1);
}

TEST(CZKeyedAnimMapTest, RangeAndTension) {
  CZKeyedAnimMap_Float map;
  // With no keys there is no first or last time to read, so start and duration are both 0.
  EXPECT_EQ(map.GetStartTime(), 0.0f);
  EXPECT_EQ(map.GetDuration(), 0.0f);
  Fill(map, {{1.5f, 0}});
  EXPECT_EQ(map.GetStartTime(), 1.5f);
  EXPECT_EQ(map.GetEndTime(), 1.5f);
  EXPECT_EQ(map.GetDuration(), 0.0f);
  // Index 5 has no effect because the tension is not per key. The value 1.7 is clamped to the
  // upper limit of 1.
  map.SetParamFloatAt(kZParamTension, 5, 0, 1.7f);
  EXPECT_EQ(map.GetTension(), 1.0f);
  // NaN would pass through a simple clamp and spoil every handle, so it is refused and the earlier
  // tension stays.
  map.SetTension(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(map.GetTension(), 1.0f);
}

TEST(CZKeyedAnimMapTest, NeighbourRules) {
  CZKeyedAnimMap_Float two, five;
  Fill(two, {{0, 0}, {1, 0}});
  Fill(five, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  // In the cyclic rule the first and last keys count as the same point, so the key before key 0 is
  // n - 2 and the key after the last is 1. With five keys that gives 3 and 1, with two keys it
  // gives 0. The clamped rule stays on the end key.
  EXPECT_EQ(two.GetPrevKeyIndex(0, kZNeighbourCyclic), 0);
  EXPECT_EQ(five.GetPrevKeyIndex(0, kZNeighbourCyclic), 3);
  EXPECT_EQ(five.GetNextKeyIndex(4, kZNeighbourCyclic), 1);
  EXPECT_EQ(five.GetNextKeyIndex(4, kZNeighbourClamped), 4);
  EXPECT_EQ(five.GetPrevKeyIndex(0, kZNeighbourClamped), 0);
}

TEST(CZKeyedAnimMapTest, HandlesAfterRandomEditsEqualFullRefresh) {
  std::mt19937 rng(99);
  // With so few keys nearly every edit touches an end or a neighbour of one, where the handle
  // rules differ from those in the middle.
  for (int nKeys : {1, 2, 3, 4, 5, 8}) {
    CZKeyedAnimMap_Float map;
    std::vector<std::pair<float, float>> keys;
    for (int i = 0; i < nKeys; ++i) keys.push_back({static_cast<float>(i), static_cast<float>(rng() % 20)});
    Fill(map, keys);
    for (int e = 0; e < 300; ++e) {
      // Times come in steps of 0.1 below 10, so some moves hit a time already taken and are
      // refused. The comparison therefore reads the keys back from the map instead of tracking the
      // edits.
      int i = static_cast<int>(rng() % nKeys);
      if (rng() % 2)
        map.SetKeyValue(i, static_cast<float>(rng() % 40) - 20.0f);
      else
        map.SetKeyTime(i, static_cast<float>(rng() % 100) * 0.1f, false);
      CZKeyedAnimMap_Float ref;
      std::vector<std::pair<float, float>> now;
      for (int k = 0; k < nKeys; ++k) now.push_back({map.GetKeyTime(k), map.GetKeyValue(k)});
      // Set before Fill, so that the reference handles are computed with the same tension.
      ref.SetTension(map.GetTension());
      Fill(ref, now);
      for (int k = 0; k < nKeys; ++k) {
        // Exact equality: refreshing only the keys near an edit must give the very same floats as
        // refreshing them all.
        ASSERT_EQ(map.GetFloatKey(k)->m_fInHandle, ref.GetFloatKey(k)->m_fInHandle) << nKeys << " " << e;
        ASSERT_EQ(map.GetFloatKey(k)->m_fOutHandle, ref.GetFloatKey(k)->m_fOutHandle) << nKeys << " " << e;
      }
      // These handles join the last key to the first, so an edit near either end has to refresh
      // both.
      ASSERT_EQ(map.GetCycleStartHandle(), ref.GetCycleStartHandle()) << nKeys << " " << e;
      ASSERT_EQ(map.GetCycleEndHandle(), ref.GetCycleEndHandle()) << nKeys << " " << e;
    }
  }
}

TEST(CZKeyedAnimMapTest, FloatEvaluation) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 0}, {2, 10}});
  // Time 0.5 in a span of 2 gives u = 0.25, and a quarter of the way from 0 to 10 is 2.5. The
  // extrapolation arguments of 5 do not ask for cycling.
  EXPECT_FLOAT_EQ(map.GetValueAt(0.5f, kZInterpLinear, 5, 5), 2.5f);
  EXPECT_FLOAT_EQ(map.GetValueAt(0.5f, kZInterpLinear2, 5, 5), 2.5f);
  EXPECT_FLOAT_EQ(map.GetValueAt(0.5f, kZInterpEased, 5, 5), 10.0f * EaseOracle(0.25));
  EXPECT_EQ(map.GetValueAt(0.5f, kZInterpHold, 5, 5), 0.0f);
  // A kind outside the known ones falls back to holding the earlier key's value.
  EXPECT_EQ(map.GetValueAt(0.5f, 9, 5, 5), 0.0f);
  EXPECT_EQ(map.GetValueAt(2.0f, kZInterpLinear, 5, 5), 10.0f);
  EXPECT_EQ(map.GetValueAt(-1.0f, kZInterpLinear, 5, 5), 0.0f);
  EXPECT_EQ(map.GetValueAt(std::numeric_limits<float>::quiet_NaN(), kZInterpLinear, 5, 5), 0.0f);

  CZKeyedAnimMap_Float bez;
  Fill(bez, {{0, 0}, {1, 10}, {2, 0}});
  // A handle is the key's value minus or plus tension times the difference of its neighbours. Key
  // 1 lies between two zeros, so both handles equal its own 10. Key 0 stands in for its missing
  // neighbour: 0.25 * (10 - 0) = 2.5 either way.
  EXPECT_EQ(bez.GetFloatKey(1)->m_fInHandle, 10.0f);
  EXPECT_EQ(bez.GetFloatKey(1)->m_fOutHandle, 10.0f);
  EXPECT_EQ(bez.GetFloatKey(0)->m_fInHandle, -2.5f);
  EXPECT_EQ(bez.GetFloatKey(0)->m_fOutHandle, 2.5f);
  // With u = 0.5 the weights are 1/8, 3/8, 3/8, 1/8: 0 + 0.375 * 2.5 + 0.375 * 10 + 0.125 * 10 =
  // 5.9375.
  EXPECT_EQ(bez.GetValueAt(0.5f, kZInterpBezier, 5, 5), 5.9375f);
  // Under the cyclic rule the neighbours of the seam are key 1 on both sides. Their difference is
  // 0, so the handle equals the end key's value.
  EXPECT_EQ(bez.GetCycleStartHandle(), 0.0f);
  EXPECT_EQ(bez.GetCycleEndHandle(), 0.0f);
  // With cycling the seam handle replaces key 0's out-handle: 0.375 * 10 + 0.125 * 10.
  EXPECT_EQ(bez.GetValueAt(0.5f, kZInterpBezier, 2, 2), 5.0f);
}

TEST(CZKeyedAnimMapTest, StreamRoundTripAndHostileCounts) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 1}, {1, 3}, {4, -2}});
  // Not the default, so a tension lost in the stream would show.
  map.SetTension(0.5f);
  std::vector<uint8_t> data = Written(map);
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  CZKeyedAnimMap_Float back;
  ASSERT_EQ(back.ReadData(in), kZOk);
  EXPECT_EQ(Times(back), Times(map));
  EXPECT_EQ(back.GetKeyValue(2), -2.0f);
  EXPECT_EQ(back.GetTension(), 0.5f);
  EXPECT_EQ(Written(back), data);

  // Truncated at every byte: never a crash, always -4, only whole keys kept.
  for (size_t n = 0; n < data.size(); ++n) {
    CZIMemoryStream cut(data.data(), static_cast<int32_t>(n));
    CZKeyedAnimMap_Float part;
    EXPECT_EQ(part.ReadData(cut), kZReadError) << n;
    // Any cut removes at least part of the last of three keys, so no more than two can be
    // complete.
    EXPECT_LE(part.GetKeyCount(), 2);
  }
}

TEST(CZKeyedAnimMapTest, UnsortedAndEqualKeyTimesFromStream) {
  // Entity data, setting, tension, count, then float keys (time, mode, in, out, value).
  auto Build = [](const std::vector<std::pair<float, float>>& keys, int32_t nCount) {
    CZKeyedAnimMap_Float empty;
    CZOMemoryStream out;
    // The qualified call writes only the base entity part. The map's own fields follow by hand,
    // which lets the count disagree with the number of keys really written.
    empty.CZEntity::WriteData(out);
    out.WriteIndex(10, 0);
    out.WriteFloat(0.25f);
    out.WriteInt32(nCount);
    for (const auto& k : keys) {
      out.WriteFloat(k.first);
      out.WriteInt32(-1);
      out.WriteFloat(0.0f);
      out.WriteFloat(0.0f);
      out.WriteFloat(k.second);
    }
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
  };
  std::vector<uint8_t> data = Build({{2, 20}, {1, 10}, {1, 11}, {3, 30}}, 4);
  CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
  CZKeyedAnimMap_Float map;
  ASSERT_EQ(map.ReadData(in), kZOk);
  EXPECT_EQ(Times(map), (std::vector<float>{1, 1, 2, 3}));
  EXPECT_EQ(map.GetKeyValue(0), 10.0f);  // stable: stream order among equal times
  for (int kind = 0; kind <= 4; ++kind) {
    // Two keys share time 1 and the later one, 11, wins. Sampling thus starts from the segment 1
    // to 2 and never divides by the empty span between the equal keys.
    float v = map.GetValueAt(1.0f, kind, 2, 2);
    EXPECT_TRUE(std::isfinite(v)) << kind;
    EXPECT_EQ(v, 11.0f) << kind;
    EXPECT_TRUE(std::isfinite(map.GetValueAt(1.5f, kind, 2, 2)));
  }

  // A count larger than the bytes can hold, and a NaN time.
  std::vector<uint8_t> huge = Build({{0, 0}}, 0x10000000);
  CZIMemoryStream in2(huge.data(), static_cast<int32_t>(huge.size()));
  CZKeyedAnimMap_Float m2;
  EXPECT_EQ(m2.ReadData(in2), kZReadError);
  // The count is refused before any key is taken, even the one that is whole. The NaN case below
  // fails at its second key and keeps the first.
  EXPECT_EQ(m2.GetKeyCount(), 0);
  std::vector<uint8_t> nan = Build({{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1}}, 2);
  CZIMemoryStream in3(nan.data(), static_cast<int32_t>(nan.size()));
  CZKeyedAnimMap_Float m3;
  EXPECT_EQ(m3.ReadData(in3), kZReadError);
  EXPECT_EQ(m3.GetKeyCount(), 1);
}

TEST(CZKeyedAnimMapTest, WholeKeyParameter) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 0}, {1, 10}, {2, 0}});
  CZVector2 v;
  // The vector packs the time first and the value second.
  map.GetParamVct2At(kZParamKey, 1, 0, v);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 10.0f);
  // The time is rounded to 2.5 and carries the key past the one at 2, so it ends at index 2. The
  // value has to go to the moved key, not to whichever key now sits at index 1.
  map.SetParamVct2At(kZParamKey, 1, 0, CZVector2(2.54f, 4.0f));
  EXPECT_EQ(map.GetKeyValue(2), 4.0f);
  EXPECT_FLOAT_EQ(map.GetKeyTime(2), 2.5f);
  map.GetFloatKey(0)->m_nValueMode = 0;  // a shared value: refused
  EXPECT_EQ(map.SetKeyValue(0, 5.0f), 0);
  EXPECT_EQ(map.GetKeyValue(0), 0.0f);
}

TEST(CZKeyedAnimMapTest, ResetDropsKeysAndLinks) {
  CZKeyedAnimMap_Float map;
  Fill(map, {{0, 0}, {1, 10}});
  SZEntityAddr addr;
  addr.Link(&map, kZParamKeyValue, 1);
  map.Reset();
  EXPECT_EQ(map.GetKeyCount(), 0);
  // A link left behind would point at an index that no longer exists.
  EXPECT_FALSE(addr.IsLinked());
}

namespace {

// Counts the handle refreshes and the key releases of a float map.
class CZCountingFloatMap : public CZKeyedAnimMap_Float {
 public:
  void UpdateKeyTangents(int nIndex) override {
    ++m_nRefreshes;
    CZKeyedAnimMap_Float::UpdateKeyTangents(nIndex);
  }
  void DeleteKey(CZAnimKey* pKey) override {
    // Counts only keys whose value was already released when they arrive. The mode is read before
    // the base method runs, because the key must not be touched after that call.
    if (pKey->m_nValueMode == kZKeyValueUnset) ++m_nReleasedDeletes;
    CZKeyedAnimMap_Float::DeleteKey(pKey);
  }
  int m_nRefreshes = 0;
  int m_nReleasedDeletes = 0;
};

}  // namespace

TEST(CZKeyedAnimMapTest, TensionRefreshesOnlyOnChangeAndResetReleasesKeys) {
  CZCountingFloatMap map;
  Fill(map, {{0, 0}, {1, 10}, {2, 0}});
  // Discards what Fill's own refresh counted.
  map.m_nRefreshes = 0;
  map.SetTension(1.7f);
  EXPECT_EQ(map.GetTension(), 1.0f);
  EXPECT_EQ(map.m_nRefreshes, 3);
  // The clamped 1.7 already left the tension at 1, so this is no change and must not refresh any
  // key.
  map.SetTension(1.0f);
  EXPECT_EQ(map.m_nRefreshes, 3);
  map.Reset();
  EXPECT_EQ(map.m_nReleasedDeletes, 3);
}

namespace {

// Sampling as the key objects alone describe it: the last key at or before t
// by a linear walk, then the same curve formulas over that key's fields.
float ValueThroughKeys(const CZKeyedAnimMap_Float& map, float t, int nKind, int nPre, int nPost) {
  const int n = map.GetKeyCount();
  int i = -1;
  for (int k = 0; k < n; ++k)
    if (map.GetFloatKey(k)->m_fTime <= t) i = k;
  // A float map gives 0 ahead of its first key, not the first key's value.
  if (i < 0) return 0.0f;
  const CZAnimKey_Float* pKey = map.GetFloatKey(i);
  // At the last key or beyond, and exactly on a key, no curve is evaluated, so the stored value
  // comes back without rounding.
  if (i + 1 >= n || t == pKey->m_fTime) return pKey->m_fValue;
  const CZAnimKey_Float* pNext = map.GetFloatKey(i + 1);
  float fSpan = pNext->m_fTime - pKey->m_fTime;
  // Written as a negated test so that a NaN span is caught along with a zero one. Kinds outside
  // the range hold the value.
  if (!(fSpan > 0.0f) || nKind <= kZInterpHold || nKind > kZInterpLinear2) return pKey->m_fValue;
  float u = (t - pKey->m_fTime) / fSpan;
  if (nKind != kZInterpBezier) {
    float w = CZKeyedAnimMap::ApplyEasing(u, nKind);
    return pKey->m_fValue + w * (pNext->m_fValue - pKey->m_fValue);
  }
  // Cycling changes only the two ends: the first key's out-handle and the last key's in-handle.
  // Segments in between keep their own handles.
  float h1 = (nPre == kZExtrapCycle && i == 0) ? map.GetCycleStartHandle() : pKey->m_fOutHandle;
  float h2 = (nPost == kZExtrapCycle && i + 1 == n - 1) ? map.GetCycleEndHandle() : pNext->m_fInHandle;
  double v = 1.0 - u;
  double d = v * v * v * pKey->m_fValue + 3.0 * v * v * u * h1 + 3.0 * v * u * u * h2 +
             static_cast<double>(u) * u * u * pNext->m_fValue;
  return static_cast<float>(d);
}

// The map's own arrays agree with its key objects, and sampling through them
// (coherent sweeps both ways and scattered jumps) agrees with sampling through the keys.
void ExpectArraysInStep(CZKeyedAnimMap_Float& map, const char* szCase) {
  SCOPED_TRACE(szCase);
  const int n = map.GetKeyCount();
  const float* pTimes = map.GetKeyTimes();
  for (int i = 0; i < n; ++i) ASSERT_EQ(pTimes[i], map.GetFloatKey(i)->m_fTime) << i;
  EXPECT_EQ(map.GetStartTime(), n ? map.GetFloatKey(0)->m_fTime : 0.0f);
  EXPECT_EQ(map.GetEndTime(), n ? map.GetFloatKey(n - 1)->m_fTime : 0.0f);
  std::vector<float> samples;
  // The order of the samples matters: a slow sweep forward, the exact key times, a sweep back,
  // then random jumps. This tries searches that continue near the last one as well as those that
  // start far away.
  for (float t = -0.5f; t < 12.0f; t += 0.05f) samples.push_back(t);
  for (int i = 0; i < n; ++i) samples.push_back(map.GetFloatKey(i)->m_fTime);
  for (float t = 12.0f; t > -0.5f; t -= 0.07f) samples.push_back(t);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> any(-1.0f, 12.0f);
  for (int k = 0; k < 200; ++k) samples.push_back(any(random));
  for (int nKind : {kZInterpHold, kZInterpLinear, kZInterpBezier, kZInterpEased})
    for (float t : samples) {
      float fExpected = ValueThroughKeys(map, t, nKind, kZExtrapCycle, kZExtrapCycle);
      float fGot = map.GetValueAt(t, nKind, kZExtrapCycle, kZExtrapCycle);
      // The two sides may round differently, so the tolerance grows with the value: about 5e-5
      // when 4 is expected.
      ASSERT_NEAR(fGot, fExpected, 1e-5f * (1.0f + std::fabs(fExpected))) << "kind " << nKind << " t " << t;
    }
}

}  // namespace

TEST(CZKeyedAnimMapTest, SamplingArraysStayInStepThroughEveryEdit) {
  using Edit = void (*)(CZKeyedAnimMap_Float&);
  struct {
    const char* szName;
    // A plain function pointer is enough because no lambda in the table captures anything. A
    // failed ASSERT inside one leaves only that lambda, so the array check still follows.
    Edit edit;
  } cases[] = {
      {"built by appending", [](CZKeyedAnimMap_Float&) {}},
      {"time moved between neighbours",
       [](CZKeyedAnimMap_Float& m) { EXPECT_EQ(m.SetKeyTime(2, 2.5f, false), 1); }},
      {"time moved past later keys",
       [](CZKeyedAnimMap_Float& m) { EXPECT_EQ(m.SetKeyTime(1, 7.5f, false), 1); }},
      {"time moved before earlier keys",
       [](CZKeyedAnimMap_Float& m) { EXPECT_EQ(m.SetKeyTime(5, 0.5f, false), 1); }},
      {"last key moved first, first moved last",
       [](CZKeyedAnimMap_Float& m) {
         // This key lands at index 1, behind the key at 0. The next move takes that key to the far
         // end and leaves this one first.
         EXPECT_EQ(m.SetKeyTime(m.GetKeyCount() - 1, 0.25f, false), 1);
         EXPECT_EQ(m.SetKeyTime(0, 11.0f, false), 1);
       }},
      {"time refused on another key",
       [](CZKeyedAnimMap_Float& m) { EXPECT_EQ(m.SetKeyTime(1, m.GetKeyTime(4), false), 0); }},
      {"time through the parameter, rounded",
       [](CZKeyedAnimMap_Float& m) { m.SetParamFloatAt(kZParamKeyTime, 3, 0, 9.04f); }},
      {"values set",
       [](CZKeyedAnimMap_Float& m) {
         EXPECT_EQ(m.SetKeyValue(0, 5.0f), 1);
         EXPECT_EQ(m.SetKeyValue(3, -4.0f), 1);
         m.SetParamFloatAt(kZParamKeyValue, m.GetKeyCount() - 1, 0, 2.5f);
       }},
      {"whole key set",
       [](CZKeyedAnimMap_Float& m) { m.SetParamVct2At(kZParamKey, 2, 0, CZVector2(6.3f, 8.0f)); }},
      {"tension", [](CZKeyedAnimMap_Float& m) { m.SetTension(0.9f); }},
      {"many random edits",
       [](CZKeyedAnimMap_Float& m) {
         // The fixed seed makes a failure repeatable. Moves onto a taken time are refused, which
         // is fine here: only agreement afterwards counts.
         std::mt19937 random(11);
         for (int k = 0; k < 300; ++k) {
           int i = static_cast<int>(random() % static_cast<unsigned>(m.GetKeyCount()));
           if (k % 2)
             m.SetKeyTime(i, static_cast<float>(random() % 1000) / 90.0f, false);
           else
             m.SetKeyValue(i, static_cast<float>(random() % 200) / 10.0f - 10.0f);
         }
       }},
      {"stream round trip",
       [](CZKeyedAnimMap_Float& m) {
         m.SetKeyTime(1, 7.5f, false);
         std::vector<uint8_t> data = Written(m);
         CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
         // Reading adds to the keys already held, so without the reset they would all appear
         // twice.
         m.Reset();
         ASSERT_EQ(m.ReadData(in), kZOk);
       }},
      {"read after the keys held",
       [](CZKeyedAnimMap_Float& m) {
         CZKeyedAnimMap_Float other;
         // The time 0.75 falls between keys the map already has, so the read must merge it into
         // the order instead of leaving it at the end.
         Fill(other, {{0.75f, 9}, {10.5f, -9}});
         std::vector<uint8_t> data = Written(other);
         CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
         ASSERT_EQ(m.ReadData(in), kZOk);
         EXPECT_EQ(m.GetKeyCount(), 10);
       }},
      {"truncated read keeps whole keys",
       [](CZKeyedAnimMap_Float& m) {
         std::vector<uint8_t> data = Written(m);
         // Three bytes less cuts into the value of the last key, so that key must be dropped from
         // the arrays too.
         CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size() - 3));
         m.Reset();
         EXPECT_EQ(m.ReadData(in), kZReadError);
       }},
      {"reset, then built again",
       [](CZKeyedAnimMap_Float& m) {
         m.Reset();
         Fill(m, {{1, 1}, {2, 4}, {3, 9}});
       }},
      {"reset to nothing", [](CZKeyedAnimMap_Float& m) { m.Reset(); }},
      {"appended one by one past several growths, then moved across them",
       [](CZKeyedAnimMap_Float& m) {
         std::vector<std::pair<float, float>> more;
         for (int k = 0; k < 70; ++k)
           more.push_back({10.5f + 0.125f * static_cast<float>(k), static_cast<float>(k % 7)});
         Fill(m, more);
         // The last of 78 keys travels to index 1, shifting nearly the whole array. The next line
         // sends the same key back to 18.0625, midway between the keys at 18 and 18.125, so no
         // time is taken twice.
         EXPECT_EQ(m.SetKeyTime(m.GetKeyCount() - 1, 0.5f, false), 1);
         EXPECT_EQ(m.SetKeyTime(1, 18.0625f, false), 1);
         EXPECT_EQ(m.SetKeyValue(40, 7.0f), 1);
       }},
      {"stream read into a reset map, then appended to",
       [](CZKeyedAnimMap_Float& m) {
         std::vector<uint8_t> data = Written(m);
         CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
         m.Reset();
         ASSERT_EQ(m.ReadData(in), kZOk);
         // Both times lie after the last key at 10, so appending keeps the order. The eight keys
         // read plus these two make ten.
         Fill(m, {{10.5f, 3}, {11, -3}});
         EXPECT_EQ(m.GetKeyCount(), 10);
       }},
  };
  for (const auto& c : cases) {
    CZKeyedAnimMap_Float map;
    Fill(map, {{0, 1}, {1, 3}, {2, -2}, {3.5f, 0}, {5, 4}, {6, 4}, {8, -1}, {10, 2}});
    c.edit(map);
    ExpectArraysInStep(map, c.szName);
  }
}
