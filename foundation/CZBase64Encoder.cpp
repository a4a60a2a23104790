/*
 * Turns each three input bytes into four characters, sending the text to a buffer sized beforehand
 * for the whole result. Encode checks its arguments, has AllocOutput replace the previous buffer,
 * then handles full groups and a padded remainder.
 */
#include "CZBase64Encoder.h"

#include <cstring>

#include "ZResult.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 76;

}  // namespace

void CZBase64Encoder::AllocOutput(int64_t n) {
  delete[] m_pOutput;
  // Cleared before the allocation, so a throwing new leaves no dangling pointer for the
  // destructor.
  m_pOutput = nullptr;
  m_pOutput = new char[static_cast<size_t>(n)];
  memset(m_pOutput, 0, static_cast<size_t>(n));
}

int CZBase64Encoder::Encode(const void* pData, int32_t n, const char** pszText, int32_t* pnLength) {
  if (n < 0 || (n > 0 && pData == nullptr)) return kZFail;
  // Sized in 64 bits: 4n overflows 32 bits for inputs above 512 MB.
  const int64_t nChars = 4 * static_cast<int64_t>(n) / 3;
  // The ten spare bytes cover the terminator and the padding lost in the division: for n = 1, one
  // character is counted but four are written.
  const int64_t nSize = nChars + (nChars / kLineLength) * 2 + 10;
  if (nSize > INT32_MAX) return kZFail;
  AllocOutput(nSize);

  const uint8_t* pIn = static_cast<const uint8_t*>(pData);
  char* pOut = m_pOutput;
  int nOnLine = 0;
  int32_t i = 0;
  for (; n - i >= 3; i += 3) {
    const uint32_t nBits = (uint32_t(pIn[i]) << 16) | (uint32_t(pIn[i + 1]) << 8) | pIn[i + 2];
    *pOut++ = kAlphabet[(nBits >> 18) & 63];
    *pOut++ = kAlphabet[(nBits >> 12) & 63];
    *pOut++ = kAlphabet[(nBits >> 6) & 63];
    *pOut++ = kAlphabet[nBits & 63];
    nOnLine += 4;
    // The line length is a multiple of four, so a group is never split. 57 bytes fill one line and
    // the text ends in CR LF, length 78.
    if (nOnLine >= kLineLength) {
      *pOut++ = '\r';
      *pOut++ = '\n';
      nOnLine = 0;
    }
  }
  // One or two bytes remain, with zero bits filling the group: the single byte 77 gives "TQ==".
  const int32_t nRest = n - i;
  if (nRest > 0) {
    const uint32_t nBits = (uint32_t(pIn[i]) << 16) | (nRest == 2 ? uint32_t(pIn[i + 1]) << 8 : 0u);
    *pOut++ = kAlphabet[(nBits >> 18) & 63];
    *pOut++ = kAlphabet[(nBits >> 12) & 63];
    *pOut++ = nRest == 2 ? kAlphabet[(nBits >> 6) & 63] : '=';
    *pOut++ = '=';
  }
  *pOut = '\0';
  if (pszText) *pszText = m_pOutput;
  if (pnLength) *pnLength = static_cast<int32_t>(pOut - m_pOutput);
  return kZOk;
}
