// Doubles for the object and composite tests: macro-object info, a combined
// geometry with the end-index table, a shape-like leaf with a vertex count,
// and a framework that creates and deletes the info.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CZBox3D.h"
#include "CZCompositeGeomBase.h"
#include "CZFakeUniverseMgr.h"
#include "CZMacroObjectInfoBase.h"
#include "CZUnitObject.h"

// Stands in for the real info and records what the object does to it: how often Init ran, which
// owner was set and which flags were copied.
class CZFakeMacroObjectInfo : public CZMacroObjectInfoBase {
  ZDECLARE_CLASS_ID(kZClassMacroObjectInfo, CZMacroObjectInfoBase)

 public:
  uint32_t m_nFlags = 0x11;
  CZObject* m_pOwnerObject = nullptr;
  int m_nInitCalls = 0;
  // Clears the bits that m_nFlags starts with, so 0x11 turns into 0 and a test can see that Init
  // was called.
  void Init() override {
    ++m_nInitCalls;
    m_nFlags &= ~0x11u;
  }
  void SetOwnerObject(CZObject* pObject) override { m_pOwnerObject = pObject; }
  uint32_t GetInfoFlags() const override { return m_nFlags; }
  // Copies the flags and nothing else; the owner and the call count belong to each info. A source
  // of another class leaves the flags as they are.
  void AssignFrom(const CZEntity* pSource) override {
    if (const CZFakeMacroObjectInfo* p = ZKindCast<CZFakeMacroObjectInfo>(pSource)) m_nFlags = p->m_nFlags;
  }
};

// The table operations as the combined geometry defines them.
class CZFakeCompositeGeom : public CZCompositeGeomBase {
  ZDECLARE_CLASS_ID(kZClassCompositeGeom, CZCompositeGeomBase)

 public:
  // Index of the last vertex of each part, counted over all parts. Parts of 3 and 4 vertices give
  // {2, 6}. An empty part repeats the end before it, or holds -1 at the front.
  std::vector<int32_t> m_End;
  CZObject* m_pOwnerObject = nullptr;

  // Null drops the owner at index 0, so an owner must have been added before.
  void SetOwnerObject(CZObject* pObject) override {
    m_pOwnerObject = pObject;
    if (pObject) {
      AddOwner(pObject);
    } else {
      RemoveOwnerAt(0);
    }
  }
  // The ends are inclusive, so the total is the last end plus one: {2, 6} means 7 vertices.
  int32_t GetTotalVertexCount() const override { return m_End.empty() ? 0 : m_End.back() + 1; }
  int GetPartCount() const override { return static_cast<int>(m_End.size()); }
  // No range check: the index must lie between 0 and GetPartCount() - 1.
  int32_t GetEndIndexAt(int i) const override { return m_End[static_cast<size_t>(i)]; }
  void SetEndIndexAt(int i, int32_t n) override { m_End[static_cast<size_t>(i)] = n; }
  // Puts the part in as an empty one, then adds n to its end and to the ends after it. Inserting 5
  // at position 1 of {2, 6} goes through {2, 2, 6} to {2, 7, 11}. Positions outside the list are
  // clamped, and n of 0 or less leaves the part empty.
  void InsertPart(int32_t n, int nAt) override {
    size_t i = nAt < 0 ? 0 : std::min(static_cast<size_t>(nAt), m_End.size());
    m_End.insert(m_End.begin() + static_cast<std::ptrdiff_t>(i), i == 0 ? -1 : m_End[i - 1]);
    if (n > 0)
      for (size_t j = i; j < m_End.size(); ++j) m_End[j] += n;
  }
  // The size is the distance to the previous end, or the end plus one for the first part. Removing
  // part 1 of {2, 7, 11} takes 5 off the later end and leaves {2, 6}.
  void RemovePartAt(int nIndex) override {
    size_t i = static_cast<size_t>(nIndex);
    int32_t s = i == 0 ? m_End[0] + 1 : m_End[i] - m_End[i - 1];
    for (size_t j = i + 1; j < m_End.size(); ++j) m_End[j] -= s;
    m_End.erase(m_End.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Moves the ends from nFirst on, so part nFirst grows by n while the later parts keep their
  // sizes.
  void ShiftOffsetsUp(int nFirst, int32_t n) override {
    for (size_t j = static_cast<size_t>(nFirst); j < m_End.size(); ++j) m_End[j] += n;
  }
  void ShiftOffsetsDown(int nFirst, int32_t n) override {
    for (size_t j = static_cast<size_t>(nFirst); j < m_End.size(); ++j) m_End[j] -= n;
  }
  const CZBox3D* ComputeBoundingBox() override { return &m_Box; }
  void ComputeBoundingBoxOfKind(int, CZBox3D& out) override { out = m_Box; }
  const float* ComputeBoundingSphere() override { return nullptr; }

  CZBox3D m_Box;
};

// A leaf that counts like a shape: its geometry's vertices, when it owns it first.
class CZFakeShape : public CZUnitObject {
  ZDECLARE_CLASS_ID(12, CZUnitObject)

 public:
  int32_t m_nVertices = 0;
  bool m_bPrimary = true;
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return true; }
  bool IsKineChainBone() const override { return false; }
  const CZBox3D* GetBBox() override { return &m_Box; }
  bool IsPrimaryGeometryOwner() override { return m_bPrimary; }
  int32_t GetGeometryVertexCount() override { return m_nVertices; }

  CZBox3D m_Box;
};

// Creates and deletes the macro-object info, and can switch the host hook on.
class CZObjectTestUniverse : public CZFakeUniverseMgr {
 public:
  bool m_bHostHook = false;
  int m_nCreated = 0;
  int m_nDeleted = 0;
  int m_nMacroAdds = 0;
  int m_nMacroRemoves = 0;

  // Other classes get null and are not counted, so m_nCreated is the number of infos made here.
  CZProperty* CreateProperty(int32_t nClassID) override {
    if (nClassID != kZClassMacroObjectInfo) return nullptr;
    ++m_nCreated;
    return new CZFakeMacroObjectInfo();
  }
  // Matches the new in CreateProperty, so whatever is passed must come from new and must not be
  // used afterwards.
  void DeleteProperty(CZProperty* pProperty) override {
    ++m_nDeleted;
    delete pProperty;
  }
  bool IsHostEventHookActive() override { return m_bHostHook; }
  void AddMacroObject(CZObject*) override { ++m_nMacroAdds; }
  void RemoveMacroObject(CZObject*) override { ++m_nMacroRemoves; }
};
