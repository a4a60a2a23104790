/*
 * Checks a rotation that holds Euler angles, a quaternion and a 3x3 matrix, with a stale bit for
 * each. A setter normally makes its own form current and marks the others stale, and a getter
 * refreshes the form it returns. Reading can therefore change the flags, so the order of calls
 * within a test matters. Expected rotations come from double-precision zoracle functions and are
 * mostly compared as matrices, because a quaternion and its negative, or two sets of Euler angles,
 * can stand for the same rotation. The composition tests share two rotations and their reference
 * matrices through a fixture.
 */
#include "CZOri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"
#include "ZMathsOracle.h"

namespace {

constexpr double kPi = 3.141592653589793;

CZMatrix3 ToMatrix(const double r[3][3]) {
  CZMatrix3 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m_fM[i][j] = static_cast<float>(r[i][j]);
  return m;
}

void ExpectMatrixNear(const CZMatrix3& m, const double r[3][3], double tol, const char* szWhat) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(m.m_fM[i][j], r[i][j], tol) << szWhat << " [" << i << "][" << j << "]";
}

// The matrix each of the three forms stands for, each computed from that form alone.
void ExpectFormsAgree(const CZOri& ori, const double r[3][3], double tol) {
  // For a rotation set by Euler angles this call refreshes the matrix, and the quaternion read
  // next is then derived from that matrix, so the order of these reads decides which conversions
  // are exercised.
  ExpectMatrixNear(ori.GetMatrix(), r, tol, "matrix");
  CZMatrix3 fromQuat;
  ori.GetQuat().GetMatrix(fromQuat);
  ExpectMatrixNear(fromQuat, r, tol, "quaternion");
  const CZVector3& e = ori.GetEulerAngles();
  double fromEuler[3][3];
  zoracle::EulerMatrix(e[0], e[1], e[2], fromEuler);
  ExpectMatrixNear(ToMatrix(fromEuler), r, tol, "euler");
}

// The bytes are copied into a vector because the stream that holds them is local to this function.
std::vector<uint8_t> Bytes(const CZOri& ori) {
  CZOMemoryStream out;
  EXPECT_EQ(ori.Write(out), kZOk);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t nOffset) {
  float f;
  // The one-byte header puts the floats at offsets such as 1, 5 and 9, which are not aligned for a
  // float, so the bytes are copied rather than read through a pointer.
  std::memcpy(&f, bytes.data() + nOffset, 4);
  return f;
}

TEST(CZOriTest, LazyFormsAgreeOverRandomRotations) {
  std::mt19937 rng(2024);
  // Away from y = +-pi/2, where Euler angles from a float matrix lose their precision.
  std::uniform_real_distribution<float> ax(-3.14f, 3.14f), ay(-1.3f, 1.3f);
  for (int i = 0; i < 500; ++i) {
    float x = ax(rng), y = ay(rng), z = ax(rng);
    double r[3][3];
    zoracle::EulerMatrix(x, y, z, r);
    CZOri fromEuler;
    fromEuler.SetEuler(x, y, z);
    ExpectFormsAgree(fromEuler, r, 1e-6);

    CZOri fromMatrix;
    fromMatrix.SetMatrix(ToMatrix(r));
    ExpectFormsAgree(fromMatrix, r, 1e-6);

    CZOri fromQuat;
    fromQuat.SetQuat(fromEuler.GetQuat());
    ExpectFormsAgree(fromQuat, r, 1e-6);
    // Stops at the first rotation that fails, so one wrong conversion does not print mismatches
    // for up to 500 rotations.
    if (HasFailure()) break;
  }
}

