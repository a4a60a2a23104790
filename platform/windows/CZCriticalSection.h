// A Win32 critical section: the timer list and the engine's global lock each have one.
// Recursive for the thread that holds it, as critical sections are.
#pragma once

#include <windows.h>

class CZCriticalSection {
 public:
  CZCriticalSection() { InitializeCriticalSection(&m_Section); }
  ~CZCriticalSection() { DeleteCriticalSection(&m_Section); }
  CZCriticalSection(const CZCriticalSection&) = delete;
  CZCriticalSection& operator=(const CZCriticalSection&) = delete;

  void Enter() { EnterCriticalSection(&m_Section); }
  void Leave() { LeaveCriticalSection(&m_Section); }

 private:
  CRITICAL_SECTION m_Section;
};

// Holds a critical section for one scope.
class CZCriticalSectionGuard {
 public:
  explicit CZCriticalSectionGuard(CZCriticalSection& section) : m_Section(section) { m_Section.Enter(); }
  ~CZCriticalSectionGuard() { m_Section.Leave(); }
  CZCriticalSectionGuard(const CZCriticalSectionGuard&) = delete;
  CZCriticalSectionGuard& operator=(const CZCriticalSectionGuard&) = delete;

 private:
  CZCriticalSection& m_Section;
};
