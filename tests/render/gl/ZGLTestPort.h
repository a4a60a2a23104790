// A plain OpenGL port over one of this machine's context providers, for the
// tests that read pixels back: the base port with the frame operations a
// memory port would have.
#pragma once

#include <memory>
#include <string>

#include "CZEGLContextProvider.h"
#include "CZGraphPort_OGL.h"
#include "CZOSMesaContextProvider.h"

// The providers under test, by name ("EGL", "OSMesa"); null when it cannot start here.
inline std::unique_ptr<IZGLContextProvider> ZMakeTestProvider(const std::string& name) {
  if (name == "EGL") {
    auto p = std::make_unique<CZEGLContextProvider>();
    if (p->Init() != 7) return nullptr;
    return p;
  }
  if (name == "OSMesa") return std::make_unique<CZOSMesaContextProvider>();
  return nullptr;
}

class CZGLTestPort : public CZGraphPort_OGL {
 public:
  ~CZGLTestPort() override { DestroyContextAndDrawable(); }

  // 7 once the context is current, sized and set up.
  int Init(IZGLContextProvider* pProvider, int32_t nWidth, int32_t nHeight, bool bAccelerated = false,
           CZGraphPort_OGL* pShare = nullptr) {
    SetContextProvider(pProvider);
    if (CreateContext(bAccelerated, false, 0, 0, pShare, pShare) != 7) return -1;
    if (CreateDrawable(nWidth, nHeight) != 7) return -1;
    SetUpContextState(0);
    ResetUpdateRect();
    return 7;
  }

  void BeginFrame(void*, bool bDepthOnly) override {
    int32_t box[4];
    m_GL.Scissor(0, 0, m_nWidth, m_nHeight);
    m_GL.Clear(bDepthOnly ? GL_DEPTH_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    ZWindowRectToScissor(m_Rects.m_Update, m_nHeight, box);
    m_GL.Scissor(box[0], box[1], box[2], box[3]);
  }
  void EndFrame(bool) override { m_GL.Flush(); }
  void Finish() override { m_GL.Finish(); }
  void Present() override {}
  int Resize(int32_t nWidth, int32_t nHeight) override {
    if (nWidth == m_nWidth && nHeight == m_nHeight) return 5555;
    if (CreateDrawable(nWidth, nHeight) != 7) return -1;
    ResetUpdateRect();
    FreeAccumBuffers();
    return 7;
  }
};