TEST(CZOriTest, RefreshOrderFollowsTheStaleBits) {
  CZOri ori;
  // A new rotation is the identity with its quaternion and Euler angles current; only the matrix
  // has to be built when first needed.
  EXPECT_EQ(ori.GetFlags(), CZOri::kMatrixStale);
  ori.SetEuler(0.1f, 0.2f, 0.3f);
  EXPECT_EQ(ori.GetFlags(), CZOri::kQuatStale | CZOri::kMatrixStale);
  ori.UpdateMatrix();  // from the Euler angles
  EXPECT_EQ(ori.GetFlags(), CZOri::kQuatStale);
  ori.UpdateQuat();  // now from the matrix
  EXPECT_EQ(ori.GetFlags(), 0);
  ori.SetQuat(CZQuat(0.6f, 0.8f, 0, 0));
  EXPECT_EQ(ori.GetFlags(), CZOri::kMatrixStale | CZOri::kEulerStale);
  ori.UpdateEuler();  // refreshes the matrix on the way
  EXPECT_EQ(ori.GetFlags(), 0);

  // All stale: the Euler angles are the source.
  CZOri source;
  source.SetEuler(0.5f, 0, 0);
  source.MarkAllStale();
  EXPECT_EQ(source.GetFlags(), CZOri::kAllStale);
  // The angle of 0.5 about X gives a quaternion x of sin(0.5 / 2), which shows that the angles
  // were still used although they were marked stale too.
  EXPECT_NEAR(source.GetQuat().m_fX, std::sin(0.25), 1e-6);
  CZOri fresh;
  // The angles held by a new rotation are zeros, so falling back on them gives the identity.
  fresh.MarkAllStale();
  EXPECT_TRUE(fresh.IsIdentity());
}

TEST(CZOriTest, IdentityFastPaths) {
  CZOri ori;
  // A rotation that is not the identity comes first, so the zero angles below have stale forms to
  // bring back.
  ori.SetEuler(0.3f, 0, 0);
  ori.SetEuler(0, 0, 0);
  EXPECT_TRUE(ori.IsIdentity());
  EXPECT_EQ(ori.GetFlags(), CZOri::kMatrixStale);  // no refresh was needed
  CZVector3 x;
  // An axis is a column of the matrix, so asking for one refreshes the matrix and clears the last
  // stale bit.
  ori.GetXAxis(x);
  EXPECT_EQ(x, CZVector3(1, 0, 0));
  EXPECT_EQ(ori.GetFlags(), 0);

  CZOri m;
  // An identity matrix sets the quaternion and the angles to the identity too. The flags end up as
  // for a new rotation, with the matrix itself marked stale.
  m.SetMatrix(CZMatrix3());
  EXPECT_EQ(m.GetFlags(), CZOri::kMatrixStale);
  CZOri q;
  q.SetQuat(CZQuat());
  EXPECT_EQ(q.GetFlags(), CZOri::kMatrixStale);
  EXPECT_TRUE(q.GetEulerAngles() == CZVector3());
}

TEST(CZOriTest, SettersKeepEqualCurrentForms) {
  CZOri ori;
  CZQuat q(0.6f, 0.8f, 0, 0);
  ori.SetQuat(q);
  ori.UpdateMatrix();
  ori.SetQuat(q);  // current and equal: nothing changes, the matrix stays current
  EXPECT_EQ(ori.GetFlags(), CZOri::kEulerStale);
  CZMatrix3 m = ori.GetMatrix();
  ori.UpdateQuat();
  // A matrix taken as new would mark the quaternion stale. Only kEulerStale remains, so the equal
  // matrix was recognised and the other forms were kept.
  ori.SetMatrix(m);
  EXPECT_EQ(ori.GetFlags(), CZOri::kEulerStale);
}

TEST(CZOriTest, UpdateEulerKeepsTheSolutionNearTheOldAngles) {
  CZOri ori;  // Euler angles (0, 0, 0)
  CZMatrix3 m;
  ZEulerToMatrix(CZVector3(0.1f, 0.2f, 0.3f), m);
  // The angles are now stale but still hold (0, 0, 0), and the refresh uses them to choose between
  // two solutions. (0.1, 0.2, 0.3) lies closer to them than its mirror (0.1 - pi, pi - 0.2, 0.3 -
  // pi).
  ori.SetMatrix(m);
  const CZVector3& e = ori.GetEulerAngles();
  EXPECT_NEAR(e[0], 0.1f, 1e-6);
  EXPECT_NEAR(e[1], 0.2f, 1e-6);
  EXPECT_NEAR(e[2], 0.3f, 1e-6);
}

