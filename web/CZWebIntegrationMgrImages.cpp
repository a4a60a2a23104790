// Generated images of the view for the page: the options, the choice between
// the on-screen and the offscreen viewer, supersampling, the JPEG answers.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CZBase64Encoder.h"
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZFullKS.h"
#include "CZImageBuffer.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "CZWorld.h"
#include "SZEntityAddr.h"
#include "ZResult.h"

namespace {

// Bounds either side of a requested picture and the supersampled side of the offscreen viewer.
// ReadOptions also caps the sampling factor with it, so the factor fits an int32_t.
constexpr int32_t kMaxImageSide = 8192;
// A camera whose world index lies above this is drawn in the offscreen viewer, even when the
// options ask for the screen.
constexpr int32_t kLastWorldIndex = 4092;
constexpr int32_t kClassMeasurementViewer = 221;
// The camera's antialiasing kind that accumulates frames.
constexpr int32_t kAccumulatingKind = 3;

// Three states instead of a bool let GenerateImage tell a page that gave no choice from one that
// said no. The default by render mode applies to the first alone.
enum EZOffscreenChoice { kChoiceNotGiven, kChoiceNo, kChoiceYes };

// GenerateImage fills the size and the camera from the on-screen viewer before ReadOptions runs,
// so an option the page leaves out keeps the viewer's value. The defaults here matter when there
// is no such viewer.
struct SZRenderRequest {
  int32_t m_nWidth = 1;
  int32_t m_nHeight = 1;
  int32_t m_nSampling = 1;
  CZCamera* m_pCamera = nullptr;
  EZOffscreenChoice m_eOffscreen = kChoiceNotGiven;
};

// Option keys are compared without regard to case.
bool KeyIs(const std::string& item, const char* szKey, std::string* pRest) {
  // The rest is written on a match alone, so ReadOptions can pass one string through its whole
  // chain of tests. "size=800 600" against "Size=" leaves "800 600".
  const size_t n = std::strlen(szKey);
  if (item.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(item[i])) !=
        std::tolower(static_cast<unsigned char>(szKey[i])))
      return false;
  *pRest = item.substr(n);
  return true;
}

// Reads the options into the request: 7, or -1 for the first item that fails.
int ReadOptions(const char* szOptions, SZRenderRequest* pRequest, CZViewerMgr* pViewers) {
  const size_t n = szOptions ? std::strlen(szOptions) : 0;
  // Null, empty or unbracketed text is no failure: the request stays as it came. "()" passes with
  // an empty body, which matches no key below.
  if (n < 2 || szOptions[0] != '(' || szOptions[n - 1] != ')') return kZOk;
  const std::string body(szOptions + 1, n - 2);
  // A comma anywhere in the body selects the short form, and keyed items are not looked at.
  // "(800,600)" gives both sides and "(800,x)" fails after one number. A body that does not start
  // with a number leaves the request unchanged.
  if (body.find(',') != std::string::npos) {
    long w = 0, h = 0;
    const int nRead = std::sscanf(szOptions, "(%ld,%ld)", &w, &h);
    if (nRead == 1) return kZFail;
    if (nRead == 2) {
      // The comma form has the bounds of "Size=".
      if (w < 1 || w > kMaxImageSide || h < 1 || h > kMaxImageSide) return kZFail;
      pRequest->m_nWidth = static_cast<int32_t>(w);
      pRequest->m_nHeight = static_cast<int32_t>(h);
    }
    return kZOk;
  }
  size_t nStart = 0;
  // For "Size=800 600&Sampling=2" the items start at 0 and 13, and the start then becomes 24, past
  // the length of 23, which ends the loop. Unknown keys are passed over; a repeated key overwrites
  // the earlier value.
  while (nStart <= body.size()) {
    size_t nEnd = body.find('&', nStart);
    if (nEnd == std::string::npos) nEnd = body.size();
    const std::string item = body.substr(nStart, nEnd - nStart);
    nStart = nEnd + 1;
    std::string rest;
    if (KeyIs(item, "Size=", &rest)) {
      long w = 0, h = 0;
      if (std::sscanf(rest.c_str(), "%ld %ld", &w, &h) != 2) return kZFail;
      if (w < 1 || w > kMaxImageSide || h < 1 || h > kMaxImageSide) return kZFail;
      pRequest->m_nWidth = static_cast<int32_t>(w);
      pRequest->m_nHeight = static_cast<int32_t>(h);
    } else if (KeyIs(item, "Sampling=", &rest)) {
      long s = 0;
      if (std::sscanf(rest.c_str(), "%ld", &s) != 1 || s < 1) return kZFail;
      // A large factor is cut, not refused. GenerateImage cuts it again to suit the offscreen
      // size.
      pRequest->m_nSampling = s > kMaxImageSide ? kMaxImageSide : static_cast<int32_t>(s);
    } else if (KeyIs(item, "Camera=", &rest)) {
      // The lookup's result replaces the on-screen camera even when it is null. GenerateImage then
      // fails instead of drawing a view the page did not name.
      pRequest->m_pCamera = pViewers ? pViewers->FindCameraByName(rest.c_str()) : nullptr;
    } else if (KeyIs(item, "OffscreenRender=", &rest)) {
      // The first character decides, so "No", "n" and "0" mean the same. An empty value fails.
      const char c = rest.empty() ? '\0' : rest[0];
      if (c == '0' || c == 'N' || c == 'n')
        pRequest->m_eOffscreen = kChoiceNo;
      else if (c == '1' || c == 'Y' || c == 'y')
        pRequest->m_eOffscreen = kChoiceYes;
      else
        return kZFail;
    }
  }
  return kZOk;
}

