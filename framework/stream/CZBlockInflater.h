// Inflates one compressed block after another from the pieces of stored bytes as
// they arrive, into one output buffer kept from block to block. A block's rules are
// the reader's: the output grows with what inflating really produces and never past
// the declared size; a block that would produce more, that ends before its stream
// does, or that is not zlib data fails once all its stored bytes are in.
#pragma once

#include <cstdint>

struct z_stream_s;

class CZBlockInflater {
 public:
  CZBlockInflater();
  ~CZBlockInflater();
  CZBlockInflater(const CZBlockInflater&) = delete;
  CZBlockInflater& operator=(const CZBlockInflater&) = delete;

  // Starts a block that declares nDeclaredSize inflated bytes.
  void Begin(int32_t nDeclaredSize);
  // Inflates the next stored bytes. After a failure or the end of the block's zlib
  // stream the rest is passed over.
  void Feed(const uint8_t* pData, uint32_t nBytes);
  // Once every stored byte was fed: 7 when the zlib stream ended at exactly the
  // declared size, else -1.
  int Finish();
  // The block inflated so far; valid until the next Begin, Feed or Release.
  const uint8_t* GetData() const;
  int32_t GetSize() const { return m_nProduced; }
  int32_t GetCapacity() const { return m_nCapacity; }
  // Frees the buffer and zlib's state.
  void Release();
  // Hands the output buffer over (GetData's, or null), so that whatever runs while a
  // block is read cannot free it; TakeBack returns it for the next block, or frees it
  // when the inflater was given another meanwhile.
  uint8_t* HandOver(int32_t* pCapacity);
  void TakeBack(uint8_t* pBuffer, int32_t nCapacity);

 private:
  static constexpr int32_t kStateIdle = 0;
  static constexpr int32_t kStateRunning = 1;
  static constexpr int32_t kStateEnded = 2;
  static constexpr int32_t kStateFailed = 3;

  void Grow(int32_t nAtLeast);

  z_stream_s* m_pZ;    // owned, kept from block to block
  uint8_t* m_pBuffer;  // owned (malloc), kept from block to block
  int32_t m_nCapacity;
  int32_t m_nProduced;
  int32_t m_nDeclared;
  int32_t m_nState;
};
