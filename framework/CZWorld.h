// A world: the composite object that keeps every entity loaded into it in lists
// by family, its macro objects, three world settings and the four ray-tracer
// settings records, all exposed as parameters.
#pragma once

#include <cstdint>

#include "CZCompositeObject.h"
#include "CZFlexArray.h"
#include "SZRTRenderSettings.h"

constexpr int32_t kZClassWorld = 10;
constexpr int kZChunkWorld = 106;
constexpr int32_t kZClassSound = 130;

// World parameters.
constexpr int32_t kZParamWorldViewerWidth = 30003001;
constexpr int32_t kZParamWorldViewerHeight = 30003002;
constexpr int32_t kZParamWorldFrameRate = 30003003;
constexpr int32_t kZParamWorldSnapTolerance = 30003004;
constexpr int32_t kZParamWorldCameraInfo = 30003005;
constexpr int32_t kZParamWorldTextureMappingSize = 30003006;
constexpr int32_t kZParamWorldRayTracerDistance = 30003007;

class CZWorld : public CZCompositeObject {
  ZDECLARE_CLASS_ID(kZClassWorld, CZCompositeObject)

 public:
  // Lists grow by this many entries when full, or by what they hold when more.
  static constexpr int kGrowBy = 64;
  static constexpr float kMinSnapTolerance = 0.0001f;

  CZWorld();
  ~CZWorld() override;

  void Reset() override;
  bool HasPersistentName() const override { return false; }
  int GetChunkTag() const override { return kZChunkWorld; }
  int GetChunkVersion() const override { return kZChunkWorld + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsWorld() const override { return true; }
  bool CanTranslate() override { return false; }
  bool CanRotate() override { return false; }
  bool CanScale() override { return false; }
  void PropagateDeferredLoad(bool bDeferred) override;
  void PropagateMode(int32_t nMode) override;

  // Filing: the entity is appended and takes the world's index.
  void AddBehavior(CZBehavior* pBehavior);
  void AddSensor(CZSensor* pSensor);
  void AddAction(CZAction* pAction);
  void AddProcessor(CZProcessor* pProcessor);
  // An object that carries macro-object info is also filed as a macro object.
  void AddObject(CZObject* pObject);
  void AddProperty(CZProperty* pProperty);
  void AddDataMap(CZDataMap* pDataMap);
  // Removal of the first occurrence; the entity's index becomes 4095. Negative when absent.
  int RemoveBehavior(CZBehavior* pBehavior);
  int RemoveSensor(CZSensor* pSensor);
  int RemoveAction(CZAction* pAction);
  int RemoveProcessor(CZProcessor* pProcessor);
  int RemoveObject(CZObject* pObject);
  int RemoveProperty(CZProperty* pProperty);
  int RemoveDataMap(CZDataMap* pDataMap);
  void AddMacroObject(CZObject* pObject);
  void RemoveMacroObject(CZObject* pObject);
  // Takes the new place in the universe's list: the world and every entity it files carry it.
  void Renumber(int32_t nIndex);
  // The last processor of exactly that class id.
  CZProcessor* FindProcessorByClass(int32_t nClassID) const;

  CZBehaviorPtrFArray& GetBehaviors() { return m_Behaviors; }
  CZSensorPtrFArray& GetSensors() { return m_Sensors; }
  CZActionPtrFArray& GetActions() { return m_Actions; }
  CZProcessorPtrFArray& GetProcessors() { return m_Processors; }
  CZObjectPtrFArray& GetObjects() { return m_Objects; }
  CZPropertyPtrFArray& GetProperties() { return m_Properties; }
  CZDataMapPtrFArray& GetDataMaps() { return m_DataMaps; }
  const CZObjectPtrFArray& GetMacroObjects() const { return m_MacroObjects; }
  const CZObjectPtrFArray& GetMacroObjectSlots() const { return m_MacroObjectSlots; }
  // The object's slot in the macro-object slot list, -1 when it has none.
  int FindMacroObjectSlot(const CZObject* pObject) const { return m_MacroObjectSlots.Find(pObject); }

  float GetSnapTolerance() const { return m_fSnapTolerance; }
  float GetTextureMappingSize() const { return m_fTextureMappingSize; }
  float GetRayTracerDistance() const { return m_fRayTracerDistance; }
  const SZRTRenderSettings& GetRenderSettings() const { return m_RenderSettings; }
  const SZRTToneMapSettings& GetToneMapSettings() const { return m_ToneMapSettings; }
  const SZRTLightTracingSettings& GetLightTracingSettings() const { return m_LightTracingSettings; }
  const SZRTMultiPassSettings& GetMultiPassSettings() const { return m_MultiPassSettings; }

  // The mode code of parameter 30003106, both ways.
  static int32_t StoredDisplayShading(int32_t nWritten);
  static int32_t ReadDisplayShading(int32_t nStored);

 private:
  template <class T>
  void File(CZPtrFArray<T>& list, T* pEntity);
  template <class T>
  int Unfile(CZPtrFArray<T>& list, T* pEntity);
  template <class T>
  void Restamp(CZPtrFArray<T>& list);
  // Whether the id is one of the world's own parameters (else the composite's).
  static bool IsWorldParam(int32_t nParamID);

  CZBehaviorPtrFArray m_Behaviors;
  CZSensorPtrFArray m_Sensors;
  CZActionPtrFArray m_Actions;
  CZProcessorPtrFArray m_Processors;
  CZObjectPtrFArray m_Objects;
  CZPropertyPtrFArray m_Properties;
  CZDataMapPtrFArray m_DataMaps;
  CZObjectPtrFArray m_MacroObjects;
  CZObjectPtrFArray m_MacroObjectSlots;  // a removed object leaves a null slot
  float m_fSnapTolerance;
  float m_fTextureMappingSize;
  float m_fRayTracerDistance;
  SZRTRenderSettings m_RenderSettings;
  SZRTToneMapSettings m_ToneMapSettings;
  SZRTLightTracingSettings m_LightTracingSettings;
  SZRTMultiPassSettings m_MultiPassSettings;
};