// The first on-screen 3D viewer.
CZViewer3D* ScreenViewer(CZViewerMgr* pViewers) {
  return pViewers ? ZKindCast<CZViewer3D>(pViewers->FindViewerByClass(kZClassViewer3D)) : nullptr;
}

}  // namespace

// Lays the options over the on-screen viewer's size and camera, chooses a viewer, draws into
// pImage and rescales to the wanted size. An offscreen draw borrows the world for a temporary
// camera, which has to be gone again on every way out after it was added.
int CZWebIntegrationMgr::GenerateImage(CZFramework* pFramework, const char* szOptions, CZImageBuffer* pImage,
                                       bool bPrint) {
  if (!pFramework || !pImage) return kZFail;
  CZUpdateScheduler* pScheduler = pFramework->GetScheduler();
  if (m_bDrawingPaused && pScheduler) {
    // The timer is off: the world is evaluated first.
    pScheduler->RequestUpdate();
    pScheduler->OnTimer(5.0f, false);
  }
  CZViewerMgr* pViewers = CZViewerMgr::Of(pFramework);
  if (!pViewers) return kZFail;
  const bool bAuthoring = pFramework->IsAuthoringMode();
  // The print picture comes from the measurement viewer. This path returns before the options are
  // read, so they have no effect on it, and its result is not rescaled.
  if (bPrint) {
    CZViewer3D* pPrint = ZKindCast<CZViewer3D>(pViewers->FindViewerByClass(kClassMeasurementViewer));
    if (!pPrint) return kZFail;
    return pPrint->RenderToImageBuffer(bAuthoring, false, true, 0, pImage);
  }
  CZViewer3D* pScreen = ScreenViewer(pViewers);
  SZRenderRequest request;
  if (pScreen) {
    request.m_pCamera = pScreen->GetCamera();
    pScreen->GetSize(request.m_nWidth, request.m_nHeight);
  }
  const int nOptions = ReadOptions(szOptions, &request, pViewers);
  CZCamera* pCamera = request.m_pCamera;
  if (!pCamera || request.m_nWidth < 1 || request.m_nHeight < 1) return kZFail;
  const bool bRayTraced = pCamera->GetRenderMode() == kZRenderModeRayTraced;
  CZWorld* pWorld = pFramework->GetCurrentWorld();
  // Ray tracing with multi-pass enabled drops the requested factor. This comes before the size
  // test below, so the dropped factor cannot push the draw offscreen.
  if (pWorld && pWorld->GetMultiPassSettings().m_bEnabled && bRayTraced) request.m_nSampling = 1;
  if (nOptions < 0) return kZFail;
  if (request.m_eOffscreen == kChoiceNotGiven) request.m_eOffscreen = bRayTraced ? kChoiceNo : kChoiceYes;
  const int32_t w = request.m_nWidth, h = request.m_nHeight;
  int32_t nSampling = request.m_nSampling;
  int32_t nScreenW = 0, nScreenH = 0;
  if (pScreen) pScreen->GetSize(nScreenW, nScreenH);
  // The screen serves only if it shows the chosen camera and covers the supersampled size. A 1600
  // by 900 screen can serve 800 by 450 with sampling 2, but sampling 3 needs 2400 by 1350 and goes
  // offscreen. The products are 64-bit because 8192 times 8192 is already 67108864 and a
  // screen-derived side has no cap.
  const bool bOffscreen = request.m_eOffscreen == kChoiceYes || !pScreen ||
                          pCamera->GetWorldIndex() > kLastWorldIndex || pCamera != pScreen->GetCamera() ||
                          int64_t(nScreenW) < int64_t(w) * nSampling ||
                          int64_t(nScreenH) < int64_t(h) * nSampling;
  CZViewer3D* pViewer = pScreen;
  CZFullKS* pTempState = nullptr;
  CZCamera* pTempCamera = nullptr;
  if (bOffscreen) {
    const int32_t nLargest = w > h ? w : h;
    // The factor shrinks until the longer side fits: 3000 by 2000 with sampling 4 gets 8192 / 3000
    // = 2 and is drawn at 6000 by 4000.
    if (nSampling > kMaxImageSide / nLargest) nSampling = kMaxImageSide / nLargest;
    // A size taken from the screen is not bounded by ReadOptions, so the quotient above can be 0.
    if (nSampling < 1) nSampling = 1;
    pViewer = pViewers->GetOffscreenViewer();
    if (!pViewer) return kZFail;
    int32_t nW = 0, nH = 0;
    pViewer->GetSize(nW, nH);
    if (nW != w * nSampling || nH != h * nSampling) {
      const int nResult = pViewer->Resize(w * nSampling, h * nSampling);
      if (nResult < 0) return nResult;
    }
    // A camera of the picture's own, on a copy of the chosen one's state, both
    // in the current world for the draw only.
    pTempState = ZKindCast<CZFullKS>(pFramework->CreateProperty(kZClassFullKS));
    CZObject* pObject = pTempState ? pFramework->CreateObject(kZClassCamera) : nullptr;
    pTempCamera = ZKindCast<CZCamera>(pObject);
    // Neither piece is in the world yet, so both are deleted here. The object is tested apart from
    // the cast camera, since a failed cast still leaves an object to delete.
    if (!pTempCamera) {
      if (pObject) pFramework->DeleteObject(pObject, false);
      if (pTempState) pFramework->DeleteProperty(pTempState);
      return kZFail;
    }
    pTempState->Init();
    if (CZFullKS* pSourceState = ZKindCast<CZFullKS>(pCamera->GetKinematicState()))
      pTempState->AssignFrom(pSourceState);
    pFramework->AddPropertyToCurrentWorld(pTempState);
    pTempCamera->InitWithState(pTempState, false);
    pTempCamera->AssignFrom(pCamera);
    pFramework->AddObjectToCurrentWorld(pTempCamera);
    pViewers->SetViewerCamera(pViewer, pTempCamera);
  }
  // The draw mode depends first on the paused state, even offscreen. Otherwise a supersampled
  // screen draw takes 0, an offscreen draw takes 3, and a plain screen draw uses the camera's own
  // quality if that camera accumulates frames.
  int32_t nMode = 0;
  if (m_bDrawingPaused)
    nMode = pCamera->GetQualityMode() == kAccumulatingKind ? 2 : 0;
  else if (nSampling > 1 && !bOffscreen)
    nMode = 0;
  else if (bOffscreen)
    nMode = 3;
  else
    nMode = pCamera->GetQualityMode() == kAccumulatingKind ? pCamera->GetAAQuality() : 0;
  // The result is not tested until the cleanup below is done; an early return would leave the
  // temporary camera and its state in the current world.
  int nResult = pViewer->RenderToImageBuffer(bAuthoring, false, true, nMode, pImage);
  if (bOffscreen) {
    // The ray tracer converted the world for the temporary camera: it goes
    // before the camera does, so nothing keeps the conversion alive.
    pViewers->DeleteRayTracer(pViewer);
    pViewers->SetViewerCamera(pViewer, nullptr);
    // The camera may take its state with it: the record tells whether the state is left.
    SZEntityAddr state;
    // The record has to be linked before the camera is deleted, and its pointer read before
    // Unlink. Deleting the state without this test could delete it twice.
    state.InitForEntity(pTempState);
    pFramework->DeleteObject(pTempCamera, false);
    CZEntity* pLeft = state.m_pEntity;
    state.Unlink();
    if (pLeft) pFramework->DeleteProperty(pTempState);
  }
  if (nResult < 0) return nResult;
  // A supersampled picture, or one drawn on a larger screen, is brought to the requested size
  // here.
  if (pImage->GetWidth() != w || pImage->GetHeight() != h) nResult = pImage->Rescale(w, h, true);
  return nResult < 0 ? nResult : kZOk;
}

