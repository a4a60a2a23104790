/*
 * Reaches the GL context through plug-in, viewer and port, yielding null at the first missing link
 * or a port of another kind, and forwards drawing to the plug-in.
 */
#include "CZCAOpenGLLayer.h"

#include "CZGraphPort_OGL.h"
#include "CZViewer3D.h"
#include "CZWebBrowserNP.h"

CGLContextObj CZCAOpenGLLayer::CopyCGLContext() const {
  CZViewer3D* pViewer = m_pPlugin ? m_pPlugin->GetViewer() : nullptr;
  CZGraphPort_OGL* pPort = pViewer ? dynamic_cast<CZGraphPort_OGL*>(pViewer->GetPort()) : nullptr;
  return pPort ? static_cast<CGLContextObj>(pPort->GetContext()) : nullptr;
}

void CZCAOpenGLLayer::Display() {
  if (m_pPlugin) m_pPlugin->Paint();
}