// Away from gimbal lock a rotation has two solutions, (x, y, z) and (x +- pi, pi - y, z +- pi),
// apart from whole turns. In the second case the previous angles (-3.1, 2.9, -3.1) lie near the
// mirror (-pi, 2.94, -pi), so that one is expected although the matrix was made from (0, 0.2, 0).
TEST(CZOriTest, MatrixToEulerPicksTheNearestSolution) {
  const float kPiF = 3.1415927f;
  struct Case {
    CZVector3 angles, previous, expected;
  } cases[] = {
      {{0, 0.2f, 0}, {0, 0, 0}, {0, 0.2f, 0}},
      {{0, 0.2f, 0}, {-3.1f, 2.9f, -3.1f}, {-kPiF, kPiF - 0.2f, -kPiF}},
      {{0.5f, 1.0f, -0.4f}, {0.4f, 1.1f, -0.3f}, {0.5f, 1.0f, -0.4f}},
      // The mirror of (0.5, 1, -0.4) is (0.5 - pi, pi - 1, -0.4 + pi).
      {{0.5f, 1.0f, -0.4f}, {-2.5f, 2.0f, 2.6f}, {0.5f - kPiF, kPiF - 1.0f, kPiF - 0.4f}},
  };
  for (const Case& c : cases) {
    CZMatrix3 m;
    ZEulerToMatrix(c.angles, m);
    // The output argument is also an input: it must hold the previous angles when ZMatrixToEuler
    // is called.
    CZVector3 out = c.previous;
    ZMatrixToEuler(m, out);
    EXPECT_TRUE(out.IsNearlyEqual(c.expected, 1e-5f))
        << "got " << out[0] << " " << out[1] << " " << out[2] << " for previous " << c.previous[0] << " "
        << c.previous[1] << " " << c.previous[2];
    // Either solution is the same rotation.
    double r[3][3];
    zoracle::EulerMatrix(out[0], out[1], out[2], r);
    ExpectMatrixNear(m, r, 1e-6, "solution");
  }
}

// With y at +-pi/2 the X and Z turns share an axis, so the matrix fixes only x - z or x + z. The
// previous x is kept and z takes up the rest.
TEST(CZOriTest, GimbalLockKeepsThePreviousX) {
  const float kHalfPi = 1.5707963f;
  struct Case {
    float x, y, z;
    CZVector3 previous;
  } cases[] = {
      {0.5f, kHalfPi, 0.0f, {0.5f, 0.0f, 0.0f}},
      {0.9f, kHalfPi, 0.3f, {0.5f, 0.0f, 0.0f}},    // only x - z is fixed: x = 0.5, z = -0.1
      {0.2f, -kHalfPi, 0.6f, {-0.4f, 0.0f, 1.0f}},  // x + z is fixed: x = -0.4, z = 1.2
  };
  for (const Case& c : cases) {
    CZMatrix3 m;
    ZEulerToMatrix(CZVector3(c.x, c.y, c.z), m);
    ASSERT_EQ(std::fabs(m.m_fM[2][0]), 1.0f);  // exactly locked in float
    CZVector3 out = c.previous;
    ZMatrixToEuler(m, out);
    EXPECT_FLOAT_EQ(out[0], c.previous[0]);
    // Only the size of y is checked here; a wrong sign would show in the rotation compared below.
    EXPECT_NEAR(std::fabs(out[1]), kHalfPi, 1e-6);
    double r[3][3];
    zoracle::EulerMatrix(c.x, c.y, c.z, r);
    double s[3][3];
    // The angles may differ from those of the case, so the rotations are compared. (0.9, pi/2,
    // 0.3) and (0.5, pi/2, -0.1) both have x - z = 0.6 and give the same matrix.
    zoracle::EulerMatrix(out[0], out[1], out[2], s);
    ExpectMatrixNear(ToMatrix(s), r, 1e-6, "locked solution");
  }
}

