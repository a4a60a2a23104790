// One snap source or snap target of a macro object: which snap types it fits,
// which feature of the object's box it stands for (its nature and the face or
// edge arguments), the distance limits and behaviour flags the snapping search
// reads, and a cache of that feature in world coordinates. Also the page's
// "key=value" definition grammar and the functions that prepare candidate
// objects for the snapping search.
#pragma once

#include <cstdint>

#include "CZCoordFrame.h"
#include "CZFlexArray.h"
#include "CZString.h"

class CZBox3D;
class CZIStream;
class CZLine;
class CZObject;
class CZObjectPtrFArray;
class CZOri;
class CZOStream;
class CZQuadFace;
class CZTypedValue;
class CZVector3;
class IZMOInfoOwner;

// Natures: the feature of the box an entry stands for.
constexpr int32_t kZSnapNatureNone = 0;
constexpr int32_t kZSnapPointAllCorners = 1;
constexpr int32_t kZSnapPointFaceCorners = 2;
constexpr int32_t kZSnapPointFaceMidEdges4 = 3;
constexpr int32_t kZSnapPointFaceMidEdges2 = 4;
constexpr int32_t kZSnapPointSingleMidEdge = 5;
constexpr int32_t kZSnapPointFaceCenter = 6;
constexpr int32_t kZSnapPointCustom = 7;
constexpr int32_t kZSnapLineFaceEdges4 = 8;
constexpr int32_t kZSnapLineFaceEdges2 = 9;
constexpr int32_t kZSnapLineSingleEdge = 10;
constexpr int32_t kZSnapLineFaceMiddleEdge = 11;
constexpr int32_t kZSnapFaceSingleFace = 12;
constexpr int32_t kZSnapNatureCount = 13;  // the stream's index count

// The arguments a nature takes.
enum EZSnapArgKind {
  kZSnapArgsNone,
  kZSnapArgsFace,
  kZSnapArgsFaceAxis,
  kZSnapArgsTwoFaces,
  kZSnapArgsPoint
};
EZSnapArgKind ZSnapArgKind(int32_t nNature);
// The name of a nature ("Point_AllCorners" ...), or null outside 1-12.
const char* ZSnapNatureName(int32_t nNature);

// Flag bits.
constexpr uint8_t kZSnapFlagTarget = 0x01;
constexpr uint8_t kZSnapFlagSticky = 0x02;
constexpr uint8_t kZSnapFlagMandatory = 0x04;
constexpr uint8_t kZSnapFlagFarSearch = 0x08;
constexpr uint8_t kZSnapFlagOriOnly = 0x10;
constexpr uint8_t kZSnapFlagChanged = 0x80;

// Settings s of an entry (parameter 20100000 + 100 x block + s of its info).
constexpr int32_t kZSnapSetSnapType = 0;
constexpr int32_t kZSnapSetNature = 1;
constexpr int32_t kZSnapSetBBoxFace = 2;
constexpr int32_t kZSnapSetEdgeDir = 3;
constexpr int32_t kZSnapSetBBoxFace1 = 4;
constexpr int32_t kZSnapSetBBoxFace2 = 5;
constexpr int32_t kZSnapSetPointPos = 6;
constexpr int32_t kZSnapSetPointOri = 7;
constexpr int32_t kZSnapSetOriOnly = 8;
constexpr int32_t kZSnapSetSticky = 20;
constexpr int32_t kZSnapSetMandatory = 21;
constexpr int32_t kZSnapSetFarSearch = 22;
constexpr int32_t kZSnapSetSnapDist = 23;
constexpr int32_t kZSnapSetDistRange = 24;
constexpr int32_t kZSnapSetUnsnapDist = 25;

// b when the two codes lie on different axes, else the axis after a's: keeps a
// face's edge axis, or a second face, off the first face's axis.
int32_t ZOtherAxis(int32_t a, int32_t b);

struct SZSnapEntry {
  explicit SZSnapEntry(bool bTarget);
  ~SZSnapEntry();
  SZSnapEntry(const SZSnapEntry&) = delete;
  SZSnapEntry& operator=(const SZSnapEntry&) = delete;

  // Settings.
  void SetSnapTypes(const char* szText);
  // Nothing outside 1-12 or for the current nature; otherwise the owner hears
  // that the old arguments' settings are gone and the arguments start afresh.
  void SetNature(int32_t nNature);
  uint32_t GetParamType(int32_t s) const;
  bool IsParamWritable(int32_t s) const;
  bool IsParamAnimatable(int32_t s) const;
  bool GetParamBool(int32_t s) const;
  void SetParamBool(int32_t s, bool bValue);
  int32_t GetParamLong(int32_t s) const;
  void SetParamLong(int32_t s, int32_t nValue);
  float GetParamFloat(int32_t s) const;
  // Distances only (23, 24, 25), sources only; clamped below at 0.
  void SetParamFloat(int32_t s, float fValue);
  void GetParamVct3(int32_t s, CZVector3& out) const;
  void SetParamVct3(int32_t s, const CZVector3& value);
  void GetParamOri(int32_t s, CZOri& out) const;
  void SetParamOri(int32_t s, const CZOri& value);
  // The snap-type text for s = 0, "<Unknown>" otherwise.
  const char* GetParamString(int32_t s) const;
  void SetParamValue(int32_t s, const CZTypedValue& value);
  // The face code a sticky contour constraint uses: BBoxFace, else 7.
  int32_t GetTargetFaceCode() const;

