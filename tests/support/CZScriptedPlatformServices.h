// Platform services for tests: alerts are recorded and answered from a queue,
// time is set by hand, and files are deleted only in the record.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ZPlatformServices.h"

class CZScriptedPlatformServices : public IZPlatformServices {
 public:
  struct SZAlert {
    std::string m_Text;
    std::string m_Title;
    uint32_t m_nStyle;
  };

  // Installs itself for the test's lifetime, restoring the previous services after.
  CZScriptedPlatformServices() : m_pPrevious(ZSetPlatformServices(this)) {}
  ~CZScriptedPlatformServices() override { ZSetPlatformServices(m_pPrevious); }

  void QueueAnswer(int nAnswer) { m_Answers.push_back(nAnswer); }
  const std::vector<SZAlert>& GetAlerts() const { return m_Alerts; }
  void SetTime(int32_t nSeconds, int32_t nMilliseconds) {
    m_nSeconds = nSeconds;
    m_nMilliseconds = nMilliseconds;
  }

  int ShowAlert(const char* szText, const char* szTitle, uint32_t nStyle) override {
    m_Alerts.push_back({szText ? szText : "", szTitle ? szTitle : "", nStyle});
    if (m_Answers.empty()) return 1;
    int n = m_Answers.front();
    m_Answers.pop_front();
    return n;
  }
  void GetTimeNow(int32_t* pSeconds, int32_t* pMilliseconds) override {
    *pSeconds = m_nSeconds;
    *pMilliseconds = m_nMilliseconds;
  }
  double GetTimeNowSeconds() override { return m_nSeconds + m_nMilliseconds / 1000.0; }
  bool RemoveFile(const char* szPath) override {
    m_Removed.push_back(szPath);
    return true;
  }
  const std::vector<std::string>& GetRemovedFiles() const { return m_Removed; }
  void AdviseRandomAccess(void* pBlock, size_t nSize) override { m_Advised.push_back({pBlock, nSize}); }
  // The blocks advised for random access, in order.
  const std::vector<std::pair<void*, size_t>>& GetAdvisedBlocks() const { return m_Advised; }

 private:
  IZPlatformServices* m_pPrevious;
  std::deque<int> m_Answers;
  std::vector<SZAlert> m_Alerts;
  std::vector<std::string> m_Removed;
  std::vector<std::pair<void*, size_t>> m_Advised;
  int32_t m_nSeconds = 0;
  int32_t m_nMilliseconds = 0;
};
