// A one-shot action that downloads a further stream and has the framework load
// it in a chosen mode; for the into-object mode the loaded root takes the place
// of the target object, and the next such download replaces that root again.
#pragma once

#include <cstdint>

#include "CZAction.h"
#include "CZString.h"
#include "IZDownloadRequester.h"
#include "SZEntityAddr.h"

constexpr int32_t kZClassDownloadZWSAction = 195;
constexpr uint16_t kZChunkDownloadZWSAction = 40136;

constexpr int32_t kZParamDownloadURL = 50011000;
constexpr int32_t kZParamDownloadLoadMode = 50011001;
constexpr int32_t kZParamDownloadProgress = 50011002;  // read-only
constexpr int32_t kZParamDownloadFlag = 50011003;
constexpr int32_t kZParamDownloadStatus = 50011004;  // read-only

class CZDownloadZWSAction : public CZAction, public IZDownloadRequester {
  ZDECLARE_CLASS_ID(kZClassDownloadZWSAction, CZAction)

 public:
  // Status values.
  static constexpr int32_t kStatusIdle = 0;
  static constexpr int32_t kStatusDownloading = 1;
  static constexpr int32_t kStatusFailed = 2;

  CZDownloadZWSAction();
  ~CZDownloadZWSAction() override;

  void Reset() override;
  int GetChunkTag() const override { return kZChunkDownloadZWSAction; }
  int GetChunkVersion() const override { return kZChunkDownloadZWSAction + 1; }
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  const char* GetParamString(int32_t nParamID, int32_t nSpace) override;
  void SetParamString(int32_t nParamID, int32_t nSpace, const char* szValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  void Start(float fLateness) override;
  bool IsValid() override;
  bool ReferencesParam(CZEntity* pEntity, int32_t nParamID) override;
  void OnEntityRemoved(CZEntity* pEntity, int32_t nParamID) override;
  int GetTargetCount() override { return GetTargetObject() ? 1 : 0; }
  CZObject* GetTarget(int i) override { return i == 0 ? GetTargetObject() : nullptr; }
  bool IsEdgeModeAllowed(int32_t nEdgeMode) override { return nEdgeMode != 2; }
  bool IsStartKindAllowed(int32_t nStartKind) override { return nStartKind == 1; }
  bool IsStopKindAllowed(int32_t nStopKind) override { return nStopKind == kZStopKindNone; }
  int32_t GetDefaultStartKind() override { return 1; }
  int32_t GetDefaultStopKind() override { return kZStopKindNone; }

  // IZDownloadRequester.
  void OnDownloadProgress(float fFraction) override;
  void OnDataDownloaded(const CZFileSpec& fileSpec) override;
  void OnDownloadFinished(int32_t nState) override;
  void GetTargetObject(SZEntityAddr* pOutAddr) override;
  void SetLoadedObject(CZObject* pObject) override;

  // What reading the references does, for actions made in code: load mode 4 with this target.
  void SetIntoObject(CZObject* pTarget);
  CZObject* GetTargetObject() const;
  int32_t GetRequestMode() const { return m_nRequestMode; }

 private:
  void DropTarget();

  CZString m_URL;
  int32_t m_nLoadMode;
  bool m_bFlag;
  SZEntityAddr m_Target;  // linked while set; the action is a writer of it
  float m_fProgress;
  int32_t m_nStatus;
  int32_t m_nRequestMode;
};