// The first byte tells which form follows: 1 for Euler angles, 2 for a quaternion. The sizes are 1
// + 3 * 4 = 13 and 1 + 4 * 4 = 17 bytes. Euler angles are written when they are current, otherwise
// the quaternion.
TEST(CZOriTest, StreamFormByCurrentForm) {
  CZOri euler;
  euler.SetEuler(0.1f, 0.2f, 0.3f);
  std::vector<uint8_t> b = Bytes(euler);
  ASSERT_EQ(b.size(), 13u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(FloatAt(b, 1), 0.1f);
  EXPECT_EQ(FloatAt(b, 9), 0.3f);

  CZOri quat;
  quat.SetQuat(CZQuat(0.6f, 0.8f, 0, 0));
  b = Bytes(quat);
  ASSERT_EQ(b.size(), 17u);
  EXPECT_EQ(b[0], 2);
  // The quaternion is stored with w first, so w is at offset 1 and x at offset 5.
  EXPECT_EQ(FloatAt(b, 1), 0.6f);
  EXPECT_EQ(FloatAt(b, 5), 0.8f);

  CZOri matrixOnly;
  CZMatrix3 m;
  ZEulerToMatrix(CZVector3(0.4f, 0, 0), m);
  matrixOnly.SetMatrix(m);
  b = Bytes(matrixOnly);  // the quaternion is refreshed and written
  ASSERT_EQ(b.size(), 17u);
  EXPECT_EQ(b[0], 2);
  // A turn of 0.4 about X has a quaternion x of sin(0.4 / 2).
  EXPECT_NEAR(FloatAt(b, 5), std::sin(0.2), 1e-6);

  EXPECT_EQ(Bytes(CZOri()).size(), 13u);  // identity: Euler angles current
}

TEST(CZOriTest, StreamReadTakesTheFormsItHolds) {
  CZOri euler;
  euler.SetEuler(0.1f, -0.2f, 0.3f);
  std::vector<uint8_t> b = Bytes(euler);
  CZIMemoryStream in(b.data(), static_cast<int32_t>(b.size()));
  CZOri back;
  // The target starts with another rotation and a current quaternion, so the checks show that Read
  // replaces the one and marks the other stale.
  back.SetQuat(CZQuat(0, 1, 0, 0));
  ASSERT_EQ(back.Read(in), kZOk);
  // The flags are checked straight after the read, because a later getter may refresh a form and
  // clear its bit.
  EXPECT_EQ(back.GetFlags(), CZOri::kQuatStale | CZOri::kMatrixStale);
  EXPECT_TRUE(back.Equals(euler));
  EXPECT_EQ(back.GetEulerAngles(), CZVector3(0.1f, -0.2f, 0.3f));  // authored angles survive exactly

  // Both forms: both current.
  std::vector<uint8_t> both = {3};
  // Three Euler angles come first, then the quaternion as w, x, y, z. Both describe a turn of 0.4
  // about Z: cos(0.2) is 0.98006658 and sin(0.2) is 0.19866933.
  const float values[7] = {0.0f, 0.0f, 0.4f, 0.98006658f, 0.0f, 0.0f, 0.19866933f};
  for (float f : values) {
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    both.insert(both.end(), raw, raw + 4);
  }
  CZIMemoryStream inBoth(both.data(), static_cast<int32_t>(both.size()));
  ASSERT_EQ(back.Read(inBoth), kZOk);
  EXPECT_EQ(back.GetFlags(), CZOri::kMatrixStale);
  EXPECT_EQ(back.GetQuat().m_fW, 0.98006658f);

  // Neither form: all stale, and the Euler angles held are the source.
  const uint8_t neither[1] = {0};
  CZIMemoryStream inNeither(neither, 1);
  ASSERT_EQ(back.Read(inNeither), kZOk);
  EXPECT_EQ(back.GetFlags(), CZOri::kAllStale);
  // The angle comes from the Euler angles (0, 0, 0.4) left by the previous read, since this stream
  // brought none.
  EXPECT_NEAR(back.GetAngle(), 0.4f, 1e-3);

  // Truncated: -4, and the half-read form is not taken as current.
  CZIMemoryStream inShort(b.data(), 9);
  CZOri cut;
  EXPECT_EQ(cut.Read(inShort), kZReadError);
  EXPECT_EQ(cut.GetFlags(), CZOri::kAllStale);
  // The source angles are still zeros, so the 0.1 and -0.2 that could be read were not kept.
  EXPECT_TRUE(cut.IsIdentity());
  const uint8_t empty[1] = {0};
  CZIMemoryStream inEmpty(empty, 0);
  EXPECT_EQ(cut.Read(inEmpty), kZReadError);
}

TEST(CZOriTest, AssignCopiesCurrentFormsAndStaleness) {
  double r[3][3];
  zoracle::AxisAngleMatrix(0, 1, 0, 0.5, r);
  CZOri src;
  src.SetMatrix(ToMatrix(r));
  CZOri dst;
  dst.Assign(src);
  // The flags are compared before Equals is called, since a comparison may refresh forms.
  EXPECT_EQ(dst.GetFlags(), src.GetFlags());
  EXPECT_TRUE(dst.Equals(src));
  CZOri all;
  all.SetEuler(0.2f, 0.0f, 0.0f);
  all.MarkAllStale();
  dst.Assign(all);
  EXPECT_EQ(dst.GetFlags(), CZOri::kAllStale);
  // With no current form to copy, the assignment still has to carry over the Euler angles, as they
  // are the source when all is stale.
  EXPECT_NEAR(dst.GetAngle(), 0.2f, 1e-3);
  dst.Assign(CZOri());
  EXPECT_EQ(dst.GetFlags(), CZOri::kMatrixStale);
}

// Holds rotations A and B with their reference matrices for the composition tests. A is set by
// axis and angle and B by Euler angles, so the operations meet operands given in different forms.
class CZOriCompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_A.SetAxisAngle(CZVector3(1, 0, 0), 0.7f);
    m_B.SetEuler(0.2f, -0.5f, 1.1f);
    zoracle::AxisAngleMatrix(1, 0, 0, 0.7, m_dA);
    zoracle::EulerMatrix(0.2f, -0.5f, 1.1f, m_dB);
    // The inverse of a rotation matrix is its transpose, so m_dBt is the reference for B inverted.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m_dBt[i][j] = m_dB[j][i];
  }
  void ExpectRotation(const CZOri& ori, const double r[3][3]) {
    // This comes before GetQuat, which would refresh a stale quaternion and hide that the
    // operation had left it so.
    EXPECT_EQ(ori.GetFlags() & CZOri::kQuatStale, 0);
    CZMatrix3 m;
    ori.GetQuat().GetMatrix(m);
    ExpectMatrixNear(m, r, 1e-6, "composition");
  }
  CZOri m_A, m_B;
  double m_dA[3][3], m_dB[3][3], m_dBt[3][3];
};

