#include "CZOTempFileStream.h"

#include "IZTempFileService.h"

int CZOTempFileStream::Open(const CZFileSpec& fileSpec) {
  Close();
  IZTempFileService* pService = ZGetTempFileService();
  CZOByteSink* pSink = pService ? pService->OpenForWriting(fileSpec) : nullptr;
  if (!pSink) return kZFail;
  Attach(pSink);
  return kZOk;
}
