/*
 * Maps a key code to an event port of the sensor's current key group and fires that port, on for a
 * press and off for a release. PortOfKey does the mapping, and its port order decides which
 * trigger a key reaches. The group is stored in the stream data. For older streams it is worked
 * out from the port count, so ReadData has to run before ReadReferences.
 */
#include "CZKeyboardSensor.h"

#include "CZIStream.h"
#include "CZOStream.h"
#include "IZUniverseMgr.h"

namespace {

// Port order of the arrows: up, down, right, left.
const int32_t kArrowKeys[] = {38, 40, 39, 37};
// Keypad after the digits: decimal point, add, subtract, multiply, divide.
const int32_t kKeypadOps[] = {110, 107, 109, 106, 111};
// Escape, tab, backspace, enter, space, delete, home, end, page up, page down.
const int32_t kSpecialKeys[] = {27, 9, 8, 13, 32, 46, 36, 35, 33, 34};

template <size_t N>
int IndexIn(const int32_t (&keys)[N], int32_t nKey) {
  for (size_t i = 0; i < N; ++i)
    if (keys[i] == nKey) return static_cast<int>(i);
  return -1;
}

// Both ends belong to the range: with 65 to 90, key 67 gives 2 and key 91 gives -1.
int InRange(int32_t nKey, int32_t nFirst, int32_t nLast) {
  return nKey >= nFirst && nKey <= nLast ? static_cast<int>(nKey - nFirst) : -1;
}

}  // namespace

int CZKeyboardSensor::PortOfKey(int32_t nGroup, int32_t nKey) {
  // Only the low byte counts, so 321 (0x141) is treated as 65, port 0 of group 1.
  nKey &= 0xFF;
  switch (nGroup) {
    case 1:
      return InRange(nKey, 65, 90);
    case 2:
      return IndexIn(kArrowKeys, nKey);
    case 3:
      return InRange(nKey, 48, 57);
    case 4: {
      int nPort = InRange(nKey, 96, 105);
      if (nPort >= 0) return nPort;
      nPort = IndexIn(kKeypadOps, nKey);
      // Ports 0-9 are the keypad digits, so the operators start at 10: key 107 is at index 1 and
      // gives port 11.
      return nPort >= 0 ? nPort + 10 : -1;
    }
    case 5:
      return InRange(nKey, 112, 123);
    case 6:
      return IndexIn(kSpecialKeys, nKey);
    default:
      return -1;
  }
}

void CZKeyboardSensor::Reset() {
  CZSensor::Reset();
  m_nKeyGroup = 0;
}

bool CZKeyboardSensor::FireKey(int32_t nKey, bool bDown) {
  int nPort = PortOfKey(m_nKeyGroup, nKey);
  if (nPort < 0) return false;
  // A release skips the modifier filter, so letting go of a modifier before the key does not hold
  // back the off event.
  if (!bDown) return FireEvent(nPort, false, 0.0f);
  IZUniverseMgr* pMgr = GetUniverseMgr();
  const int32_t* pModifiers = pMgr ? pMgr->GetKeyModifiers() : nullptr;
  return FireEventFiltered(nPort, true, pModifiers ? *pModifiers : 0, 0.0f);
}

// Stream.

int CZKeyboardSensor::WriteData(CZOStream& stream) {
  int nResult = CZSensor::WriteData(stream);
  if (nResult < 0) return nResult;
  return stream.WriteIndex(kGroupCount, static_cast<uint32_t>(m_nKeyGroup));
}

int CZKeyboardSensor::ReadData(CZIStream& stream) {
  int nResult = CZSensor::ReadData(stream);
  if (nResult < 0) return nResult;
  // An older stream leaves the group at 0 until ReadReferences sets it.
  m_nKeyGroup = 0;
  // Older sensors carry no group: it follows from their port count.
  if (stream.IsVersionOlderThan(1, 0, 830)) return nResult;
  return stream.ReadIndex(kGroupCount, m_nKeyGroup);
}

int CZKeyboardSensor::ReadReferences(CZIStream& stream) {
  int nResult = CZSensor::ReadReferences(stream);
  if (nResult < 0 || !stream.IsVersionOlderThan(1, 0, 830)) return nResult;
  // The port count is tested after the base class has read its part. Only letters (26 ports) and
  // arrows (4 ports) are recognised; any other count fails the load.
  if (GetEventPortCount() == 26) {
    m_nKeyGroup = 1;
  } else if (GetEventPortCount() == 4) {
    m_nKeyGroup = 2;
  } else {
    return kZFail;
  }
  return nResult;
}