// In the column-vector form of the references the right factor acts first. A followed by B is
// therefore the matrix B * A, which Append gives, while Prepend and SetProduct(A, B) give A * B.
TEST_F(CZOriCompositionTest, AppendAppliesOtherAfter) {
  double ba[3][3], ab[3][3];
  zoracle::Mul3(m_dB, m_dA, ba);
  zoracle::Mul3(m_dA, m_dB, ab);
  CZOri r = m_A;
  r.Append(m_B);
  ExpectRotation(r, ba);
  r = m_A;
  r.Prepend(m_B);
  ExpectRotation(r, ab);
  r.SetProduct(m_A, m_B);
  ExpectRotation(r, ab);
  r = m_A;
  r.AppendQuat(m_B.GetQuat());
  ExpectRotation(r, ba);

  // Applying in turn equals applying the composition.
  CZVector3 v(0.3f, -1.0f, 2.0f), step, once;
  m_A.Rotate(v, step);
  m_B.RotateInPlace(step);
  r = m_A;
  r.Append(m_B);
  r.Rotate(v, once);
  EXPECT_TRUE(once.IsNearlyEqual(step, 1e-5f));
}

// Four ways to form A times the inverse of B must agree, whether B is given as a rotation or as a
// quaternion.
TEST_F(CZOriCompositionTest, InversesAndDifferences) {
  double abt[3][3];
  zoracle::Mul3(m_dA, m_dBt, abt);
  CZOri r;
  r.SetDifference(m_A, m_B);
  ExpectRotation(r, abt);
  r = m_A;
  r.MultiplyInverse(m_B);
  ExpectRotation(r, abt);
  r = m_A;
  r.DetachQuat(m_B.GetQuat());
  ExpectRotation(r, abt);
  r.SetQuatDifference(m_A.GetQuat(), m_B.GetQuat());
  ExpectRotation(r, abt);
  r.SetInverse(m_B);
  ExpectRotation(r, m_dBt);
  EXPECT_NE(r.GetFlags() & CZOri::kEulerStale, 0);
  // Identity shortcuts.
  CZOri id;
  // With the identity on the left the result is B inverted, so the shortcut must not hand back B
  // itself.
  r.SetDifference(id, m_B);
  ExpectRotation(r, m_dBt);
  r = id;
  r.MultiplyInverse(m_B);
  ExpectRotation(r, m_dBt);
  r.SetQuatDifference(CZQuat(), m_B.GetQuat());
  ExpectRotation(r, m_dBt);
  r.SetDifference(m_B, id);
  EXPECT_TRUE(r.Equals(m_B));
  // Two identities give an identity with the flags of a new rotation, which shows that no
  // quaternion product marked the Euler angles stale.
  r.SetDifference(id, id);
  EXPECT_EQ(r.GetFlags(), CZOri::kMatrixStale);
}

