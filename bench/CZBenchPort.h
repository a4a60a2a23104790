// The base OpenGL port with the frame operations of a memory port, for the
// benchmarks that draw into a surfaceless context.
#pragma once

#include "CZGraphPort_OGL.h"

class CZBenchPort : public CZGraphPort_OGL {
 public:
  ~CZBenchPort() override { DestroyContextAndDrawable(); }
  void BeginFrame(void*, bool) override { m_GL.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
  void EndFrame(bool) override { m_GL.Flush(); }
  void Finish() override { m_GL.Finish(); }
  void Present() override {}
  int Resize(int32_t, int32_t) override { return -1; }
};
