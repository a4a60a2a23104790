#include "SZRTRenderSettings.h"

#include <gtest/gtest.h>

#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"

namespace {

// The bytes of a record as written, with one byte put in at an offset.
template <class R>
std::vector<uint8_t> WrittenWith(const R& record, size_t nOffset, uint8_t nByte) {
  CZOMemoryStream out;
  EXPECT_GE(record.Write(out), 0);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  bytes.at(nOffset) = nByte;
  return bytes;
}

template <class R>
int ReadFrom(R* pRecord, const std::vector<uint8_t>& bytes) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetVersion(5, 0, 94, 0);
  int nResult = pRecord->Read(in);
  EXPECT_EQ(in.GetBytesLeft(), 0);
  return nResult;
}

}  // namespace

// A stored index names one of a fixed set of values; one past the set takes the
// field's default, and the fields after it are still read.
TEST(SZRTRenderSettingsTest, IndexesPastTheirCountReadAsTheDefaults) {
  SZRTRenderSettings written;
  written.Init();
  written.m_nDisplayShading = 7;
  written.m_nAAMode = 3;
  written.m_nAASamples = 16;
  written.m_fToneClipFraction = 0.25f;
  // Offsets: flags 0, depths 1 and 5, fade 9, slice 13, shading 17, mode 18.
  struct SZRow {
    size_t nOffset;
    uint8_t nByte;
    int32_t nShading;
    int32_t nMode;
  };
  const SZRow kRows[] = {{17, 9, 5, 3}, {17, 255, 5, 3}, {17, 8, 8, 3}, {18, 4, 7, 2}, {18, 3, 7, 3}};
  for (const SZRow& row : kRows) {
    SCOPED_TRACE(testing::Message() << "offset " << row.nOffset << " byte " << int(row.nByte));
    SZRTRenderSettings read;
    read.Init();
    ASSERT_GE(ReadFrom(&read, WrittenWith(written, row.nOffset, row.nByte)), 0);
    EXPECT_EQ(read.m_nDisplayShading, row.nShading);
    EXPECT_EQ(read.m_nAAMode, row.nMode);
    EXPECT_EQ(read.m_nAASamples, 16);
    EXPECT_FLOAT_EQ(read.m_fToneClipFraction, 0.25f);
  }

  SZRTToneMapSettings tone;
  tone.Init();
  tone.m_nMode = 3;
  tone.m_fHighDensity = 0.5f;
  for (uint8_t nByte : {uint8_t(4), uint8_t(200), uint8_t(2)}) {
    SZRTToneMapSettings read;
    read.Init();
    ASSERT_GE(ReadFrom(&read, WrittenWith(tone, 0, nByte)), 0);
    EXPECT_EQ(read.m_nMode, nByte < 4 ? nByte : 1);
    EXPECT_FLOAT_EQ(read.m_fHighDensity, 0.5f);
  }
}