TEST_F(CZOriCompositionTest, InvertTransposesACurrentMatrix) {
  CZOri r;
  r.SetMatrix(ToMatrix(m_dB));
  // Only the matrix is current, so it is transposed in place and stays the only current form; no
  // quaternion is worked out.
  r.Invert();
  EXPECT_EQ(r.GetFlags(), CZOri::kQuatStale | CZOri::kEulerStale);
  ExpectMatrixNear(r.GetMatrix(), m_dBt, 1e-6, "transposed");
  CZOri e;
  e.SetEuler(0.2f, -0.5f, 1.1f);
  e.Invert();  // neither quaternion nor matrix current: the quaternion is refreshed and conjugated
  EXPECT_EQ(e.GetFlags(), CZOri::kMatrixStale | CZOri::kEulerStale);
  ExpectRotation(e, m_dBt);
  CZVector3 v(1, 2, 3), w, back;
  m_B.Rotate(v, w);
  m_B.InverseRotate(w, back);
  EXPECT_TRUE(back.IsNearlyEqual(v, 1e-5f));
  back = w;
  m_B.InverseRotateInPlace(back);
  EXPECT_TRUE(back.IsNearlyEqual(v, 1e-5f));
}

TEST_F(CZOriCompositionTest, IdentityShortcutsKeepTheOtherAsItIs) {
  CZOri id, r = m_B;
  // Appending the identity must leave the flags alone as well as the rotation: a full product
  // would mark B's current Euler angles stale.
  r.Append(id);
  EXPECT_EQ(r.GetFlags(), m_B.GetFlags());
  r = id;
  r.Append(m_B);  // Assign: the Euler angles stay current
  EXPECT_EQ(r.GetFlags(), m_B.GetFlags());
  EXPECT_TRUE(r.Equals(m_B));
  r.SetProduct(id, id);
  EXPECT_TRUE(r.IsIdentity());
  r = m_B;
  r.AppendQuat(CZQuat());
  EXPECT_EQ(r.GetFlags(), m_B.GetFlags());
}

TEST(CZOriTest, PowerSlerpAndAngles) {
  CZOri q;
  q.SetAxisAngle(CZVector3(0, 0, 1), static_cast<float>(kPi / 2));
  CZOri half;
  // A power scales the angle: 90 degrees to the power 0.5 is 45 degrees about the same axis. The
  // slerp halfway from the identity gives the same angle.
  half.SetPower(q, 0.5f);
  EXPECT_NEAR(half.GetAngle(), kPi / 4, 1e-6);
  CZVector3 axis;
  float fAngle;
  half.GetAxisAngle(axis, fAngle);
  EXPECT_TRUE(axis.IsNearlyEqual(CZVector3(0, 0, 1), 1e-6f));
  CZOri s;
  s.SetSlerp(CZOri(), q, 0.5f);
  EXPECT_NEAR(s.GetAngle(), kPi / 4, 1e-6);
}

// Interpolating the turns follows the Euler angles as given, so two whole turns about Z are really
// travelled, although both ends are the same rotation.
TEST(CZOriTest, InterpolatedTurnsKeepWholeTurns) {
  CZOri a, b;
  a.SetEuler(0, 0, 0);
  b.SetEuler(0, 0, static_cast<float>(4 * kPi));
  CZOri r;
  r.SetInterpolatedTurns(a, b, 0.5f);  // a full turn about +Z: the identity rotation, w = -1
  EXPECT_NEAR(r.GetQuat().m_fW, -1.0f, 1e-6);
  EXPECT_TRUE(r.IsNearlyIdentity(1e-3f));
  r.SetInterpolatedTurns(a, b, 0.25f);  // half a turn
  // A quarter of 4 pi is pi, so w = cos(pi / 2) = 0 and z = sin(pi / 2) = 1.
  EXPECT_NEAR(r.GetQuat().m_fW, 0.0f, 1e-6);
  EXPECT_NEAR(r.GetQuat().m_fZ, 1.0f, 1e-6);
  EXPECT_EQ(r.GetFlags(), CZOri::kMatrixStale | CZOri::kEulerStale);
  // By contrast, a slerp sees only the two rotations. Both are the identity here, so it stays
  // there for each t.
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    CZOri s;
    s.SetSlerp(a, b, t);
    EXPECT_TRUE(s.IsNearlyIdentity(1e-3f)) << t;
  }
  // Less than a turn apart: the shortest slerp.
  b.SetEuler(0, 0, 1.0f);
  r.SetInterpolatedTurns(a, b, 0.5f);
  EXPECT_NEAR(r.GetAngle(), 0.5f, 1e-6);
  // Turns on top of a rotation: 2 pi + 0.5 about +X, halfway.
  b.SetEuler(static_cast<float>(2 * kPi + 0.5), 0, 0);
  r.SetInterpolatedTurns(a, b, 0.5f);
  double rx[3][3];
  // Half of 2 pi + 0.5 is pi + 0.25. The shortest way, which drops the whole turn, would give
  // 0.25.
  zoracle::AxisAngleMatrix(1, 0, 0, kPi + 0.25, rx);
  CZMatrix3 m;
  r.GetQuat().GetMatrix(m);
  ExpectMatrixNear(m, rx, 1e-5, "turns");
}

