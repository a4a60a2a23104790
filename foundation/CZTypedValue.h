// The one tagged value through which parameters are read and written
// generically, scripts compute and web parameters travel as text. Scalars are
// held inline; vectors, rotations, colours, text, boxes and vertex lists are
// owned on the heap.
#pragma once

#include <cstdint>

#include "CZArray.h"
#include "ZDisplayUnits.h"

class CZBox3D;
class CZColor;
class CZIStream;
class CZOStream;
class CZOri;
class CZQuat;
class CZString;
class CZVector2;
class CZVector3;
class CZVector4;

// Type codes: the low 8 bits of the type word.
constexpr uint32_t kZValueEmpty = 0;
constexpr uint32_t kZValueBool = 1;
constexpr uint32_t kZValueFloat = 2;
constexpr uint32_t kZValueLong = 3;
constexpr uint32_t kZValueVct2 = 14;
constexpr uint32_t kZValueVct3 = 15;
constexpr uint32_t kZValueVct4 = 16;
constexpr uint32_t kZValueQuat = 19;
constexpr uint32_t kZValueOri = 20;
constexpr uint32_t kZValueColor = 21;
constexpr uint32_t kZValueString = 22;
constexpr uint32_t kZValueGeom = 23;  // CZVector3PtrArray of owned CZVector3
constexpr uint32_t kZValueBox = 24;
constexpr uint32_t kZValueTypeMask = 0xFF;

// The payload word: an inline scalar or a pointer to the payload object.
union tagSZTypedPayload {
  void* m_pPtr;
  bool m_bBool;
  float m_fFloat;
  int32_t m_nLong;
};
typedef tagSZTypedPayload SZTypedPayload;

class CZTypedValue {
 public:
  CZTypedValue() : m_nType(kZValueEmpty), m_bOwns(false) { m_uPayload.m_pPtr = nullptr; }
  CZTypedValue(const CZTypedValue& other) : CZTypedValue() { Assign(other); }
  CZTypedValue& operator=(const CZTypedValue& other) {
    Assign(other);
    return *this;
  }
  ~CZTypedValue() { Clear(); }

  // Type word: the code in the low 8 bits; callers may carry more in the upper bits.
  uint32_t GetTypeWord() const { return m_nType; }
  uint32_t GetType() const { return m_nType & kZValueTypeMask; }
  bool IsOwner() const { return m_bOwns; }
  // Both free an owned payload first when the code changes.
  void SetTypeWord(uint32_t nWord);
  void SetType(uint32_t nCode) { SetTypeWord((m_nType & ~kZValueTypeMask) | (nCode & kZValueTypeMask)); }

  // Lifecycle.
  void Clear();
  void FreePayload();
  void AllocPayload();
  void Assign(const CZTypedValue& other);
  void CopyPayload(const CZTypedValue& other);
  void SetString(const char* szText);
  void AssignVector3List(const CZVector3PtrArray& list);
  void SetOri(const CZOri& ori);
  void SetOriEuler(const CZVector3& angles);

  // Typed access. The setters change the code to their type; the getters
  // answer null (or 0) when the value holds another type or no payload.
  bool GetBool() const { return GetType() == kZValueBool && m_uPayload.m_bBool; }
  float GetFloat() const { return GetType() == kZValueFloat ? m_uPayload.m_fFloat : 0.0f; }
  int32_t GetLong() const { return GetType() == kZValueLong ? m_uPayload.m_nLong : 0; }
  // Inline: scripts set scalars at every node of every evaluation.
  void SetBool(bool b) {
    SZTypedPayload u;
    u.m_pPtr = nullptr;
    u.m_bBool = b;
    SetInline(kZValueBool, u);
  }
  void SetFloat(float f) {
    SZTypedPayload u;
    u.m_pPtr = nullptr;
    u.m_fFloat = f;
    SetInline(kZValueFloat, u);
  }
  void SetLong(int32_t n) {
    SZTypedPayload u;
    u.m_pPtr = nullptr;
    u.m_nLong = n;
    SetInline(kZValueLong, u);
  }
  void SetVector2(const CZVector2& v);
  void SetVector3(const CZVector3& v);
  void SetVector4(const CZVector4& v);
  void SetQuat(const CZQuat& q);
  void SetColor(const CZColor& c);
  void SetBox(const CZBox3D& box);
  CZVector2* GetVector2() const { return static_cast<CZVector2*>(PayloadOf(kZValueVct2)); }
  CZVector3* GetVector3() const { return static_cast<CZVector3*>(PayloadOf(kZValueVct3)); }
  CZVector4* GetVector4() const { return static_cast<CZVector4*>(PayloadOf(kZValueVct4)); }
  CZQuat* GetQuat() const { return static_cast<CZQuat*>(PayloadOf(kZValueQuat)); }
  CZOri* GetOri() const { return static_cast<CZOri*>(PayloadOf(kZValueOri)); }
  CZColor* GetColor() const { return static_cast<CZColor*>(PayloadOf(kZValueColor)); }
  const char* GetString() const { return static_cast<const char*>(PayloadOf(kZValueString)); }
  CZVector3PtrArray* GetVector3List() const {
    return static_cast<CZVector3PtrArray*>(PayloadOf(kZValueGeom));
  }
  CZBox3D* GetBox() const { return static_cast<CZBox3D*>(PayloadOf(kZValueBox)); }
  // The payload object of a pointer type (null for the inline types).
  void* GetPayloadPtr() const { return PayloadOf(GetType()); }

