// What readers and writers of records agree on: the format version of the data,
// the stream mode, the pass's option flags, length blocks and check values.
#pragma once

#include <cstdint>

struct SZStreamVersion {
  int16_t m_nMajor;
  int16_t m_nMinor;
  int16_t m_nBuild;
  int16_t m_nRevision;
};

class CZPersistContext {
 public:
  // Option flags of a pass over a world.
  static constexpr uint16_t kOptionData = 0x1;
  static constexpr uint16_t kOptionReferences = 0x2;
  // Stream mode of the contents of stream files.
  static constexpr int32_t kModeStreamFile = 2;

  CZPersistContext();
  virtual ~CZPersistContext() {}

  // The format version that every version gate tests.
  void SetVersion(int16_t nMajor, int16_t nMinor, int16_t nBuild, int16_t nRevision);
  const SZStreamVersion& GetVersion() const { return m_bUseFirstVersion ? m_Version1 : m_Version2; }
  void SetFirstVersion(int16_t nMajor, int16_t nMinor, int16_t nBuild, int16_t nRevision);
  const SZStreamVersion& GetFirstVersion() const { return m_Version1; }
  void SelectFirstVersion(bool bFirst) { m_bUseFirstVersion = bFirst; }

  // (major, minor, build) compared lexicographically; the revision never counts.
  bool IsVersionNewerThan(int nMajor, int nMinor, int nBuild) const;
  bool IsVersionOlderThan(int nMajor, int nMinor, int nBuild) const;
  bool IsVersionAtMost(int nMajor, int nMinor, int nBuild) const;

  void SetStreamMode(int32_t nMode) { m_nStreamMode = nMode; }
  int32_t GetStreamMode() const { return m_nStreamMode; }
  void SetOptionFlags(uint16_t nFlags) { m_nOptionFlags = nFlags; }
  uint16_t GetOptionFlags() const { return m_nOptionFlags; }
  void EnableBlocks(bool bEnable) { m_bBlocksEnabled = bEnable; }
  bool AreBlocksEnabled() const { return m_bBlocksEnabled; }
  void SetIFlag(bool bSet) { m_bIFlag = bSet; }
  bool GetIFlag() const { return m_bIFlag; }

  // The values that open and close the current record.
  void SetCheckValues(uint16_t nHead, uint16_t nTail) {
    m_nHeadCheckValue = nHead;
    m_nTailCheckValue = nTail;
  }
  uint16_t GetHeadCheckValue() const { return m_nHeadCheckValue; }
  uint16_t GetTailCheckValue() const { return m_nTailCheckValue; }
  void ClearCheckValues() { m_nHeadCheckValue = m_nTailCheckValue = 0; }

 private:
  int CompareVersion(int nMajor, int nMinor, int nBuild) const;

  SZStreamVersion m_Version1;
  SZStreamVersion m_Version2;
  int32_t m_nStreamMode;
  uint16_t m_nOptionFlags;
  bool m_bBlocksEnabled;
  bool m_bIFlag;
  bool m_bUseFirstVersion;
  uint16_t m_nHeadCheckValue;
  uint16_t m_nTailCheckValue;
};