TEST(CZOriTest, FromToAndAlignAxis) {
  CZOri r;
  // Opposite vectors have a zero cross product, which gives no axis, so one has to be chosen; for
  // the X direction it is Y.
  r.SetFromTo(CZVector3(1, 0, 0), CZVector3(-1, 0, 0));
  CZVector3 axis;
  float fAngle;
  r.GetAxisAngle(axis, fAngle);
  EXPECT_NEAR(fAngle, kPi, 1e-6);
  EXPECT_TRUE(axis.IsNearlyEqual(CZVector3(0, 1, 0), 1e-6f));
  r.SetFromTo(CZVector3(0, 0, -1), CZVector3(0, 0, 1));  // along Z: the axis (0, a.z, 0)
  CZVector3 v;
  r.RotateVector(CZVector3(0, 0, -1), v);
  EXPECT_TRUE(v.IsNearlyEqual(CZVector3(0, 0, 1), 1e-6f));
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-1, 1);
  for (int i = 0; i < 50; ++i) {
    CZVector3 a(d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng));
    r.SetFromTo(a, b);
    r.RotateVector(a, v);
    // The random vectors are not unit length, and SetFromTo matches directions only, so both sides
    // are brought to length 1 before they are compared.
    v.SetLength(1.0f);
    CZVector3 bn = b;
    bn.SetLength(1.0f);
    EXPECT_TRUE(v.IsNearlyEqual(bn, 1e-5f));
  }
  CZOri o;
  o.SetEuler(0.3f, 0.2f, 0.1f);
  // Axis 2 is Z. Only the direction of the target counts: (3, 3, 0) has length sqrt(18), and 3 /
  // sqrt(18) = 0.7071.
  o.AlignAxis(2, CZVector3(3, 3, 0));
  CZVector3 z;
  o.GetZAxis(z);
  EXPECT_TRUE(z.IsNearlyEqual(CZVector3(0.70710678f, 0.70710678f, 0), 1e-5f));
}

TEST(CZOriTest, ApplyingAndAxes) {
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), static_cast<float>(kPi / 2));
  CZVector3 out;
  // The offset from the pivot is (1, 0, 0). It turns to (0, 1, 0), and adding the pivot back gives
  // (1, 2, 0).
  r.RotateAbout(CZVector3(2, 1, 0), CZVector3(1, 1, 0), out);
  EXPECT_TRUE(out.IsNearlyEqual(CZVector3(1, 2, 0), 1e-6f));
  CZVector3 y;
  r.GetYAxis(y);
  EXPECT_TRUE(y.IsNearlyEqual(CZVector3(-1, 0, 0), 1e-6f));

  // With only the matrix current, RotateVector uses it and refreshes nothing.
  CZOri m;
  double rz[3][3];
  zoracle::AxisAngleMatrix(0, 0, 1, kPi / 2, rz);
  m.SetMatrix(ToMatrix(rz));
  uint8_t nFlags = m.GetFlags();
  CZVector3 v(1, 0, 0);
  m.RotateVectorInPlace(v);
  EXPECT_TRUE(v.IsNearlyEqual(CZVector3(0, 1, 0), 1e-6f));
  EXPECT_EQ(m.GetFlags(), nFlags);
}

