// Turns the blocks of a stream into content of the running universe: the world
// block goes to the interface persister in the request's reaction mode, every
// other block feeds later load phases into the data maps the world block made.
#pragma once

#include <cstdint>

#include "CZFileHeaderReaderZWS.h"
#include "CZFlexArray.h"
#include "CZString.h"

class CZEntity;
class CZFramework;
class CZWorld;
class IZDownloadRequester;

class CZReaderZWS : public CZFileHeaderReaderZWS {
 public:
  // Reaction modes.
  static constexpr int32_t kReactReplace = 0;
  static constexpr int32_t kReactMerge = 1;
  static constexpr int32_t kReactSubstitution = 2;
  static constexpr int32_t kReactMergeAndConnect = 3;
  static constexpr int32_t kReactIntoObject = 4;
  // Entity kind of a data map in an object reference.
  static constexpr int32_t kKindDataMap = 3;

  CZReaderZWS();
  ~CZReaderZWS() override;

  // Takes the buffer (stored bytes of block i): it is freed and the pointer cleared in every case.
  int LoadBlock(int32_t nBlock, uint8_t*& pBuffer, CZFramework* pFramework, bool bIFlag,
                IZDownloadRequester* pRequester);
  // Reads block i from its inflated bytes, which stay the caller's.
  int LoadInflatedBlock(int32_t nBlock, const uint8_t* pData, int32_t nLength, CZFramework* pFramework,
                        bool bIFlag, IZDownloadRequester* pRequester);
  // Inflates into a new buffer that grows with the output up to the declared
  // size (all of it on success), handed out even on failure. 7 only when the
  // data inflates to exactly the declared size; more output is refused at once.
  static int DecompressBlock(int32_t nStoredSize, const uint8_t* pStored, int32_t nDeclaredSize,
                             uint8_t** ppNewBuffer);
  int ReadObjectDataBlock(CZIStream& stream, int nPhase, CZFramework* pFramework);
  CZEntity* MapObjectReference(int32_t nReference, CZFramework* pFramework) const;
  bool MatchSubstitutionNames(CZFramework* pFramework, CZWorld* pWorld);

  void SetReactionMode(int32_t nMode) { m_nReactionMode = nMode; }
  int32_t GetReactionMode() const { return m_nReactionMode; }
  int32_t GetBaseCount() const { return m_nBaseCount; }
  void SetBaseCount(int32_t nCount) { m_nBaseCount = nCount; }
  CZLongFArray& GetObjectMap() { return m_ObjectMap; }
  // What the last refused block got wrong, where the reader knows it; empty otherwise.
  const char* GetFailureNote() const { return m_FailureNote.GetText(); }
  int32_t GetSubstitutionCount() const { return m_nSubstitutionCount; }
  int32_t GetSubstitution(int32_t k) const {
    return (k >= 0 && k < m_nSubstitutionCount) ? m_pSubstitutionMap[k] : -1;
  }

 private:
  int ReadBlock(const SZBlockEntry& entry, const uint8_t* pData, int32_t nLength, CZFramework* pFramework,
                bool bIFlag, IZDownloadRequester* pRequester);
  int LoadWorldBlock(CZIStream& stream, CZFramework* pFramework, IZDownloadRequester* pRequester);
  // The data map a reference names in the reaction mode, or null.
  CZEntity* ResolveReference(int32_t nReference, CZFramework* pFramework) const;

  int32_t m_nBaseCount;
  CZLongFArray m_ObjectMap;
  CZString m_FailureNote;
  int32_t m_nRecordIndex = -1;  // the data block's record being read
  int32_t m_nReactionMode;
  int32_t* m_pSubstitutionMap;  // owned
  int32_t m_nSubstitutionCount;
};
