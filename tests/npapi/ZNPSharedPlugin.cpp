/*
 * Implements a plug-in whose callbacks find the player in the instance's pdata and hand stream
 * work to the shared ZNP functions. The test browser loads it through the three entries of
 * ZNPSharedPlugin, New creates the player, and Destroy tears it down. The kept table size and
 * plug-in version are file-wide state, so they have to be configured before a browser loads the
 * entries. The fixture at the end orders this: services first, then the browser and its element,
 * and the reverse when a test ends.
 */
#include "ZNPSharedPlugin.h"

#include "CZDownloadRequest.h"
#include "CZFileSpec.h"
#include "CZFramework.h"
#include "CZWorld.h"
#include "CZWorldStreamBuilder.h"
#include "IZFrameworkServiceFactory.h"
#include "ZNPBrowserCalls.h"
#include "ZNPStreams.h"
#include "ZStartWebServices.h"
#include "ZStreamAddress.h"
#include "ZStreamFixture.h"

int32_t CZSharedTestPlayer::s_nLive = 0;

// The result is recorded and the hook run before the base class acts, so a hook sees the finished
// request in m_Finished while the base steps are still to come. A missing request or URL is
// recorded as an empty string.
void CZSharedTestPlayer::OnDownloadFinished(CZDownloadRequest* pRequest, int32_t nState) {
  m_Finished.emplace_back(pRequest && pRequest->GetURL().GetText() ? pRequest->GetURL().GetText() : "",
                          nState);
  if (m_OnFinished) m_OnFinished();
  CZWebBrowserNPBase::OnDownloadFinished(pRequest, nState);
}

void CZSharedTestPlayer::OnDataDownloaded(CZDownloadRequest* pRequest, const CZFileSpec& file) {
  m_DataFiles.push_back(file.GetPath() ? file.GetPath() : "");
  CZWebBrowserNPBase::OnDataDownloaded(pRequest, file);
}

int CZSharedTestPlayer::GetWebVariable(const char* szName, const char** pszOut, int32_t* pnLength) {
  // SetWebVariable appends without replacing, so the search runs backwards to let the latest value
  // of a name win. The pointer handed out belongs to m_Variables and may dangle after the next
  // SetWebVariable.
  for (auto it = m_Variables.rbegin(); it != m_Variables.rend(); ++it) {
    if (it->first != szName) continue;
    *pszOut = it->second.c_str();
    *pnLength = int32_t(it->second.size());
    return 7;
  }
  return CZWebBrowserNPBase::GetWebVariable(szName, pszOut, pnLength);
}

int CZSharedTestPlayer::SetWebVariable(const char* szName, const char* szValue) {
  m_Variables.emplace_back(szName, szValue);
  return 7;
}

