// Base of everything placed in a scene: the kinematic state that places it,
// optional macro-object info, the composites it belongs to, a flag byte, a
// transparency that composites pass down, and an optional text label.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZFlexArray.h"
#include "CZIOEntity.h"
#include "CZObjectPtrFArray.h"
#include "CZString.h"
#include "IZObjectSupraList.h"

class CZBox3D;
class CZCompositeObject;
class CZFontBitmap;
class CZKinematicStateBase;
class CZMacroObjectInfoBase;
class CZProperty;
class IZGraphPort3D;
class IZLabelBitmap;
struct tagSZDisplayOptions;

constexpr int32_t kZClassObject = 6;

// Object parameters.
constexpr int32_t kZParamObjVisible = 30000002;
constexpr int32_t kZParamObjFlag2 = 30000004;
constexpr int32_t kZParamObjDisplayState = 30000005;
constexpr int32_t kZParamObjFlag1 = 30000006;
constexpr int32_t kZParamObjGlobalSize = 30000007;
constexpr int32_t kZParamObjFlag4 = 30000008;
constexpr int32_t kZParamObjCastShadows = 30000009;
constexpr int32_t kZParamObjCentreOffset = 30000010;
constexpr int32_t kZParamObjGlobalCentre = 30000011;
constexpr int32_t kZParamObjPlacementA = 30000012;
constexpr int32_t kZParamObjPlacementB = 30000013;
constexpr int32_t kZParamObjMacroInfo = 30000015;
constexpr int32_t kZParamObjTransparency = 30000016;
constexpr int32_t kZParamObjEffectiveTransparency = 30000017;

// Bits of the object's flag byte.
constexpr uint8_t kZObjFlagVisible = 0x01;      // 30000002
constexpr uint8_t kZObjFlag1 = 0x02;            // 30000006
constexpr uint8_t kZObjFlag2 = 0x04;            // 30000004
constexpr uint8_t kZObjFlagMacroInfo = 0x08;    // 30000015
constexpr uint8_t kZObjFlag4 = 0x10;            // 30000008
constexpr uint8_t kZObjFlagCastShadows = 0x20;  // 30000009
constexpr uint8_t kZObjDefaultFlags = 0x33;

// Bits of the display state.
constexpr uint32_t kZObjDisplayReadOnly = 0x01;  // 30000005
constexpr uint32_t kZObjDisplayMarked = 0x10;    // traversal mark

// Bits of the ray tracer's mark word.
constexpr uint32_t kZRTMarkLight = 0x02;   // a light of the ray-traced view
constexpr uint32_t kZRTMarkTraced = 0x04;  // represented by a ray-traced shape
constexpr uint32_t kZRTMarkShown = 0x08;   // part of the ray-traced view

