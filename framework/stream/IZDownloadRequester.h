// Whoever waits for a download: told of its progress, its file and its end.
#pragma once

#include <cstdint>

class CZFileSpec;
class CZObject;
struct SZEntityAddr;

class IZDownloadRequester {
 public:
  virtual void OnDownloadProgress(float fFraction) = 0;
  virtual void OnDataDownloaded(const CZFileSpec& fileSpec) = 0;
  virtual void OnDownloadFinished(int32_t nState) = 0;
  // The object an into-object stream replaces (the record may stay empty).
  virtual void GetTargetObject(SZEntityAddr* pOutAddr) = 0;
  // Receives the root of an into-object stream.
  virtual void SetLoadedObject(CZObject* pObject) = 0;

 protected:
  ~IZDownloadRequester() {}
};
