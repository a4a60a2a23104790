// The stream callbacks' bodies both plug-in layers call once their entry has checked
// the instance and found its player: the element's own stream, the streams the player
// asked for, and the version file.
#pragma once

#include <cstdint>

#include "ZNPAPI.h"

class CZWebBrowserNPBase;

NPError ZNPNewStream(CZWebBrowserNPBase* pPlayer, NPStream* pStream, uint16_t* pStreamType);
int32_t ZNPWriteReady(CZWebBrowserNPBase* pPlayer, NPStream* pStream);
int32_t ZNPWrite(CZWebBrowserNPBase* pPlayer, NPStream* pStream, int32_t nOffset, int32_t nLength,
                 void* pBuffer);
void ZNPStreamAsFile(CZWebBrowserNPBase* pPlayer, NPStream* pStream, const char* szFileName);
NPError ZNPDestroyStream(CZWebBrowserNPBase* pPlayer, NPStream* pStream, NPReason nReason);
void ZNPURLNotify(CZWebBrowserNPBase* pPlayer, const char* szURL, NPReason nReason, void* pNotifyData);
