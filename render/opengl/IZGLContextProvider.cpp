/*
 * Keeps the process-wide provider and fills a GL function table by asking a provider for each
 * name. The stored provider is neither owned nor locked here.
 */
#include "IZGLContextProvider.h"

#include "ZGLFunctions.h"

namespace {
IZGLContextProvider* g_pProvider = nullptr;
}  // namespace

IZGLContextProvider* ZSetGLContextProvider(IZGLContextProvider* pProvider) {
  IZGLContextProvider* pPrevious = g_pProvider;
  g_pProvider = pProvider;
  return pPrevious;
}

IZGLContextProvider* ZGetGLContextProvider() {
  return g_pProvider;
}

// A missing required entry makes the result false, yet loading goes on. A missing optional one is
// tried again with the ARB suffix; if that fails too, it stays null without changing the result.
bool SZGLFunctions::Load(IZGLContextProvider* pProvider) {
  if (!pProvider) return false;
  bool bComplete = true;
#define QV_GL_LOAD(ret, name, params)                                                      \
  name = reinterpret_cast<ret(GLAPIENTRY*) params>(pProvider->GetProcAddress("gl" #name)); \
  if (!name) bComplete = false;
  QV_GL_FUNCTIONS(QV_GL_LOAD)
#undef QV_GL_LOAD
#define QV_GL_LOAD_OPTIONAL(ret, name, params)                                             \
  name = reinterpret_cast<ret(GLAPIENTRY*) params>(pProvider->GetProcAddress("gl" #name)); \
  if (!name) name = reinterpret_cast<ret(GLAPIENTRY*) params>(pProvider->GetProcAddress("gl" #name "ARB"));
  QV_GL_OPTIONAL_FUNCTIONS(QV_GL_LOAD_OPTIONAL)
#undef QV_GL_LOAD_OPTIONAL
  return bComplete;
}
