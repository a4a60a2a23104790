// The named custom parameters of one entity (ids 10500000 to 10599999), which
// the entity answers through its base typed operations. They arrive only with
// a stream or as copies of another entity's.
#pragma once

#include <cstdint>

#include "CZCustomParamInfo.h"
#include "CZFlexArray.h"
#include "CZIdentifiedClass.h"

class CZEntity;
class CZIStream;
class CZOStream;
class CZTypedValue;

class CZCustomParamSet : public CZIdentifiedClass {
  ZDECLARE_CLASS_ID(172, CZIdentifiedClass)

 public:
  CZCustomParamSet() : m_pOwner(nullptr) {}
  ~CZCustomParamSet() override { Clear(); }
  CZCustomParamSet(const CZCustomParamSet&) = delete;
  CZCustomParamSet& operator=(const CZCustomParamSet&) = delete;

  void SetOwner(CZEntity* pOwner) { m_pOwner = pOwner; }
  CZEntity* GetOwner() const { return m_pOwner; }
  int GetCount() const { return m_Params.GetCount(); }
  CZCustomParamInfo* GetAt(int i) const {
    return i >= 0 && i < m_Params.GetCount() ? m_Params.GetAt(i) : nullptr;
  }
  CZCustomParamInfo* Find(int32_t nParamID) const;

  uint32_t GetParamType(int32_t nParamID) const;
  // Copies the parameter's value; nothing when there is no such parameter.
  void GetValue(int32_t nParamID, CZTypedValue& value) const;
  // Takes the value only when the parameter exists and has the value's type code.
  void SetValue(int32_t nParamID, const CZTypedValue& value);

  int Write(CZOStream& stream) const;
  // Replaces the content; entries with ids outside the custom range are read over and dropped.
  int Read(CZIStream& stream);
  void AppendCopiesOf(const CZCustomParamSet& other);
  // Deletes every record without telling anyone.
  void Clear();
  void Detach() {
    Clear();
    m_pOwner = nullptr;
  }
  // Drops each parameter at its owner (links and change flags), then deletes it.
  void RemoveAll();

 private:
  CZEntity* m_pOwner;
  CZCustomParamInfoPtrFArray m_Params;  // owned, in stream order
};