  // Binding and geometry.
  void SetObject(CZObject* pObject);
  // The info that holds the entry: it stays the owner whatever object is bound.
  void SetHolder(IZMOInfoOwner* pHolder);
  void UpdateGeometry(const CZBox3D* pBox);
  void DropCache();
  bool SharesSnapType(const SZSnapEntry& other) const;
  void CopyFrom(const SZSnapEntry& other);
  void Clear();
  void Detach();

  // Stream: 7 or a negative code; a nature above 12 answers -4. The kind
  // (target or source) stays the one the entry was made with.
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);
  // Items "key=value"; the "Nature=" item is taken out of the list. 7 or -1.
  int ParseDefinition(CZStringPtrFArray& items);

  // Fields.
  bool IsTarget() const { return (m_nFlags & kZSnapFlagTarget) != 0; }
  bool IsSticky() const { return (m_nFlags & kZSnapFlagSticky) != 0; }
  bool HasFlag(uint8_t nBit) const { return (m_nFlags & nBit) != 0; }
  bool IsChanged() const { return HasFlag(kZSnapFlagChanged); }
  void SetChanged(bool bChanged);
  uint8_t GetFlags() const { return m_nFlags; }
  int32_t GetNature() const { return m_nNature; }
  int32_t GetFirstArg() const { return m_nFirstArg; }
  int32_t GetSecondArg() const { return m_nSecondArg; }
  const CZCoordFrame* GetFrame() const { return m_pFrame; }
  const CZString& GetSnapTypeText() const { return m_SnapTypeText; }
  const CZStringPtrFArray& GetSnapTypes() const { return m_SnapTypes; }
  float GetSnapDistance() const { return m_fSnapDistance; }
  float GetUnsnapDistance() const { return m_fUnsnapDistance; }
  float GetDistanceRange() const { return m_fDistanceRange; }
  CZObject* GetObject() const { return m_pObject; }
  IZMOInfoOwner* GetOwner() const { return m_pOwner; }
  // The cache in world coordinates (null when empty).
  int GetPointCount() const { return m_nPointCount; }
  const CZVector3* GetPoints() const { return m_pPoints; }
  int GetLineCount() const { return m_nLineCount; }
  const CZLine* GetLines() const { return m_pLines; }
  bool IsFaceValid() const { return m_bFaceValid; }
  const CZQuadFace* GetFace() const { return m_pFace; }

 private:
  void SetFlag(uint8_t nBit, bool bOn) {
    m_nFlags = static_cast<uint8_t>(bOn ? (m_nFlags | nBit) : (m_nFlags & ~nBit));
  }
  // Stale features until the next update; the buffers stay for the nature.
  void EmptyCache();
  // The new nature's arguments, without telling the owner.
  void StartNature(int32_t nNature);
  // Keeps arguments read from a stream within their codes, as the setters do.
  void ClampArguments();
  CZVector3* EnsurePoints(int n);
  CZLine* EnsureLines(int n);

  CZString m_SnapTypeText;
  CZStringPtrFArray m_SnapTypes;
  int32_t m_nNature;
  uint8_t m_nFlags;
  int32_t m_nFirstArg;
  CZCoordFrame* m_pFrame;  // owned; nature 7 only
  int32_t m_nSecondArg;
  float m_fSnapDistance;
  float m_fUnsnapDistance;
  float m_fDistanceRange;
  CZObject* m_pObject;      // not owned
  IZMOInfoOwner* m_pOwner;  // the holding info, not owned
  bool m_bHeld;             // the owner is the holding info
  uint8_t m_nPointCount;
  uint8_t m_nLineCount;
  bool m_bFaceValid;
  // The cache, owned: one of them, sized for the nature.
  CZVector3* m_pPoints;
  CZLine* m_pLines;
  CZQuadFace* m_pFace;
};

typedef CZPtrFArray<SZSnapEntry> CZSnapEntryPtrFArray;

// Over object lists: "visible" is object flag bit 0, "macro object" flag bit 3.
// Every visible macro object recomputes its entries from its box of kind 2.
void ZUpdateSnapGeometry(const CZObjectPtrFArray& objects);
// The visible macro objects whose info shares a snap type with the text split at blanks.
void ZFilterBySnapTypes(const CZObjectPtrFArray& objects, const char* szSnapTypes, CZObjectPtrFArray& out);
// The visible macro objects with at least one Sticky target.
void ZCollectStickyTargets(const CZObjectPtrFArray& objects, CZObjectPtrFArray& out);
