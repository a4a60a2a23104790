// The timeline of triggered actions: a sorted list of universe-clock times,
// time i belonging to event port i, each port firing once per forward pass of
// the clock beyond its time. The framework evaluates one time sensor; a merged
// stream binds its timed actions to that sensor at their times.
#pragma once

#include <cstdint>

#include "CZFlexArray.h"
#include "CZUniverseSensor.h"

constexpr uint16_t kZChunkTimeSensor = 40504;

class CZTimeSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassTimeSensor, CZUniverseSensor)

 public:
  // The clock time remembered before any evaluation: every time below the
  // first evaluated clock time fires then.
  static constexpr float kNoTime = -10000.0f;

  CZTimeSensor() : m_fLastTime(kNoTime) {}

  // Empties the times and ports, then the sensor base's reset.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkTimeSensor; }
  int GetChunkVersion() const override { return kZChunkTimeSensor + 1; }
  // The port list answers its times (float) by index.
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace) override;
  void SetParamFloatAt(int32_t nParamID, int32_t nIndex, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  // The port list; times beyond it are dropped, so time i always has port i.
  int ReadReferences(CZIStream& stream) override;
  // A port left without triggers goes with its time while another port remains.
  bool UnbindAction(CZAction* pAction, int nPort) override;
  bool ClearEventTriggers(int nPort) override;
  void Evaluate() override;

  // -1 for an empty list, a time before the first or one that is not a number;
  // else the last index whose time is not above t.
  int FindTimeSlot(float fTime) const;
  // Clamped into the clock's range; with bReuse an equal time already listed
  // is answered as it is. Else a new "AtTime" port is inserted with the time.
  int AddTime(float fTime, bool bReuse);
  // A new time with its port; null when the sensor refuses the action.
  CZActionTrigger* BindActionAtTime(CZAction* pAction, float fTime);
  // Rounded to a tenth (negative: 0); the time's port moves with it so the
  // list stays sorted.
  void SetTime(int nIndex, float fValue);
  void RemoveTime(int nIndex);
  void ClearTimes();

  int GetTimeCount() const { return m_Times.GetCount(); }
  // 0 outside the list.
  float GetTime(int nIndex) const {
    return nIndex >= 0 && nIndex < m_Times.GetCount() ? m_Times.GetAt(nIndex) : 0.0f;
  }
  float GetLastTime() const { return m_fLastTime; }

 private:
  CZFloatFArray m_Times;  // ascending; time i belongs to port i
  float m_fLastTime;      // clock time of the previous evaluation
};
