// Halton points: one radical inverse per dimension, each in its own prime base.
#pragma once

#include <cstdint>

class CZHaltonSampler {
 public:
  CZHaltonSampler() : m_nIndex(0), m_nCursor(0) {}

  void Reset() { m_nIndex = 0; }
  // Starts the next sample; its dimensions are then drawn with NextPrimePair.
  void NextSample();
  void Next2D(float& x, float& y);
  void Next3D(float& x, float& y, float& z);
  void Next4D(float& x, float& y, float& z, float& w);
  // Two more dimensions of the current sample, in the next two prime bases;
  // the bases start again at 2 once the cursor reaches 80.
  void NextPrimePair(float& a, float& b);

  int32_t GetIndex() const { return m_nIndex; }
  int32_t GetCursor() const { return m_nCursor; }

 private:
  void AdvanceIndex();

  int32_t m_nIndex;   // of the current sample
  int32_t m_nCursor;  // next position in the prime table
};
