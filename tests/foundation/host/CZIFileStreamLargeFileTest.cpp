// A file stream over a sparse file of 3 GiB: the bytes across its 2 GiB point and
// at its end are read (the file is measured and sought with 64-bit offsets).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "CZFileSpec.h"
#include "CZIStream.h"
#include "ZResult.h"

namespace {

TEST(IFileStreamLargeFileTest, ReadsPastTwoGigabytes) {
  // Widened before the shift, since 3 << 30 overflows a 32-bit int.
  const int64_t kSize = int64_t(3) << 30;
  const int64_t kMark = int64_t(2) << 30;
  // An array rather than a literal, because mkstemp writes the final name into it.
  char szPath[] = "/tmp/qv-large-file-XXXXXX";
  const int fd = mkstemp(szPath);
  ASSERT_GE(fd, 0);
  // Extending the file leaves a hole, so little disk is used. The eight letters straddle the 2 GiB
  // point, four on each side.
  const bool bWritten = ftruncate(fd, kSize) == 0 && pwrite(fd, "ABCDEFGH", 8, kMark - 4) == 8 &&
                        pwrite(fd, "WXYZ", 4, kSize - 4) == 4;
  close(fd);
  // A failed ASSERT returns at once, so the file is removed first.
  if (!bWritten) unlink(szPath);
  ASSERT_TRUE(bWritten);
  {
    CZFileSpec spec;
    spec.SetPath(szPath);
    CZIFileStream stream;
    ASSERT_EQ(stream.Open(spec), kZOk);
    EXPECT_EQ(stream.GetBytesLeft(), kSize);
    // 2^31 - 4 still fits the 32-bit argument; offsets from 2^31 on don't, so the rest is reached
    // by reading.
    ASSERT_EQ(stream.SeekTo(static_cast<int32_t>(kMark - 4)), kZOk);
    char bytes[9] = {};
    ASSERT_EQ(stream.ReadBytes(bytes, 8), kZOk);
    EXPECT_STREQ(bytes, "ABCDEFGH");
    EXPECT_EQ(stream.GetBytesLeft(), kSize - kMark - 4);
    std::string buffer(1 << 20, '\0');
    // Stops four bytes short, leaving the end marker for its own read.
    while (stream.GetBytesLeft() > 4) {
      const int64_t nLeft = stream.GetBytesLeft() - 4;
      const int32_t n = nLeft < static_cast<int64_t>(buffer.size()) ? static_cast<int32_t>(nLeft)
                                                                    : static_cast<int32_t>(buffer.size());
      ASSERT_EQ(stream.ReadBytes(&buffer[0], n), kZOk);
    }
    char tail[5] = {};
    ASSERT_EQ(stream.ReadBytes(tail, 4), kZOk);
    EXPECT_STREQ(tail, "WXYZ");
    EXPECT_EQ(stream.GetBytesLeft(), 0);
  }
  unlink(szPath);
}

}  // namespace
