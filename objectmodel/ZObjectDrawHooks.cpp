#include "ZObjectDrawHooks.h"

namespace {
SZObjectDrawHooks g_Hooks;
}

void ZSetObjectDrawHooks(const SZObjectDrawHooks& hooks) {
  g_Hooks = hooks;
}

const SZObjectDrawHooks& ZGetObjectDrawHooks() {
  return g_Hooks;
}

void ZDrawObjectAxisCross(IZGraphPort3D* pPort) {
  if (pPort && g_Hooks.m_pDrawAxisCross) g_Hooks.m_pDrawAxisCross(pPort);
}
