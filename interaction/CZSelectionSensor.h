// Turns pointer presses and rubber-band drags into selection gestures on the
// world's selection and fires "OnSelectionChanged" (port 0) or
// "OnSelectionCleared" (port 1) when a gesture changed it. Without a
// selection (a stream that named none) its gestures answer false and change
// nothing.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZSelectionSensorBase.h"

class CZSelectionInfo;

constexpr uint16_t kZChunkSelectionSensor = 40512;

constexpr int32_t kZParamSelSensorRubberBand = 60009000;
constexpr int32_t kZParamSelSensorMode = 60009001;
constexpr int32_t kZParamSelSensorPickSetting = 60009002;
constexpr int32_t kZParamSelSensorBandColor = 60009003;

class CZSelectionSensor : public CZSelectionSensorBase {
  ZDECLARE_CLASS_ID(kZClassSelectionSensor, CZSelectionSensorBase)

 public:
  static constexpr int32_t kDefaultPickSetting = 7;

  CZSelectionSensor();
  ~CZSelectionSensor() override;
  CZSelectionSensor(const CZSelectionSensor&) = delete;
  CZSelectionSensor& operator=(const CZSelectionSensor&) = delete;

  // Entity.
  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkSelectionSensor; }
  int GetChunkVersion() const override { return kZChunkSelectionSensor + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override { return nParamID != kZParamAll; }
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  // A colour with a component that is not a number is ignored.
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Sensor.
  int GetWatchedCount() override { return 1; }
  CZEntity* GetWatched(int i) override;

  // The framework's side.
  int32_t GetCursorKind() const override { return m_nPickSetting; }
  CZSelectionInfoBase* GetSelectionInfo() const override;
  void Init(CZSelectionInfoBase* pSelection) override;
  bool OnButtonDown(int nButton, CZObject* pPicked) override;
  bool GetBandRect(int32_t* pX, int32_t* pY, int32_t* pWidth, int32_t* pHeight) override;
  bool OnButtonUp(int nButton, const CZPtrFArray<CZObject>* pObjects) override;
  void FireChanges() override;
  bool IsBandDrawn() const override { return IsEnabled() && m_bRubberBand && m_bDragging; }
  void DrawBand(IZGraphPort3D* pPort) override;

  // Gestures, each bracketed and followed by the firing.
  void SetSelection(CZSelectionInfo* pSelection);
  CZSelectionInfo* GetSelection() const { return m_pSelection; }
  void ClearSelection();
  void ApplyObject(CZObject* pObject);
  void ApplyList(const CZPtrFArray<CZObject>& objects);
  bool PickObject(CZObject* pPicked);
  void SelectBandObjects(const CZPtrFArray<CZObject>* pObjects);

  int32_t GetMode() const { return m_nMode; }
  int32_t GetPickSetting() const { return m_nPickSetting; }
  bool IsRubberBand() const { return m_bRubberBand; }
  const CZColor& GetBandColor() const { return m_BandColor; }
  int32_t GetPressX() const { return m_nPressX; }
  int32_t GetPressY() const { return m_nPressY; }

 private:
  bool GetPointer(int32_t& x, int32_t& y);

  CZSelectionInfo* m_pSelection;  // watched, not owned
  int32_t m_nMode;
  int32_t m_nPickSetting;
  bool m_bRubberBand;
  CZColor m_BandColor;
  int16_t m_nPressX;
  int16_t m_nPressY;
};
