// A sensor's stream record (data part, then references part) written into
// bytes and read back, the way a world chunk carries it, for record tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CZOStream.h"
#include "CZSensor.h"
#include "CZWorldStreamBuilder.h"

constexpr int16_t kZRecordMajor = 5;
constexpr int16_t kZRecordMinor = 0;
constexpr int16_t kZRecordBuild = 94;

// The data and references parts of the sensor; an extra writer may append
// hand-made fields between the base's data and the references.
inline std::vector<uint8_t> ZWriteSensorRecord(CZSensor& sensor) {
  CZOMemoryStream stream;
  ZPrepareStreamFile(stream, kZRecordMajor, kZRecordMinor, kZRecordBuild);
  if (sensor.WriteData(stream) < 0 || sensor.WriteReferences(stream) < 0) return {};
  const uint8_t* p = stream.GetData();
  return std::vector<uint8_t>(p, p + stream.GetSize());
}

// A record built field by field: the base's data, the test's fields, the base's references.
inline std::vector<uint8_t> ZBuildSensorRecord(CZSensor& base, const std::function<void(CZOStream&)>& data,
                                               const std::function<void(CZOStream&)>& references = nullptr) {
  CZOMemoryStream stream;
  ZPrepareStreamFile(stream, kZRecordMajor, kZRecordMinor, kZRecordBuild);
  base.CZSensor::WriteData(stream);
  if (data) data(stream);
  base.CZSensor::WriteReferences(stream);
  if (references) references(stream);
  const uint8_t* p = stream.GetData();
  return std::vector<uint8_t>(p, p + stream.GetSize());
}

// Reads both parts; a successful read consumes every byte.
inline int ZReadSensorRecord(CZSensor& sensor, const std::vector<uint8_t>& bytes) {
  CZWorldStreamReader reader(bytes, kZRecordMajor, kZRecordMinor, kZRecordBuild);
  int nResult = sensor.ReadData(reader.Stream());
  if (nResult >= 0) nResult = sensor.ReadReferences(reader.Stream());
  if (nResult >= 0 && reader.Stream().GetBytesLeft() != 0) return -1000;
  return nResult;
}

// Every truncation of a good record must fail.
inline bool ZEveryCutFails(const std::vector<uint8_t>& bytes, const std::function<CZSensor*()>& make,
                           const std::function<void(CZSensor*)>& drop) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    CZSensor* pCut = make();
    int nResult = ZReadSensorRecord(
        *pCut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    drop(pCut);
    if (nResult >= 0) return false;
  }
  return true;
}
