/*
 * Compresses RGB rows into one JPEG byte array in memory. libjpeg writes into a growing list of
 * fixed-size blocks through a custom destination manager, and when compression finishes
 * TermDestination joins them into the array the caller receives. An error inside libjpeg jumps
 * back into ZJpegEncode, while a failed join is only flagged and looked at after the compressor is
 * done; both ways the blocks are freed and nothing is returned.
 */
#include "ZJpegEncode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "CZImageBuffer.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {
constexpr size_t kBlockBytes = 4096;

// The memory destination: libjpeg's destination manager first, then the blocks
// collected so far and where the joined result goes.
struct SZJpegMemDest {
  // Must stay the first member: the callbacks cast libjpeg's dest pointer back to the whole
  // struct.
  jpeg_destination_mgr m_Manager;
  JOCTET** m_ppBlocks;
  size_t m_nBlocks;
  size_t m_nCapacity;
  uint8_t** m_ppResult;
  int32_t* m_pSize;
  // Set when the joined array cannot be made; ZJpegEncode tests it after compression.
  bool m_bFailed;
};

// The manager comes first here too, so that ExitToEncoder can get from the err pointer to the jump
// buffer.
struct SZJpegError {
  jpeg_error_mgr m_Manager;
  jmp_buf m_Return;
};

// libjpeg requires that error_exit does not return, hence the jump to the setjmp in ZJpegEncode.
void ExitToEncoder(j_common_ptr pInfo) {
  (*pInfo->err->output_message)(pInfo);
  std::longjmp(reinterpret_cast<SZJpegError*>(pInfo->err)->m_Return, 1);
}

// Leaves an empty list behind, so ZJpegEncode can call it again after TermDestination already has.
void FreeBlocks(SZJpegMemDest* pDest) {
  for (size_t i = 0; i < pDest->m_nBlocks; ++i) std::free(pDest->m_ppBlocks[i]);
  std::free(pDest->m_ppBlocks);
  pDest->m_ppBlocks = nullptr;
  pDest->m_nBlocks = pDest->m_nCapacity = 0;
}

// A new block at the end of the list; false when memory runs out.
bool AppendBlock(SZJpegMemDest* pDest) {
  if (pDest->m_nBlocks == pDest->m_nCapacity) {
    // Capacity goes 0, 16, 32, 64 and so on. If realloc fails the old list is still in place for
    // FreeBlocks.
    size_t nCapacity = pDest->m_nCapacity ? 2 * pDest->m_nCapacity : 16;
    void* p = std::realloc(pDest->m_ppBlocks, nCapacity * sizeof(JOCTET*));
    if (!p) return false;
    pDest->m_ppBlocks = static_cast<JOCTET**>(p);
    pDest->m_nCapacity = nCapacity;
  }
  JOCTET* pBlock = static_cast<JOCTET*>(std::malloc(kBlockBytes));
  if (!pBlock) return false;
  pDest->m_ppBlocks[pDest->m_nBlocks++] = pBlock;
  // Points libjpeg at the start of the new block with all of its bytes free.
  pDest->m_Manager.next_output_byte = pBlock;
  pDest->m_Manager.free_in_buffer = kBlockBytes;
  return true;
}

void InitDestination(j_compress_ptr pInfo) {
  SZJpegMemDest* pDest = reinterpret_cast<SZJpegMemDest*>(pInfo->dest);
  if (!AppendBlock(pDest)) ERREXIT1(pInfo, JERR_OUT_OF_MEMORY, 0);
}

// libjpeg calls this when the current block is full and counts the whole buffer as written, so
// every block but the last holds exactly kBlockBytes.
boolean EmptyOutputBuffer(j_compress_ptr pInfo) {
  SZJpegMemDest* pDest = reinterpret_cast<SZJpegMemDest*>(pInfo->dest);
  if (!AppendBlock(pDest)) ERREXIT1(pInfo, JERR_OUT_OF_MEMORY, 0);
  return TRUE;
}

