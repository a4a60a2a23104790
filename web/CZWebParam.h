// One entity parameter the world publishes to the page under a name of its
// own: the bound parameter (an address registered with the entity, so that
// the entity's removal clears it), the parameter's value type and the unit the
// page reads and writes it in. Web parameters travel in the world block.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZIdentifiedClass.h"
#include "CZString.h"
#include "SZEntityAddr.h"

class CZEntity;
class CZFramework;
class CZIStream;
class CZOStream;
class CZTypedValue;
class IZUniverseMgr;

constexpr int32_t kZClassWebParam = 217;

class CZWebParam : public CZIdentifiedClass {
 public:
  static constexpr int32_t kClassID = kZClassWebParam;
  // Unit codes are stored as an index of this count.
  static constexpr uint32_t kUnitCount = 10;

  CZWebParam() = default;
  ~CZWebParam() override { m_Address.Unlink(); }
  CZWebParam(const CZWebParam&) = delete;
  CZWebParam& operator=(const CZWebParam&) = delete;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassWebParam || CZIdentifiedClass::IsKindOf(nClassID);
  }
  int32_t GetClassID() const override { return kZClassWebParam; }
  void* GetSelf() override { return this; }

  // 7, or -1 when the entity does not know the parameter (nothing is bound).
  int Bind(CZEntity* pEntity, int32_t nParamID, int32_t nIndex, int32_t nUnit);
  // Clears the name and unlinks the address.
  void Unbind();
  int Write(CZOStream& stream, IZUniverseMgr* pFramework) const;
  int Read(CZIStream& stream, IZUniverseMgr* pFramework);

  // The element in display units; -1 without an entity.
  int GetValueText(CZTypedValue& value);
  // Parses the text as the parameter's type and writes it: 7; -1 without an
  // entity, -5 for a read-only parameter, -4 for text that does not parse (the
  // value unchanged).
  int SetFromText(const char* szText, CZFramework* pFramework);

  void SetName(const char* szName) { m_Name.AssignText(szName); }
  const char* GetName() const { return m_Name.GetText() ? m_Name.GetText() : ""; }
  CZEntity* GetEntity() const { return m_Address.m_pEntity; }
  int32_t GetParamID() const { return m_Address.m_nParamID; }
  int32_t GetIndex() const { return m_Address.m_nIndex; }
  uint32_t GetValueType() const { return m_nValueType; }
  int32_t GetUnit() const { return m_nUnit; }

 private:
  // A page write of a kinematic state's position, orientation or scale held
  // against animation by the state's edit driver.
  void HoldStateEdit(const CZTypedValue& value, CZFramework* pFramework);

  CZString m_Name;
  SZEntityAddr m_Address;
  uint32_t m_nValueType = 0;
  int32_t m_nUnit = 0;
};

// A group of web parameters ("ZWPG"): pointers into the manager's parameter list.
struct SZWebParamGroup {
  CZPtrFArray<CZWebParam> m_Members;  // not owned
};
