/*
 * Holds one value whose type code is the masked part of m_nType and whose payload is either inline
 * (bool, float, long) or behind a heap pointer (vectors, rotations, colour, text, list, box).
 * m_bOwns tells whether that pointer must be deleted here, and the deletion picks the C++ type by
 * the current code, so a payload has to be freed before the code changes. Setters pass through
 * Become or SetString for this, while Parse and Read fill the payload that the type code selects.
 * Comparison and arithmetic branch on the left operand's type.
 */
#include "CZTypedValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZOri.h"
#include "CZQuat.h"
#include "CZString.h"
#include "CZVector2.h"
#include "CZVector3.h"
#include "CZVector4.h"
#include "ZResult.h"
#include "ZStrCpy.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;  // zero divisors give this, signed by the dividend

// AllocPayload, FreePayload and CopyPayload all depend on this list. A heap type missing here
// would be copied as raw union bits, leaving two values with one pointer.
bool IsPointerType(uint32_t nCode) {
  switch (nCode) {
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4:
    case kZValueQuat:
    case kZValueOri:
    case kZValueColor:
    case kZValueString:
    case kZValueGeom:
    case kZValueBox:
      return true;
    default:
      return false;
  }
}

// The 0 doubles as the answer "not a vector": ConvertUnit leaves on it, and loops bounded by this
// size do nothing.
int VectorSize(uint32_t nCode) {
  switch (nCode) {
    case kZValueVct2:
      return 2;
    case kZValueVct3:
      return 3;
    case kZValueVct4:
      return 4;
    default:
      return 0;
  }
}

// The components of a vector payload, or null for other types.
float* VectorComponents(uint32_t nCode, void* p) {
  // Tested before the casts, so callers need one null check for both a missing payload and a type
  // that is no vector.
  if (!p) return nullptr;
  switch (nCode) {
    case kZValueVct2:
      return static_cast<CZVector2*>(p)->m_fXY;
    case kZValueVct3:
      return static_cast<CZVector3*>(p)->m_fXYZ;
    case kZValueVct4:
      return static_cast<CZVector4*>(p)->m_fXYZW;
    default:
      return nullptr;
  }
}

