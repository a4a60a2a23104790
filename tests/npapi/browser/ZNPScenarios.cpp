/*
 * Holds the session that reaches the callbacks, their expected names, and the log readers that
 * make the two comparable.
 */
#include "ZNPScenarios.h"

#include <sstream>

const char* const kZNPAllCallbacksScript = R"(
load
new AsFile=true Invalidate=true
window pixels 0 0 16 8
stream 100 notify asfile=fixture.bin
print embed
paint
getvalue 1
setvalue 0
destroy
unload
)";

// Written out by hand, so it has to change together with the script above.
std::vector<std::string> ZNPAllCallbackNames() {
  return {"NPP_New",          "NPP_SetWindow",     "NPP_NewStream", "NPP_WriteReady", "NPP_Write",
          "NPP_StreamAsFile", "NPP_DestroyStream", "NPP_URLNotify", "NPP_Print",      "NPP_HandleEvent",
          "NPP_GetValue",     "NPP_SetValue",      "NPP_Destroy"};
}

std::vector<std::string> ZNPLogLines(const std::string& log, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

// Cuts each line at its first blank. Only neighbours merge: WriteReady, Write, WriteReady stays
// three names, while two NPP_HandleEvent lines in a row become one.
std::vector<std::string> ZNPCallbackNames(const std::string& log) {
  std::vector<std::string> names;
  for (const std::string& line : ZNPLogLines(log, "NPP_")) {
    std::string name = line.substr(0, line.find(' '));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}
