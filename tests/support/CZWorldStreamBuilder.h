// Builds world-block streams for tests: a stream configured as a stream file of
// a chosen format version, and the pieces of a world block written one by one
// through the entities' own writers, so that tests can compose old layouts and
// damaged blocks that the persister's writer never produces.
#pragma once

#include <cstdint>
#include <vector>

#include "CZIStream.h"
#include "CZOStream.h"

class CZEntity;
class CZFramework;
class CZPersistContext;

// Registers with the entity factory the stored classes the stream tests build:
// the null object, the float keyed map and driver, the full kinematic state and
// the mesh cube, with their chunk tags.
void ZRegisterStreamTestClasses();

// Mode 2 (stream file), entity lengths on, and the given format version.
void ZPrepareStreamFile(CZPersistContext& context, int16_t nMajor, int16_t nMinor, int16_t nBuild);

class CZWorldStreamBuilder {
 public:
  CZWorldStreamBuilder(int16_t nMajor, int16_t nMinor, int16_t nBuild);

  CZOMemoryStream& Stream() { return m_Stream; }
  // The universe clock record of a framework.
  int WriteClock(CZFramework& framework);
  int WriteLong(int32_t n) { return m_Stream.WriteLong(n); }
  int WriteBool(bool b) { return m_Stream.WriteBool(b); }
  int WriteWord(uint16_t n) { return m_Stream.WriteWord(n); }
  // One chunk of the entity with the given parts (1 data, 2 references, 3 both).
  int WriteChunk(CZEntity* pEntity, uint16_t nFlags);
  // Gives the entity the address a writer gives the index-th entity of a kind.
  static void SetAddress(CZEntity* pEntity, int32_t nWorld, int32_t nKind, int32_t nIndex);
  // What follows the worlds: the current world offset, empty viewer settings,
  // no web parameters and, when the version has them, the evaluation-order
  // bool (false) and a record without an order.
  int WriteTail(int32_t nCurrentWorldOffset);

  std::vector<uint8_t> GetBytes() const;
  int16_t m_nMajor, m_nMinor, m_nBuild;

 private:
  CZOMemoryStream m_Stream;
};

// An input stream over bytes, prepared as a stream file of the given version.
class CZWorldStreamReader {
 public:
  CZWorldStreamReader(const std::vector<uint8_t>& bytes, int16_t nMajor, int16_t nMinor, int16_t nBuild);
  CZIMemoryStream& Stream() { return m_Stream; }

 private:
  std::vector<uint8_t> m_Bytes;
  CZIMemoryStream m_Stream;
};
