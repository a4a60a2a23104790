// Writes the command-line player's built-in example to a file: the stream the Windows
// plug-in's tests play under Wine, where the writer's temporary files are not at hand.
//   qvexample FILE
#include <cstdio>
#include <vector>

#include "CZPosixTempFileService.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvexample FILE\n");
    return 2;
  }
  ZStartRenderServices();
  CZPosixTempFileService tempFiles;
  ZSetTempFileService(&tempFiles);
  ZRegisterPlayerClasses();
  std::vector<uint8_t> bytes;
  const int nResult = ZBuildExampleStream(&bytes);
  ZSetTempFileService(nullptr);
  ZStopRenderServices();
  if (nResult < 0 || bytes.empty()) {
    std::fprintf(stderr, "qvexample: the example could not be written (%d)\n", nResult);
    return 1;
  }
  std::FILE* pFile = std::fopen(argv[1], "wb");
  if (!pFile) {
    std::fprintf(stderr, "qvexample: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
  if (std::fclose(pFile) != 0 || !bWritten) {
    std::fprintf(stderr, "qvexample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
