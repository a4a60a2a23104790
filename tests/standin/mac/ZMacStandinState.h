// The stand-ins' shared state, inside the library only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZMacStandin.h"

struct SZMacCFObject {
  enum EKind { kString, kURL, kNumber, kBundle } nKind;
  // Mutable, so the count can change through a const object.
  mutable int32_t nRetains;
  std::string text;  // string text, URL text (absolute file paths for file URLs)
  bool bFileURL = false;
  int64_t nNumber = 0;
};

struct SZMacStandinState {
  std::vector<std::string> log;
  uint64_t nClock = 0;
  unsigned long nDateBase = 3755000000ul;  // a date in 2022
  std::vector<DialogItemIndex> answers;
  std::vector<SZMacStandinAlert> alerts;
  std::map<OSType, std::pair<SInt32, OSErr>> gestalt;
  UInt32 nModifiers = 0;
  std::map<SInt16, std::vector<int16_t>> resourceFiles;
  SInt16 nCurrentResFile = 1;
  int32_t nShownCursor = -1;
  Point globalMouse = {0, 0};
  CGPoint windowMouse = {0, 0};
  std::map<std::string, std::map<std::string, int64_t>> preferences;
  int32_t nLiveObjects = 0;
  bool bPixelBufferExtensions = true;
  int32_t nOpenPortContexts = 0;
};

SZMacStandinState& ZMacState();
void ZMacNote(const std::string& line);
std::string ZMacFormat(const char* szFormat, ...);
SZMacCFObject* ZMacNewObject(SZMacCFObject::EKind kind);
