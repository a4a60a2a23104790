// Runs a browser session written as steps, one a line (a line starting with '#' is a
// comment):
//   load [main] [size=N]          start the plug-in (entry points, or the single main)
//   answer VARIABLE ERROR [VALUE] scripted NPN_GetValue answer
//   refuse-geturlnotify           NPN_GetURLNotify fails from now on
//   new [NAME=VALUE...]           a new element with these embed arguments
//   window child|dib|pixels X Y W H
//   stream SIZE [piece=N] [end=0] [reason=R] [notify] [asfile=NAME]
//                                 a fixture stream of SIZE bytes (ZNPFixtureBytes)
//   page FUNCTION [destroy]       a page function; "destroy" destroys the calling element
//   boxes ANSWER...               answers for the message boxes the plug-in opens
//   png PATH                      the element's pixels, read back, as a PNG file
//   paint | pointer X Y | key CODE | print full|embed | getvalue N | setvalue N
//   destroy | unload
// Every step works on the last element made. A failing step stops the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CZNPBrowserHost.h"

// The fixture stream: SIZE bytes of a fixed pseudo-random sequence, and its FNV-1a hash.
std::vector<uint8_t> ZNPFixtureBytes(uint32_t nSize);
uint32_t ZNPHash(const std::vector<uint8_t>& bytes);

class CZNPStepScript {
 public:
  CZNPStepScript(CZNPBrowserHost* pHost, const SZNPPluginEntries& entries,
                 IZNPHostPlatform* pPlatform = nullptr)
      : m_pHost(pHost), m_entries(entries), m_pPlatform(pPlatform) {}

  // True when every step ran; else the failing line and why are in Error().
  bool Run(const std::string& script);
  const std::string& Error() const { return m_error; }
  int32_t Element() const { return m_nElement; }
  const std::vector<SZNPStreamResult>& Streams() const { return m_streams; }

 private:
  bool Step(const std::vector<std::string>& words);
  CZNPBrowserHost* m_pHost;
  SZNPPluginEntries m_entries;
  IZNPHostPlatform* m_pPlatform;
  int32_t m_nElement = -1;
  std::vector<SZNPStreamResult> m_streams;
  std::string m_error;
};