class CZObject : public CZIOEntity, public IZObjectSupraList {
 public:
  static constexpr int32_t kClassID = kZClassObject;
  CZObject();
  ~CZObject() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassObject || CZIOEntity::IsKindOf(nClassID);
  }
  void Reset() override;
  // Objects copy through CloneFrom.
  void CopyFrom(const CZEntity* /*pSource*/) override {}
  bool IsSensor() const override { return false; }
  bool IsAction() const override { return false; }
  bool IsProcessor() const override { return false; }
  bool IsObject() const override { return true; }
  bool IsProperty() const override { return false; }
  bool IsDataMap() const override { return false; }
  bool IsBehavior() const override { return false; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  int GetParamManipKind(int32_t nParamID) override;
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Operations introduced by objects, in slot order.
  virtual void CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState);
  // Every concrete kind answers these; the base answers false (and no box) so
  // that minimal doubles of an object stay constructible.
  virtual bool IsCamera() const { return false; }
  virtual bool IsLight() const { return false; }
  virtual bool IsShape() const { return false; }
  virtual bool IsKineChainBone() const { return false; }
  // A chain's end bone (roles 2 and 4): its group ignores the chain's own joints.
  virtual bool IsKineChainEndBone() const { return false; }
  virtual bool IsUnitObject() const { return false; }
  virtual bool IsComposite() const { return false; }
  virtual bool IsWorld() const { return false; }
  virtual bool Is3DCursor() const { return false; }
  virtual bool IsImageObject() const { return false; }
  virtual bool IsSelectionInfo() const { return false; }
  virtual bool IsTextShape() const { return false; }
  // The box in the object's frame, or null.
  virtual const CZBox3D* GetBBox() { return nullptr; }
  // {centre xyz, radius, radius squared}, or null.
  virtual const float* GetBSphere() { return nullptr; }
  virtual const float* GetBSphereFast() { return GetBSphere(); }
  virtual void GetBBoxOfKind(int nKind, CZBox3D& out);
  virtual bool CanTranslate() { return true; }
  virtual bool CanRotate() { return true; }
  virtual bool CanScale() { return true; }
  virtual bool IsHighlighted();
  virtual void SetMarked(bool bMarked);
  virtual void DrawGizmo(tagSZDisplayOptions* /*pOptions*/, IZGraphPort3D* /*pPort*/) {}
  virtual void SetCastShadows(bool bCast);
  virtual bool IsScreenAlignedText() const { return false; }
  virtual float GetEffectiveTransparency() { return 0.0f; }
  // The object's material (a property), or null.
  virtual CZProperty* GetMaterial() { return nullptr; }
  virtual void SetInheritedTransparency(float fValue, int32_t nDepth);
  virtual void ClearInheritedTransparency();
  // Shapes answer for their geometry, which this library cannot see: whether the
  // object is the first owner of its geometry, and that geometry's vertex count.
  virtual bool IsPrimaryGeometryOwner() { return false; }
  virtual int32_t GetGeometryVertexCount() { return 0; }
  // A shape's part of a composite's mode and deferred-load propagation (its
  // geometry and material image follow); other leaves take no part.
  virtual void ApplyMode(int32_t /*nMode*/) {}
  virtual void ApplyDeferredLoad(bool /*bOn*/) {}

  // IZObjectSupraList. Indices outside the list change nothing.
  void AddParent(CZCompositeObject* pParent, int* pOutPos = nullptr) override;
  void InsertParentAt(CZCompositeObject* pParent, int nIndex) override;
  void SetParentAt(int nIndex, CZCompositeObject* pParent) override;
  void RemoveParentAt(int nIndex) override;

  // Placement.
  void SetKinematicState(CZProperty* pProperty);
  CZKinematicStateBase* GetKinematicState() const { return m_pKinematicState; }
  void DetachFromProperty(CZProperty* pProperty);
  // The kinematic state or the macro-object info goes: the object keeps none.
  void ReleaseShared(CZEntity* pShared) override;

  // Flags, transparency and macro-object info.
  void SetTransparency(float fValue);
  float GetTransparency() const { return m_fTransparency; }
  float GetInheritedTransparency() const { return m_fInheritedTransparency; }
  int32_t GetInheritedDepth() const { return m_nInheritedDepth; }
  void SetMacroObjectInfo(bool bOn);
  CZMacroObjectInfoBase* GetMacroObjectInfo() const { return m_pMacroObjectInfo; }
  void CopyObjectFlagsFrom(const CZObject* pSource);
  void CopyObjectDataFrom(const CZObject* pSource);
  uint8_t GetFlags() const { return m_nFlags; }
  bool HasFlag(uint8_t nBit) const { return (m_nFlags & nBit) != 0; }
  void SetFlag(uint8_t nBit, bool bOn) {
    m_nFlags = static_cast<uint8_t>(bOn ? (m_nFlags | nBit) : (m_nFlags & ~nBit));
  }
  int32_t GetSetting() const { return m_nSetting; }
  void SetSetting(int32_t nSetting) { m_nSetting = nSetting >= 0 && nSetting <= 3 ? nSetting : m_nSetting; }
  uint32_t GetDisplayState() const { return m_nDisplayState; }
  // The viewers' per-frame bits (bit 0: drawn in this frame).
  void SetDisplayBit(uint32_t nBit, bool bOn) {
    m_nDisplayState = bOn ? (m_nDisplayState | nBit) : (m_nDisplayState & ~nBit);
  }
  bool IsMarked() const { return (m_nDisplayState & kZObjDisplayMarked) != 0; }
  // The ray tracer's marks (kZRTMark...), which only the ray tracer and the
  // viewer of its image read.
  uint32_t GetRTMarks() const { return m_nRTMarks; }
  bool HasRTMark(uint32_t nBit) const { return (m_nRTMarks & nBit) != 0; }
  void SetRTMark(uint32_t nBit, bool bOn) { m_nRTMarks = bOn ? (m_nRTMarks | nBit) : (m_nRTMarks & ~nBit); }

  // Parents.
  int GetParentCount() const { return m_Parents.GetCount(); }
  CZCompositeObject* GetParentAt(int nIndex) const {
    return nIndex >= 0 && nIndex < m_Parents.GetCount() ? m_Parents.GetAt(nIndex) : nullptr;
  }
  int FindParent(const CZCompositeObject* pParent) const { return m_Parents.Find(pParent); }
  // Whether the object is a parent of this one at any depth.
  bool HasAncestor(const CZObject* pObject) const;
  // Following the first parent up, whether any carries the traversal mark.
  bool HasMarkedParent() const;
  // Every composite parent of the object learns that its geometry lost (gained) n vertices.
  static void ShiftParentGeomOffsets(CZObject* pObject, int32_t n);
  static void GrowParentGeomOffsets(CZObject* pObject, int32_t n);
  // The persister re-propagates transparency from a world's root after reading.
  static void RefreshTransparency(CZObject* pObject);

  // Euclidean distance between the two states' positions, cached on their
  // change counters; -1 when either object has no kinematic state.
  float DistanceTo(CZObject* pOther);
  // The free distances around the object along its own axes (parameters
  // 30000012 and 30000013), as a constraint writing its state reports them.
  bool GetOwnFreeSpace(CZVector3& before, CZVector3& after);
  // The distance DistanceTo last answered (-1 when it could not measure).
  float GetCachedDistance() const { return m_fCachedDistance; }

  // The label text (null empties it) and its rendering, made anew each time; an
  // empty text, or one that cannot be rendered, leaves the object without a bitmap.
  void SetLabel(const char* szText);
  // Over the view at the object's place (the 3D cursor's: beside the pointer); only with a bitmap.
  void DrawLabel(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort);
  const CZString& GetLabel() const { return m_LabelText; }
  // The rendered label, or null.
  const CZFontBitmap* GetLabelBitmap() const;
  const CZColor& GetLabelTextColor() const { return m_LabelTextColor; }
  const CZColor& GetLabelBackgroundColor() const { return m_LabelBackgroundColor; }
  void SetLabelTextColor(const CZColor& color) { m_LabelTextColor = color; }
  void SetLabelBackgroundColor(const CZColor& color) { m_LabelBackgroundColor = color; }

 private:
  void AdoptKinematicState(CZKinematicStateBase* pState);

  CZCompositePtrFArray m_Parents;             // not owned; a kind-1 group is always first
  CZKinematicStateBase* m_pKinematicState;    // shared; the object is one of its owners
  CZMacroObjectInfoBase* m_pMacroObjectInfo;  // present exactly when flag bit 3 is set
  int32_t m_nSetting;                         // 0 to 3, stored and copied only
  uint8_t m_nFlags;
  float m_fTransparency;
  float m_fInheritedTransparency;
  int32_t m_nInheritedDepth;  // 0: own value; n: from the ancestor n levels up
  float m_fCachedDistance;
  int32_t m_nCachedCounter;
  int32_t m_nCachedOtherCounter;
  CZObject* m_pCachedObject;
  CZString m_LabelText;
  IZLabelBitmap* m_pLabelBitmap;  // owned; the label text rendered, or null
  CZColor m_LabelTextColor;
  CZColor m_LabelBackgroundColor;
  uint32_t m_nDisplayState;
  uint32_t m_nRTMarks;
};
