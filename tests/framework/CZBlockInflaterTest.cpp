#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "CZBlockInflater.h"
#include "CZFileHeaderReaderZWS.h"
#include "ZResult.h"

namespace {

std::vector<uint8_t> Packed(const std::vector<uint8_t>& raw) {
  uLongf nSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(nSize);
  EXPECT_EQ(compress2(out.data(), &nSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  out.resize(nSize);
  return out;
}

// Bytes that compress a little, as geometry does, and enough of them to grow the buffer.
std::vector<uint8_t> Noise(size_t n, uint32_t nSeed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    nSeed = nSeed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>((nSeed >> 16) & (i % 3 ? 0xFF : 0x0F));
  }
  return v;
}

// Feeds the stored bytes in pieces of nPiece (0: at once) and finishes.
int Inflate(CZBlockInflater& inflater, const std::vector<uint8_t>& stored, size_t nStored, int32_t nDeclared,
            size_t nPiece) {
  inflater.Begin(nDeclared);
  for (size_t nPos = 0; nPos < nStored;) {
    size_t n = nPiece == 0 || nStored - nPos < nPiece ? nStored - nPos : nPiece;
    inflater.Feed(stored.data() + nPos, static_cast<uint32_t>(n));
    nPos += n;
  }
  return inflater.Finish();
}

TEST(CZBlockInflaterTest, AnyPiecesGiveTheBlockOrRefuseItAsTheWholeDoes) {
  const std::vector<uint8_t> noise = Noise(700000, 7);
  const std::vector<uint8_t> packed = Packed(noise);
  std::vector<uint8_t> withTrailing = packed;
  withTrailing.insert(withTrailing.end(), {1, 2, 3});
  const std::vector<uint8_t> nothing = Packed({});
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  const int32_t nSize = static_cast<int32_t>(noise.size());
  struct {
    const char* szWhat;
    const std::vector<uint8_t>* pStored;
    size_t nStored;  // 0: all of it
    int32_t nDeclared;
    int nResult;
  } cases[] = {
      {"exact", &packed, 0, nSize, kZOk},
      {"bytes after the zlib stream are passed over", &withTrailing, 0, nSize, kZOk},
      {"nothing", &nothing, 0, 0, kZOk},
      {"one byte more than declared", &packed, 0, nSize - 1, kZFail},
      {"much more than declared", &packed, 0, 1000, kZFail},
      {"less than declared", &packed, 0, nSize + 1, kZFail},
      {"stored bytes cut short", &packed, 1000, nSize, kZFail},
      {"cut before the check value", &packed, packed.size() - 2, nSize, kZFail},
      {"not zlib data", &junk, 0, 8, kZFail},
      {"a negative declared size", &packed, 0, -1, kZFail},
  };
  for (const auto& c : cases) {
    const size_t nStored = c.nStored ? c.nStored : c.pStored->size();
    for (size_t nPiece : {size_t(0), size_t(1), size_t(7), size_t(8192), size_t(65536)}) {
      if (nPiece == 1 && nStored > 100000) continue;  // byte by byte only where it stays quick
      CZBlockInflater inflater;
      SCOPED_TRACE(std::string(c.szWhat) + ", pieces of " + std::to_string(nPiece));
      EXPECT_EQ(Inflate(inflater, *c.pStored, nStored, c.nDeclared, nPiece), c.nResult);
      // The oracle: zlib's own one-call inflate of the same bytes agrees on success.
      if (c.nResult == kZOk) {
        ASSERT_EQ(inflater.GetSize(), c.nDeclared);
        std::vector<uint8_t> expected(static_cast<size_t>(c.nDeclared) + 1);
        uLongf n = static_cast<uLongf>(expected.size());
        ASSERT_EQ(uncompress(expected.data(), &n, c.pStored->data(), static_cast<uLong>(nStored)), Z_OK);
        ASSERT_EQ(n, static_cast<uLongf>(c.nDeclared));
        EXPECT_EQ(std::memcmp(inflater.GetData(), expected.data(), n), 0);
      }
    }
  }
}

TEST(CZBlockInflaterTest, TheBufferServesBlockAfterBlockWithinEachOnesDeclaredSize) {
  const std::vector<uint8_t> large = Noise(300000, 1), small = Noise(5000, 2);
  const std::vector<uint8_t> packedLarge = Packed(large), packedSmall = Packed(small);
  CZBlockInflater inflater;
  ASSERT_EQ(Inflate(inflater, packedLarge, packedLarge.size(), 300000, 4096), kZOk);
  const int32_t nCapacity = inflater.GetCapacity();
  const uint8_t* pBuffer = inflater.GetData();
  // A smaller block after a larger one: the same buffer, its own size.
  ASSERT_EQ(Inflate(inflater, packedSmall, packedSmall.size(), 5000, 4096), kZOk);
  EXPECT_EQ(inflater.GetData(), pBuffer);
  EXPECT_EQ(inflater.GetCapacity(), nCapacity);
  EXPECT_EQ(std::memcmp(inflater.GetData(), small.data(), small.size()), 0);
  // The room left from the larger block does not let a block exceed what it declares.
  EXPECT_EQ(Inflate(inflater, packedLarge, packedLarge.size(), 299999, 4096), kZFail);
  EXPECT_EQ(Inflate(inflater, packedLarge, packedLarge.size(), 200, 4096), kZFail);
  EXPECT_LE(inflater.GetSize(), 200);
  // And after failures the next block still inflates.
  ASSERT_EQ(Inflate(inflater, packedLarge, packedLarge.size(), 300000, 0), kZOk);
  EXPECT_EQ(std::memcmp(inflater.GetData(), large.data(), large.size()), 0);
}

TEST(CZBlockInflaterTest, ABlockThatDeclaresMuchCostsOnlyWhatItProduces) {
  const std::vector<uint8_t> packed = Packed(Noise(1000, 3));
  CZBlockInflater inflater;
  EXPECT_EQ(Inflate(inflater, packed, packed.size(), kZMaxDeclaredBlockSize, 100), kZFail);
  EXPECT_LE(inflater.GetCapacity(), 64 * 1024);
  // Output that keeps coming grows the buffer by doubling: at most twice what arrived.
  const std::vector<uint8_t> zeros(3 << 20, 0);
  const std::vector<uint8_t> packedZeros = Packed(zeros);
  EXPECT_EQ(Inflate(inflater, packedZeros, packedZeros.size(), kZMaxDeclaredBlockSize, 512), kZFail);
  EXPECT_EQ(inflater.GetSize(), 3 << 20);
  EXPECT_LE(inflater.GetCapacity(), 2 * (3 << 20));
}

TEST(CZBlockInflaterTest, AHandedOverBufferComesBackOrIsFreed) {
  const std::vector<uint8_t> raw = Noise(100000, 4);
  const std::vector<uint8_t> packed = Packed(raw);
  CZBlockInflater inflater;
  ASSERT_EQ(Inflate(inflater, packed, packed.size(), 100000, 0), kZOk);
  int32_t nCapacity = 0;
  uint8_t* pHeld = inflater.HandOver(&nCapacity);
  ASSERT_NE(pHeld, nullptr);
  EXPECT_EQ(inflater.GetCapacity(), 0);
  // Released while held (a Close from a callback): the held bytes stay readable.
  inflater.Release();
  EXPECT_EQ(std::memcmp(pHeld, raw.data(), raw.size()), 0);
  inflater.TakeBack(pHeld, nCapacity);
  EXPECT_EQ(inflater.GetCapacity(), nCapacity);
  ASSERT_EQ(Inflate(inflater, packed, packed.size(), 100000, 1000), kZOk);
  EXPECT_EQ(inflater.GetData(), pHeld);
  // Given another meanwhile: the returned one is freed (the sanitizer build sees a leak otherwise).
  pHeld = inflater.HandOver(&nCapacity);
  ASSERT_EQ(Inflate(inflater, packed, packed.size(), 100000, 0), kZOk);
  inflater.TakeBack(pHeld, nCapacity);
  EXPECT_NE(inflater.GetData(), pHeld);
  EXPECT_EQ(std::memcmp(inflater.GetData(), raw.data(), raw.size()), 0);
}

}  // namespace
