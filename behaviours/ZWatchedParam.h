// What the parameter-watching sensors share: reading the watched element, and
// how removals, deletions and releases reach the watched address.
#pragma once

#include <cstdint>

class CZEntity;
class CZSensor;
class CZTypedValue;
struct SZEntityAddr;

// The parameter-watching sensors' shared steps.
namespace ZWatchedParam {
// The current value of the watched element.
void Read(const SZEntityAddr& addr, CZTypedValue& out);
// Detaches when the removal covers the watched element (or its whole parameter).
bool IsRemovalOfWatched(const SZEntityAddr& watched, const SZEntityAddr& removed, bool bWholeParam);
bool References(const SZEntityAddr& watched, CZEntity* pEntity, int32_t nParamID);
// After SZEntityAddr::Read: attaches the sensor to the watched entity.
void Attach(CZSensor* pSensor, const SZEntityAddr& watched);
// Detaches from the entity and unlinks the record.
void Release(CZSensor* pSensor, SZEntityAddr& watched);
}  // namespace ZWatchedParam
