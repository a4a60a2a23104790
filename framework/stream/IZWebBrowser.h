// The browser-side player as the downloader and the web integration see it: it
// is told when a replacing stream's world arrives and when the player, its input
// and its clock may start, and it opens links and calls page functions.
// The web subsystem implements it.
#pragma once

#include "SZPageCall.h"
#include "ZResult.h"

class CZFramework;

class IZWebBrowser {
 public:
  // The player's framework, null before one exists.
  virtual CZFramework* GetFramework() = 0;
  // Before block 0 of a replacing stream: makes the framework, or unloads the playing world.
  virtual void PrepareNewWorld() = 0;
  // After block 0 of a replacing stream.
  virtual void OnWorldBlockLoaded() = 0;
  // Creates and attaches the viewer; anything but 7 stops the download.
  virtual int StartPlayer() = 0;
  virtual void StartClock() = 0;
  virtual void StartUserInteractions() = 0;
  // Opens an absolute URL that has passed the link check: target "_blank" for a
  // new window, "_self" otherwise. A player without a page refuses (-1).
  virtual int OpenURL(const char* /*szURL*/, bool /*bNewWindow*/) { return kZFail; }
  // Calls one page function with literal values (never a text to evaluate);
  // a result of 0 or more when the page ran it.
  virtual int CallPageFunction(const SZPageCall& /*call*/) { return kZFail; }

 protected:
  ~IZWebBrowser() {}
};
