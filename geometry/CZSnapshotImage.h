// The image a graph port's CreateSnapshot hands back: RGBA bytes, 8 bits per
// component, alpha last and not premultiplied, rows of 4 x width bytes, bottom
// row first as OpenGL reads them. The caller deletes it; the platform layer
// turns it into whatever its host draws.
#pragma once

#include <cstdint>
#include <vector>

class CZSnapshotImage {
 public:
  CZSnapshotImage(int32_t nWidth, int32_t nHeight)
      : m_nWidth(nWidth > 0 ? nWidth : 0),
        m_nHeight(nHeight > 0 ? nHeight : 0),
        m_Bytes(static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight) * 4u, 0) {}

  int32_t GetWidth() const { return m_nWidth; }
  int32_t GetHeight() const { return m_nHeight; }
  int32_t GetRowBytes() const { return 4 * m_nWidth; }
  uint8_t* GetBytes() { return m_Bytes.data(); }
  const uint8_t* GetBytes() const { return m_Bytes.data(); }

 private:
  int32_t m_nWidth;
  int32_t m_nHeight;
  std::vector<uint8_t> m_Bytes;
};
