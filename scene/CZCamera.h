// The scene object a viewer looks through: placed by its kinematic state (it
// looks along the state's -Z with the state's Y up), it owns the projection
// settings and turns them into cached projection, view-projection and inverse
// matrices for a viewport, maps window pixels to world points and back, tests
// spheres against the view volume and draws its frustum. It also carries the
// render mode, antialiasing settings, background colour and display options
// the viewers read.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZColor.h"
#include "CZMatrix4.h"
#include "CZUnitObject.h"
#include "CZVector3.h"
#include "IZWindowProjector.h"
#include "SZDisplayOptions.h"
#include "SZEntityAddr.h"

class CZClipBox;
class CZKinematicStateBase;

constexpr int32_t kZClassCamera = 47;
constexpr int kZChunkCamera = 3100;

// Parameters of the camera.
constexpr int32_t kZParamCamOrthographic = 30200000;
constexpr int32_t kZParamCamShowFocus = 30200001;
constexpr int32_t kZParamCamNear = 30200002;
constexpr int32_t kZParamCamFar = 30200003;
constexpr int32_t kZParamCamFocus = 30200004;
constexpr int32_t kZParamCamViewSize = 30200005;
constexpr int32_t kZParamCamFieldOfView = 30200006;
constexpr int32_t kZParamCamBackground = 30200007;
constexpr int32_t kZParamCamMaterialShading = 30200008;
constexpr int32_t kZParamCamRenderMode = 30200009;
constexpr int32_t kZParamCamQualityMode = 30200010;
constexpr int32_t kZParamCamTransitionTime = 30200011;
constexpr int32_t kZParamCamShown = 30200012;
constexpr int32_t kZParamCamAAQuality = 30200013;
constexpr int32_t kZParamCamReadOnlyValue = 30200014;
constexpr int32_t kZParamCamOptionBit26 = 30200015;

// Stored render modes; 7 is never stored and means "none presented yet" to the viewers.
constexpr int32_t kZRenderModeMaterial = 0;
constexpr int32_t kZRenderModeWireframe = 1;
constexpr int32_t kZRenderModeGouraud = 2;
constexpr int32_t kZRenderModeToon = 3;
constexpr int32_t kZRenderModeAllWireframe = 4;
constexpr int32_t kZRenderModeFlatToon = 5;
constexpr int32_t kZRenderModeRayTraced = 6;
constexpr int32_t kZRenderModeNone = 7;
constexpr int32_t kZRenderModeFlatToonWhite = 8;

// The render mode between its parameter numbering and the stored value.
int32_t ZRenderModeFromParam(int32_t nParamValue);
int32_t ZRenderModeToParam(int32_t nStoredMode);

// The world point on the near plane under window pixel (x, y), y counted from
// the top. 0 with a zero point when the viewport has no area or the point
// lies at infinity, else 1.
int ZUnprojectWindowPoint(float x, float y, const SZViewportRect& viewport,
                          const CZMatrix4& inverseViewProjection, CZVector3& out);
// The window point (x, y from the bottom left, depth 0..1) of a world point;
// 0 with a zero point when it lies outside the depth range or at infinity.
int ZProjectPoint(const CZVector3& point, const SZViewportRect& viewport, const CZMatrix4& viewProjection,
                  CZVector3& out);
// The extreme projected corner of a box (kind 0 leftmost, 1 rightmost, 2
// lowest, 3 highest, others the first), rounded to pixels; the box is carried
// to world space by the state when one is given. 1 only when that pixel lies
// inside the viewport.
int ZProjectBoxExtreme(const CZBox3D& box, const CZKinematicStateBase* pState, int nKind,
                       const SZViewportRect& viewport, const CZMatrix4& viewProjection, int32_t& nOutX,
                       int32_t& nOutY);
// The pixel rectangle covering a box's projected corners with a one-pixel
// margin, clipped to the viewport; 0 when nothing of it is inside.
int ZProjectBoxRect(const CZBox3D& box, const CZKinematicStateBase* pState, const SZViewportRect& viewport,
                    const CZMatrix4& viewProjection, int32_t nOutMin[2], int32_t nOutMax[2]);
// The view matrix (row-vector form) that a look-at from eye to target with the
// up vector multiplies the current matrix by, translation by -eye included.
void ZLookAtMatrix(const CZVector3& eye, const CZVector3& target, const CZVector3& up, CZMatrix4& out);

class CZCamera : public CZUnitObject, public IZWindowProjector {
  ZDECLARE_CLASS_ID(kZClassCamera, CZUnitObject)

 public:
  CZCamera();
  ~CZCamera() override;