// Answers with the picture as Base64 text held in the manager's own byte buffer. The caller gets a
// pointer into that buffer, so the text has to be used before the buffer is filled again.
int CZWebIntegrationMgr::GetImageStream(const char* szOptions, const char** pszOut, int32_t* pnLength,
                                        CZFramework* pFramework, bool bPrint) {
  int nResult = GenerateImage(pFramework, szOptions, &m_ImageBuffer, bPrint);
  if (nResult < 0) return nResult;
  uint8_t* pJpeg = nullptr;
  int32_t nSize = 0;
  nResult = m_ImageBuffer.EncodeJpeg(m_nImageQuality, &pJpeg, &nSize);
  if (nResult < 0) return nResult;
  CZBase64Encoder encoder;
  const char* szText = nullptr;
  int32_t nLength = 0;
  nResult = encoder.Encode(pJpeg, nSize, &szText, &nLength);
  // The JPEG bytes are released before the result is tested, so a failed encoding does not leak
  // them.
  ZDeleteBytes(&pJpeg);
  if (nResult < 0) return nResult;
  // One byte more than the text makes room for the terminating zero, which the reported length
  // leaves out.
  EnsureByteBuffer(nLength + 1);
  std::memcpy(m_pByteBuffer, szText, static_cast<size_t>(nLength));
  m_pByteBuffer[nLength] = 0;
  if (pszOut) *pszOut = reinterpret_cast<const char*>(m_pByteBuffer);
  if (pnLength) *pnLength = nLength;
  return kZOk;
}

