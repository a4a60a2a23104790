// An object made of member objects (groups, kinematic chains, worlds). It
// registers itself as a parent of each member, passes flags, transparency, the
// load mode and deferred loading down, and keeps its combined geometry's
// table of member end indices in step with its members.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZObject.h"

class CZCompositeGeomBase;

constexpr int32_t kZClassCompositeObject = 9;

// Composite parameters.
constexpr int32_t kZParamCompDeferredLoad = 30002004;
constexpr int32_t kZParamCompMode = 30002005;
constexpr int32_t kZParamCompAllMembers = 30002007;
constexpr int32_t kZParamCompDirectMembers = 30002008;

// Group kinds: a kind-1 group is exclusive and comes first among a member's parents.
constexpr int32_t kZGroupExclusive = 1;
constexpr int32_t kZGroupShared = 2;

class CZCompositeObject : public CZObject {
  ZDECLARE_CLASS_ID(kZClassCompositeObject, CZObject)

 public:
  CZCompositeObject();
  ~CZCompositeObject() override;

  void Reset() override;
  void ReleaseShared(CZEntity* pShared) override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  int GetChunkTag() const override;
  int GetChunkVersion() const override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return false; }
  bool IsUnitObject() const override { return false; }
  bool IsComposite() const override { return true; }
  bool IsWorld() const override { return false; }
  const CZBox3D* GetBBox() override;
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  const float* GetBSphere() override;
  void GetBBoxOfKind(int nKind, CZBox3D& out) override;
  bool IsHighlighted() override;
  void SetMarked(bool bMarked) override;
  void SetInheritedTransparency(float fValue, int32_t nDepth) override;
  void ClearInheritedTransparency() override;

  // The longest chain of composites one inside the other (this one counted):
  // the walks over members and parents recurse, and a stream could nest without end.
  static constexpr int kMaxNestingDepth = 256;

  // Operations introduced by composites, in slot order.
  virtual void PropagateDeferredLoad(bool bDeferred);
  virtual void PropagateMode(int32_t nMode);

  // Members.
  int AddMember(CZObject* pObject, int* pOutIndex = nullptr);
  // 7, or -1 when refused: null, this composite, a member that would close a
  // cycle, one a shared group already holds, or one that would nest composites
  // more than kMaxNestingDepth deep.
  int InsertMember(CZObject* pObject, int nIndex);
  void RemoveMemberAt(int nIndex);
  int GetMemberCount() const { return m_Members.GetCount(); }
  CZObject* GetMemberAt(int nIndex) const {
    return nIndex >= 0 && nIndex < m_Members.GetCount() ? m_Members.GetAt(nIndex) : nullptr;
  }
  // The first entry of the object, -1 when it is no member.
  int FindMember(const CZObject* pObject) const;
  int32_t GetGroupKind() const { return m_nGroupKind; }
  void SetGroupKind(int32_t nKind) { m_nGroupKind = nKind; }
  int CountAllMembers() const;
  // At any depth.
  bool ContainsMember(const CZObject* pObject) const;
  void SetMemberFlag(uint8_t nBit, bool bValue);
  void SetCastShadowsAll(bool bValue);

  // The combined geometry and its table.
  CZCompositeGeomBase* GetCombinedGeometry() const { return m_pCombinedGeom; }
  void SetCombinedGeometry(CZCompositeGeomBase* pGeom);
  static int32_t GetMemberVertexCount(CZObject* pMember);
  static void GrowMemberVertices(CZCompositeObject* pParent, CZObject* pMember);
  static void ShrinkMemberVertices(CZCompositeObject* pParent, CZObject* pMember);
  void AddMemberVertices(CZObject* pMember, int32_t n);
  void SubtractMemberVertices(CZObject* pMember, int32_t n);
  void UpdateGeometryOffsets();

 private:
  // Registers this composite among the member's parents by the group-kind rule.
  void RegisterAsParentOf(CZObject* pObject);
  void UnregisterAsParentOf(CZObject* pObject);
  // The member's own transparency is in force again.
  static void ReapplyOwnTransparency(CZObject* pObject);
  // Whether the object as a new member would make a chain of more than
  // kMaxNestingDepth composites through this one.
  bool WouldNestTooDeep(const CZObject* pObject) const;
  // Room for one more member, doubling the list when full: worlds are built a member at a time.
  void ReserveOneMember();

  CZObjectPtrFArray m_Members;  // not owned
  int32_t m_nGroupKind;
  CZCompositeGeomBase* m_pCombinedGeom;  // shared; this composite is its owner object
};