  // Entity.
  void Reset() override;
  bool IsCopyable() const override { return true; }
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return kZChunkCamera; }
  int GetChunkVersion() const override { return kZChunkCamera + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool IsParamAnimatable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Object.
  void CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) override;
  bool IsCamera() const override { return true; }
  bool IsLight() const override { return false; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return false; }
  const CZBox3D* GetBBox() override;
  bool CanRotate() override { return GetWorldIndex() < 4093; }
  bool CanScale() override { return false; }
  // The frustum and, with show focus, an axis cross at the focus point, in camera space.
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;

  // IZWindowProjector: the window point of a world point.
  bool WorldToWindow(const CZVector3& world, const SZViewportRect& viewport, CZVector3& out) override {
    return WorldToWindowInViewport(world, viewport, out) != 0;
  }
  // The world point on the near plane under a window pixel, y from the top.
  bool WindowToWorld(float x, float y, const SZViewportRect& viewport, CZVector3& out) override {
    return WindowToWorldInViewport(x, y, viewport, out) != 0;
  }

  // Projection settings. Each setter compares first; a real change marks the
  // box and the four matrices stale and counts a change.
  void SetNearClip(float fValue) { ApplyNearClip(fValue, false); }
  void SetFarClip(float fValue);
  void SetFocusDistance(float fValue);
  void SetViewSize(float fValue);
  void SetFieldOfView(float fRadians);
  void SetOrthographic(bool bOrthographic);
  void EnablePixelOffset(bool bOn);
  void SetPixelOffset(float x, float y);
  float GetMinNearClip() const;
  float GetNearClip() const { return m_fNear; }
  float GetFarClip() const { return m_fFar; }
  float GetFocusDistance() const { return m_fFocus; }
  float GetViewSize() const { return m_fViewSize; }
  float GetFieldOfView() const { return m_fFieldOfView; }
  float GetAspect() const { return m_fAspect; }
  float GetEffectiveAspect() const { return m_fEffectiveAspect; }
  bool IsOrthographic() const { return m_bOrthographic; }
  bool IsPixelOffsetOn() const { return m_bPixelOffsetOn; }
  int32_t GetChangeCounter() const { return m_nChangeCounter; }

  // Render settings.
  void SetRenderMode(int32_t nMode);
  int32_t GetRenderMode() const { return m_nRenderMode; }
  float GetModeTransitionTime() const { return m_fModeTransitionTime; }
  int32_t GetQualityMode() const { return m_nQualityMode; }
  int32_t GetAAQuality() const { return m_nAAQuality; }
  int32_t GetReservedSetting() const { return m_nReservedSetting; }
  bool GetShowFocus() const { return m_bShowFocus; }
  void SetShowFocus(bool bShow) { m_bShowFocus = bShow; }

  // Viewports. Every viewport form first refreshes the aspect from the viewport.
  void RefreshAspect(const SZViewportRect& viewport);
  const CZMatrix4& GetProjection(const SZViewportRect& viewport);
  const CZMatrix4& GetInverseProjection(const SZViewportRect& viewport);
  const CZMatrix4& GetViewProjection(const SZViewportRect& viewport);
  const CZMatrix4& GetInverseViewProjectionInViewport(const SZViewportRect& viewport);
  int WindowToWorldInViewport(float x, float y, const SZViewportRect& viewport, CZVector3& out);
  int WorldToWindowInViewport(const CZVector3& point, const SZViewportRect& viewport, CZVector3& out);
  int GetBoxScreenExtremeInViewport(const CZBox3D& box, const CZKinematicStateBase* pState, int nKind,
                                    const SZViewportRect& viewport, int32_t& nOutX, int32_t& nOutY);
  // The port forms: the viewport is the graph port's rectangle (ZViewportOfPort).
  const CZMatrix4& GetInverseViewProjection(IZGraphPort3D* pPort) {
    return GetInverseViewProjectionInViewport(ZViewportOfPort(pPort));
  }
  int WindowToWorld(float x, float y, IZGraphPort3D* pPort, CZVector3& out) {
    return WindowToWorldInViewport(x, y, ZViewportOfPort(pPort), out);
  }
  int WorldToWindow(const CZVector3& point, IZGraphPort3D* pPort, CZVector3& out) {
    return WorldToWindowInViewport(point, ZViewportOfPort(pPort), out);
  }
  int GetBoxScreenExtreme(const CZBox3D& box, const CZKinematicStateBase* pState, int nKind,
                          IZGraphPort3D* pPort, int32_t& nOutX, int32_t& nOutY) {
    return GetBoxScreenExtremeInViewport(box, pState, nKind, ZViewportOfPort(pPort), nOutX, nOutY);
  }
  // The matrix ApplyViewMatrix multiplies a port's model-view by.
  void GetViewMatrix(CZMatrix4& out) const;

  // Port set-up for a frame: the projection for the port's viewport is pushed on the
  // projection stack (on identity when asked), and the model-view stack is left selected.
  void SetupGraphPort(IZGraphPort3D* pPort, bool bLoadIdentity);
  // Pops what SetupGraphPort pushed.
  void RestoreGraphPort(IZGraphPort3D* pPort);
  // Multiplies the port's current matrix by the camera's look-at view.
  void ApplyViewMatrix(IZGraphPort3D* pPort);

  // Queries in the camera's frame.
  void GetTargetPoint(CZVector3& out) const;
  void GetNearPlaneCentre(CZVector3& out) const;
  void ProjectToNearPlane(const CZVector3& point, CZVector3& out) const;
  void IntersectViewPlane(const CZVector3& point, const CZVector3& planePoint, CZVector3& out) const;
  bool IsObjectInView(CZObject* pObject) const;
  // v relative to the camera position.
  bool IsSphereInView(const CZVector3& v, float fRadius) const;

  // Placement, links and colours.
  void InitWithState(CZProperty* pState, bool bPersisted);
  bool IsPersisted() const { return m_bPersisted; }
  void SetClipBox(CZClipBox* pClipBox);
  CZClipBox* GetClipBox() const;
  bool GetClipRectSwitch() const { return m_bClipRect; }
  void SetClipRectSwitch(bool bOn) { m_bClipRect = bOn; }
  void SetBackgroundColor(const CZColor& color) { m_Background = color; }
  void SetBackgroundRGB(float r, float g, float b);
  CZColor GetBackgroundColor() const { return m_Background; }
  CZColor& GetBackgroundColorRef() { return m_Background; }
  // The ray tracer's progress (0..1), exposed read-only as parameter 30200014.
  void SetReadOnlyValue(float fValue) { m_fReadOnlyValue = fValue; }
  float GetReadOnlyValue() const { return m_fReadOnlyValue; }
  int32_t GetViewerIndex() const { return m_nViewerIndex; }
  void SetViewerIndex(int32_t nIndex) { m_nViewerIndex = nIndex; }

  // Display options.
  SZDisplayOptions& GetDisplayOptions() { return m_DisplayOptions; }
  // Clears the per-frame fields a drawing pass starts without and answers the record.
  SZDisplayOptions& ResetInteractionState();

  // Copies the settings (not the aspect, pixel offset or clip-box link).
  void CopyValuesFrom(const CZCamera& source);

  // Matrix caches; exposed for the viewers and tests.
  void UpdateProjection(const SZViewportRect* pViewport);
  void UpdateInverseProjection(const SZViewportRect& viewport);
  void UpdateViewProjection(const SZViewportRect& viewport);
  void UpdateInverseViewProjection(const SZViewportRect& viewport);
  bool IsProjectionStale() const { return m_bStale[0]; }
  bool IsInverseProjectionStale() const { return m_bStale[1]; }

 private:
  void ApplyNearClip(float fValue, bool bForce);
  void ClampFocus();
  void RefreshEffectiveAspect();
  void MarkProjectionChanged();
  void MarkMatricesStale() { m_bStale[0] = m_bStale[1] = m_bStale[2] = m_bStale[3] = true; }
  // Half-height a and half-width b of the view at distance d.
  void GetHalfSizesAt(float fDistance, float& a, float& b) const;
  // The projection window, shifted by the pixel offset when a viewport with area is given.
  void GetWindow(const SZViewportRect* pViewport, float& l, float& r, float& b, float& t) const;
  void UpdateLocalBBox();
  // The state's frame: position and axes (world axes without a state).
  void GetFrame(CZVector3& position, CZVector3& x, CZVector3& y, CZVector3& z) const;
  int ReadDataCurrent(CZIStream& stream);
  int ReadDataBefore819(CZIStream& stream);
  int ReadDataBefore828(CZIStream& stream, bool bMapWireframe);
  int ReadFromFloats(CZIStream& stream);
  int ReadRenderMode(CZIStream& stream, bool bMapWireframe);

  int32_t m_nRenderMode;
  float m_fModeTransitionTime;
  int32_t m_nQualityMode;
  int32_t m_nAAQuality;
  float m_fReadOnlyValue;
  float m_fNear;
  float m_fFar;
  float m_fFocus;
  float m_fAspect;
  float m_fEffectiveAspect;
  float m_fViewSize;
  float m_fFieldOfView;
  bool m_bPixelOffsetOn;
  float m_fPixelOffsetX;
  float m_fPixelOffsetY;
  int32_t m_nChangeCounter;
  CZMatrix4 m_Projection;
  CZMatrix4 m_InverseProjection;
  CZMatrix4 m_ViewProjection;
  CZMatrix4 m_InverseViewProjection;
  bool m_bStale[4];  // projection, inverse projection, view-projection, inverse view-projection
  int32_t m_nViewProjectionStateCounter;
  int32_t m_nInverseViewProjectionStateCounter;
  bool m_bOrthographic;
  int32_t m_nReservedSetting;
  bool m_bShowFocus;
  CZBox3D m_LocalBBox;
  bool m_bLocalBBoxStale;
  SZDisplayOptions m_DisplayOptions;
  CZColor m_Background;
  SZEntityAddr m_ClipBox;  // to a CZClipBox; unlinked in Reset
  bool m_bClipRect;
  bool m_bPersisted;
  int32_t m_nViewerIndex;
};
