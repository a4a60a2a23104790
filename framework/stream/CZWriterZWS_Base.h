// Saves the current content of a player as a stream that the same player can
// load again: first a temporary stream with each table entry in front of its
// block, then the final layout with the table gathered after the header and
// each block compressed where its flag asks for it.
#pragma once

#include <cstdint>

#include "CZFileHeaderReaderZWS.h"

class CZDataMap;
class CZEntity;
class CZFileSpec;
class CZFramework;
class CZOStream;

class CZWriterZWS_Base {
 public:
  static constexpr const char* kTempPrefix = "QOVTMP_";

  CZWriterZWS_Base();
  virtual ~CZWriterZWS_Base();
  CZWriterZWS_Base(const CZWriterZWS_Base&) = delete;
  CZWriterZWS_Base& operator=(const CZWriterZWS_Base&) = delete;

  virtual void Reset() { m_pFramework = nullptr; }
  virtual void OnSaveBegin() {}
  virtual void OnWorldBlockWritten() {}
  virtual void OnEntityDataWritten(CZEntity* /*pEntity*/, int32_t /*nBlock*/, int32_t /*nPriority*/) {}
  virtual void OnBlockCopied(int32_t /*nBlock*/, int32_t /*nFilePos*/, int32_t /*nStoredSize*/) {}
  virtual void OnSaveEnd() {}
  virtual void MarkObjectsToSave() = 0;
  virtual int CopyCompressed(const CZFileSpec& tempFile, const CZFileSpec& targetFile, int32_t nKind,
                             int16_t nValueA, int16_t nValueB) = 0;

  void SetFramework(CZFramework* pFramework) { m_pFramework = pFramework; }
  CZFramework* GetFramework() const { return m_pFramework; }
  int32_t GetBlockCount() const { return m_nBlockCount; }

  // Kind 0 writes the I form of the kind word; the player passes 1.
  int Publish(const CZFileSpec& file, int32_t nKind, bool bResetClock, int16_t nValueA, int16_t nValueB);
  int SaveToFile(const CZFileSpec& file, int32_t nKind, int16_t nValueA, int16_t nValueB);
  int WriteTempStream(const CZFileSpec& tempFile, int32_t nKind, int16_t nValueA, int16_t nValueB);
  int WriteWorldBlock(CZOStream& stream);
  int WriteAllEntityDataBlocks(CZOStream& stream, int nPhase);
  int WriteEntityDataBlocks(CZOStream& stream, int nPhase, int32_t nPriority);

  static int WriteHeader(CZOStream& stream, const SZStreamHeader& header);
  static int RewriteHeader(CZOStream& stream, const SZStreamHeader& header);
  static int WriteBlockEntry(CZOStream& stream, const SZBlockEntry& entry);
  // Writes the entry at nPos and returns to where the stream was.
  static int RewriteBlockEntry(CZOStream& stream, int32_t nPos, const SZBlockEntry& entry);

 protected:
  CZFramework* m_pFramework;  // not owned
  int32_t m_nBlockCount;
};

class CZWriterZWS_Browser : public CZWriterZWS_Base {
 public:
  // The save flag of every data map, property, action and sensor of the current world.
  void MarkObjectsToSave() override;
  int CopyCompressed(const CZFileSpec& tempFile, const CZFileSpec& targetFile, int32_t nKind, int16_t nValueA,
                     int16_t nValueB) override;
};