  // Text, stream, comparison.
  bool Parse(const char* szText);
  bool Format(CZString& out, bool bMarks) const;
  int Write(CZOStream& stream) const;
  int Read(CZIStream& stream);
  int Compare(const CZTypedValue& other) const;
  bool Equals(const CZTypedValue& other) const;
  bool EqualsWithin(const CZTypedValue& other, float fTolerance) const;
  bool IsInRange(const CZTypedValue& min, const CZTypedValue& max) const;
  float GetMagnitude() const;

  // Script arithmetic: this is the left operand and receives the result.
  // Combinations without a meaning leave the value unchanged.
  void Add(const CZTypedValue& other);
  void Subtract(const CZTypedValue& other);
  void Multiply(const CZTypedValue& other);
  void Divide(const CZTypedValue& other);
  void Modulo(const CZTypedValue& other);
  void ScaleBy(float s);
  void SetMagnitude(float fMagnitude);
  void AssignAbs(const CZTypedValue& src);
  void AssignMagnitudeOf(const CZTypedValue& src);
  void AssignRounded(const CZTypedValue& src);
  void AssignFloor(const CZTypedValue& src);
  void AssignCeil(const CZTypedValue& src);

  // Display units (ZDisplayUnits.h), converted in place.
  void FromDisplayUnit(int32_t nUnit);
  void ToDisplayUnit(int32_t nUnit);

 private:
  static bool IsPointerCode(uint32_t nCode) {
    return (nCode >= kZValueVct2 && nCode <= kZValueVct4) || (nCode >= kZValueQuat && nCode <= kZValueBox);
  }
  void* PayloadOf(uint32_t nCode) const {
    return GetType() == nCode && IsPointerCode(nCode) ? m_uPayload.m_pPtr : nullptr;
  }
  // Takes the new code with a fresh payload (an owned one of that code is
  // kept, for callers that overwrite it whole).
  void Become(uint32_t nCode);
  void SetInline(uint32_t nCode, SZTypedPayload payload) {
    if (m_bOwns) FreePayload();
    m_nType = (m_nType & ~kZValueTypeMask) | nCode;
    m_uPayload = payload;
    m_bOwns = false;
  }
  // nMode: 0 floor, 1 ceil, 2 rounded.
  void AssignFloorOrCeil(const CZTypedValue& src, int nMode);
  void ConvertUnit(int32_t nUnit, bool bToDisplay);
  int WritePayload(CZOStream& stream) const;

  SZTypedPayload m_uPayload;
  uint32_t m_nType;
  bool m_bOwns;
};

// Replaces the cells of dest by new copies of the list's vectors. The cell
// buffer is freed first without deleting what it pointed to, so pass an empty
// or non-owning list.
void ZCopyVector3List(const CZVector3PtrArray* pList, CZVector3PtrArray& dest);

// Rounds to a long as the scripts do: x + 1e-11 to the nearest integer, so
// exact halves round up (2.5 gives 3, -2.5 gives -2). NaN gives 0 and values
// beyond the 32-bit range saturate.
int32_t ZRoundToLong(double x);
