#include "CZBlockInflater.h"

#include <zlib.h>

#include <cstdlib>
#include <new>

namespace {

// The first buffer: a usual block's output fits after a few doublings, and a block
// that declares much but inflates to little never costs its declared size.
constexpr int64_t kFirstCapacity = 64 * 1024;

}  // namespace

CZBlockInflater::CZBlockInflater()
    : m_pZ(nullptr),
      m_pBuffer(nullptr),
      m_nCapacity(0),
      m_nProduced(0),
      m_nDeclared(0),
      m_nState(kStateIdle) {}

CZBlockInflater::~CZBlockInflater() {
  Release();
}

void CZBlockInflater::Release() {
  if (m_pZ) {
    inflateEnd(m_pZ);
    delete m_pZ;
    m_pZ = nullptr;
  }
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
  m_nCapacity = 0;
  m_nProduced = 0;
  m_nState = kStateIdle;
}

void CZBlockInflater::Begin(int32_t nDeclaredSize) {
  m_nProduced = 0;
  m_nDeclared = nDeclaredSize;
  m_nState = kStateFailed;
  if (nDeclaredSize < 0) return;
  if (!m_pZ) {
    z_stream* pZ = new z_stream{};
    if (inflateInit(pZ) != Z_OK) {
      delete pZ;
      return;
    }
    m_pZ = pZ;
  } else if (inflateReset(m_pZ) != Z_OK) {
    return;
  }
  m_nState = kStateRunning;
}

void CZBlockInflater::Grow(int32_t nAtLeast) {
  int64_t nNew = static_cast<int64_t>(m_nCapacity) * 2;
  if (nNew < kFirstCapacity) nNew = kFirstCapacity;
  if (nNew < nAtLeast) nNew = nAtLeast;
  if (nNew > m_nDeclared) nNew = m_nDeclared;
  // What was inflated stays; a buffer that holds nothing yet is made anew, not copied.
  void* pNew = nullptr;
  if (m_nProduced > 0) {
    pNew = std::realloc(m_pBuffer, static_cast<size_t>(nNew));
  } else {
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    pNew = std::malloc(static_cast<size_t>(nNew));
  }
  if (!pNew) throw std::bad_alloc();
  m_pBuffer = static_cast<uint8_t*>(pNew);
  m_nCapacity = static_cast<int32_t>(nNew);
}

void CZBlockInflater::Feed(const uint8_t* pData, uint32_t nBytes) {
  if (m_nState != kStateRunning || nBytes == 0) return;
  m_pZ->next_in = const_cast<Bytef*>(pData);
  m_pZ->avail_in = static_cast<uInt>(nBytes);
  while (m_pZ->avail_in > 0) {
    uint8_t spare = 0;
    // At the declared size, one spare byte tells whether more output would follow.
    const bool bFull = m_nProduced == m_nDeclared;
    if (!bFull && m_nProduced == m_nCapacity) Grow(m_nProduced + 1);
    // A buffer kept from a larger block still takes no more than this block declares.
    const int32_t nLimit = m_nCapacity < m_nDeclared ? m_nCapacity : m_nDeclared;
    m_pZ->next_out = bFull ? &spare : m_pBuffer + m_nProduced;
    m_pZ->avail_out = bFull ? 1u : static_cast<uInt>(nLimit - m_nProduced);
    const uInt nRoom = m_pZ->avail_out;
    const int nZ = inflate(m_pZ, Z_NO_FLUSH);
    const int32_t nOut = static_cast<int32_t>(nRoom - m_pZ->avail_out);
    if (bFull && nOut > 0) {
      m_nState = kStateFailed;  // more than declared
      return;
    }
    m_nProduced += nOut;
    if (nZ == Z_STREAM_END) {
      m_nState = kStateEnded;
      return;
    }
    if (nZ != Z_OK && nZ != Z_BUF_ERROR) {
      m_nState = kStateFailed;
      return;
    }
    // No progress with input and room left cannot happen for zlib; stop rather than spin.
    if (nOut == 0 && m_pZ->avail_out > 0 && nZ == Z_BUF_ERROR) {
      m_nState = kStateFailed;
      return;
    }
  }
}

uint8_t* CZBlockInflater::HandOver(int32_t* pCapacity) {
  uint8_t* p = m_pBuffer;
  *pCapacity = m_nCapacity;
  m_pBuffer = nullptr;
  m_nCapacity = 0;
  m_nProduced = 0;
  return p;
}

void CZBlockInflater::TakeBack(uint8_t* pBuffer, int32_t nCapacity) {
  if (m_pBuffer || !pBuffer) {
    std::free(pBuffer);
    return;
  }
  m_pBuffer = pBuffer;
  m_nCapacity = nCapacity;
  m_nProduced = 0;
}

const uint8_t* CZBlockInflater::GetData() const {
  static const uint8_t s_None[1] = {0};
  return m_pBuffer ? m_pBuffer : s_None;
}

int CZBlockInflater::Finish() {
  const bool bOk = m_nState == kStateEnded && m_nProduced == m_nDeclared;
  m_nState = kStateIdle;
  return bOk ? 7 : -1;
}