TEST(CZOriTest, IdentityAndNearnessTests) {
  CZOri r;
  r.SetAxisAngle(CZVector3(0, 0, 1), 0.0f);
  EXPECT_TRUE(r.IsIdentity());  // by the current quaternion
  CZOri e;
  e.SetEuler(1e-4f, 0, 0);
  EXPECT_FALSE(e.IsIdentity());
  EXPECT_TRUE(e.IsNearlyIdentity(1e-3f));
  EXPECT_FALSE(e.IsNearlyIdentity(1e-5f));
  CZOri full;
  // Nearness to the identity is measured the short way round, so this counts as an angle of 0.01,
  // which lies between the two tolerances below.
  full.SetAxisAngle(CZVector3(0, 0, 1), 6.2831855f - 0.01f);  // just short of a full turn
  EXPECT_TRUE(full.IsNearlyIdentity(0.02f));
  EXPECT_FALSE(full.IsNearlyIdentity(0.005f));

  CZOri a, b;
  a.SetEuler(0.5f, 0.2f, 0.0f);
  b.SetEuler(0.5f, 0.2f, 0.01f);
  EXPECT_TRUE(a.IsNearlyEqual(b, 0.02f));
  EXPECT_FALSE(a.IsNearlyEqual(b, 0.005f));
  CZOri neg;
  CZQuat q = a.GetQuat();
  neg.SetQuat(CZQuat(-q.m_fW, -q.m_fX, -q.m_fY, -q.m_fZ));  // the same rotation
  EXPECT_TRUE(a.IsNearlyEqual(neg, 2e-3f));
}

TEST(CZOriTest, EqualsAndCompare) {
  CZOri a, b;
  a.SetEuler(0.1f, 0, 0);
  b.SetEuler(0.2f, 0, 0);
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_FALSE(a.Equals(b));
  CZOri c;
  // GetQuat also refreshes the quaternion inside a, which gives a and c a current form in common.
  c.SetQuat(a.GetQuat());
  EXPECT_TRUE(c.Equals(a));  // by the quaternions, now both current
  EXPECT_EQ(c.Compare(a), 0);
  CZOri m;
  // m and n each have only a matrix current, so Equals is tried here without a current quaternion
  // or Euler angles on either side.
  m.SetMatrix(a.GetMatrix());
  CZOri n;
  n.SetMatrix(a.GetMatrix());
  EXPECT_TRUE(m.Equals(n));
}

}  // namespace

namespace {

TEST(CZOriTest, SetAxesTakesTheColumns) {
  CZOri r;
  // Each argument is the image of one axis: X goes to +Y and Y goes to -X, which is a quarter turn
  // about Z.
  r.SetAxes(CZVector3(0, 1, 0), CZVector3(-1, 0, 0), CZVector3(0, 0, 1));  // 90 degrees about Z
  EXPECT_EQ(r.GetFlags(), CZOri::kQuatStale | CZOri::kEulerStale);
  EXPECT_NEAR(r.GetEulerAngles()[2], kPi / 2, 1e-6);
  CZVector3 axis;
  float fAngle;
  r.GetAxisAngle(axis, fAngle);
  EXPECT_NEAR(fAngle, kPi / 2, 1e-6);
  EXPECT_TRUE(axis.IsNearlyEqual(CZVector3(0, 0, 1), 1e-6f));
}

// Quaternion products read the stored quaternion without looking at the stale bits. A caller that
// wants the rotation's present value must refresh it first, for example with UpdateQuat.
TEST(CZOriTest, QuaternionProductsTakeARotationsQuaternionAsItStands) {
  CZOri r;
  r.SetQuat(CZQuat(0, 1, 0, 0));
  r.SetEuler(0, 0, 1.0f);  // the quaternion is now stale but still holds the half turn about X
  CZQuat q;
  q.Multiply(r);
  EXPECT_TRUE(q.Equals(CZQuat(0, 1, 0, 0)));
  q.SetIdentity();
  q.PreMultiply(r);
  EXPECT_TRUE(q.Equals(CZQuat(0, 1, 0, 0)));
  // q holds the same half turn as the stale quaternion, so multiplying by its inverse gives
  // exactly the identity.
  q.MultiplyInverse(r);
  EXPECT_TRUE(q.IsIdentity());
}

}  // namespace
