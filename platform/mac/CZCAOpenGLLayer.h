// The layer through which the Core Animation model draws: its GL context is the one
// of the viewer's OpenGL graph port, and drawing it paints the player's frame.
#pragma once

#include "ZMacFrameworks.h"

class CZWebBrowserNP;

class CZCAOpenGLLayer : public CZMacLayer {
 public:
  CZCAOpenGLLayer() = default;

  // The owning player, not retained.
  void SetPlugin(CZWebBrowserNP* pPlugin) { m_pPlugin = pPlugin; }
  CZWebBrowserNP* GetPlugin() const { return m_pPlugin; }

  // The CGL context of the viewer's OpenGL port; null without viewer or port.
  CGLContextObj CopyCGLContext() const;
  // The context belongs to the graph port: nothing to give back.
  void ReleaseCGLContext(CGLContextObj) {}
  // Paints the player's frame.
  void Display() override;
  bool IsOpenGLLayer() const override { return true; }

 private:
  CZWebBrowserNP* m_pPlugin = nullptr;
};
