// The macro-object info with flags, an id and the allowed mode lists that a test
// sets directly, registered under the info's class id for as long as a fixture
// needs it. It is a real info underneath, so every user of the class sees one.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "CZEntityFactory.h"
#include "CZMacroObjectInfo.h"
#include "CZObject.h"

class CZTestMacroObjectInfo : public CZMacroObjectInfo {
  ZDECLARE_CLASS_ID(kZClassMacroObjectInfo, CZMacroObjectInfo)

 public:
  void Init() override { m_nFlags &= ~(kZMacroInfoSelectable | kZMacroInfoObstacle); }
  void SetOwnerObject(CZObject* /*pObject*/) override {}
  uint32_t GetInfoFlags() const override { return m_nFlags; }
  void SetSelectedFlag(bool bOn) override { SetBit(kZMacroInfoSelected, bOn); }
  const CZIntFArray* GetTranslationModes() const override { return &m_Translation; }
  const CZIntFArray* GetRotationModes() const override { return &m_Rotation; }
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override {
    return nParamID == kZParamMacroInfoID ? m_nID : CZMacroObjectInfo::GetParamLong(nParamID, nSpace);
  }

  void SetBit(uint32_t nBit, bool bOn) { m_nFlags = bOn ? (m_nFlags | nBit) : (m_nFlags & ~nBit); }
  void SetModes(std::initializer_list<int32_t> translation, std::initializer_list<int32_t> rotation) {
    m_Translation.RemoveAll();
    m_Rotation.RemoveAll();
    for (int32_t n : translation) m_Translation.Append(n);
    for (int32_t n : rotation) m_Rotation.Append(n);
  }
  static CZTestMacroObjectInfo* Of(const CZObject* pObject) {
    return pObject ? ZKindCast<CZTestMacroObjectInfo>(pObject->GetMacroObjectInfo()) : nullptr;
  }
  static void Register() {
    CZEntityFactory::RegisterClass(kZClassMacroObjectInfo,
                                   []() -> CZEntity* { return new CZTestMacroObjectInfo(); });
  }
  // Back to the library's own class.
  static void Unregister() {
    CZEntityFactory::RegisterClass(kZClassMacroObjectInfo,
                                   []() -> CZEntity* { return new CZMacroObjectInfo(); });
  }

  uint32_t m_nFlags = 0;
  int32_t m_nID = -1;
  CZIntFArray m_Translation;
  CZIntFArray m_Rotation;
};
