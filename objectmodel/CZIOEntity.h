// An entity that other elements read and write: it keeps back-lists of the
// processors, actions and sensors that refer to it, so that they can be found
// and told when one of its parameters or elements disappears.
#pragma once

#include "CZEntity.h"
#include "CZFlexArray.h"

constexpr int32_t kZClassIOEntity = 5;
constexpr int32_t kZClassMouseSensor = 201;

class CZIOEntity : public CZEntity {
 public:
  static constexpr int32_t kClassID = kZClassIOEntity;
  CZIOEntity() {}
  ~CZIOEntity() override;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassIOEntity || CZEntity::IsKindOf(nClassID);
  }
  void Reset() override { CZEntity::Reset(); }
  bool IsReservedKind() const override { return false; }
  void OnParamElementRemoved(int32_t nParamID, int32_t nIndex) override;
  void OnParamRemoved(int32_t nParamID) override;

  // The lists never own what they hold. The Add forms append unless present.
  void AddReaderProcessor(CZProcessor* pProcessor, int* pOutPos = nullptr);
  void RemoveReaderProcessor(CZProcessor* pProcessor);
  // Answers the position when already present (nothing changes), else -1.
  int AddWriterProcessor(CZProcessor* pProcessor, int* pOutPos = nullptr);
  // Answers the new count, or -1 when the processor was absent.
  int RemoveWriterProcessor(CZProcessor* pProcessor);
  void AddReaderAction(CZAction* pAction, int* pOutPos = nullptr);
  void RemoveReaderAction(CZAction* pAction);
  void AddWriterAction(CZAction* pAction, int* pOutPos = nullptr);
  void RemoveWriterAction(CZAction* pAction);
  // Mouse sensors join the mouse-sensor list too.
  void AddSensor(CZSensor* pSensor, int* pOutPos = nullptr);
  void RemoveSensor(CZSensor* pSensor);

  // The index of the first processor from nStart on that is of the class and
  // has this entity (the whole of it, or the parameter) as an input; parameter
  // -1 matches any processor of the class. -1 when none.
  int FindReaderProcessor(int32_t nClassID, int32_t nParamID, int nStart) const;
  int FindWriterProcessor(int32_t nClassID, int32_t nParamID, int nStart) const;
  CZProcessor* GetWriterProcessor(int32_t nClassID, int32_t nParamID) const;

  const CZProcessorPtrFArray& GetReaderProcessors() const { return m_ReaderProcessors; }
  const CZProcessorPtrFArray& GetWriterProcessors() const { return m_WriterProcessors; }
  const CZActionPtrFArray& GetReaderActions() const { return m_ReaderActions; }
  const CZActionPtrFArray& GetWriterActions() const { return m_WriterActions; }
  const CZSensorPtrFArray& GetSensors() const { return m_Sensors; }
  const CZMouseSensorPtrFArray& GetMouseSensors() const { return m_MouseSensors; }

 private:
  // Tells every processor, action and sensor in the lists that the addressed
  // parameter (or element) is going away.
  void NotifyIndexedParamRemoved(SZEntityAddr& addr, bool bWholeParam);

  CZProcessorPtrFArray m_ReaderProcessors;
  CZProcessorPtrFArray m_WriterProcessors;
  CZActionPtrFArray m_ReaderActions;
  CZActionPtrFArray m_WriterActions;
  CZSensorPtrFArray m_Sensors;
  CZMouseSensorPtrFArray m_MouseSensors;
};
