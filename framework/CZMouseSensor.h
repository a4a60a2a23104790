// Turns pointer input into events: buttons 0-2 (ports 0-2), the pointer over
// the watched object (port 3) and the wheel (ports 4 and 5). The sensor only
// maps an input to a port and fires it; the interaction manager decides who
// hears each input, by the sensor's role and camera priority, and reads the
// cursor shape shown while the pointer is over the sensor's object.
#pragma once

#include <cstdint>

#include "CZIOEntity.h"
#include "CZSensor.h"

constexpr int32_t kZParamMouseCursorShape = 60004000;
constexpr int32_t kZParamMouseCameraPriority = 60004001;

constexpr uint16_t kZChunkMouseSensor = 40500;

class CZMouseSensor : public CZSensor {
  ZDECLARE_CLASS_ID(kZClassMouseSensor, CZSensor)

 public:
  static constexpr int32_t kCursorDefault = 7;
  // Roles: 0 none, 1 attached to the watched object, 2 global and heard first,
  // 3 global and heard last.
  static constexpr int32_t kRoleNone = 0;
  static constexpr int32_t kRoleObject = 1;
  static constexpr int32_t kRoleGlobalFirst = 2;
  static constexpr int32_t kRoleGlobalFallback = 3;
  static constexpr int kPortOver = 3;
  static constexpr int kPortWheelForward = 4;
  static constexpr int kPortWheelBackward = 5;

  CZMouseSensor();
  ~CZMouseSensor() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkMouseSensor; }
  int GetChunkVersion() const override { return kZChunkMouseSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;
  int GetWatchedCount() override { return m_pWatched ? 1 : 0; }
  CZEntity* GetWatched(int i) override { return i == 0 ? m_pWatched : nullptr; }
  // Once no port holds a trigger, the object shows no special cursor.
  bool UnbindAction(CZAction* pAction, int nPort) override;
  bool ClearEventTriggers(int nPort) override;

  // Button 0 left, 1 middle, 2 right. Each answers whether a trigger fired.
  virtual bool FireButton(int nButton, bool bPressed);
  virtual bool FireOver(bool bEntering);
  virtual bool FireWheel(float fDelta);

  // What the interaction manager reads. A sensor without watched object is
  // filed by its role (2 heard first, 3 heard last).
  virtual CZIOEntity* GetWatchedObject() const { return m_pWatched; }
  virtual int32_t GetScope() const { return m_nRole; }
  virtual int32_t GetCursorKind() const { return m_nCursorShape; }
  // Camera priority: a sensor of the primary camera hears presses before the picked object.
  virtual bool IsBeforePicking() const { return m_bCameraPriority; }

  // Role 1 with an object attaches the sensor to it; anything else watches nothing.
  void SetWatchedObject(CZIOEntity* pObject, int32_t nRole);

 private:
  void ForgetWatched();
  // The modifier bits of the press (1 command or control, 2 shift, 4 option or alt).
  int32_t GetModifiers();

  CZIOEntity* m_pWatched;  // not owned; the sensor is in its sensor list
  int32_t m_nRole;
  int32_t m_nCursorShape;
  bool m_bCameraPriority;
};
