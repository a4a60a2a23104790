// Abstract base of every geometry of a world. It owns the vertex array, caches
// of its box, volume and centroid, and the stack of access words through which
// every reader and writer announces what it reads or changes: read bits let
// procedural geometry regenerate lazily, write bits invalidate caches and raise
// the change counters that renderers, deformers and the ray tracer compare.
#pragma once

#include <cstdint>
#include <vector>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZDataMap.h"
#include "CZFlexArray.h"
#include "CZVector3.h"
#include "SZDisplayOptions.h"
#include "SZVertex.h"

class CZObject;
class CZProperty;
class IZGraphPort3D;

constexpr int32_t kZClassShape = 12;
constexpr int32_t kZClassGeometry = 22;
constexpr int32_t kZClassMeshRevolution = 32;
constexpr int32_t kZClassMeshExtrusion = 33;
constexpr int32_t kZClassSubdivisionCurve = 36;
constexpr int32_t kZClassText3D = 40;
constexpr int32_t kZClassGeometryGenerator = 114;

// Access-word bits.
constexpr uint32_t kZAccessReadPositions = 0x1;
constexpr uint32_t kZAccessReadVertexNormals = 0x2;
constexpr uint32_t kZAccessReadFaceNormals = 0x4;
constexpr uint32_t kZAccessReadCornerNormals = 0x8;
constexpr uint32_t kZAccessReadHardEdges = 0x10;
constexpr uint32_t kZAccessWritePositions = 0x100;
constexpr uint32_t kZAccessReadFaces = 0x1000;
constexpr uint32_t kZAccessReadEdges = 0x2000;
constexpr uint32_t kZAccessReadFaceEdges = 0x4000;
constexpr uint32_t kZAccessWriteTopology = 0x8000;
constexpr uint32_t kZAccessReadColors = 0x10000;
constexpr uint32_t kZAccessReadTexCoords = 0x20000;
constexpr uint32_t kZAccessReadFaceColors = 0x40000;
constexpr uint32_t kZAccessWriteColors = 0x100000;
constexpr uint32_t kZAccessWriteTexCoords = 0x200000;
constexpr uint32_t kZAccessWriteFaceColors = 0x400000;
constexpr uint32_t kZAccessGeneratorOutput = 0x2000000;
constexpr uint32_t kZAccessWriteSmoothing = 0x10000000;
constexpr uint32_t kZAccessWriteParams = 0x20000000;
constexpr uint32_t kZAccessWriteModes = 0x40000000;
constexpr uint32_t kZAccessWriteNormalMode = 0x80000000;
constexpr uint32_t kZAccessReadMask = 0x7701F;
constexpr uint32_t kZAccessWriteMask = 0xF0708F00;
constexpr uint32_t kZAccessGenerate = 0x8100;
constexpr uint32_t kZAccessStream = 0x7071001;

// Bits of m_nFlags.
constexpr uint8_t kZGeomBoxDirty = 0x01;
constexpr uint8_t kZGeomVolumeDirty = 0x02;
constexpr uint8_t kZGeomCentroidDirty = 0x04;
constexpr uint8_t kZGeomCachesDirty = 0x07;
constexpr uint8_t kZGeomRegenerating = 0x10;
constexpr uint8_t kZGeomSeparatePositions = 0x20;
constexpr uint8_t kZGeomColorsPublished = 0x40;
constexpr uint8_t kZGeomTexCoordsPublished = 0x80;

// The index of the lowest set bit of a non-zero word.
inline int ZLowestSetBit(uint64_t n) {
#if defined(__GNUC__)
  return __builtin_ctzll(n);
#else
  int i = 0;
  while (!(n & 1)) {
    n >>= 1;
    ++i;
  }
  return i;
#endif
}

class CZGeometry : public CZDataMap {
  ZDECLARE_CLASS_ID(kZClassGeometry, CZDataMap)

 public:
  CZGeometry();
  ~CZGeometry() override;

