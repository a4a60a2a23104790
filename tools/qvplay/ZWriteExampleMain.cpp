// Writes the command-line player's built-in example and its input example to files: the
// streams the Windows plug-in's tests play under Wine, where the writer's temporary files
// are not at hand.
//   qvexample EXAMPLE_FILE INPUT_EXAMPLE_FILE
#include <cstdio>
#include <utility>
#include <vector>

#include "CZPosixTempFileService.h"
#include "IZTempFileService.h"
#include "ZExampleStream.h"
#include "ZStartRenderServices.h"

namespace {

bool WriteFile(const char* szPath, const std::vector<uint8_t>& bytes) {
  std::FILE* pFile = std::fopen(szPath, "wb");
  if (!pFile) return false;
  const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
  return std::fclose(pFile) == 0 && bWritten;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvexample EXAMPLE_FILE INPUT_EXAMPLE_FILE\n");
    return 2;
  }
  ZStartRenderServices();
  CZPosixTempFileService tempFiles;
  ZSetTempFileService(&tempFiles);
  ZRegisterPlayerClasses();
  std::vector<uint8_t> example, input;
  const int nExample = ZBuildExampleStream(&example);
  const int nInput = ZBuildInputExampleStream(&input);
  ZSetTempFileService(nullptr);
  ZStopRenderServices();
  if (nExample < 0 || example.empty() || nInput < 0 || input.empty()) {
    std::fprintf(stderr, "qvexample: the examples could not be written (%d, %d)\n", nExample, nInput);
    return 1;
  }
  for (const auto& file : {std::make_pair(argv[1], &example), std::make_pair(argv[2], &input)}) {
    if (!WriteFile(file.first, *file.second)) {
      std::fprintf(stderr, "qvexample: cannot write %s\n", file.first);
      return 1;
    }
  }
  return 0;
}
