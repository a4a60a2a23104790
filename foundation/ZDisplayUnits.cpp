/*
 * Converts values between display units (degrees, percent, cubed percent, 0-255 bytes) and
 * internal ones. The scalar functions hold the arithmetic; each vector function passes one of them
 * to the shared Convert template, with the index of the first component to convert.
 */
#include "ZDisplayUnits.h"

#include <cmath>

#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"

// Computed in double and rounded to float once, at the end.
float ZDegreesToRadians(float f) {
  return static_cast<float>(static_cast<double>(f) * 3.141592653589793 / 180.0);
}
float ZRadiansToDegrees(float f) {
  return static_cast<float>(static_cast<double>(f) * 180.0 / 3.141592653589793);
}
float ZFromPercent(float f) {
  return f * 0.01f;
}
float ZToPercent(float f) {
  return f * 100.0f;
}

// Cubing keeps the sign: 50 becomes 0.5 and then 0.125, and -50 becomes -0.125.
float ZFromCubicPercent(float f) {
  const float t = f * 0.01f;
  return t * t * t;
}

// A negative value gives NaN, as powf does.
float ZToCubicPercent(float f) {
  // 0.125 comes back as about 50. The exponent is only the float nearest one third, so a round
  // trip is approximate, and a negative display value does not survive it.
  return 100.0f * std::pow(f, 0.33333334f);
}
// The factor is the double 0.003921569 (1/255 rounded up), so 255 gives 1.0000001.
float ZFromByte(float f) {
  return static_cast<float>(f * 0.003921569);
}
// Rounded to the nearest integer, ties to even, and kept as a float.
float ZToByte(float f) {
  // nearbyint follows the current rounding mode, ties to even being the default: 0.5 gives 127.5
  // and then 128. Nothing is clamped, so 2.0 gives 510.
  return std::nearbyint(f * 255.0f);
}

namespace {

// N is deduced from both arrays, so vectors of different sizes do not compile. Components below
// nFirst are copied unconverted.
template <int N>
void Convert(const float (&in)[N], float (&out)[N], float (*pConvert)(float), int nFirst) {
  // out[i] depends on in[i] alone, which is what lets in and out be the same vector.
  for (int i = 0; i < N; ++i) out[i] = i < nFirst ? in[i] : pConvert(in[i]);
}

}  // namespace

void ZDegreesToRadians3(const CZVector3& in, CZVector3& out) {
  Convert(in.m_fXYZ, out.m_fXYZ, ZDegreesToRadians, 0);
}
void ZRadiansToDegrees3(const CZVector3& in, CZVector3& out) {
  Convert(in.m_fXYZ, out.m_fXYZ, ZRadiansToDegrees, 0);
}
void ZDegreesToRadians4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZDegreesToRadians, 0);
}
void ZRadiansToDegrees4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZRadiansToDegrees, 0);
}
// Starting at index 1, (2, 180, 90, 0) becomes (2, pi, pi/2, 0).
void ZDegreesToRadiansAfterFirst4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZDegreesToRadians, 1);
}
void ZRadiansToDegreesAfterFirst4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZRadiansToDegrees, 1);
}
void ZFromCubicPercent2(const CZVector2& in, CZVector2& out) {
  Convert(in.m_fXY, out.m_fXY, ZFromCubicPercent, 0);
}
void ZFromCubicPercent3(const CZVector3& in, CZVector3& out) {
  Convert(in.m_fXYZ, out.m_fXYZ, ZFromCubicPercent, 0);
}
void ZFromCubicPercent4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZFromCubicPercent, 0);
}
void ZFromCubicPercentAfterFirst3(const CZVector3& in, CZVector3& out) {
  Convert(in.m_fXYZ, out.m_fXYZ, ZFromCubicPercent, 1);
}
void ZFromCubicPercentAfterFirst4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZFromCubicPercent, 1);
}
void ZToCubicPercent2(const CZVector2& in, CZVector2& out) {
  Convert(in.m_fXY, out.m_fXY, ZToCubicPercent, 0);
}
void ZToCubicPercent3(const CZVector3& in, CZVector3& out) {
  Convert(in.m_fXYZ, out.m_fXYZ, ZToCubicPercent, 0);
}
void ZToCubicPercent4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZToCubicPercent, 0);
}
// The first component skips the cube root, so it may be negative without turning into NaN.
void ZToCubicPercentAfterFirst3(const CZVector3& in, CZVector3& out) {
  Convert(in.m_fXYZ, out.m_fXYZ, ZToCubicPercent, 1);
}
void ZToCubicPercentAfterFirst4(const CZVector4& in, CZVector4& out) {
  Convert(in.m_fXYZW, out.m_fXYZW, ZToCubicPercent, 1);
}
