// Player commands: page writes of "ZFunction" with a command word, and of the
// longer names beginning with it.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "CZBox3D.h"
#include "CZCamera.h"
#include "CZFramework.h"
#include "CZGeomModelingMgr.h"
#include "CZInteractionMgr.h"
#include "CZRayTracer.h"
#include "CZTypedValue.h"
#include "CZUpdateScheduler.h"
#include "CZViewer3D.h"
#include "CZViewerMgr.h"
#include "CZWebIntegrationMgr.h"
#include "IZRayTracer.h"
#include "ZResult.h"

namespace {

// Runs the commands a page sends to the player and turns each outcome into a result code.
// RunFunction splits by name: the bare name hands its value to RunCommandWord, a longer name goes
// with its value to RunLongFunction, and both codes pass through Fail, which stores them before
// answering. Viewer, camera, ray tracer and scheduler are looked up again for each command, so no
// pointer to them outlives a call. Between calls the manager keeps only the strict flag, the image
// quality and the image-server pause.
constexpr int kNotAuthoring = -6;
// Cameras outside every world (a viewer's own) have indices above this.
constexpr int32_t kLastWorldIndex = 4092;
// The ray tracer's stage that means finished.
constexpr int32_t kStageFinished = -2;
// ForceEarlyComplete acts on a multi-pass tracer in a stage above this or in the finished one:
// stage 7 qualifies, stage 6 does not.
constexpr int32_t kStageLastSingle = 6;

// The comparison is case-sensitive and needs both texts non-null, so callers check for null first.
bool IsExactly(const char* szText, const char* szWord) {
  return std::strcmp(szText, szWord) == 0;
}
// Text after the prefix is ignored, so "PauseDrawing()" still counts as "PauseDrawing". A word
// that is itself the start of a longer command must be compared with IsExactly instead.
bool BeginsWith(const char* szText, const char* szPrefix) {
  return std::strncmp(szText, szPrefix, std::strlen(szPrefix)) == 0;
}

CZViewer* PrimaryViewer(CZFramework* pFramework) {
  IZViewerMgr* pViewers = pFramework ? pFramework->GetViewerMgr() : nullptr;
  return pViewers ? pViewers->GetPrimaryViewer() : nullptr;
}

// Null also when the primary viewer is not a CZViewer3D, since only that kind is asked for a
// camera here.
CZCamera* PrimaryCamera(CZFramework* pFramework) {
  CZViewer3D* pViewer = ZKindCast<CZViewer3D>(PrimaryViewer(pFramework));
  return pViewer ? pViewer->GetCamera() : nullptr;
}

// Goes through CZViewerMgr rather than the interface PrimaryViewer uses, because the manager is
// asked for the tracer belonging to its primary viewer.
IZRayTracer* PrimaryRayTracer(CZFramework* pFramework) {
  CZViewerMgr* pViewers = pFramework ? CZViewerMgr::Of(pFramework) : nullptr;
  CZViewer* pPrimary = pViewers ? pViewers->GetPrimaryViewer() : nullptr;
  return pPrimary ? pViewers->GetRayTracer(pPrimary) : nullptr;
}

// A full update: an evaluation and a redraw of everything, then one tick of
// its own unless one is running.
void ForceFullUpdate(CZFramework* pFramework, bool bDraw) {
  CZUpdateScheduler* pScheduler = pFramework ? pFramework->GetScheduler() : nullptr;
  if (!pScheduler) return;
  pScheduler->RequestUpdate();
  pScheduler->RequestRedraw();
  CZViewer* pPrimary = PrimaryViewer(pFramework);
  // Marking the viewer as never drawn has to come before the tick below, so that the tick already
  // sees it that way.
  if (pPrimary) pPrimary->SetTimeSinceLastDraw(CZViewer::kNeverDrawn);
  pScheduler->OnTimer(0.1f, false);
  // The tick may have replaced the viewer.
  pPrimary = PrimaryViewer(pFramework);
  if (bDraw && pPrimary && pPrimary->CanDraw()) pPrimary->Draw(pFramework->IsAuthoringMode(), false, true);
}

}  // namespace

int CZWebIntegrationMgr::RunFunction(const char* szName, const char* szValue, CZFramework* pFramework) {
  if (!szName) return kZNotImplemented;
  if (IsExactly(szName, "ZFunction")) {
    if (!szValue) return Fail(kZNotImplemented);
    // Neither stored nor subject to the strict rule.
    if (BeginsWith(szValue, "ForceEarlyComplete")) {
      IZRayTracer* pRayTracer = PrimaryRayTracer(pFramework);
      if (!pRayTracer) return kZNothingToDo;
      // Early completion is set through the concrete CZRayTracer. Another tracer, a single-pass
      // one or one in an unsuitable stage is left alone, and the page still gets kZOk.
      CZRayTracer* pOwn = dynamic_cast<CZRayTracer*>(pRayTracer);
      const int32_t nStage = pRayTracer->GetStage();
      if (pOwn && pOwn->GetMultiPass() && (nStage == kStageFinished || nStage > kStageLastSingle))
        pOwn->SetEarlyComplete(true);
      return kZOk;
    }
    // The command runs before Fail converts its code, so a change of the strict flag already
    // applies to the answer of the command that made it.
    return Fail(RunCommandWord(szValue, pFramework));
  }
  return Fail(RunLongFunction(szName, szValue, pFramework));
}

