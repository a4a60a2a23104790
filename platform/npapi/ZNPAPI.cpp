/*
 * Checks the size of the browser's plug-in function table and then fills it with a layer's
 * callbacks.
 */
#include "ZNPAPI.h"

NPError ZNPFillPluginFuncs(NPPluginFuncs* pFuncs, uint16_t nVersion, const NPPluginFuncs& callbacks) {
  if (!pFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  if (pFuncs->size == 0) pFuncs->size = kZNPPluginFuncsMinSize;
  // The size is settled before any callback is written, so a refused table stays unchanged. With
  // 8-byte pointers 60 is refused, since the record takes 120 bytes.
  if (pFuncs->size < kZNPPluginFuncsMinSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  pFuncs->version = nVersion;
  pFuncs->newp = callbacks.newp;
  pFuncs->destroy = callbacks.destroy;
  pFuncs->setwindow = callbacks.setwindow;
  pFuncs->newstream = callbacks.newstream;
  pFuncs->destroystream = callbacks.destroystream;
  pFuncs->asfile = callbacks.asfile;
  pFuncs->writeready = callbacks.writeready;
  pFuncs->write = callbacks.write;
  pFuncs->print = callbacks.print;
  pFuncs->event = callbacks.event;
  pFuncs->urlnotify = callbacks.urlnotify;
  pFuncs->javaClass = nullptr;
  pFuncs->getvalue = callbacks.getvalue;
  pFuncs->setvalue = callbacks.setvalue;
  return NPERR_NO_ERROR;
}
