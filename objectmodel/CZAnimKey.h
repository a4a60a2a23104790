// One (time, value) point of a keyed animation map, one class per animated
// value type. Keys are plain objects owned by their map: they hold the value
// and, for curve-capable types, the Bezier handles the map computes for them.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZIdentifiedClass.h"
#include "CZQuat.h"
#include "CZVector2.h"
#include "CZVector3.h"

class CZIStream;
class CZOStream;
class CZOri;

constexpr int32_t kZClassAnimKey = 142;
constexpr int32_t kZClassAnimKeyFloat = 143;
constexpr int32_t kZClassAnimKeyBool = 144;
constexpr int32_t kZClassAnimKeyLong = 145;
constexpr int32_t kZClassAnimKeyOri = 146;
constexpr int32_t kZClassAnimKeyVct2 = 147;
constexpr int32_t kZClassAnimKeyVct3 = 148;
constexpr int32_t kZClassAnimKeyGeom = 149;
constexpr int32_t kZClassAnimKeyColor = 150;

// Value modes of a key: >= 0 names a shared value the key does not hold.
constexpr int32_t kZKeyValueUnset = -2;
constexpr int32_t kZKeyValueHeld = -1;

class CZAnimKey : public CZIdentifiedClass {
 public:
  static constexpr int32_t kClassID = kZClassAnimKey;
  CZAnimKey() : m_fTime(0.0f), m_nValueMode(kZKeyValueUnset), m_bChanged(false) {}
  ~CZAnimKey() override {}
  CZAnimKey(const CZAnimKey&) = delete;
  CZAnimKey& operator=(const CZAnimKey&) = delete;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassAnimKey || CZIdentifiedClass::IsKindOf(nClassID);
  }
  // True: the value is shared (mode 0); false: held, and reset to the type's default.
  virtual bool SetValueShared(bool bShared);
  // Back to unset, releasing what the key owns.
  virtual void ClearValueMode() { m_nValueMode = kZKeyValueUnset; }
  virtual int Write(CZOStream& stream) const;
  virtual int Read(CZIStream& stream);

  // Unset counts as held.
  bool HoldsValue() const { return m_nValueMode < 0; }

  float m_fTime;
  int32_t m_nValueMode;
  bool m_bChanged;
};

class CZAnimKey_Float : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyFloat, CZAnimKey)
 public:
  CZAnimKey_Float() : m_fValue(0.0f), m_fInHandle(0.0f), m_fOutHandle(0.0f) {}
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override { CZAnimKey::ClearValueMode(); }
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  float m_fValue;
  float m_fInHandle;
  float m_fOutHandle;
};

class CZAnimKey_Bool : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyBool, CZAnimKey)
 public:
  CZAnimKey_Bool() : m_bValue(false) {}
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override { CZAnimKey::ClearValueMode(); }
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  bool m_bValue;
};

class CZAnimKey_Long : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyLong, CZAnimKey)
 public:
  CZAnimKey_Long() : m_nValue(0), m_nInHandle(0), m_nOutHandle(0) {}
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override { CZAnimKey::ClearValueMode(); }
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  int32_t m_nValue;
  int32_t m_nInHandle;
  int32_t m_nOutHandle;
};

class CZAnimKey_Ori : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyOri, CZAnimKey)
 public:
  CZAnimKey_Ori() : m_pOri(nullptr) {}
  ~CZAnimKey_Ori() override;
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override;
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  CZOri* m_pOri;  // owned; null until the key holds a value
  CZQuat m_qHandle;
};

class CZAnimKey_Vct2 : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyVct2, CZAnimKey)
 public:
  CZAnimKey_Vct2() {}
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override { CZAnimKey::ClearValueMode(); }
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  CZVector2 m_vValue;
  CZVector2 m_vInHandle;
  CZVector2 m_vOutHandle;
};

class CZAnimKey_Vct3 : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyVct3, CZAnimKey)
 public:
  CZAnimKey_Vct3() {}
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override { CZAnimKey::ClearValueMode(); }
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  CZVector3 m_vValue;
  CZVector3 m_vInHandle;
  CZVector3 m_vOutHandle;
};

class CZAnimKey_Geom : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyGeom, CZAnimKey)
 public:
  CZAnimKey_Geom() : m_pPoints(nullptr), m_nNbPoints(0) {}
  ~CZAnimKey_Geom() override;
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override;
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  // Replaces the points by copies of n points (n <= 0 frees them).
  void SetPoints(const CZVector3* pPoints, int32_t nCount);
  void FreePoints();

  CZVector3* m_pPoints;  // owned array of m_nNbPoints points
  int32_t m_nNbPoints;
};

class CZAnimKey_Color : public CZAnimKey {
  ZDECLARE_CLASS_ID(kZClassAnimKeyColor, CZAnimKey)
 public:
  CZAnimKey_Color() : m_cValue(0.0f, 0.0f, 0.0f, 1.0f) {}
  bool SetValueShared(bool bShared) override;
  void ClearValueMode() override { CZAnimKey::ClearValueMode(); }
  int Write(CZOStream& stream) const override;
  int Read(CZIStream& stream) override;

  CZColor m_cValue;
};