namespace {

size_t s_nKeepBytes = kZNPTableBytesThroughConvertPoint;
uint16_t s_nPluginVersion = 24;

// pdata is a void pointer, so this cast is valid because New stores exactly a CZSharedTestPlayer
// pointer there. Null means no instance, or one whose player is gone.
CZSharedTestPlayer* PlayerOf(NPP instance) {
  return instance ? static_cast<CZSharedTestPlayer*>(instance->pdata) : nullptr;
}

NPError New(NPMIMEType, NPP instance, uint16_t mode, int16_t, char*[], char*[], NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CZSharedTestPlayer* pPlayer = new CZSharedTestPlayer(instance, mode);
  // Paired with the decrement in the destructor; TearDown expects the count back at 0, which
  // exposes a leaked player.
  ++CZSharedTestPlayer::s_nLive;
  pPlayer->CreateFramework();
  instance->pdata = pPlayer;
  return NPERR_NO_ERROR;
}
NPError Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  CZSharedTestPlayer* pPlayer = PlayerOf(instance);
  if (!pPlayer) return NPERR_NO_ERROR;
  // Teardown runs while pdata still leads to the player, so a callback arriving during it can find
  // its player. pdata is cleared before the player is destroyed, so later callbacks get null, not
  // a dangling pointer.
  pPlayer->Teardown();
  instance->pdata = nullptr;
  CZWebBrowserNPBase::Destroy(pPlayer);
  return NPERR_NO_ERROR;
}
NPError SetWindow(NPP instance, NPWindow*) {
  return PlayerOf(instance) ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
NPError NewStream(NPP instance, NPMIMEType, NPStream* stream, NPBool, uint16_t* stype) {
  return ZNPNewStream(PlayerOf(instance), stream, stype);
}
NPError DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
  return ZNPDestroyStream(PlayerOf(instance), stream, reason);
}
void StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
  ZNPStreamAsFile(PlayerOf(instance), stream, fname);
}
int32_t WriteReady(NPP instance, NPStream* stream) {
  return ZNPWriteReady(PlayerOf(instance), stream);
}
int32_t Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
  return ZNPWrite(PlayerOf(instance), stream, offset, len, buffer);
}
void Print(NPP, NPPrint*) {}
int16_t HandleEvent(NPP, void*) {
  return 0;
}
void URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
  ZNPURLNotify(PlayerOf(instance), url, reason, notifyData);
}
NPError GetValue(NPP instance, NPPVariable variable, void* value) {
  CZSharedTestPlayer* pPlayer = PlayerOf(instance);
  if (!pPlayer) return NPERR_INVALID_INSTANCE_ERROR;
  if (variable != NPPVpluginScriptableNPObject || !value) return NPERR_GENERIC_ERROR;
  *static_cast<NPObject**>(value) = pPlayer->GetScriptableObject();
  return NPERR_NO_ERROR;
}
NPError SetValue(NPP instance, NPNVariable, void*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPError ZNP_EXPORT_CALL GetEntryPoints(NPPluginFuncs* pFuncs) {
  // Value initialization leaves the entries not assigned below null, javaClass among them.
  NPPluginFuncs callbacks = {};
  callbacks.newp = New;
  callbacks.destroy = Destroy;
  callbacks.setwindow = SetWindow;
  callbacks.newstream = NewStream;
  callbacks.destroystream = DestroyStream;
  callbacks.asfile = StreamAsFile;
  callbacks.writeready = WriteReady;
  callbacks.write = Write;
  callbacks.print = Print;
  callbacks.event = HandleEvent;
  callbacks.urlnotify = URLNotify;
  callbacks.getvalue = GetValue;
  callbacks.setvalue = SetValue;
  return ZNPFillPluginFuncs(pFuncs, s_nPluginVersion, callbacks);
}
NPError ZNP_EXPORT_CALL Initialize(NPNetscapeFuncs* pFuncs) {
  // Null is refused here because Shutdown passes null to the same function to drop the table.
  if (!pFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  ZNPSetBrowserFuncs(pFuncs, s_nKeepBytes, s_nPluginVersion);
  return NPERR_NO_ERROR;
}
NPError ZNP_EXPORT_CALL Shutdown() {
  ZNPSetBrowserFuncs(nullptr, 0, s_nPluginVersion);
  return NPERR_NO_ERROR;
}

}  // namespace

void ZNPSharedPluginConfigure(size_t nKeepBytes, uint16_t nPluginVersion) {
  s_nKeepBytes = nKeepBytes;
  s_nPluginVersion = nPluginVersion;
}

SZNPPluginEntries ZNPSharedPlugin() {
  SZNPPluginEntries entries;
  entries.pGetEntryPoints = GetEntryPoints;
  entries.pInitialize = Initialize;
  entries.pShutdown = Shutdown;
  return entries;
}

CZSharedTestPlayer* ZNPSharedPlayerOf(NPP instance) {
  return PlayerOf(instance);
}

std::vector<uint8_t> ZNPSharedTestStream() {
  CZFramework source(false, false);
  source.Init(nullptr, 0, nullptr);
  CZWorldStreamBuilder builder(5, 0, 94);
  builder.WriteClock(source);
  {
    CZWorld world;
    world.SetUniverseMgr(&source);
    CZWorldStreamBuilder::SetAddress(&world, 0, kZAddressKindWorld, kZAddressWorldSelfIndex);
    builder.WriteLong(1);
    builder.WriteLong(0);
    for (int i = 0; i < 7; ++i) builder.WriteLong(0);
    builder.WriteChunk(&world, 3);
    builder.WriteTail(0);
  }
  source.Teardown();
  SZFixtureStream s;
  SZFixtureBlock world;
  world.m_nType = 1;
  world.m_Bytes = builder.GetBytes();
  s.m_Blocks.push_back(world);
  for (int i = 0; i < 3; ++i) {
    SZFixtureBlock data;
    data.m_Bytes = ZBuildDataBlock({}, true);
    s.m_Blocks.push_back(data);
  }
  return ZBuildFixtureStream(s);
}

void CZSharedPluginTest::SetUp() {
  // The factory and web services must be in place before MakeBrowser, because creating the element
  // runs New, which creates a framework. The old factory is kept for TearDown to restore.
  m_pOldFactory = ZSetFrameworkServiceFactory(&m_Viewers);
  ZStartWebServices();
  ZNPSharedPluginConfigure(kZNPTableBytesThroughConvertPoint, 24);
  MakeBrowser(24);
}

void CZSharedPluginTest::MakeBrowser(uint16_t nMinorVersion) {
  // Reset first: with the next line alone, the new host would be constructed while the old one and
  // its player were still alive.
  m_pHost.reset();
  m_pHost.reset(new CZNPBrowserHost(nMinorVersion));
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->Load(ZNPSharedPlugin()));
  m_nElement = m_pHost->NewElement({});
  ASSERT_GE(m_nElement, 0);
  ASSERT_NE(nullptr, Player());
}

void CZSharedPluginTest::TearDown() {
  // Dropping the host must end its players before the count is checked and before the services
  // they use are stopped.
  m_pHost.reset();
  EXPECT_EQ(0, CZSharedTestPlayer::s_nLive);
  ZStopWebServices();
  ZSetFrameworkServiceFactory(m_pOldFactory);
}
