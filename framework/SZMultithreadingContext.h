// Whether the ray tracer and the kd-tree builders may work in parallel:
// state 2 not decided, 1 allowed (a one-byte token is held), 0 not allowed.
#pragma once

#include <cstdint>

struct SZMultithreadingContext {
  static constexpr int32_t kStateNone = 2;
  static constexpr int32_t kStateAllowed = 1;
  static constexpr int32_t kStateDisabled = 0;

  SZMultithreadingContext() : m_nState(kStateNone), m_pToken(nullptr) {}
  ~SZMultithreadingContext() { Destroy(); }
  SZMultithreadingContext(const SZMultithreadingContext&) = delete;
  SZMultithreadingContext& operator=(const SZMultithreadingContext&) = delete;

  void Create(bool bAllowed) {
    Destroy();
    if (bAllowed) {
      m_pToken = new uint8_t(0);
      m_nState = kStateAllowed;
    } else {
      m_nState = kStateDisabled;
    }
  }
  void Destroy() {
    delete m_pToken;
    m_pToken = nullptr;
    m_nState = kStateNone;
  }

  int32_t m_nState;
  uint8_t* m_pToken;
};
