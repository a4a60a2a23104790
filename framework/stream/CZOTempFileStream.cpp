/*
 * Opens the output stream on the byte sink that the temporary-file service gives for a file.
 */
#include "CZOTempFileStream.h"

#include "IZTempFileService.h"

int CZOTempFileStream::Open(const CZFileSpec& spec) {
  Close();
  IZTempFileService* pService = ZGetTempFileService();
  CZOByteSink* pSink = pService ? pService->OpenForWriting(spec) : nullptr;
  if (!pSink) return kZFail;
  Attach(pSink);
  return kZOk;
}
