#include "IZFrameServices.h"

namespace {
CZNullFrameServices g_NullFrameServices;
IZFrameServices* g_pFrameServices = nullptr;
}  // namespace

IZFrameServices* ZSetFrameServices(IZFrameServices* pServices) {
  IZFrameServices* pOld = g_pFrameServices;
  g_pFrameServices = pServices;
  return pOld;
}

IZFrameServices* ZGetFrameServices() {
  return g_pFrameServices ? g_pFrameServices : &g_NullFrameServices;
}
