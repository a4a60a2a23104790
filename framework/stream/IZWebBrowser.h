// The browser-side player as the downloader sees it: it is told when a replacing
// stream's world arrives and when the player, its input and its clock may start.
// The web subsystem implements it.
#pragma once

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

 protected:
  ~IZWebBrowser() {}
};
