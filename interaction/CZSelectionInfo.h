// The world's selection of macro objects: the selected objects in selection
// order, the texts that report them (ids of the selected, newly selected and
// unselected objects, the move and turn modes every selected object allows),
// the box around them and the drawing of selection boxes. Changes come in
// gestures bracketed by BeginChanges and EndChanges.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZFlexArray.h"
#include "CZSelectionInfoBase.h"
#include "CZString.h"
#include "IZObjectManipulator.h"

class CZMacroObjectInfoBase;

constexpr uint16_t kZChunkSelectionInfo = 110;

constexpr int32_t kZParamSelEntryCount = 30004000;
constexpr int32_t kZParamSelSelectedIDs = 30004001;
constexpr int32_t kZParamSelNewlySelectedIDs = 30004002;
constexpr int32_t kZParamSelUnselectedIDs = 30004003;
constexpr int32_t kZParamSelDrawBox = 30004100;
constexpr int32_t kZParamSelDrawCorners = 30004101;
constexpr int32_t kZParamSelTranslationModes = 30004200;
constexpr int32_t kZParamSelRotationModes = 30004201;
constexpr int32_t kZParamSelAlertColor = 30004202;

// The channels a drag of selected objects works on are the manipulator's
// (kZManipChannelPosition, kZManipChannelOrientation, kZManipChannelScale).

// Apply modes of gestures.
constexpr int32_t kZSelectReplace = 0;
constexpr int32_t kZSelectToggle = 1;
constexpr int32_t kZSelectAdd = 2;

class CZSelectionInfo : public CZSelectionInfoBase {
  ZDECLARE_CLASS_ID(kZClassSelectionInfo, CZSelectionInfoBase)

 public:
  CZSelectionInfo();
  ~CZSelectionInfo() override;
  CZSelectionInfo(const CZSelectionInfo&) = delete;
  CZSelectionInfo& operator=(const CZSelectionInfo&) = delete;

  // Entity.
  void Reset() override;
  bool IsCopyable() const override { return false; }
  void AssignFrom(const CZEntity* /*pSource*/) override {}
  int GetChunkTag() const override { return kZChunkSelectionInfo; }
  int GetChunkVersion() const override { return kZChunkSelectionInfo + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  // A colour with a component that is not a number is ignored.
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  void ReleaseShared(CZEntity* pShared) override;

  // Object.
  void CloneFrom(const CZObject* /*pSource*/, CZKinematicStateBase* /*pState*/) override {}
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return false; }
  const CZBox3D* GetBBox() override { return &m_Box; }
  bool CanTranslate() override { return false; }
  bool CanRotate() override { return false; }
  bool CanScale() override { return false; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  CZProperty* GetMaterial() override { return m_pMaterial; }

  // Lookups (null or false for no object). A macro object carries macro-object info.
  static bool IsMacroObject(const CZObject* pObject);
  static CZMacroObjectInfoBase* InfoOf(const CZObject* pObject);
  static bool IsSelectedMacro(const CZObject* pObject);
  CZObject* FindSelectableOwner(CZObject* pObject) override;
  CZObject* FindSelectedOwner(CZObject* pObject) override;
  // Pressing inside a selected macro object picks the selectable one around it.
  CZObject* FindPickTarget(CZObject* pObject);
  // The distinct outermost targets of the objects, in list order.
  void ResolvePickList(const CZPtrFArray<CZObject>& objects, bool bClimb, CZPtrFArray<CZObject>& out);

  // Gestures.
  void BeginChanges() override;
  void EndChanges() override {}
  void Select(CZObject* pObject);
  void Unselect(CZObject* pObject) override;
  void UnselectAll();
  void ApplyToObject(CZObject* pObject, int32_t nMode);
  void ApplyToList(const CZPtrFArray<CZObject>& objects, int32_t nMode);

  void Init(CZProperty* pState) override;
  void SetMaterial(CZProperty* pMaterial, bool bKeepOld);
  // The box around every selected object's own box, in world coordinates.
  void UpdateBBox();

  // The selected objects, in selection order, that allow a drag on the channel
  // (20002000 move with the move mode, 20002004 rotate with the rotation mode,
  // 20002005 scale): what the selection manipulation action manipulates.
  void CollectManipulable(int32_t nChannel, int32_t nMoveMode, int32_t nRotationMode,
                          CZPtrFArray<CZObject>& out);

  // Entries: one per selected object; an entry whose object was deleted reads null.
  int GetEntryCount() const { return m_Entries.GetCount(); }
  CZObject* GetEntryObject(int i) const;
  bool Contains(const CZObject* pObject) const { return FindEntry(pObject) >= 0; }
  const CZString& GetSelectedIDs() const { return m_SelectedIDs; }
  const CZString& GetNewlySelectedIDs() const { return m_NewlySelectedIDs; }
  const CZString& GetUnselectedIDs() const { return m_UnselectedIDs; }
  const CZString& GetCommonTranslationModes() const { return m_CommonTranslationModes; }
  const CZString& GetCommonRotationModes() const { return m_CommonRotationModes; }
  // Whether some entry still has its object.
  bool HasSelectedObjects() const;

 private:
  // A group without a box updater gets one, enabled in the current world.
  void EnsureGroupBoxUpdater(CZObject* pObject);
  int FindEntry(const CZObject* pObject) const;
  void DeleteEntry(int i);
  void RebuildSelectedIDs();
  // Both common-mode lists are kept as numbers; the texts follow them.
  void UpdateCommonModes(bool bRotation);
  void IntersectCommonModes(bool bRotation, const CZMacroObjectInfoBase* pInfo, int nBefore);
  void RebuildModeText(bool bRotation);
  static void AppendID(CZString& text, const CZObject* pObject);

  CZEntityAddrPtrFArray m_Entries;  // owned records, linked to the selected objects
  CZString m_SelectedIDs;
  CZString m_NewlySelectedIDs;
  CZString m_UnselectedIDs;
  CZString m_CommonTranslationModes;
  CZString m_CommonRotationModes;
  CZColor m_AlertColor;
  bool m_bDrawBox;
  bool m_bDrawCorners;
  CZProperty* m_pMaterial;  // shared; the selection is one of its owners
  CZBox3D m_Box;
  CZIntFArray m_CommonModes[2];  // translation, rotation: in the first object's order
  int m_nModesLiveCount;         // the entries with an object the lists were made from
};
