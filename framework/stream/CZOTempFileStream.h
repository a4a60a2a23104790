// An output stream over a file of the temporary-file service: the only files
// the writer can write. Without a service it refuses to open, as the output
// file stream does.
#pragma once

#include "CZOStream.h"

class CZOTempFileStream : public CZOStream {
 public:
  CZOTempFileStream() {}
  ~CZOTempFileStream() override { Close(); }
  // 7, or -1 when the service does not write that file.
  int Open(const CZFileSpec& spec);
  void Close() { Detach(); }
};