void TermDestination(j_compress_ptr pInfo) {
  SZJpegMemDest* pDest = reinterpret_cast<SZJpegMemDest*>(pInfo->dest);
  // Only the last block can be partly used: 3 blocks with 1000 bytes free hold 3 * 4096 - 1000 =
  // 11288 bytes.
  size_t nTotal = pDest->m_nBlocks * kBlockBytes - pDest->m_Manager.free_in_buffer;
  if (nTotal > 0 && nTotal <= static_cast<size_t>(INT32_MAX)) {
    uint8_t* pResult = nullptr;
    if (ZNewBytes(&pResult, static_cast<int64_t>(nTotal))) {
      size_t nAt = 0;
      for (size_t i = 0; i < pDest->m_nBlocks && nAt < nTotal; ++i) {
        // Full blocks are copied whole and the last one in part: 11288 bytes go as 4096, 4096 and
        // 3096.
        size_t n = nTotal - nAt < kBlockBytes ? nTotal - nAt : kBlockBytes;
        std::memcpy(pResult + nAt, pDest->m_ppBlocks[i], n);
        nAt += n;
      }
      *pDest->m_ppResult = pResult;
      *pDest->m_pSize = static_cast<int32_t>(nTotal);
    } else {
      pDest->m_bFailed = true;
    }
  } else if (nTotal > 0) {
    pDest->m_bFailed = true;
  }
  FreeBlocks(pDest);
}
}  // namespace

int ZJpegEncode(const uint8_t* pRows, int32_t nWidth, int32_t nHeight, int32_t nRowBytes, int32_t nQuality,
                uint8_t** ppBytes, int32_t* pSize) {
  if (ppBytes) *ppBytes = nullptr;
  if (pSize) *pSize = 0;
  // The row step is compared in 64 bits; it may be larger than width x 3, but not smaller.
  if (!pRows || !ppBytes || !pSize || nWidth <= 0 || nHeight <= 0 || nWidth > kZImageMaxDimension ||
      nHeight > kZImageMaxDimension || static_cast<int64_t>(nRowBytes) < static_cast<int64_t>(nWidth) * 3)
    return -1;
  // A quality out of range is clamped, not refused.
  if (nQuality < 0) nQuality = 0;
  if (nQuality > 100) nQuality = 100;

  // Everything the error return touches lives outside the jump's reach.
  static_assert(std::is_trivially_destructible<SZJpegMemDest>::value, "longjmp crosses it");
  jpeg_compress_struct info;
  SZJpegError error;
  SZJpegMemDest dest;
  // Zeroed so that FreeBlocks finds an empty list if an error strikes before the first block.
  std::memset(&dest, 0, sizeof(dest));
  dest.m_ppResult = ppBytes;
  dest.m_pSize = pSize;
  info.err = jpeg_std_error(&error.m_Manager);
  error.m_Manager.error_exit = ExitToEncoder;
  if (setjmp(error.m_Return)) {
    jpeg_destroy_compress(&info);
    FreeBlocks(&dest);
    ZDeleteBytes(ppBytes);
    *pSize = 0;
    return -1;
  }
  jpeg_create_compress(&info);
  // In place before jpeg_start_compress, which calls init_destination.
  dest.m_Manager.init_destination = InitDestination;
  dest.m_Manager.empty_output_buffer = EmptyOutputBuffer;
  dest.m_Manager.term_destination = TermDestination;
  info.dest = &dest.m_Manager;

  info.image_width = static_cast<JDIMENSION>(nWidth);
  info.image_height = static_cast<JDIMENSION>(nHeight);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Picks its defaults from in_color_space, so the colour space has to be set first.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, nQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Steps by nRowBytes, so padding at the end of a row is skipped. The cast is there because
    // libjpeg's row type is not const.
    JSAMPROW pRow = const_cast<JSAMPROW>(pRows + static_cast<size_t>(nRowBytes) * info.next_scanline);
    jpeg_write_scanlines(&info, &pRow, 1);
  }
  // Flushes the last data and calls TermDestination, which fills in the caller's pointer and size.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  FreeBlocks(&dest);
  if (dest.m_bFailed) {
    ZDeleteBytes(ppBytes);
    *pSize = 0;
    return -1;
  }
  return 7;
}
