// Base64 text of a block of bytes (standard alphabet, "=" padding), broken into
// lines of 76 characters by CR LF as MIME mail does.
#pragma once

#include <cstdint>

class CZBase64Encoder {
 public:
  CZBase64Encoder() : m_pOutput(nullptr) {}
  ~CZBase64Encoder() { delete[] m_pOutput; }
  CZBase64Encoder(const CZBase64Encoder&) = delete;
  CZBase64Encoder& operator=(const CZBase64Encoder&) = delete;

  // Replaces the output buffer by a zero-filled one of n bytes.
  void AllocOutput(int64_t n);
  // Encodes n bytes. The out text lives in the encoder's buffer until the next
  // Encode or the encoder's destruction; the out length counts the line breaks.
  // 7, or -1 for a negative count or a text too long for a 32-bit length.
  int Encode(const void* pData, int32_t n, const char** pszText, int32_t* pnLength);

 private:
  char* m_pOutput;  // owned
};
