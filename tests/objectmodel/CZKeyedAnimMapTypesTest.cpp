/*
 * Checks the key maps for integers, colours, vectors, booleans and orientations: what sampling
 * gives for each interpolation kind, and how each type rounds, clamps or holds. Most maps are
 * built with AddKey, which appends one key that owns its value but refreshes no handles, so tests
 * of handle-based curves call UpdateAllTangents or SetTension afterwards. Streams are checked by
 * reading a map back, writing it again and comparing bytes. The last test edits vector maps at
 * random and compares their samples with those of a map read from the edited one's stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "CZIStream.h"
#include "CZKeyedAnimMap_Bool.h"
#include "CZKeyedAnimMap_Color.h"
#include "CZKeyedAnimMap_Float.h"
#include "CZKeyedAnimMap_Long.h"
#include "CZKeyedAnimMap_Ori.h"
#include "CZKeyedAnimMap_Vct2.h"
#include "CZKeyedAnimMap_Vct3.h"
#include "CZOStream.h"
#include "CZVector4.h"

namespace {

// The caller names the map and key types, since the key type cannot be deduced, and TSet follows
// from the lambda. The cast is unchecked, so TKey must be the type that this map's CreateKey
// makes. Keys have to be added in time order.
template <class TMap, class TKey, class TSet>
TKey* AddKey(TMap& map, float fTime, TSet set) {
  auto* pKey = static_cast<TKey*>(map.CreateKey());
  // Comes before set, which writes into the key's own value.
  pKey->SetValueShared(false);
  pKey->m_fTime = fTime;
  set(*pKey);
  map.AppendKey(pKey);
  return pKey;
}

void AddLong(CZKeyedAnimMap_Long& map, float t, int32_t v) {
  AddKey<CZKeyedAnimMap_Long, CZAnimKey_Long>(map, t, [v](CZAnimKey_Long& k) { k.m_nValue = v; });
}

}  // namespace

TEST(CZKeyedAnimMapTypesTest, LongTruncatesTowardZero) {
  struct {
    int32_t nEnd;
    int32_t nExpected;
  } cases[] = {{10, 5}, {-10, -5}};
  for (const auto& c : cases) {
    CZKeyedAnimMap_Long map;
    AddLong(map, 0, 0);
    AddLong(map, 1, c.nEnd);
    map.UpdateAllTangents();
    // 0.55 of 10 is 5.5 and becomes 5. For -10 it is -5.5 and becomes -5, where rounding down
    // would give -6.
    EXPECT_EQ(map.GetValueAt(0.55f, kZInterpLinear, 5, 5), c.nExpected);
    EXPECT_EQ(map.GetValueAt(0.55f, kZInterpHold, 5, 5), 0);
  }
  // An empty map gives 0 instead of reading a key.
  EXPECT_EQ(CZKeyedAnimMap_Long().GetValueAt(1.0f, 1, 5, 5), 0);
}

TEST(CZKeyedAnimMapTypesTest, LongExtremesSaturate) {
  CZKeyedAnimMap_Long map;
  // The smallest 32-bit value is written as a difference because 2147483648 alone does not fit an
  // int.
  AddLong(map, 0, -2147483647 - 1);
  AddLong(map, 1, 2147483647);
  AddLong(map, 2, -2147483647 - 1);
  // Changing the tension also refreshes the handles, so no separate update is needed. At 1 the
  // full neighbour difference goes into them, which is the worst case for overflow.
  map.SetTension(1.0f);
  // Key 0: d saturates at 2^31 - 1; its in-handle would fall below the range.
  EXPECT_EQ(map.GetLongKey(0)->m_nOutHandle, -1);
  // The difference from the lowest to the highest value is 2^32 - 1 and is cut to 2^31 - 1. Adding
  // that to -2^31 gives the -1 above. Subtracting it would leave the 32-bit range, so the result
  // stops at the minimum.
  EXPECT_EQ(map.GetLongKey(0)->m_nInHandle, -2147483647 - 1);
  int32_t v = map.GetValueAt(0.5f, kZInterpLinear, 5, 5);
  EXPECT_LE(std::abs(static_cast<double>(v)), 2147483648.0);
  for (int kind = 0; kind <= 4; ++kind) map.GetValueAt(0.3f, kind, 2, 2);
}

TEST(CZKeyedAnimMapTypesTest, LongBezierHandles) {
  CZKeyedAnimMap_Long map;
  AddLong(map, 0, 0);
  AddLong(map, 1, 10);
  AddLong(map, 2, 0);
  map.UpdateAllTangents();
  // The handle is truncated when it is stored, so the curve works with 2 and not 2.5. That is why
  // the sum below is 5.75 where a float map gets 5.9375.
  EXPECT_EQ(map.GetLongKey(0)->m_nOutHandle, 2);  // trunc(10 * 0.25)
  // 0.125 * 0 + 0.375 * 2 + 0.375 * 10 + 0.125 * 10 = 5.75 -> 5
  EXPECT_EQ(map.GetValueAt(0.5f, kZInterpBezier, 5, 5), 5);
}

TEST(CZKeyedAnimMapTypesTest, ColourAlphaAndHold) {
  CZKeyedAnimMap_Color map;
  // Returns a setter for the given red. The alpha of 0.5 differs from the 1 that blending writes,
  // so the two paths can be told apart.
  auto set = [](float r) { return [r](CZAnimKey_Color& k) { k.m_cValue = CZColor(r, 0.0f, 1.0f, 0.5f); }; };
  AddKey<CZKeyedAnimMap_Color, CZAnimKey_Color>(map, 0, set(0.0f));
  AddKey<CZKeyedAnimMap_Color, CZAnimKey_Color>(map, 1, set(1.0f));
  CZColor c;
  map.GetValueAt(0.25f, kZInterpLinear, 5, 5, c);
  EXPECT_FLOAT_EQ(c[0], 0.25f);
  // Between keys the colour is blended and the alpha set to 1. Exactly on a key the stored colour
  // is copied, with its alpha of 0.5.
  EXPECT_EQ(c[3], 1.0f);
  map.GetValueAt(1.0f, kZInterpLinear, 5, 5, c);
  EXPECT_EQ(c[3], 0.5f);
  // Colours have no Bezier curve: this kind holds the earlier key, so red stays 0 and the stored
  // alpha comes through.
  map.GetValueAt(0.75f, kZInterpBezier, 5, 5, c);
  EXPECT_EQ(c[0], 0.0f);
  EXPECT_EQ(c[3], 0.5f);
  // A key without its own colour leaves the output untouched.
  map.SetParamVct4At(kZParamKey, 1, 0, CZVector4(1.0f, 2.0f, 0.5f, -1.0f));
  // The vector set above packs the time 1, then red 2, green 0.5 and blue -1. The colour parts are
  // clamped to 0 to 1, and with no room for an alpha it becomes 1.
  CZColor k1;
  map.GetParamColorAt(kZParamKeyValue, 1, 0, k1);
  EXPECT_EQ(k1[0], 1.0f);  // clamped
  EXPECT_EQ(k1[2], 0.0f);
  EXPECT_EQ(k1[3], 1.0f);
  CZColor none;
  CZKeyedAnimMap_Color().GetValueAt(0, 1, 5, 5, none);
  EXPECT_EQ(none[3], 1.0f);
}

TEST(CZKeyedAnimMapTypesTest, VectorsPerComponent) {
  CZKeyedAnimMap_Vct3 map;
  AddKey<CZKeyedAnimMap_Vct3, CZAnimKey_Vct3>(map, 0, [](CZAnimKey_Vct3& k) { k.m_vValue.Set(0, 0, 0); });
  AddKey<CZKeyedAnimMap_Vct3, CZAnimKey_Vct3>(map, 1, [](CZAnimKey_Vct3& k) { k.m_vValue.Set(10, -10, 4); });
  AddKey<CZKeyedAnimMap_Vct3, CZAnimKey_Vct3>(map, 2, [](CZAnimKey_Vct3& k) { k.m_vValue.Set(0, 0, 0); });
  map.UpdateAllTangents();
  CZVector3 v;
  map.GetValueAt(0.5f, kZInterpLinear, 5, 5, v);
  EXPECT_EQ(v[0], 5.0f);
  EXPECT_EQ(v[1], -5.0f);
  map.GetValueAt(0.5f, kZInterpBezier, 5, 5, v);
  // The same keys and tension as in the float case give the same 5.9375. The second component
  // mirrors the first, so only its sign differs.
  EXPECT_FLOAT_EQ(v[0], 5.9375f);
  EXPECT_FLOAT_EQ(v[1], -5.9375f);
  CZVector4 whole;
  map.GetParamVct4At(kZParamKey, 1, 0, whole);
  // The time comes first and the three components follow, so index 3 holds the z value of 4.
  EXPECT_EQ(whole[0], 1.0f);
  EXPECT_EQ(whole[3], 4.0f);

  CZKeyedAnimMap_Vct2 m2;
  AddKey<CZKeyedAnimMap_Vct2, CZAnimKey_Vct2>(m2, 1, [](CZAnimKey_Vct2& k) { k.m_vValue.Set(1, 2); });
  // Starts at 9 so that a call which wrote nothing would be noticed. Unlike a float map, which
  // gives 0 here, this one writes its first key's value.
  CZVector2 w(9, 9);
  m2.GetValueAt(0.0f, kZInterpLinear, 5, 5, w);  // before the first key: the first value
  EXPECT_EQ(w[1], 2.0f);
}

TEST(CZKeyedAnimMapTypesTest, BoolHolds) {
  CZKeyedAnimMap_Bool map;
  AddKey<CZKeyedAnimMap_Bool, CZAnimKey_Bool>(map, 0, [](CZAnimKey_Bool& k) { k.m_bValue = false; });
  AddKey<CZKeyedAnimMap_Bool, CZAnimKey_Bool>(map, 1, [](CZAnimKey_Bool& k) { k.m_bValue = true; });
  // A boolean cannot be blended, so the earlier value holds right up to the next key even though
  // linear is asked for.
  EXPECT_FALSE(map.GetValueAt(0.99f, kZInterpLinear, 5, 5));
  EXPECT_TRUE(map.GetValueAt(1.0f, kZInterpLinear, 5, 5));
}

TEST(CZKeyedAnimMapTypesTest, OrientationKeepsWholeTurnsAndSquadHitsKeys) {
  const float kPi = 3.14159265358979f;
  CZKeyedAnimMap_Ori map;
  // Orientations start with a tension of 1, not the 0.25 of the float map.
  EXPECT_EQ(map.GetTension(), 1.0f);
  AddKey<CZKeyedAnimMap_Ori, CZAnimKey_Ori>(map, 0, [](CZAnimKey_Ori& k) { k.m_pOri->SetEuler(0, 0, 0); });
  AddKey<CZKeyedAnimMap_Ori, CZAnimKey_Ori>(map, 1,
                                            [&](CZAnimKey_Ori& k) { k.m_pOri->SetEuler(0, 0, 2.5f * kPi); });
  map.UpdateAllTangents();
  CZOri out;
  // A turn and a quarter: half way is five eighths of a turn, not an eighth of one.
  map.GetValueAt(0.5f, kZInterpLinear, 5, 5, out);
  // Despite its name, z holds the x axis. Turned by 1.25 pi about z it points to about (-0.71,
  // -0.71), while the short way round, an eighth of a turn, would give (0.71, 0.71).
  CZVector3 z(1, 0, 0), r;
  out.Rotate(z, r);
  EXPECT_NEAR(r[0], std::cos(1.25f * kPi), 1e-4f);
  EXPECT_NEAR(r[1], std::sin(1.25f * kPi), 1e-4f);
  map.GetValueAt(1.0f, kZInterpBezier, 5, 5, out);
  // On a key the stored angles come back whole, still 2.5 pi and not reduced to half pi.
  EXPECT_NEAR(out.GetEulerAngles()[2], 2.5f * kPi, 1e-4f);
  CZOri q0;
  map.GetValueAt(0.0f, kZInterpBezier, 5, 5, q0);
  EXPECT_TRUE(q0.IsNearlyIdentity(1e-5f));
  CZOri squad;
  // With two keys and cycling, a neighbour can be the key itself. The rotation between them is
  // then zero, and the result must still be a finite number.
  map.GetValueAt(0.25f, kZInterpBezier, 2, 2, squad);
  EXPECT_TRUE(std::isfinite(squad.GetQuat().m_fW));
  CZOri none;
  // Starts away from identity, so the check shows that an empty map really writes the output.
  none.SetEuler(1, 1, 1);
  CZKeyedAnimMap_Ori().GetValueAt(0.0f, 1, 5, 5, none);
  EXPECT_TRUE(none.IsIdentity());
}

TEST(CZKeyedAnimMapTypesTest, OrientationControlRotationOfEvenSpacing) {
  // Three rotations about z by 0, a, 2a: the control rotation of the middle key is the key itself.
  CZQuat q0, q1, q2, h;
  q0.SetAxisAngleXYZ(0, 0, 1, 0.0f);
  q1.SetAxisAngleXYZ(0, 0, 1, 0.6f);
  q2.SetAxisAngleXYZ(0, 0, 1, 1.2f);
  // The steps to the two neighbours are 0.6 forward and 0.6 back and cancel, so no correction is
  // left. The expected w is the cosine of half the angle, cos 0.3, about 0.955.
  CZKeyedAnimMap_Ori::ComputeControlRotation(q0, q1, q2, 1.0f, h);
  EXPECT_NEAR(h.m_fW, q1.m_fW, 1e-5f);
  EXPECT_NEAR(h.m_fZ, q1.m_fZ, 1e-5f);
}

TEST(CZKeyedAnimMapTypesTest, KindsAcrossTypes) {
  // Keys (0, 0), (1, 10), (2, 0) sampled at 0.5: hold 0, linear 5, Bezier 5.9375, eased 10 e(0.5) = 5.
  CZKeyedAnimMap_Float f;
  CZKeyedAnimMap_Long l;
  CZKeyedAnimMap_Vct3 v;
  CZKeyedAnimMap_Vct2 w;
  const float values[3] = {0, 10, 0};
  for (int i = 0; i < 3; ++i) {
    float t = static_cast<float>(i), x = values[i];
    AddKey<CZKeyedAnimMap_Float, CZAnimKey_Float>(f, t, [x](CZAnimKey_Float& k) { k.m_fValue = x; });
    AddLong(l, t, static_cast<int32_t>(x));
    // The components differ in sign and scale, so a mix-up between them cannot pass.
    AddKey<CZKeyedAnimMap_Vct3, CZAnimKey_Vct3>(v, t,
                                                [x](CZAnimKey_Vct3& k) { k.m_vValue.Set(x, -x, 2 * x); });
    AddKey<CZKeyedAnimMap_Vct2, CZAnimKey_Vct2>(w, t, [x](CZAnimKey_Vct2& k) { k.m_vValue.Set(-x, x); });
  }
  for (CZKeyedAnimMap* pMap : std::initializer_list<CZKeyedAnimMap*>{&f, &l, &v, &w})
    pMap->UpdateAllTangents();
  struct {
    // Kind 4 gives the same as linear, while 7 and -1 are unknown and hold the first value. The
    // integer column differs only for Bezier, where 5.75 is truncated to 5.
    int nKind;
    float fExpected;
    int32_t nLong;
  } cases[] = {{0, 0.0f, 0}, {1, 5.0f, 5}, {2, 5.9375f, 5}, {3, 5.0f, 5},
               {4, 5.0f, 5}, {7, 0.0f, 0}, {-1, 0.0f, 0}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(f.GetValueAt(0.5f, c.nKind, 5, 5), c.fExpected) << c.nKind;
    EXPECT_EQ(l.GetValueAt(0.5f, c.nKind, 5, 5), c.nLong) << c.nKind;
    CZVector3 r3;
    v.GetValueAt(0.5f, c.nKind, 5, 5, r3);
    EXPECT_FLOAT_EQ(r3[0], c.fExpected) << c.nKind;
    EXPECT_FLOAT_EQ(r3[1], -c.fExpected) << c.nKind;
    EXPECT_FLOAT_EQ(r3[2], 2 * c.fExpected) << c.nKind;
    CZVector2 r2;
    w.GetValueAt(0.5f, c.nKind, 5, 5, r2);
    EXPECT_FLOAT_EQ(r2[1], c.fExpected) << c.nKind;
  }
}

TEST(CZKeyedAnimMapTypesTest, TypedStreamsRoundTrip) {
  // Works on the base class, so one lambda serves every map type. Comparing bytes after a second
  // write needs no knowledge of the key's fields.
  auto RoundTrip = [](CZKeyedAnimMap& map, CZKeyedAnimMap& back) {
    CZOMemoryStream out;
    ASSERT_EQ(map.WriteData(out), kZOk);
    std::vector<uint8_t> data(out.GetData(), out.GetData() + out.GetSize());
    CZIMemoryStream in(data.data(), static_cast<int32_t>(data.size()));
    ASSERT_EQ(back.ReadData(in), kZOk);
    CZOMemoryStream again;
    ASSERT_EQ(back.WriteData(again), kZOk);
    EXPECT_EQ(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()), data);
    for (size_t n = 0; n < data.size(); ++n) {
      CZIMemoryStream cut(data.data(), static_cast<int32_t>(n));
      // Needed before each read, because reading adds to the keys held and a cut stream may have
      // left whole ones behind.
      back.Reset();
      EXPECT_EQ(back.ReadData(cut), kZReadError) << n;
    }
  };
  CZKeyedAnimMap_Ori o, ob;
  AddKey<CZKeyedAnimMap_Ori, CZAnimKey_Ori>(o, 0,
                                            [](CZAnimKey_Ori& k) { k.m_pOri->SetEuler(0.1f, 0.2f, 0.3f); });
  AddKey<CZKeyedAnimMap_Ori, CZAnimKey_Ori>(o, 2, [](CZAnimKey_Ori& k) { k.m_pOri->SetEuler(1, 0, 0); });
  RoundTrip(o, ob);
  CZKeyedAnimMap_Color c, cb;
  AddKey<CZKeyedAnimMap_Color, CZAnimKey_Color>(
      c, 1, [](CZAnimKey_Color& k) { k.m_cValue = CZColor(0.5f, 0, 1, 1); });
  RoundTrip(c, cb);
  CZKeyedAnimMap_Bool b, bb;
  AddKey<CZKeyedAnimMap_Bool, CZAnimKey_Bool>(b, 1, [](CZAnimKey_Bool& k) { k.m_bValue = true; });
  RoundTrip(b, bb);
  CZKeyedAnimMap_Long l, lb;
  AddLong(l, 0, -7);
  AddLong(l, 1, 9);
  RoundTrip(l, lb);
}

namespace {

// Random edits through the map, then every sample equals that of a map read
// afresh from what the edited one writes: the incrementally kept arrays agree
// with arrays rebuilt from the key objects.
template <class TMap, class TKey, class TVector>
void ExpectVectorRowsInStep(int nDim) {
  std::mt19937 random(3);
  for (int nTrial = 0; nTrial < 20; ++nTrial) {
    TMap map;
    // Twelve keys from 0 to 5.5. Handles are not refreshed while adding, so that is done once
    // after the loop.
    for (int k = 0; k < 12; ++k)
      AddKey<TMap, TKey>(map, 0.5f * static_cast<float>(k), [&](TKey& key) {
        for (int c = 0; c < nDim; ++c) key.m_vValue[c] = static_cast<float>(random() % 100) / 10.0f;
      });
    map.UpdateAllTangents();
    for (int e = 0; e < 30; ++e) {
      const int i = static_cast<int>(random() % static_cast<unsigned>(map.GetKeyCount()));
      // Of 30 edits, ten move a key, ten set a value and one, the fifteenth, changes the tension
      // halfway through. Other rounds do nothing. Moves onto a taken time are refused and leave
      // the map as it was.
      if (e % 3 == 0) {
        map.SetKeyTime(i, static_cast<float>(random() % 700) / 100.0f, false);
      } else if (e % 3 == 1) {
        TVector v;
        for (int c = 0; c < nDim; ++c) v[c] = static_cast<float>(random() % 100) / 10.0f - 5.0f;
        map.SetKeyValue(i, v);
      } else if (e == 14) {
        map.SetTension(0.6f);
      }
    }
    CZOMemoryStream out;
    ASSERT_EQ(map.WriteData(out), kZOk);
    // Reads straight from the output stream's buffer, so out has to stay alive and unchanged while
    // in is used.
    CZIMemoryStream in(out.GetData(), out.GetSize());
    TMap fresh;
    ASSERT_EQ(fresh.ReadData(in), kZOk);
    for (int i = 0; i < map.GetKeyCount(); ++i) ASSERT_EQ(map.GetKeyTimes()[i], map.GetKey(i)->m_fTime);
    for (int nKind : {kZInterpHold, kZInterpLinear, kZInterpBezier, kZInterpEased})
      for (float t = -0.3f; t < 7.5f; t += 0.037f) {
        TVector a, b;
        map.GetValueAt(t, nKind, kZExtrapCycle, kZExtrapCycle, a);
        fresh.GetValueAt(t, nKind, kZExtrapCycle, kZExtrapCycle, b);
        // No tolerance: both maps run the same code over what should be identical floats, so any
        // difference means an array was not updated by an edit.
        for (int c = 0; c < nDim; ++c) ASSERT_EQ(a[c], b[c]) << nTrial << " kind " << nKind << " t " << t;
      }
  }
}

}  // namespace

TEST(CZKeyedAnimMapTypesTest, VectorSamplingArraysStayInStepThroughEdits) {
  // The number must match the component count of the vector type, as it bounds the loops over both
  // keys and results.
  ExpectVectorRowsInStep<CZKeyedAnimMap_Vct2, CZAnimKey_Vct2, CZVector2>(2);
  ExpectVectorRowsInStep<CZKeyedAnimMap_Vct3, CZAnimKey_Vct3, CZVector3>(3);
}
