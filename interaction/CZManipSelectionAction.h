// The object-manipulation action applied to the world's selection: when
// triggered it drags the selected macro objects that allow the action's
// channel and mode (a macro object whose allowed modes leave the move mode
// out stays where it is), turning positions about the selection's box centre.
#pragma once

#include <cstdint>

#include "CZManipObjectAction.h"
#include "CZObjectPtrFArray.h"
#include "SZEntityAddr.h"

class CZSelectionInfo;

constexpr int32_t kZClassManipSelectionAction = 185;
constexpr uint16_t kZChunkManipSelectionAction = 40148;

class CZManipSelectionAction : public CZManipObjectAction {
  ZDECLARE_CLASS_ID(kZClassManipSelectionAction, CZManipObjectAction)

 public:
  CZManipSelectionAction();
  ~CZManipSelectionAction() override;
  CZManipSelectionAction(const CZManipSelectionAction&) = delete;
  CZManipSelectionAction& operator=(const CZManipSelectionAction&) = delete;

  // Entity.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkManipSelectionAction; }
  int GetChunkVersion() const override { return kZChunkManipSelectionAction + 1; }
  // The reader needs the selection reference.
  bool IsPersistent() const override { return m_Selection.IsLinked(); }
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Action.
  void Start(float fLateness) override;
  void Stop() override;
  // A dragged object that goes leaves the drag; the action stays.
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) override;

  // The object-list operations.
  CZObject* GetTargetEntity() override;
  int GetObjectCount() override { return m_Eligible.GetCount(); }
  CZObject* GetObject(int i) override {
    return i >= 0 && i < m_Eligible.GetCount() ? m_Eligible.GetAt(i) : nullptr;
  }

  void SetSelection(CZSelectionInfo* pSelection);
  CZSelectionInfo* GetSelection() const;

 private:
  void ForgetEligible();

  SZEntityAddr m_Selection;      // not owned; unlinked when the selection goes
  CZObjectPtrFArray m_Eligible;  // not owned; the action writes each while it runs
};