int CZWebIntegrationMgr::GetImageDataByRef(const char* szOptions, const char** pszOut, int32_t* pnLength,
                                           CZFramework* pFramework, bool bPrint) {
  int nResult = GenerateImage(pFramework, szOptions, &m_ImageBuffer, bPrint);
  if (nResult < 0) return nResult;
  // The old block is dropped after the new picture has been drawn, so a failed draw keeps the
  // previous block and its handle.
  FreePageImageData();
  nResult = m_ImageBuffer.EncodeJpeg(m_nImageQuality, &m_pPageImageData, &m_nPageImageSize);
  if (nResult < 0) {
    FreePageImageData();
    return nResult;
  }
  // The page gets a handle of the kept block, never its address: nothing reads it back.
  ++m_nPageImageHandle;
  char szText[64];
  // The answer holds the handle in hexadecimal and the size in decimal: handle 10 with 51200 bytes
  // reads "0xa 51200".
  std::snprintf(szText, sizeof szText, "0x%lx %ld", static_cast<unsigned long>(m_nPageImageHandle),
                static_cast<long>(m_nPageImageSize));
  return Reply(szText, pszOut, pnLength);
}

// Keeps the pointer and its size in step; the handle counter is left alone, so a later block gets
// a new number.
void CZWebIntegrationMgr::FreePageImageData() {
  ZDeleteBytes(&m_pPageImageData);
  m_nPageImageSize = 0;
}

int CZWebIntegrationMgr::GenerateImageFile(const char* szPath, const char* szOptions,
                                           CZFramework* pFramework) {
  int nResult = GenerateImage(pFramework, szOptions, &m_ImageBuffer, false);
  if (nResult < 0) return nResult;
  std::string path = szPath ? szPath : "";
  // An empty path and "_temp" both mean the temporary folder: TMP is tried first, then TEMP. With
  // neither set, the call fails before writing.
  if (path.empty() || path == "_temp") {
    const char* szFolder = std::getenv("TMP");
    if (!szFolder || !*szFolder) szFolder = std::getenv("TEMP");
    if (!szFolder || !*szFolder) return kZFail;
    path = std::string(szFolder) + "/QuarvelRP_TempGeneratedImage.jpg";
  }
  nResult = m_ImageBuffer.EncodeJpegFile(path.c_str(), m_nImageQuality);
  if (nResult < 0) return nResult;
  // The path is remembered after a successful write alone, so a failed one leaves the last good
  // file's path in place.
  m_LastImageFile.SetPath(path.c_str());
  return kZOk;
}
