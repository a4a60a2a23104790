// Unit codes of values shown on the page and in displays, and the per-vector
// conversions between display and internal units.
#pragma once

#include <cstdint>

class CZVector2;
class CZVector3;
class CZVector4;

constexpr int32_t kZUnitNone = 0;
constexpr int32_t kZUnitDegrees = 2;                 // internal radians
constexpr int32_t kZUnitPercent = 3;                 // internal fraction
constexpr int32_t kZUnitCubicPercent = 4;            // internal (display × 0.01)³
constexpr int32_t kZUnitDegreesAfterFirst = 6;       // first component kept
constexpr int32_t kZUnitPercentAfterFirst = 7;       // first component kept
constexpr int32_t kZUnitCubicPercentAfterFirst = 8;  // first component kept
constexpr int32_t kZUnitByteAfterFirst = 9;          // 0-255, 4-vectors only

// One component.
float ZDegreesToRadians(float f);
float ZRadiansToDegrees(float f);
float ZFromPercent(float f);
float ZToPercent(float f);
float ZFromCubicPercent(float f);
float ZToCubicPercent(float f);
float ZFromByte(float f);
float ZToByte(float f);

// Whole vectors; in and out may be the same vector. The "AfterFirst" forms
// copy the first component unchanged.
void ZDegreesToRadians3(const CZVector3& in, CZVector3& out);
void ZRadiansToDegrees3(const CZVector3& in, CZVector3& out);
void ZDegreesToRadians4(const CZVector4& in, CZVector4& out);
void ZRadiansToDegrees4(const CZVector4& in, CZVector4& out);
void ZDegreesToRadiansAfterFirst4(const CZVector4& in, CZVector4& out);
void ZRadiansToDegreesAfterFirst4(const CZVector4& in, CZVector4& out);
void ZFromCubicPercent2(const CZVector2& in, CZVector2& out);
void ZFromCubicPercent3(const CZVector3& in, CZVector3& out);
void ZFromCubicPercent4(const CZVector4& in, CZVector4& out);
void ZFromCubicPercentAfterFirst3(const CZVector3& in, CZVector3& out);
void ZFromCubicPercentAfterFirst4(const CZVector4& in, CZVector4& out);
void ZToCubicPercent2(const CZVector2& in, CZVector2& out);
void ZToCubicPercent3(const CZVector3& in, CZVector3& out);
void ZToCubicPercent4(const CZVector4& in, CZVector4& out);
void ZToCubicPercentAfterFirst3(const CZVector3& in, CZVector3& out);
void ZToCubicPercentAfterFirst4(const CZVector4& in, CZVector4& out);
