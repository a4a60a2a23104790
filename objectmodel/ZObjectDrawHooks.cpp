/*
 * Holds one process-wide set of drawing routines and calls them if installed.
 */
#include "ZObjectDrawHooks.h"

namespace {
SZObjectDrawHooks g_Hooks;
}

// Replaces both entries, so keeping the other one means starting from ZGetObjectDrawHooks.
void ZSetObjectDrawHooks(const SZObjectDrawHooks& hooks) {
  g_Hooks = hooks;
}

const SZObjectDrawHooks& ZGetObjectDrawHooks() {
  return g_Hooks;
}

void ZDrawObjectAxisCross(IZGraphPort3D* pPort) {
  if (pPort && g_Hooks.m_pDrawAxisCross) g_Hooks.m_pDrawAxisCross(pPort);
}

IZLabelBitmap* ZRenderObjectLabel(const char* szText) {
  if (!szText || !*szText || !g_Hooks.m_pRenderLabel) return nullptr;
  return g_Hooks.m_pRenderLabel(szText);
}