int CZWebIntegrationMgr::RunCommandWord(const char* szWord, CZFramework* pFramework) {
  // May be null. The commands that need nothing but the scheduler then do nothing and still report
  // kZOk.
  CZUpdateScheduler* pScheduler = pFramework ? pFramework->GetScheduler() : nullptr;
  if (IsExactly(szWord, "ForceImmediateUpdate")) {
    if (pScheduler) pScheduler->ForceUpdate(true);
    return kZOk;
  }
  if (IsExactly(szWord, "ForceFullUpdate") || IsExactly(szWord, "ForceFullUpdateAndRedraw")) {
    ForceFullUpdate(pFramework, IsExactly(szWord, "ForceFullUpdateAndRedraw"));
    return kZOk;
  }
  if (BeginsWith(szWord, "PauseDrawing")) {
    CZViewer* pPrimary = PrimaryViewer(pFramework);
    if (!pPrimary) return kZFail;
    pPrimary->Pause();
    return kZOk;
  }
  if (BeginsWith(szWord, "ResumeDrawing")) {
    CZViewer* pPrimary = PrimaryViewer(pFramework);
    if (!pPrimary) return kZFail;
    // A resume without a pause to lift is answered here and never reaches the viewer, which keeps
    // pauses and resumes paired.
    if (pPrimary->GetPauseCount() < 1) return kZNothingToDo;
    pPrimary->Resume();
    return kZOk;
  }
  if (BeginsWith(szWord, "ForceRayTracingRedraw"))
    return ForceRayTracingRedraw(szWord + std::strlen("ForceRayTracingRedraw"), pFramework);
  if (BeginsWith(szWord, "EnteringRayTracingMode")) {
    CZViewer3D* pViewer = ZKindCast<CZViewer3D>(PrimaryViewer(pFramework));
    CZCamera* pCamera = pViewer ? pViewer->GetCamera() : nullptr;
    // Draws one frame at once while the camera is still in another render mode. A viewer's own
    // camera, with an index above 4092, is passed over, and kZOk is returned whether or not
    // anything was drawn.
    if (pViewer && pViewer->CanDraw() && pViewer->GetPort() && pCamera &&
        pCamera->GetWorldIndex() <= kLastWorldIndex && pCamera->GetRenderMode() != kZRenderModeRayTraced)
      pViewer->Draw(pFramework->IsAuthoringMode(), false, true);
    return kZOk;
  }
  if (IsExactly(szWord, "EnableAutoClockControl")) {
    if (pScheduler) pScheduler->EnableAutoClockControl();
    return kZOk;
  }
  if (IsExactly(szWord, "DisableAutoClockControl")) {
    if (pScheduler) pScheduler->DisableAutoClockControl();
    return kZOk;
  }
  if (IsExactly(szWord, "EnableUserInteractions") || IsExactly(szWord, "DisableUserInteractions")) {
    if (CZInteractionMgr* pInteractions = pFramework ? pFramework->GetInteractionMgr() : nullptr) {
      if (IsExactly(szWord, "DisableUserInteractions"))
        pInteractions->DisableUserInteractions();
      else if (pInteractions->AreUserInteractionsOn())
        pInteractions->EnableUserInteractions();
    }
    return kZOk;
  }
  if (IsExactly(szWord, "EnableGeometrySharing") || IsExactly(szWord, "DisableGeometrySharing")) {
    if (CZGeomModelingMgr* pGeometries = pFramework ? pFramework->GetGeomModelingMgr() : nullptr)
      pGeometries->SetGeometrySharing(IsExactly(szWord, "EnableGeometrySharing"));
    return kZOk;
  }
  // These words are accepted without any work, so a page sending them gets success rather than
  // kZNotImplemented.
  if (IsExactly(szWord, "CheckForMaterialChanges") || IsExactly(szWord, "CheckForCameraChanges") ||
      IsExactly(szWord, "CheckForObjectChanges"))
    return kZOk;
  if (IsExactly(szWord, "EnableRayTracing") || IsExactly(szWord, "DisableRayTracing")) {
    CZCamera* pCamera = PrimaryCamera(pFramework);
    if (!pCamera) return kZFail;
    const bool bOn = IsExactly(szWord, "EnableRayTracing");
    const int32_t nMode = pCamera->GetRenderMode();
    if (bOn && nMode != kZRenderModeRayTraced) pCamera->SetRenderMode(kZRenderModeRayTraced);
    // Switching off leads to flat toon, not to the mode in use before ray tracing, which is not
    // remembered. A camera in any other mode keeps it.
    if (!bOn && nMode == kZRenderModeRayTraced) pCamera->SetRenderMode(kZRenderModeFlatToon);
    return kZOk;
  }
  if (IsExactly(szWord, "StartErrorReport") || IsExactly(szWord, "StopErrorReport")) {
    // Decides how later failures look to the page: kNotAuthoring arrives as -6 in strict mode and
    // as 0 otherwise.
    m_bStrict = IsExactly(szWord, "StartErrorReport");
    return kZOk;
  }
  if (IsExactly(szWord, "EnableAuthoringMode")) {
    if (pFramework && pFramework->IsAuthoringMode()) return kZNothingToDo;
    // The enabling step does nothing: the player never writes files.
    return pFramework && pFramework->IsAuthoringMode() ? kZOk : kNotAuthoring;
  }
  if (IsExactly(szWord, "DisableAuthoringMode")) {
    if (!pFramework || !pFramework->IsAuthoringMode()) return kZNothingToDo;
    pFramework->DisableAuthoringMode();
    return kZOk;
  }
  return kZNotImplemented;
}