  // Virtual operations of the geometry, in slot order.
  virtual void DeleteVertices(const CZLongFArray& /*vertices*/) {}
  virtual void Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) = 0;
  virtual void DrawVertexMarkers(IZGraphPort3D* pPort, const SZDisplayOptions& options, bool bIsFirstOwner);
  virtual void Subdivide(const CZLongFArray& /*faces*/, int32_t /*nTimes*/) {}
  virtual bool CanSubdivide(const CZLongFArray& /*faces*/) { return true; }
  virtual bool Simplify(const CZLongFArray& /*faces*/, float /*fAngle*/, float /*fRatio*/) { return false; }
  virtual void Reverse() {}
  virtual void BeginAccess(uint32_t nWord);
  virtual void EndAccess();
  virtual bool IsGenerated() const { return false; }
  virtual void SetFrozen(bool bFrozen);
  virtual const char* GetObsoleteTag() const { return "CodeToRemove"; }
  virtual void InsertVertices(int32_t nCount, int32_t nAt);
  virtual void AllocVertexInfo(int32_t nFirst, int32_t nLast);
  virtual void FreeVertexInfo(int32_t nFirst, int32_t nLast);
  virtual void CopyVertexInfo(const CZGeometry* pOther);
  virtual void ComputeBoundingBox();
  virtual void UpdateBoxVolume();
  virtual void ComputeCentroid();
  virtual void Clear() { RemoveAllVertices(); }
  virtual void Generate() {}
  virtual void GenerateFromProfile(CZObject* /*pProfile*/, CZObject* /*pPath*/) {}

  // Entity operations.
  void Reset() override;
  void CopyFrom(const CZEntity* pSource) override;
  bool ParamIDsMatch(int32_t nA, int32_t nB) const override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  int GetParamElemCount(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  void GetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector2& value) override;
  void GetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3At(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZVector3& value) override;
  void GetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, CZColor& out) override;
  void SetParamColorAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, const CZColor& value) override;
  void GetParamGeom(int32_t nParamID, int32_t nSpace, CZVector3PtrArray& out) override;
  void SetParamGeom(int32_t nParamID, int32_t nSpace, const CZVector3PtrArray& value) override;
  void SetParamChanged(int32_t nParamID, int32_t nIndex) override;
  void ClearParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool IsParamChanged(int32_t nParamID, int32_t nIndex) override;
  bool HasChangedParams() override { return CZDataMap::HasChangedParams() || m_nNbMarked > 0; }
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WritePhaseData(CZOStream& stream, int nPhase, int32_t nArg1, int32_t nArg2, void* pData) override;
  int ReadPhaseData(CZIStream& stream, int nPhase, int32_t nArg1, int32_t nArg2) override;

  // Regeneration through Generate; revolution and extrusion meshes rebuild
  // only through RegenerateFromProfile.
  void Regenerate();
  void RegenerateAfterLoad() override {
    if (IsGenerated() && !IsFrozen()) Regenerate();
  }
  void RegenerateFromProfile(CZObject* pProfile, CZObject* pPath);
  const CZBox3D& GetBoundingBox();

  void AllocSeparatePositions();
  void FreeSeparatePositions();
  void RefreshSeparatePositions();
  // Writes the saved positions back into the vertices that may differ from
  // them: those declared written since the last restore, or every vertex once
  // anything else could have written positions or the saved positions.
  void CommitSeparatePositions();

  // A write access whose opener tells, through DeclarePositionWritten and
  // DeclarePositionsWritten, every vertex whose position it writes. Any other
  // access that can write positions counts as having written them all.
  void BeginDeclaredAccess(uint32_t nWord);
  void DeclarePositionWritten(int32_t nIndex) {
    if (m_bAllPositionsMoved || nIndex < 0 || nIndex >= m_nNbVertices) return;
    if (m_MovedBits.size() != MovedWordCount()) {
      MarkAllPositionsMoved();
      return;
    }
    m_MovedBits[static_cast<size_t>(nIndex) >> 6] |= uint64_t{1} << (nIndex & 63);
  }
  void DeclarePositionsWritten(int32_t nFirst, int32_t nCount);
  // Whether the next restore writes back every vertex.
  bool AreAllPositionsMoved() const { return m_bAllPositionsMoved; }

  void RemoveVertex(int32_t nIndex);
  // One vertex at the end, with its separate position when the geometry keeps them;
  // answers its index, or -1 when the geometry cannot grow.
  int32_t AppendPoint(const CZVector3& point);
  void RemoveAllVertices();

  void CopyGeometryFrom(CZGeometry* pOther);
  void CopyAllFrom(CZGeometry* pOther);

  // The material that every owner shape shares, else the framework's global one.
  CZProperty* GetCommonMaterial();
  CZColor GetDisplayColor();
  bool HasSamePositions(CZGeometry* pOther);

  void PublishColors();
  void UnpublishColors();
  void PublishTexCoords();
  void UnpublishTexCoords();

  // The stored vertices of a source geometry (this one or its working copy).
  int WriteVertices(CZOStream& stream, const CZGeometry* pSource) const;
  // Flags and vertices as the chunk and the phase-2 data store them.
  int ReadGeometryData(CZIStream& stream, bool bSevenFlags);

  // Fields.
  int32_t GetVertexCount() const { return m_nNbVertices; }
  // Writable vertices handed out with no access open could be written unseen.
  SZVertex* GetVertices() {
    if (m_AccessStack.GetCount() == 0) MarkAllPositionsMoved();
    return m_pVertices;
  }
  const SZVertex* GetVertices() const { return m_pVertices; }
  // The writable saved positions: the caller may change any of them.
  CZVector3* GetSeparatePositions() {
    MarkAllPositionsMoved();
    return m_pSeparatePositions;
  }
  const CZVector3* GetSeparatePositions() const { return m_pSeparatePositions; }
  uint8_t GetFlags() const { return m_nFlags; }
  bool AreColorsPublished() const { return (m_nFlags & kZGeomColorsPublished) != 0; }
  bool AreTexCoordsPublished() const { return (m_nFlags & kZGeomTexCoordsPublished) != 0; }
  bool UsesSeparatePositions() const { return (m_nFlags & kZGeomSeparatePositions) != 0; }
  bool IsFrozen() const { return m_bFrozen; }
  bool IsReversed() const { return m_bReversed; }
  float GetVolume() const { return m_fVolume; }
  const CZVector3& GetCentroid() const { return m_Centroid; }
  int GetAccessDepth() const { return m_AccessStack.GetCount(); }
  CZGeometry* GetWorkingCopy() const { return m_pWorkingCopy; }
  int32_t GetVertexStamp() const { return m_nVertexStamp; }
  int32_t GetSmoothingStamp() const { return m_nSmoothingStamp; }
  int32_t GetTopologyStamp() const { return m_nTopologyStamp; }
  int32_t GetParamStamp() const { return m_nParamStamp; }
  int32_t GetColorStamp() const { return m_nColorStamp; }
  int32_t GetTexCoordStamp() const { return m_nTexCoordStamp; }
  int32_t GetModeStamp() const { return m_nModeStamp; }
  int32_t GetRegenCount() const { return m_nRegenCount; }
  int32_t GetMarkedCount() const { return m_nNbMarked; }
  void SetRegenPending() { m_bRegenPending = true; }
  bool IsRegenerationPending() const { return IsRegenerationDue(); }

 protected:
  bool IsProfileMesh() const { return IsKindOf(kZClassMeshRevolution) || IsKindOf(kZClassMeshExtrusion); }
  // Revolution and extrusion meshes count as frozen unless a generator writes them.
  bool IsFrozenForStream() const;
  bool IsVertexIndexValid(int32_t nIndex) const { return nIndex >= 0 && nIndex < m_nNbVertices; }
  // Called inside the write access of CommitSeparatePositions, once the saved
  // positions are back, so that derived data can be mended in place.
  // pMovedBits has a set bit for each vertex restored, or is null when every
  // vertex was.
  virtual void SeparatePositionsRestored(const uint64_t* /*pMovedBits*/) {}
  // The next restore writes back every vertex.
  void MarkAllPositionsMoved() { m_bAllPositionsMoved = true; }
  // Whether the next reading access would regenerate.
  bool IsRegenerationDue() const {
    return (m_bRegenPending || m_nParamStamp != m_nGenParamStamp) && (m_nFlags & kZGeomRegenerating) == 0;
  }
  // Sets or clears a per-vertex mark, keeping m_nNbMarked in step for the
  // position, colour and texture-coordinate marks.
  void ChangeVertexMark(int32_t nIndex, int32_t nParamID, bool bSet);
  // Frees the records and arrays of every vertex without telling anyone.
  void FreeAllVertexData();
  void NotifyOwnersGrown(int32_t nCount);
  void NotifyOwnersShrunk(int32_t nCount);

  CZBox3D m_BBox;
  float m_fVolume;
  CZVector3 m_Centroid;
  CZGeometry* m_pWorkingCopy;
  int32_t m_nNbVertices;
  SZVertex* m_pVertices;
  CZVector3* m_pSeparatePositions;
  CZGeometryAccessFArray m_AccessStack;
  uint8_t m_nFlags;
  bool m_bFrozen;
  bool m_bReversed;
  int32_t m_nVertexStamp;
  int32_t m_nSmoothingStamp;
  int32_t m_nTopologyStamp;
  int32_t m_nParamStamp;
  int32_t m_nColorStamp;
  int32_t m_nTexCoordStamp;
  int32_t m_nModeStamp;
  int32_t m_nRegenCount;
  bool m_bRegenPending;
  int32_t m_nGenVertexStamp;
  int32_t m_nGenTopologyStamp;
  int32_t m_nGenParamStamp;
  int32_t m_nGenColorStamp;
  int32_t m_nGenTexCoordStamp;
  int32_t m_nNbMarked;

 private:
  size_t MovedWordCount() const { return (static_cast<size_t>(m_nNbVertices) + 63) >> 6; }

  // The vertices whose positions may differ from the saved ones since the
  // last restore: every one, or those with a set bit (one bit per vertex,
  // kept only while saved positions exist).
  bool m_bAllPositionsMoved = true;
  std::vector<uint64_t> m_MovedBits;
  // A set bit for each open access, by depth, that declares its writes.
  uint64_t m_nDeclaredAccesses = 0;
  bool m_bNextAccessDeclared = false;
};