// Float to a 32-bit integer without undefined behaviour: truncates toward
// zero, NaN gives 0 and values beyond the range saturate.
int32_t SaturateToLong(double x) {
  if (std::isnan(x)) return 0;
  // The parameter is a double because both limits are exact there; as a float, 2147483647 would
  // become 2147483648 and let a value through that the cast cannot hold.
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Long arithmetic wraps like the 32-bit machine arithmetic scripts expect,
// without the undefined behaviour of signed overflow.
int32_t Wrap(int64_t n) {
  // Keeps the low 32 bits by way of unsigned types: 2147483647 + 1 arrives as 2147483648 and
  // leaves as -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

// A zero of either sign counts as zero, so 0 / 0 gives the positive limit and -3 / 0 the negative
// one. The result stays finite where a plain division would give infinity or NaN.
float QuotientOrLimit(float a, float b) {
  if (b == 0.0f) return a >= 0.0f ? kFloatMax : -kFloatMax;
  return a / b;
}

// "%ld": optional white space and sign, then decimal digits; beyond the
// 32-bit range the value saturates. Advances p past the number.
bool ScanLong(const char*& p, int32_t& nOut) {
  char* pEnd = nullptr;
  // strtoll saturates at its own 64-bit limits, so the clamp below also handles digit strings of
  // any length. An end pointer that did not move means no digits were found, and p is then left
  // where it was.
  long long n = std::strtoll(p, &pEnd, 10);
  if (pEnd == p) return false;
  p = pEnd;
  nOut = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
  return true;
}

// "%f %f ...": up to nMax numbers separated by white space; answers how many
// were read.
int ScanFloats(const char* p, float* pOut, int nMax) {
  int n = 0;
  // Stops at the first text that is no number and ignores what follows the last one wanted: "1 2
  // x" gives 2, and "1 2 3 x" with nMax 3 gives 3. Callers compare the count with what they need.
  while (n < nMax) {
    char* pEnd = nullptr;
    float f = std::strtof(p, &pEnd);
    if (pEnd == p) break;
    pOut[n++] = f;
    p = pEnd;
  }
  return n;
}

// A decimal point ends the run: "0.5 0.5 0.5" reads 0, then fails at ".5" and answers 1.
// ParseColor uses this to tell byte triples from float triples.
int ScanLongs(const char* p, int32_t* pOut, int nMax) {
  int n = 0;
  while (n < nMax && ScanLong(p, pOut[n])) ++n;
  return n;
}

// The -1 for other characters lets ParseColor refuse the text, including a terminator reached too
// early.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colour text forms, in the order they are tried.
bool ParseColor(const char* szText, CZColor& color) {
  constexpr double kByte = 0.003921569;  // 1/255 rounded up: 255 gives 1.0000001, clamped to 1
  int32_t n[3];
  // Whole numbers are tried first, so "1 1 1" means three bytes of 1 and gives a near black, while
  // "1.0 1.0 1.0" fails here and is read as floats, giving white.
  if (ScanLongs(szText, n, 3) == 3 && n[0] >= 0 && n[0] <= 255 && n[1] >= 0 && n[1] <= 255 && n[2] >= 0 &&
      n[2] <= 255) {
    color = CZColor(static_cast<float>(n[0] * kByte), static_cast<float>(n[1] * kByte),
                    static_cast<float>(n[2] * kByte), 1.0f);
    return true;
  }
  // Also reached by whole numbers outside 0 to 255: "300 0 0" becomes the floats 300, 0, 0, which
  // Parse clamps afterwards.
  float f[4];
  int nFloats = ScanFloats(szText, f, 4);
  if (nFloats == 4) {
    color = CZColor(f[0], f[1], f[2], f[3]);
    return true;
  }
  if (nFloats == 3) {
    color = CZColor(f[0], f[1], f[2], 1.0f);
    return true;
  }
  // Hexadecimal RRGGBB: all six characters must be digits, so that "#12G456"
  // or "# 1234" is refused rather than read as a prefix.
  const char* p = szText[0] == '#' ? szText + 1 : szText;
  // Six plain digits such as "123456" also arrive here, since both scans above read them as a
  // single number. The length test comes first so that the loop stays inside the text.
  if (std::strlen(p) != 6) return false;
  uint32_t nRGB = 0;
  for (int i = 0; i < 6; ++i) {
    int d = HexDigit(p[i]);
    if (d < 0) return false;
    // Each digit pushes the earlier ones up by four bits, so red ends in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7: "FF8000" gives 255, 128, 0.
    nRGB = nRGB << 4 | static_cast<uint32_t>(d);
  }
  color = CZColor(static_cast<float>(((nRGB >> 16) & 0xFF) * kByte),
                  static_cast<float>(((nRGB >> 8) & 0xFF) * kByte), static_cast<float>((nRGB & 0xFF) * kByte),
                  1.0f);
  return true;
}

// Whether "%.2f" hides decimals of the component.
bool HasHiddenDecimals(float f) {
  double dInteger = 0.0;
  // Tests the exact binary value. 0.25 times 100 is 25 and hides nothing, while 0.1f is really
  // 0.10000000149, so its hundredfold has a fraction left and counts as hidden.
  return static_cast<float>(std::modf(static_cast<double>(f) * 100.0, &dInteger)) != 0.0f;
}

void FormatComponents(const float* pValues, int n, bool bMarks, CZString& out) {
  out.Empty();
  // Large enough for the longest float: 39 digits, a sign, the point, two decimals, the mark and
  // the separator.
  char piece[96];
  for (int i = 0; i < n; ++i) {
    const bool bLast = i == n - 1;
    const char* szMark = "";
    if (bMarks) szMark = HasHiddenDecimals(pValues[i]) ? "+" : bLast ? "" : " ";
    std::snprintf(piece, sizeof(piece), "%.2f%s%s", static_cast<double>(pValues[i]), szMark,
                  bLast ? "" : " ");
    out.AppendText(piece);
  }
}

// The vectors are separate heap objects made by AppendCopies or Read, so they are released before
// the array object that points to them.
void DeleteVector3List(CZVector3PtrArray* pList) {
  if (!pList) return;
  pList->DeleteAllAndFree();
  delete pList;
}

void AppendCopies(const CZVector3PtrArray& src, CZVector3PtrArray& dest) {
  for (int i = 0; i < src.GetCount(); ++i) {
    const CZVector3* p = src.GetAt(i);
    // A null entry becomes a default vector, so the copy has the same count and the same index for
    // each element as the source. The new vectors belong to dest.
    dest.Append(p ? new CZVector3(*p) : new CZVector3());
  }
}

}  // namespace

int32_t ZRoundToLong(double x) {
  // The small push makes halves go up instead of to the even neighbour: 2.5 becomes 2.50000000001
  // and gives 3, and -2.5 becomes -2.49999999999 and gives -2.
  const double y = x + 1e-11;
  if (std::isnan(y)) return 0;
  // The limits lie half a unit outside the 32-bit range because values up to there still round to
  // a number inside it. Beyond them the low bits read below would wrap around.
  if (y >= 2147483647.5) return INT32_MAX;
  if (y < -2147483648.5) return INT32_MIN;
  // Adding 1.5 * 2^52 leaves the rounded integer in the low mantissa bits.
  const double t = y + 6755399441055744.0;
  // At this size neighbouring doubles are exactly 1 apart, so the addition itself did the
  // rounding. The constant has zeros in its low 32 bits, which leaves the integer there in two's
  // complement: for -1 they read 0xFFFFFFFF. This depends on IEEE doubles and the default rounding
  // mode.
  uint64_t nBits = 0;
  std::memcpy(&nBits, &t, sizeof(nBits));
  return static_cast<int32_t>(static_cast<uint32_t>(nBits));
}

void ZCopyVector3List(const CZVector3PtrArray* pList, CZVector3PtrArray& dest) {
  // dest is emptied before anything is copied, so it must not be the source list as well. A null
  // pList leaves it empty.
  dest.Free();
  if (pList) AppendCopies(*pList, dest);
}

// --- Lifecycle ---------------------------------------------------------------

void CZTypedValue::SetTypeWord(uint32_t nWord) {
  // Clearing comes before the new word is stored, because the old code is what selects the right
  // delete. If only bits outside the mask change, the payload stays. No payload is allocated for a
  // new type; the pointer remains null until a setter, Parse or AllocPayload supplies one.
  if ((nWord & kZValueTypeMask) != GetType()) Clear();
  m_nType = nWord;
}

// Drops the payload but keeps the type word. The null is stored here too because FreePayload
// leaves inline payloads alone, and because a borrowed pointer does not pass through it.
void CZTypedValue::Clear() {
  if (m_bOwns) FreePayload();
  m_uPayload.m_pPtr = nullptr;
}

void CZTypedValue::FreePayload() {
  // The code must still be the one the payload was allocated under; callers that switch type do so
  // only after this call. Deleting through another type would be undefined behaviour.
  const uint32_t nCode = GetType();
  if (IsPointerType(nCode)) {
    // Only an owned payload is deleted; a borrowed pointer is merely dropped.
    if (m_bOwns && m_uPayload.m_pPtr) {
      void* p = m_uPayload.m_pPtr;
      switch (nCode) {
        case kZValueVct2:
          delete static_cast<CZVector2*>(p);
          break;
        case kZValueVct3:
          delete static_cast<CZVector3*>(p);
          break;
        case kZValueVct4:
          delete static_cast<CZVector4*>(p);
          break;
        case kZValueQuat:
          delete static_cast<CZQuat*>(p);
          break;
        case kZValueOri:
          delete static_cast<CZOri*>(p);
          break;
        case kZValueColor:
          delete static_cast<CZColor*>(p);
          break;
        case kZValueString:
          // The array form matches the new char[] in SetString.
          delete[] static_cast<char*>(p);
          break;
        case kZValueGeom:
          DeleteVector3List(static_cast<CZVector3PtrArray*>(p));
          break;
        case kZValueBox:
          delete static_cast<CZBox3D*>(p);
          break;
        default:
          break;
      }
    }
    m_uPayload.m_pPtr = nullptr;
  }
  m_bOwns = false;
}

void CZTypedValue::AllocPayload() {
  const uint32_t nCode = GetType();
  // Inline types need no memory, and text has no default object: a null pointer stands for missing
  // text and SetString makes the buffer itself.
  if (!IsPointerType(nCode) || nCode == kZValueString) return;
  // Only an owned payload is deleted. A borrowed pointer is overwritten below, so the value ends
  // with its own default object and the lender's object is untouched.
  if (m_bOwns) FreePayload();
  void* p = nullptr;
  switch (nCode) {
    case kZValueVct2:
      p = new CZVector2();
      break;
    case kZValueVct3:
      p = new CZVector3();
      break;
    case kZValueVct4:
      p = new CZVector4();
      break;
    case kZValueQuat:
      p = new CZQuat();
      break;
    case kZValueOri: {
      // Zero Euler angles as the source of every form: reads as the identity.
      CZOri* pOri = new CZOri();
      pOri->MarkAllStale();
      p = pOri;
      break;
    }
    case kZValueColor:
      // Opaque black: alpha starts at 1, as in the text forms that carry no alpha.
      p = new CZColor(0.0f, 0.0f, 0.0f, 1.0f);
      break;
    case kZValueGeom:
      p = new CZVector3PtrArray();
      break;
    case kZValueBox: {
      CZBox3D* pBox = new CZBox3D();
      pBox->SetEmpty();
      p = pBox;
      break;
    }
    default:
      break;
  }
  m_uPayload.m_pPtr = p;
  m_bOwns = true;
}

// Takes the whole type word, including bits outside the mask, then copies the contents so that two
// values do not share a payload. If other merely borrows its object, no destination is allocated
// and CopyPayload leaves the pointer null; text is the exception, as it is duplicated either way.
void CZTypedValue::Assign(const CZTypedValue& other) {
  if (this == &other) return;
  if (m_bOwns) FreePayload();
  m_uPayload.m_pPtr = nullptr;
  m_bOwns = false;
  m_nType = other.m_nType;
  if (other.m_bOwns && other.GetType() != kZValueString) AllocPayload();
  CopyPayload(other);
}

void CZTypedValue::CopyPayload(const CZTypedValue& other) {
  const uint32_t nCode = GetType();
  // The types have to agree, since the casts below apply one code to both pointers. Nothing is
  // converted; a mismatch leaves the value as it was.
  if (this == &other || other.GetType() != nCode) return;
  if (!IsPointerType(nCode)) {
    m_uPayload = other.m_uPayload;
    return;
  }
  if (nCode == kZValueString) {
    SetString(other.GetString());
    return;
  }
  void* pDest = m_uPayload.m_pPtr;
  const void* pSrc = other.m_uPayload.m_pPtr;
  // The destination object must exist already: this method copies into it and does not allocate,
  // apart from text and vector lists, which go through their own setters. A missing object on
  // either side ends the copy without a change.
  if (!pDest || !pSrc) return;
  switch (nCode) {
    case kZValueVct2:
      *static_cast<CZVector2*>(pDest) = *static_cast<const CZVector2*>(pSrc);
      break;
    case kZValueVct3:
      *static_cast<CZVector3*>(pDest) = *static_cast<const CZVector3*>(pSrc);
      break;
    case kZValueVct4:
      *static_cast<CZVector4*>(pDest) = *static_cast<const CZVector4*>(pSrc);
      break;
    case kZValueQuat:
      *static_cast<CZQuat*>(pDest) = *static_cast<const CZQuat*>(pSrc);
      break;
    case kZValueOri:
      static_cast<CZOri*>(pDest)->Assign(*static_cast<const CZOri*>(pSrc));
      break;
    case kZValueColor:
      *static_cast<CZColor*>(pDest) = *static_cast<const CZColor*>(pSrc);
      break;
    case kZValueGeom:
      AssignVector3List(*static_cast<const CZVector3PtrArray*>(pSrc));
      break;
    case kZValueBox:
      *static_cast<CZBox3D*>(pDest) = *static_cast<const CZBox3D*>(pSrc);
      break;
    default:
      break;
  }
}

void CZTypedValue::SetString(const char* szText) {
  char* pCopy = nullptr;
  if (szText) {
    // Copied before the old text is freed: szText may be the value's own.
    pCopy = new char[std::strlen(szText) + 1];
    ZStrCpy(pCopy, szText);
  }
  // Runs before the type code changes, as the old payload may be a vector or colour that needs its
  // own delete. Bits outside the mask survive the switch, and null text leaves a text value with a
  // null pointer and nothing owned.
  if (m_bOwns) FreePayload();
  m_nType = (m_nType & ~kZValueTypeMask) | kZValueString;
  m_uPayload.m_pPtr = pCopy;
  m_bOwns = pCopy != nullptr;
}

void CZTypedValue::AssignVector3List(const CZVector3PtrArray& list) {
  if (GetType() != kZValueGeom) Become(kZValueGeom);
  // A missing or borrowed list is replaced by a new owned one, so the lender's list is not emptied
  // or filled.
  if (!m_bOwns || !m_uPayload.m_pPtr) AllocPayload();
  CZVector3PtrArray* pList = static_cast<CZVector3PtrArray*>(m_uPayload.m_pPtr);
  // Assigning the value's own list must stop here; the deletion below would destroy the source
  // before it is copied.
  if (pList == &list) return;
  // Values are cleared before they are filled; a list left over is replaced, not extended.
  pList->DeleteAllAndFree();
  AppendCopies(list, *pList);
}

void CZTypedValue::SetOri(const CZOri& ori) {
  // No prior copy of ori is needed, unlike in SetVector3: if ori is this value's own payload, the
  // type already matches and the object is kept, and the last line then skips the self-assignment.
  if (GetType() != kZValueOri) Become(kZValueOri);
  if (!m_bOwns || !m_uPayload.m_pPtr) AllocPayload();
  CZOri* pOri = static_cast<CZOri*>(m_uPayload.m_pPtr);
  if (pOri != &ori) pOri->Assign(ori);
}

void CZTypedValue::SetOriEuler(const CZVector3& angles) {
  // The angles may lie inside this value's payload, for instance when it is a three-component
  // vector now, and Become would free them before they are used.
  const CZVector3 copy = angles;
  if (GetType() != kZValueOri) Become(kZValueOri);
  if (!m_bOwns || !m_uPayload.m_pPtr) AllocPayload();
  static_cast<CZOri*>(m_uPayload.m_pPtr)->SetEulerAngles(copy);
}

void CZTypedValue::Become(uint32_t nCode) {
  // Callers overwrite the whole payload, so an owned one of the type is reused.
  if (GetType() == nCode && m_bOwns && m_uPayload.m_pPtr) return;
  // Freed under the old code, then relabelled, then allocated under the new one; another order
  // would delete or create the wrong type. Only the masked bits are replaced, so the rest of the
  // type word is kept.
  if (m_bOwns) FreePayload();
  m_uPayload.m_pPtr = nullptr;
  m_bOwns = false;
  m_nType = (m_nType & ~kZValueTypeMask) | nCode;
  AllocPayload();
}

void CZTypedValue::SetVector2(const CZVector2& v) {
  // v may refer to this value's own payload, which Become can free or replace, so it is copied
  // before the switch. The five setters after this one follow the same order for the same reason.
  const CZVector2 copy = v;
  Become(kZValueVct2);
  *GetVector2() = copy;
}

void CZTypedValue::SetVector3(const CZVector3& v) {
  const CZVector3 copy = v;
  Become(kZValueVct3);
  *GetVector3() = copy;
}

void CZTypedValue::SetVector4(const CZVector4& v) {
  const CZVector4 copy = v;
  Become(kZValueVct4);
  *GetVector4() = copy;
}

void CZTypedValue::SetQuat(const CZQuat& q) {
  const CZQuat copy = q;
  Become(kZValueQuat);
  *GetQuat() = copy;
}

void CZTypedValue::SetColor(const CZColor& c) {
  const CZColor copy = c;
  Become(kZValueColor);
  *GetColor() = copy;
}

void CZTypedValue::SetBox(const CZBox3D& box) {
  const CZBox3D copy = box;
  Become(kZValueBox);
  *GetBox() = copy;
}

// --- Text --------------------------------------------------------------------

bool CZTypedValue::Parse(const char* szText) {
  const uint32_t nCode = GetType();
  // Text accepts anything, even null, which becomes missing text and still counts as success.
  if (nCode == kZValueString) {
    SetString(szText);
    return true;
  }
  // Makes sure there is an owned object to write to, so parsing does not alter a borrowed one. It
  // happens before the null test, which means that a failed parse can still leave a default
  // payload where there was none.
  if (IsPointerType(nCode) && (!m_bOwns || !m_uPayload.m_pPtr)) AllocPayload();
  if (!szText) return false;

  switch (nCode) {
    case kZValueBool: {
      // A leading number decides alone: 0 and 1 are accepted and "2" fails without a look at
      // letters. Otherwise only the first character counts, so "yes", "Y" and "yellow" are all
      // true, while a space in front of the letter fails.
      const char* p = szText;
      int32_t n = 0;
      if (ScanLong(p, n)) {
        if (n != 0 && n != 1) return false;
        SetBool(n == 1);
        return true;
      }
      if (szText[0] == 'Y' || szText[0] == 'y') {
        SetBool(true);
        return true;
      }
      if (szText[0] == 'N' || szText[0] == 'n') {
        SetBool(false);
        return true;
      }
      return false;
    }
    case kZValueFloat: {
      float f = 0.0f;
      if (ScanFloats(szText, &f, 1) != 1) return false;
      SetFloat(f);
      return true;
    }
    case kZValueLong: {
      const char* p = szText;
      int32_t n = 0;
      if (!ScanLong(p, n)) return false;
      SetLong(n);
      return true;
    }
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4: {
      const int n = VectorSize(nCode);
      // Numbers go to a local array first, so text with too few of them returns false and leaves
      // the old components intact. Orientations and boxes are read in the same way.
      float f[4];
      if (ScanFloats(szText, f, n) != n) return false;
      std::memcpy(VectorComponents(nCode, m_uPayload.m_pPtr), f, sizeof(float) * n);
      return true;
    }
    case kZValueOri: {
      float f[3];
      if (ScanFloats(szText, f, 3) != 3) return false;
      // The three numbers are stored as typed. If they are degrees, FromDisplayUnit has to follow
      // while they are still the current form of the rotation.
      GetOri()->SetEuler(f[0], f[1], f[2]);
      return true;
    }
    case kZValueColor: {
      CZColor color(0.0f, 0.0f, 0.0f, 1.0f);
      if (!ParseColor(szText, color)) return false;
      // Applies to all the text forms, and brings both the 1.0000001 of a full byte and larger
      // floats back to 1.
      color.Clamp();
      *GetColor() = color;
      return true;
    }
    case kZValueBox: {
      float f[6];
      if (ScanFloats(szText, f, 6) != 6) return false;
      CZBox3D* pBox = GetBox();
      // The lower corner comes first and then the upper one, the order in which Format writes
      // them.
      pBox->m_Min.Set(f[0], f[1], f[2]);
      pBox->m_Max.Set(f[3], f[4], f[5]);
      return true;
    }
    // Quaternions and vector lists have no text form and end here, just as Format answers them
    // with its placeholder.
    default:
      return false;
  }
}

// The result is true on each path, including the placeholder text, so it does not tell a caller
// whether the type could be shown.
bool CZTypedValue::Format(CZString& out, bool bMarks) const {
  const uint32_t nCode = GetType();
  const void* p = GetPayloadPtr();
  switch (nCode) {
    case kZValueBool:
      out.AssignText(m_uPayload.m_bBool ? "Yes" : "No");
      return true;
    case kZValueFloat:
      FormatComponents(&m_uPayload.m_fFloat, 1, bMarks, out);
      return true;
    case kZValueLong:
      out.Empty();
      out.AppendLong(m_uPayload.m_nLong);
      return true;
    case kZValueString:
      out.AssignText(p ? static_cast<const char*>(p) : "");
      return true;
    default:
      break;
  }
  // A heap type without its object skips this block and gets the placeholder, where missing text
  // gave an empty string above.
  if (p) {
    switch (nCode) {
      case kZValueVct2:
      case kZValueVct3:
      case kZValueVct4:
        FormatComponents(VectorComponents(nCode, m_uPayload.m_pPtr), VectorSize(nCode), bMarks, out);
        return true;
      case kZValueOri:
        FormatComponents(static_cast<const CZOri*>(p)->GetEulerAngles().m_fXYZ, 3, bMarks, out);
        return true;
      case kZValueColor: {
        const CZColor& c = *static_cast<const CZColor*>(p);
        // Colours are shown as bytes without alpha: 0.5 gives 127.5 and so 128. Components outside
        // 0 to 1 are not clamped here, but even three numbers of 11 characters with two spaces and
        // the terminator fit in 48.
        char text[48];
        // Ties to even, as the default rounding mode does.
        std::snprintf(text, sizeof(text), "%d %d %d", SaturateToLong(std::nearbyint(c.m_fRGBA[0] * 255.0f)),
                      SaturateToLong(std::nearbyint(c.m_fRGBA[1] * 255.0f)),
                      SaturateToLong(std::nearbyint(c.m_fRGBA[2] * 255.0f)));
        out.AssignText(text);
        return true;
      }
      case kZValueBox: {
        const CZBox3D& box = *static_cast<const CZBox3D*>(p);
        const float f[6] = {box.m_Min[0], box.m_Min[1], box.m_Min[2],
                            box.m_Max[0], box.m_Max[1], box.m_Max[2]};
        FormatComponents(f, 6, bMarks, out);
        return true;
      }
      default:
        break;
    }
  }
  out.AssignText("<UNKNOWN VALUE TYPE>");
  return true;
}

// --- Stream ------------------------------------------------------------------

int CZTypedValue::Write(CZOStream& stream) const {
  // The whole type word goes out first, including bits outside the mask, since Read restores the
  // word as one piece before it looks at the payload.
  int nResult = stream.WriteULong(m_nType);
  if (nResult < 0) return nResult;
  const uint32_t nCode = GetType();
  // Text is left out because WriteCString is handed the null itself, and quaternions because
  // WritePayload has no case for them and answers kZFail with or without an object.
  if (IsPointerType(nCode) && nCode != kZValueString && nCode != kZValueQuat && !m_uPayload.m_pPtr) {
    // A pointer type without payload writes its default payload, so that the
    // record stays readable.
    CZTypedValue defaults;
    defaults.SetType(nCode);
    defaults.AllocPayload();
    // Only the payload is written from the temporary; its Write would put a second type word into
    // the record.
    return defaults.WritePayload(stream);
  }
  return WritePayload(stream);
}

// Expects a non-null pointer for the heap types it dereferences, which Write ensures by
// substituting defaults.
int CZTypedValue::WritePayload(CZOStream& stream) const {
  const void* p = m_uPayload.m_pPtr;
  switch (GetType()) {
    case kZValueBool:
      return stream.WriteBool(m_uPayload.m_bBool);
    case kZValueFloat:
      return stream.WriteFloat(m_uPayload.m_fFloat);
    case kZValueLong:
      return stream.WriteLong(m_uPayload.m_nLong);
    case kZValueVct2:
      return static_cast<const CZVector2*>(p)->Write(stream);
    case kZValueVct3:
      return static_cast<const CZVector3*>(p)->Write(stream);
    case kZValueVct4:
      return static_cast<const CZVector4*>(p)->Write(stream);
    case kZValueOri:
      return static_cast<const CZOri*>(p)->Write(stream);
    case kZValueColor:
      return static_cast<const CZColor*>(p)->Write(stream);
    case kZValueString:
      return stream.WriteCString(static_cast<const char*>(p));
    case kZValueGeom: {
      const CZVector3PtrArray& list = *static_cast<const CZVector3PtrArray*>(p);
      // The count is followed by exactly that many vectors, so a null entry is written as a
      // default vector instead of being skipped; otherwise Read would run into the next record.
      // The loop stops at the first failed write.
      int nResult = stream.WriteLong(list.GetCount());
      for (int i = 0; i < list.GetCount() && nResult >= 0; ++i) {
        const CZVector3* pV = list.GetAt(i);
        nResult = pV ? pV->Write(stream) : CZVector3().Write(stream);
      }
      return nResult < 0 ? nResult : kZOk;
    }
    case kZValueBox:
      return static_cast<const CZBox3D*>(p)->Write(stream);
    default:
      return kZFail;
  }
}

int CZTypedValue::Read(CZIStream& stream) {
  // The old payload is freed first, so reading into a used value cannot leak.
  Clear();
  // If even the type word cannot be read, the value is left empty instead of keeping its old type
  // with no payload.
  m_nType = kZValueEmpty;
  uint32_t nWord = 0;
  int nResult = stream.ReadULong(nWord);
  if (nResult < 0) return nResult;
  m_nType = nWord;
  // Gives the heap types a default object to read into. For text and inline types p stays null and
  // their cases do not use it.
  AllocPayload();
  void* p = m_uPayload.m_pPtr;
  switch (GetType()) {
    case kZValueBool: {
      bool b = false;
      nResult = stream.ReadBool(b);
      SetBool(b);
      return nResult;
    }
    case kZValueFloat: {
      float f = 0.0f;
      nResult = stream.ReadFloat(f);
      SetFloat(f);
      return nResult;
    }
    case kZValueLong: {
      int32_t n = 0;
      nResult = stream.ReadLong(n);
      SetLong(n);
      return nResult;
    }
    case kZValueVct2:
      return static_cast<CZVector2*>(p)->Read(stream);
    case kZValueVct3:
      return static_cast<CZVector3*>(p)->Read(stream);
    case kZValueVct4:
      return static_cast<CZVector4*>(p)->Read(stream);
    case kZValueOri:
      return static_cast<CZOri*>(p)->Read(stream);
    case kZValueColor:
      return static_cast<CZColor*>(p)->Read(stream);
    case kZValueString: {
      const char* szText = nullptr;
      nResult = stream.ReadCString(&szText);
      if (nResult < 0) return nResult;
      // SetString makes its own copy, so the value does not depend on the stream's buffer. A
      // failed read returns earlier and leaves a text value with null text.
      SetString(szText);
      return kZOk;
    }
    case kZValueGeom: {
      int32_t nCount = 0;
      nResult = stream.ReadLong(nCount);
      if (nResult < 0) return nResult;
      // Checked before anything is allocated: 12 bytes per vector must remain.
      if (nCount < 0 || nCount > stream.GetBytesLeft() / 12) return kZReadError;
      CZVector3PtrArray* pList = static_cast<CZVector3PtrArray*>(p);
      for (int32_t i = 0; i < nCount; ++i) {
        CZVector3* pV = new CZVector3();
        nResult = pV->Read(stream);
        if (nResult < 0) {
          // This vector is not in the list yet and has no other owner. The ones already appended
          // stay there and are freed with the payload.
          delete pV;
          return nResult;
        }
        pList->Append(pV);
      }
      return kZOk;
    }
    case kZValueBox:
      return static_cast<CZBox3D*>(p)->Read(stream);
    default:
      return kZFail;
  }
}

// --- Comparison --------------------------------------------------------------

int CZTypedValue::Compare(const CZTypedValue& other) const {
  const uint32_t nCode = GetType();
  // -1 also stands for "not comparable": values of different types give it in both directions, and
  // so do two boxes, two lists or two empty values. Sorting therefore needs values of one
  // comparable type.
  if (nCode != other.GetType()) return -1;
  switch (nCode) {
    case kZValueBool:
      if (m_uPayload.m_bBool == other.m_uPayload.m_bBool) return 0;
      return m_uPayload.m_bBool ? 1 : -1;
    case kZValueFloat: {
      const float a = m_uPayload.m_fFloat, b = other.m_uPayload.m_fFloat;
      // A NaN on either side fails both tests and gives 1.
      return a < b ? -1 : a == b ? 0 : 1;
    }
    case kZValueLong: {
      const int32_t a = m_uPayload.m_nLong, b = other.m_uPayload.m_nLong;
      return a < b ? -1 : a == b ? 0 : 1;
    }
    default:
      break;
  }
  const void* pA = GetPayloadPtr();
  const void* pB = other.GetPayloadPtr();
  if (nCode == kZValueString || nCode == kZValueVct2 || nCode == kZValueVct3 || nCode == kZValueVct4 ||
      nCode == kZValueQuat || nCode == kZValueOri || nCode == kZValueColor) {
    // Missing payloads order first, as a null text does.
    if (pA == pB) return 0;
    if (!pA) return -1;
    if (!pB) return 1;
  }
  switch (nCode) {
    case kZValueVct2:
      return static_cast<const CZVector2*>(pA)->Compare(*static_cast<const CZVector2*>(pB));
    case kZValueVct3:
      return static_cast<const CZVector3*>(pA)->Compare(*static_cast<const CZVector3*>(pB));
    case kZValueVct4:
      return static_cast<const CZVector4*>(pA)->Compare(*static_cast<const CZVector4*>(pB));
    case kZValueQuat:
      return static_cast<const CZQuat*>(pA)->Compare(*static_cast<const CZQuat*>(pB));
    case kZValueOri:
      return static_cast<const CZOri*>(pA)->Compare(*static_cast<const CZOri*>(pB));
    case kZValueColor:
      return static_cast<const CZColor*>(pA)->Compare(*static_cast<const CZColor*>(pB));
    case kZValueString: {
      const int n = std::strcmp(static_cast<const char*>(pA), static_cast<const char*>(pB));
      // strcmp only promises a sign, so the result is reduced to -1, 0 or 1 like that of the other
      // types.
      return n < 0 ? -1 : n > 0 ? 1 : 0;
    }
    default:
      return -1;
  }
}

bool CZTypedValue::Equals(const CZTypedValue& other) const {
  const uint32_t nCode = GetType();
  // An empty value equals nothing, not even itself.
  if (nCode == kZValueEmpty || nCode != other.GetType()) return false;
  switch (nCode) {
    case kZValueBool:
      return m_uPayload.m_bBool == other.m_uPayload.m_bBool;
    case kZValueFloat:
      return m_uPayload.m_fFloat == other.m_uPayload.m_fFloat;
    case kZValueLong:
      return m_uPayload.m_nLong == other.m_uPayload.m_nLong;
    case kZValueString: {
      const char* a = GetString();
      const char* b = other.GetString();
      // Two missing texts are equal, but missing text differs from an empty string.
      return a == b || (a && b && std::strcmp(a, b) == 0);
    }
    default:
      break;
  }
  const void* pA = GetPayloadPtr();
  const void* pB = other.GetPayloadPtr();
  // Stricter than Compare, which answers 0 for two missing payloads; here they are unequal. Lists
  // and boxes have no case below and also come out unequal.
  if (!pA || !pB) return false;
  switch (nCode) {
    case kZValueVct2:
      return *static_cast<const CZVector2*>(pA) == *static_cast<const CZVector2*>(pB);
    case kZValueVct3:
      return *static_cast<const CZVector3*>(pA) == *static_cast<const CZVector3*>(pB);
    case kZValueVct4:
      return static_cast<const CZVector4*>(pA)->Equals(*static_cast<const CZVector4*>(pB));
    case kZValueQuat:
      return static_cast<const CZQuat*>(pA)->Equals(*static_cast<const CZQuat*>(pB));
    case kZValueOri:
      return static_cast<const CZOri*>(pA)->Equals(*static_cast<const CZOri*>(pB));
    case kZValueColor:
      return static_cast<const CZColor*>(pA)->Equals(*static_cast<const CZColor*>(pB));
    default:
      return false;
  }
}

bool CZTypedValue::EqualsWithin(const CZTypedValue& other, float fTolerance) const {
  // A tolerance of exactly zero takes the exact path, so each type uses its own equality there
  // instead of its tolerance test.
  if (fTolerance == 0.0f) return Equals(other);
  const uint32_t nCode = GetType();
  if (nCode == kZValueEmpty || nCode != other.GetType()) return false;
  switch (nCode) {
    case kZValueBool:
      return m_uPayload.m_bBool == other.m_uPayload.m_bBool;
    case kZValueFloat:
      return std::fabs(m_uPayload.m_fFloat - other.m_uPayload.m_fFloat) <= fTolerance;
    case kZValueLong: {
      // Compared in double: neither the difference nor the truncated tolerance fits 32 bits.
      const int64_t nDiff = static_cast<int64_t>(m_uPayload.m_nLong) - other.m_uPayload.m_nLong;
      // The tolerance loses its fraction for integers: 2.9 works as 2, so 10 and 12 match while 10
      // and 13 do not.
      return static_cast<double>(nDiff < 0 ? -nDiff : nDiff) <= std::trunc(static_cast<double>(fTolerance));
    }
    case kZValueString:
      // Text has no notion of nearness, so the tolerance is ignored.
      return Equals(other);
    default:
      break;
  }
  const void* pA = GetPayloadPtr();
  const void* pB = other.GetPayloadPtr();
  if (!pA || !pB) return false;
  switch (nCode) {
    case kZValueVct2:
      return static_cast<const CZVector2*>(pA)->IsNearlyEqual(*static_cast<const CZVector2*>(pB), fTolerance);
    case kZValueVct3:
      return static_cast<const CZVector3*>(pA)->IsNearlyEqual(*static_cast<const CZVector3*>(pB), fTolerance);
    case kZValueVct4:
      return static_cast<const CZVector4*>(pA)->EqualsWithin(*static_cast<const CZVector4*>(pB), fTolerance);
    case kZValueQuat:
      return static_cast<const CZQuat*>(pA)->EqualsWithin(*static_cast<const CZQuat*>(pB), fTolerance);
    case kZValueOri:
      return static_cast<const CZOri*>(pA)->IsNearlyEqual(*static_cast<const CZOri*>(pB), fTolerance);
    case kZValueColor:
      return static_cast<const CZColor*>(pA)->EqualsWithin(*static_cast<const CZColor*>(pB), fTolerance);
    default:
      return false;
  }
}

// Both bounds are inclusive and must have this value's type. Types without a case, such as bool,
// text and rotations, are out of range whatever the bounds are.
bool CZTypedValue::IsInRange(const CZTypedValue& min, const CZTypedValue& max) const {
  const uint32_t nCode = GetType();
  if (nCode == kZValueEmpty || nCode != min.GetType() || nCode != max.GetType()) return false;
  switch (nCode) {
    case kZValueFloat:
      return min.m_uPayload.m_fFloat <= m_uPayload.m_fFloat && m_uPayload.m_fFloat <= max.m_uPayload.m_fFloat;
    case kZValueLong:
      return min.m_uPayload.m_nLong <= m_uPayload.m_nLong && m_uPayload.m_nLong <= max.m_uPayload.m_nLong;
    default:
      break;
  }
  const void* p = GetPayloadPtr();
  const void* pMin = min.GetPayloadPtr();
  const void* pMax = max.GetPayloadPtr();
  if (!p || !pMin || !pMax) return false;
  switch (nCode) {
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4: {
      const float* v = VectorComponents(nCode, m_uPayload.m_pPtr);
      const float* a = VectorComponents(nCode, min.m_uPayload.m_pPtr);
      const float* b = VectorComponents(nCode, max.m_uPayload.m_pPtr);
      // Each component has to lie within its own pair of bounds. The negated form makes a NaN
      // fail, since its comparisons are false.
      for (int i = 0; i < VectorSize(nCode); ++i)
        if (!(a[i] <= v[i] && v[i] <= b[i])) return false;
      return true;
    }
    case kZValueColor:
      return static_cast<const CZColor*>(p)->IsInRange(*static_cast<const CZColor*>(pMin),
                                                       *static_cast<const CZColor*>(pMax));
    case kZValueBox: {
      const CZBox3D& box = *static_cast<const CZBox3D*>(p);
      const CZBox3D& lo = *static_cast<const CZBox3D*>(pMin);
      const CZBox3D& hi = *static_cast<const CZBox3D*>(pMax);
      // The two bounds are boxes that limit one corner each: min encloses the allowed lower corner
      // and max the allowed upper one. With min spanning 0 to 2 and max 5 to 9 on an axis, a box
      // from 1 to 7 passes and one from 3 to 7 fails.
      for (int i = 0; i < 3; ++i) {
        if (!(lo.m_Min[i] <= box.m_Min[i] && box.m_Min[i] <= lo.m_Max[i])) return false;
        if (!(hi.m_Min[i] <= box.m_Max[i] && box.m_Max[i] <= hi.m_Max[i])) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

float CZTypedValue::GetMagnitude() const {
  const uint32_t nCode = GetType();
  const void* p = GetPayloadPtr();
  switch (nCode) {
    case kZValueBool:
      return m_uPayload.m_bBool ? 1.0f : 0.0f;
    case kZValueFloat:
      return std::fabs(m_uPayload.m_fFloat);
    case kZValueLong:
      // Taken as a double, because the absolute value of -2147483648 does not fit a 32-bit
      // integer.
      return static_cast<float>(std::fabs(static_cast<double>(m_uPayload.m_nLong)));
    case kZValueString:
      return p ? static_cast<float>(std::strlen(static_cast<const char*>(p))) : 0.0f;
    default:
      break;
  }
  if (!p) return 0.0f;
  switch (nCode) {
    case kZValueVct2:
      return static_cast<const CZVector2*>(p)->Length();
    case kZValueVct3:
      return static_cast<const CZVector3*>(p)->Length();
    case kZValueVct4:
      return static_cast<const CZVector4*>(p)->Length();
    case kZValueColor: {
      // Alpha is left out, so opaque black has magnitude 0. The squares are summed in double and
      // narrowed once at the end.
      const float* c = static_cast<const CZColor*>(p)->m_fRGBA;
      return static_cast<float>(std::sqrt(static_cast<double>(c[0]) * c[0] +
                                          static_cast<double>(c[1]) * c[1] +
                                          static_cast<double>(c[2]) * c[2]));
    }
    case kZValueOri:
      return static_cast<const CZOri*>(p)->GetAngle();
    default:
      return 0.0f;
  }
}

// --- Arithmetic --------------------------------------------------------------

namespace {

enum EZArith { kArithAdd, kArithSubtract, kArithMultiply, kArithDivide };

float ApplyScalar(EZArith eOp, float a, float b) {
  switch (eOp) {
    case kArithAdd:
      return a + b;
    case kArithSubtract:
      return a - b;
    case kArithMultiply:
      return a * b;
    // Division takes the default branch, so a zero divisor gives the signed float limit here as
    // well.
    default:
      return QuotientOrLimit(a, b);
  }
}

void ArithVector(CZTypedValue& value, EZArith eOp, const CZTypedValue& other) {
  const uint32_t nCode = value.GetType();
  const int n = VectorSize(nCode);
  float* v = VectorComponents(nCode, value.GetPayloadPtr());
  if (!v) return;
  const uint32_t nRight = other.GetType();
  // A plain number is applied to each component: (1, 2, 3) plus 10 gives (11, 12, 13). Dividing by
  // 0 gives each component its own signed limit.
  if (nRight == kZValueFloat) {
    const float b = other.GetFloat();
    for (int i = 0; i < n; ++i) v[i] = ApplyScalar(eOp, v[i], b);
    return;
  }
  if (nRight == nCode) {
    float b[4];
    const float* pRight = VectorComponents(nCode, other.GetPayloadPtr());
    if (!pRight) return;
    std::memcpy(b, pRight, sizeof(float) * n);  // other may be this value
    for (int i = 0; i < n; ++i) v[i] = ApplyScalar(eOp, v[i], b[i]);
    return;
  }
  // Only multiplication combines a vector with an orientation. A two-component vector is turned
  // with z as 0 and the resulting z is dropped; four-component vectors stay unchanged.
  if (eOp == kArithMultiply && nRight == kZValueOri && n <= 3 && other.GetOri()) {
    // Row vector times the rotation's matrix: M^T v.
    CZVector3 in(v[0], v[1], n == 3 ? v[2] : 0.0f), out;
    other.GetOri()->InverseRotate(in, out);
    for (int i = 0; i < n; ++i) v[i] = out.m_fXYZ[i];
  }
}

// The right operand's rotation as a quaternion, refreshed; false for other types.
bool RightQuat(const CZTypedValue& other, CZQuat& q) {
  // Copies the rotation out, so that ArithQuat can change its value even when both operands are
  // the same object.
  if (other.GetQuat()) {
    q = *other.GetQuat();
    return true;
  }
  if (other.GetOri()) {
    q = other.GetOri()->GetQuat();
    return true;
  }
  return false;
}

void ArithQuat(CZTypedValue& value, EZArith eOp, const CZTypedValue& other) {
  CZQuat* q = value.GetQuat();
  if (!q) return;
  CZQuat r;
  if (RightQuat(other, r)) {
    // Adding and multiplying both compose the rotations, and subtracting and dividing both compose
    // with the inverse. ArithOri groups the operators in the same way.
    if (eOp == kArithAdd || eOp == kArithMultiply)
      q->PreMultiply(r);
    else
      q->MultiplyInverse(r);
    return;
  }
  // A number acts as an exponent: multiplying by 2 applies the rotation twice and dividing by 2
  // takes half of it. Adding or subtracting a number does nothing, nor does dividing by 0.
  if (other.GetType() != kZValueFloat) return;
  const float f = other.GetFloat();
  const CZQuat copy = *q;
  if (eOp == kArithMultiply)
    q->SetPower(copy, f);
  else if (eOp == kArithDivide && f != 0.0f)
    q->SetPower(copy, 1.0f / f);
}

void ArithOri(CZTypedValue& value, EZArith eOp, const CZTypedValue& other) {
  CZOri* o = value.GetOri();
  if (!o) return;
  const bool bCompose = eOp == kArithAdd || eOp == kArithMultiply;
  if (other.GetQuat()) {
    const CZQuat q = *other.GetQuat();
    if (bCompose)
      o->AppendQuat(q);
    else
      o->DetachQuat(q);
    return;
  }
  if (other.GetOri()) {
    CZOri r;
    r.Assign(*other.GetOri());  // other may be this value
    if (bCompose)
      o->Append(r);
    else
      o->MultiplyInverse(r);
    return;
  }
  const uint32_t nRight = other.GetType();
  if (nRight == kZValueFloat) {
    const float f = other.GetFloat();
    // SetPower writes to o, so its source is a separate copy.
    CZOri copy;
    copy.Assign(*o);
    switch (eOp) {
      case kArithAdd:
      case kArithSubtract: {
        // Adding or subtracting a number shifts all three Euler angles by it, whereas multiplying
        // and dividing work on the rotation as a whole.
        CZVector3 e = o->GetEulerAngles();
        for (float& c : e.m_fXYZ) c = eOp == kArithAdd ? c + f : c - f;
        o->SetEulerAngles(e);
        break;
      }
      case kArithMultiply:
        o->SetPower(copy, f);
        break;
      case kArithDivide:
        if (f != 0.0f) o->SetPower(copy, 1.0f / f);
        break;
    }
    return;
  }
  // From here on the value changes type: an orientation times a vector becomes the rotated vector.
  // SetVector2 and SetVector3 free the orientation, so o must not be used after them. The operand
  // was copied to a local and the result is complete before that happens.
  if (eOp != kArithMultiply) return;
  if (other.GetVector2()) {
    const CZVector2 v = *other.GetVector2();
    CZVector3 out;
    o->Rotate(CZVector3(v.m_fXY[0], v.m_fXY[1], 0.0f), out);
    value.SetVector2(CZVector2(out.m_fXYZ[0], out.m_fXYZ[1]));
  } else if (other.GetVector3()) {
    const CZVector3 v = *other.GetVector3();
    CZVector3 out;
    o->Rotate(v, out);
    value.SetVector3(out);
  }
}

void ArithColor(CZTypedValue& value, EZArith eOp, const CZTypedValue& other) {
  CZColor* c = value.GetColor();
  if (!c) return;
  if (other.GetType() == kZValueFloat) {
    // For adding and subtracting, the number is spread over red, green and blue in a colour with
    // alpha 1; multiplying and dividing pass it on as a scalar.
    const float f = other.GetFloat();
    switch (eOp) {
      case kArithAdd:
        c->Add(CZColor(f, f, f, 1.0f));
        break;
      case kArithSubtract:
        c->Subtract(CZColor(f, f, f, 1.0f));
        break;
      case kArithMultiply:
        c->Scale(f);
        break;
      case kArithDivide:
        c->DivideByScalar(f);
        break;
    }
    return;
  }
  if (!other.GetColor()) return;
  // Copied because other may be this value, whose components change during the operation.
  const CZColor r = *other.GetColor();
  switch (eOp) {
    case kArithAdd:
      c->Add(r);
      break;
    case kArithSubtract:
      c->Subtract(r);
      break;
    case kArithMultiply:
      c->Multiply(r);
      break;
    case kArithDivide:
      c->Divide(r);
      break;
  }
}

void AppendText(CZTypedValue& value, const CZTypedValue& other) {
  if (other.GetType() != kZValueString || !other.GetString()) return;
  // Missing text on the left counts as empty, while missing text on the right has already ended
  // the call without a change.
  const char* szLeft = value.GetString() ? value.GetString() : "";
  const char* szRight = other.GetString();
  const size_t nLeft = std::strlen(szLeft), nRight = std::strlen(szRight);
  // The joined text gets its own buffer since both sides may be this value's text. "ab" and "cd"
  // need 2 + 2 + 1 characters, and the second copy brings the terminator. SetString duplicates the
  // buffer, so it is deleted here.
  char* pJoined = new char[nLeft + nRight + 1];
  std::memcpy(pJoined, szLeft, nLeft);
  std::memcpy(pJoined + nLeft, szRight, nRight + 1);
  value.SetString(pJoined);
  delete[] pJoined;
}

// The left operand's type picks the rule, and a pair without one leaves the value unchanged and
// reports nothing. Numbers are not mixed: a float combines only with a float and a long only with
// a long.
void Arith(CZTypedValue& value, EZArith eOp, const CZTypedValue& other) {
  const uint32_t nRight = other.GetType();
  switch (value.GetType()) {
    case kZValueBool:
      // Adding bools replaces the left one by the right one, so true plus false is false.
      if (eOp == kArithAdd && nRight == kZValueBool) value.SetBool(other.GetBool());
      break;
    case kZValueFloat:
      if (nRight == kZValueFloat) value.SetFloat(ApplyScalar(eOp, value.GetFloat(), other.GetFloat()));
      break;
    case kZValueLong: {
      if (nRight != kZValueLong) break;
      // In 64 bits, then wrapped: no overflow trap, INT_MIN / -1 gives INT_MIN.
      const int64_t a = value.GetLong(), b = other.GetLong();
      switch (eOp) {
        case kArithAdd:
          value.SetLong(Wrap(a + b));
          break;
        case kArithSubtract:
          value.SetLong(Wrap(a - b));
          break;
        case kArithMultiply:
          value.SetLong(Wrap(a * b));
          break;
        case kArithDivide:
          // Tested first, as an integer division by zero is undefined: 7 / 0 gives INT32_MAX and
          // -7 / 0 INT32_MIN. Other quotients drop the fraction, so -7 / 2 is -3.
          value.SetLong(b == 0 ? (a >= 0 ? INT32_MAX : INT32_MIN) : Wrap(a / b));
          break;
      }
      break;
    }
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4:
      ArithVector(value, eOp, other);
      break;
    case kZValueQuat:
      ArithQuat(value, eOp, other);
      break;
    case kZValueOri:
      ArithOri(value, eOp, other);
      break;
    case kZValueColor:
      ArithColor(value, eOp, other);
      break;
    case kZValueString:
      if (eOp == kArithAdd) AppendText(value, other);
      break;
    default:
      break;
  }
}

}  // namespace

void CZTypedValue::Add(const CZTypedValue& other) {
  Arith(*this, kArithAdd, other);
}
void CZTypedValue::Subtract(const CZTypedValue& other) {
  Arith(*this, kArithSubtract, other);
}
void CZTypedValue::Multiply(const CZTypedValue& other) {
  Arith(*this, kArithMultiply, other);
}
void CZTypedValue::Divide(const CZTypedValue& other) {
  Arith(*this, kArithDivide, other);
}

void CZTypedValue::Modulo(const CZTypedValue& other) {
  const uint32_t nLeft = GetType(), nRight = other.GetType();
  // Unlike the four operators above, this one accepts a float with a long. Both are widened to
  // double, which holds each 32-bit integer exactly.
  const bool bLeftNumber = nLeft == kZValueFloat || nLeft == kZValueLong;
  const bool bRightNumber = nRight == kZValueFloat || nRight == kZValueLong;
  if (!bLeftNumber || !bRightNumber) return;
  const double a = nLeft == kZValueFloat ? GetFloat() : GetLong();
  const double b = nRight == kZValueFloat ? other.GetFloat() : other.GetLong();
  // A zero divisor discards the result: the payload goes first, while its type is still known, and
  // then the type bits are set to zero. The other bits of the type word remain.
  if (b == 0.0) {
    Clear();
    m_bOwns = false;
    m_nType &= ~kZValueTypeMask;
    return;
  }
  if (nLeft == kZValueLong && nRight == kZValueLong) {
    // In 64 bits: INT_MIN % -1 is 0, not a trap.
    SetLong(static_cast<int32_t>(static_cast<int64_t>(GetLong()) % other.GetLong()));
    return;
  }
  // As soon as one side is a float the result is stored as a float, even if the left side was a
  // long: 7 and 2.5 give 2. The sign follows the dividend, so -7.5 and 2 give -1.5.
  SetFloat(static_cast<float>(std::fmod(a, b)));
}

void CZTypedValue::ScaleBy(float s) {
  const uint32_t nCode = GetType();
  switch (nCode) {
    case kZValueFloat:
      SetFloat(GetFloat() * s);
      break;
    case kZValueLong:
      // Rounds and saturates, where Multiply on longs wraps: 5 scaled by 0.5 is 2.5 and gives 3,
      // and -5 gives -2.
      SetLong(ZRoundToLong(static_cast<double>(GetLong()) * s));
      break;
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4: {
      float* v = VectorComponents(nCode, m_uPayload.m_pPtr);
      if (v)
        for (int i = 0; i < VectorSize(nCode); ++i) v[i] *= s;
      break;
    }
    case kZValueQuat:
      if (CZQuat* q = GetQuat()) {
        // The power is taken from a copy because the result goes into the same object. A scale of
        // 0.5 gives half the rotation; orientations below are treated alike.
        const CZQuat copy = *q;
        q->SetPower(copy, s);
      }
      break;
    case kZValueOri:
      if (CZOri* o = GetOri()) {
        CZOri copy;
        copy.Assign(*o);
        o->SetPower(copy, s);
      }
      break;
    case kZValueColor:
      if (CZColor* c = GetColor()) c->Scale(s);
      break;
    default:
      break;
  }
}

void CZTypedValue::SetMagnitude(float fMagnitude) {
  // Only the size of the argument counts, and numbers lose their old sign too: a float of -3 given
  // magnitude 2 becomes 2. A bool turns true from 0.5 upwards.
  const float a = std::fabs(fMagnitude);
  switch (GetType()) {
    case kZValueBool:
      SetBool(a >= 0.5f);
      break;
    case kZValueFloat:
      SetFloat(a);
      break;
    case kZValueLong:
      SetLong(ZRoundToLong(a));
      break;
    case kZValueVct2:
      if (GetVector2()) GetVector2()->SetLength(a);
      break;
    case kZValueVct3:
      if (GetVector3()) GetVector3()->SetLength(a);
      break;
    case kZValueVct4:
      if (GetVector4()) GetVector4()->SetLength(a);
      break;
    case kZValueOri:
      if (CZOri* o = GetOri()) {
        // The axis is read before the rotation is rewritten, so the direction is kept and only the
        // angle is replaced.
        CZVector3 axis;
        float fAngle = 0.0f;
        o->GetAxisAngle(axis, fAngle);
        o->SetAxisAngle(axis, a);
      }
      break;
    case kZValueColor:
      if (GetColor()) GetColor()->SetLength(a);
      break;
    default:
      break;
  }
}

void CZTypedValue::AssignAbs(const CZTypedValue& src) {
  if (&src == this) {
    // Working from a copy keeps the source stable while this value is rewritten.
    const CZTypedValue copy(src);
    AssignAbs(copy);
    return;
  }
  const uint32_t nCode = src.GetType();
  const float* pSrc = VectorComponents(nCode, src.m_uPayload.m_pPtr);
  if (nCode == kZValueFloat) {
    SetFloat(std::fabs(src.GetFloat()));
  } else if (nCode == kZValueLong) {
    const int32_t n = src.GetLong();
    SetLong(n < 0 ? Wrap(-static_cast<int64_t>(n)) : n);  // INT_MIN stays INT_MIN
  } else if (pSrc) {
    // pSrc points into src, which is another value at this point, so changing this one's payload
    // leaves it valid. Types without a sign, and vectors without an object, are plainly assigned
    // below.
    Become(nCode);
    float* v = VectorComponents(nCode, m_uPayload.m_pPtr);
    for (int i = 0; i < VectorSize(nCode); ++i) v[i] = std::fabs(pSrc[i]);
  } else {
    Assign(src);
  }
}

void CZTypedValue::AssignMagnitudeOf(const CZTypedValue& src) {
  const uint32_t nCode = src.GetType();
  // The result is gathered in a local and stored only at the end, because src may be this value
  // and its payload is still needed for measuring.
  SZTypedPayload u;
  u.m_pPtr = nullptr;
  uint32_t nResult = kZValueEmpty;
  switch (nCode) {
    // Bools, longs and text give a long, the text its length; the types measured by GetMagnitude
    // give a float. Types in neither group are copied as they are.
    case kZValueBool:
      nResult = kZValueLong;
      u.m_nLong = src.GetBool() ? 1 : 0;
      break;
    case kZValueLong: {
      const int32_t n = src.GetLong();
      nResult = kZValueLong;
      u.m_nLong = n < 0 ? Wrap(-static_cast<int64_t>(n)) : n;
      break;
    }
    case kZValueString: {
      const char* sz = src.GetString();
      const size_t nLength = sz ? std::strlen(sz) : 0;
      nResult = kZValueLong;
      u.m_nLong = nLength > INT32_MAX ? INT32_MAX : static_cast<int32_t>(nLength);
      break;
    }
    case kZValueFloat:
    case kZValueVct2:
    case kZValueVct3:
    case kZValueVct4:
    case kZValueQuat:
    case kZValueOri:
    case kZValueColor:
      nResult = kZValueFloat;
      u.m_fFloat = src.GetMagnitude();
      break;
    default:
      Assign(src);
      return;
  }
  if (m_bOwns) FreePayload();
  // Replaces the whole type word, unlike Become, so bits outside the mask are not carried over.
  m_nType = nResult;
  m_uPayload = u;
  m_bOwns = false;
}

void CZTypedValue::AssignRounded(const CZTypedValue& src) {
  // Only a float changes type and becomes a long. Vectors keep their type and get whole-numbered
  // float components through mode 2.
  if (src.GetType() == kZValueFloat) {
    SetLong(ZRoundToLong(src.GetFloat()));
    return;
  }
  AssignFloorOrCeil(src, 2);
}

void CZTypedValue::AssignFloor(const CZTypedValue& src) {
  AssignFloorOrCeil(src, 0);
}
void CZTypedValue::AssignCeil(const CZTypedValue& src) {
  AssignFloorOrCeil(src, 1);
}

void CZTypedValue::AssignFloorOrCeil(const CZTypedValue& src, int nMode) {
  if (&src == this) {
    const CZTypedValue copy(src);
    AssignFloorOrCeil(copy, nMode);
    return;
  }
  auto apply = [nMode](float f) {
    // Widened so that adding 0.5 is exact: in float arithmetic 0.49999997 + 0.5 would become 1 and
    // round up wrongly. Mode 2 sends halves upwards, 2.5 to 3 and -2.5 to -2, as ZRoundToLong
    // does.
    const double d = f;
    return static_cast<float>(nMode == 2 ? std::floor(d + 0.5) : nMode == 1 ? std::ceil(d) : std::floor(d));
  };
  const uint32_t nCode = src.GetType();
  const float* pSrc = VectorComponents(nCode, src.m_uPayload.m_pPtr);
  // Floor and ceiling leave a float a float; mode 2 is excluded because AssignRounded has already
  // dealt with floats.
  if (nCode == kZValueFloat && nMode != 2) {
    SetFloat(apply(src.GetFloat()));
  } else if (pSrc) {
    Become(nCode);
    float* v = VectorComponents(nCode, m_uPayload.m_pPtr);
    for (int i = 0; i < VectorSize(nCode); ++i) v[i] = apply(pSrc[i]);
  } else if (nCode == kZValueColor && src.GetColor()) {
    CZColor c = *src.GetColor();
    // Alpha is treated like the other components, and the clamp keeps the result between 0 and 1:
    // 0.3 becomes 0 with floor and 1 with ceiling.
    for (float& f : c.m_fRGBA) f = apply(f);
    c.Clamp();
    SetColor(c);
  } else {
    Assign(src);
  }
}

// --- Display units -----------------------------------------------------------

void CZTypedValue::FromDisplayUnit(int32_t nUnit) {
  ConvertUnit(nUnit, false);
}
void CZTypedValue::ToDisplayUnit(int32_t nUnit) {
  ConvertUnit(nUnit, true);
}

void CZTypedValue::ConvertUnit(int32_t nUnit, bool bToDisplay) {
  const uint32_t nCode = GetType();
  float (*pConvert)(float) = nullptr;
  int nFirst = 0;
  switch (nUnit) {
    // The variants named after the first start at component 1 and then share the conversion of the
    // plain unit, which is why the cases fall through.
    case kZUnitDegreesAfterFirst:
      nFirst = 1;
      [[fallthrough]];
    case kZUnitDegrees:
      pConvert = bToDisplay ? ZRadiansToDegrees : ZDegreesToRadians;
      break;
    case kZUnitPercentAfterFirst:
      nFirst = 1;
      [[fallthrough]];
    case kZUnitPercent:
      pConvert = bToDisplay ? ZToPercent : ZFromPercent;
      break;
    case kZUnitCubicPercentAfterFirst:
      nFirst = 1;
      [[fallthrough]];
    case kZUnitCubicPercent:
      pConvert = bToDisplay ? ZToCubicPercent : ZFromCubicPercent;
      break;
    case kZUnitByteAfterFirst:
      // The only unit tied to one type; other values keep their numbers unchanged.
      if (nCode != kZValueVct4) return;
      nFirst = 1;
      pConvert = bToDisplay ? ZToByte : ZFromByte;
      break;
    default:
      return;
  }

  if (nCode == kZValueFloat) {
    // A float is its own first component, so the variants that skip the first leave it alone.
    if (nFirst == 0) SetFloat(pConvert(GetFloat()));
    return;
  }
  if (nCode == kZValueOri) {
    CZOri* pOri = GetOri();
    // Orientations know only plain degrees; the other units would have no meaning for three
    // angles.
    if (nUnit != kZUnitDegrees || !pOri) return;
    // Only angles that are current are display angles (for instance just
    // parsed); converting refreshed ones would turn a rotation twice.
    if (!bToDisplay && (pOri->GetFlags() & CZOri::kEulerStale)) return;
    CZVector3 angles = pOri->GetEulerAngles();
    for (float& f : angles.m_fXYZ) f = pConvert(f);
    SetOriEuler(angles);
    return;
  }
  const int n = VectorSize(nCode);
  if (n == 0) return;
  // A missing or borrowed vector is replaced by an owned default first, so the conversion does not
  // write into memory the value does not own.
  if (!m_bOwns || !m_uPayload.m_pPtr) AllocPayload();
  float* v = VectorComponents(nCode, m_uPayload.m_pPtr);
  // From display with degrees after the first, (10, 90, 180) becomes (10, 1.5708, 3.1416). Each
  // call converts again, so a second one in the same direction would change the numbers once more.
  for (int i = nFirst; i < n; ++i) v[i] = pConvert(v[i]);
}