int CZWebIntegrationMgr::RunLongFunction(const char* szName, const char* szValue, CZFramework* pFramework) {
  if (IsExactly(szName, "ZFunctionInitImageServerMode")) return SetImageServerMode(true, pFramework);
  if (IsExactly(szName, "ZFunctionTermImageServerMode")) return SetImageServerMode(false, pFramework);
  if (IsExactly(szName, "ZFunctionSetImageQuality")) {
    static const struct {
      const char* m_szName;
      int32_t m_nQuality;
    } kQualities[] = {{"Highest", kQualityHighest},
                      {"High", kQualityHigh},
                      {"Medium", kQualityMedium},
                      {"Low", kQualityLow}};
    // Set first as the fallback: a null, unknown or differently cased value, such as "high",
    // selects medium and still returns kZOk.
    m_nImageQuality = kQualityMedium;
    for (const auto& quality : kQualities)
      if (szValue && IsExactly(szValue, quality.m_szName)) m_nImageQuality = quality.m_nQuality;
    return kZOk;
  }
  if (BeginsWith(szName, "ZFunctionGenerateImage_JPEG")) {
    if (!pFramework || !pFramework->IsAuthoringMode()) return kNotAuthoring;
    // The value is the file path, while the options are whatever follows the prefix in the name
    // itself.
    return GenerateImageFile(szValue, szName + std::strlen("ZFunctionGenerateImage_JPEG"), pFramework);
  }
  if (IsExactly(szName, "ZFunctionPublishContent")) {
    // Publishing writes a stream file, which only authoring mode allows; the
    // player never enters it.
    return kNotAuthoring;
  }
  if (IsExactly(szName, "ZFunctionSetMinRenderBox")) {
    // Parsed as a box and kept by nobody: nothing reads a minimum render box.
    CZTypedValue box;
    box.SetType(kZValueBox);
    box.Parse(szValue);
    return kZNotImplemented;
  }
  return kZNotImplemented;
}

int CZWebIntegrationMgr::SetImageServerMode(bool bOn, CZFramework* pFramework) {
  // Repeating the current mode stops here, so Suspend and Resume on the scheduler are called in
  // turn, never twice running.
  if (m_bDrawingPaused == bOn) return kZNothingToDo;
  // Recorded before the scheduler is looked up, so the mode changes even without one.
  m_bDrawingPaused = bOn;
  CZUpdateScheduler* pScheduler = pFramework ? pFramework->GetScheduler() : nullptr;
  if (!pScheduler) return kZOk;
  if (bOn) {
    // The player then moves only when the page asks.
    pScheduler->SetAdaptiveRate(false);
    // Follows the change of the adaptive rate so that the new interval takes it into account.
    pScheduler->RecomputeFrameInterval();
    pScheduler->Suspend();
  } else {
    pScheduler->Resume();
  }
  return kZOk;
}

int CZWebIntegrationMgr::ForceRayTracingRedraw(const char* szOptions, CZFramework* pFramework) {
  char cRestart = 0, cQuality = 0;
  // Only the first letter of each word is kept: "(Yes,High)" gives Y and H, hence a restart at
  // quality 2. The first word needs at least two characters, so "(Y,High)" fails, and "(Yes,
  // High)" fails below because the blank is read as the second letter.
  if (!szOptions || std::sscanf(szOptions, "(%1c%*[^,],%1c%*[^)])", &cRestart, &cQuality) != 2) return kZFail;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!isLetter(cRestart) || !isLetter(cQuality)) return kZFail;
  cRestart = static_cast<char>(std::toupper(static_cast<unsigned char>(cRestart)));
  cQuality = static_cast<char>(std::toupper(static_cast<unsigned char>(cQuality)));
  if (cRestart != 'Y' && cRestart != 'N') return kZFail;
  // Stays 0 for L and N, so "(No,None)" asks for quality 0 without a restart; M gives 1.
  int32_t nQuality = 0;
  if (cQuality == 'H')
    nQuality = 2;
  else if (cQuality == 'M')
    nQuality = 1;
  else if (cQuality != 'L' && cQuality != 'N')
    return kZFail;
  IZRayTracer* pRayTracer = PrimaryRayTracer(pFramework);
  if (!pRayTracer) return kZNothingToDo;
  pRayTracer->ForceRedraw(cRestart == 'Y', nQuality);
  return kZOk;
}
