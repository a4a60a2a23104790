// The offscreen viewer that makes the print image: an orthographic view of
// the selected objects fitted into a page of a given pixel size and
// resolution, with dimension strings drawn around it in the page margins.
// The page sets it up through the viewer manager; its object list lives for
// one rendering only.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZFlexArray.h"
#include "CZObjectPtrFArray.h"
#include "CZOffscreenViewer.h"
#include "CZString.h"
#include "CZVector2.h"
#include "CZVector3.h"

class CZWorld;

constexpr int32_t kZClassMeasurementViewer = 221;

// Margin sides of a dimension stack.
constexpr int32_t kZMarginWest = 0;
constexpr int32_t kZMarginNorth = 1;
constexpr int32_t kZMarginEast = 2;
constexpr int32_t kZMarginSouth = 3;

// Where a label sits against its segment.
constexpr int32_t kZLabelAfter = 0;
constexpr int32_t kZLabelCentred = 1;
constexpr int32_t kZLabelBefore = 2;

// Accepted print sizes, in pixels per side.
constexpr int32_t kZMinPrintSize = 1;
constexpr int32_t kZMaxPrintSize = 8192;

// One dimension: start and length in model units along its stack's direction.
struct SZMeasurementSegment {
  float m_fStart = 0.0f;
  float m_fLength = 0.0f;
};
// One dimension string: its segments, which it owns.
class CZMeasurementString final : public CZPtrFArray<SZMeasurementSegment> {
 public:
  CZMeasurementString() = default;
  ~CZMeasurementString();
};

// Dimension strings side by side in one margin, along one direction.
struct SZMeasurementStack {
  SZMeasurementStack() = default;
  ~SZMeasurementStack();
  SZMeasurementStack(const SZMeasurementStack&) = delete;
  SZMeasurementStack& operator=(const SZMeasurementStack&) = delete;

  float m_fOriginX = 0.0f;
  float m_fOriginY = 0.0f;
  CZVector2 m_Direction;
  uint8_t m_nOutward = 1;  // strings go outward in positive row direction
  uint8_t m_nTextSide = 1;
  int32_t m_nMarginSide = kZMarginWest;
  CZPtrFArray<CZMeasurementString> m_Strings;  // owned, each owning its segments
};

struct SZMeasurementSettings {
  SZMeasurementSettings() = default;
  ~SZMeasurementSettings() { DeleteStacks(); }
  SZMeasurementSettings(const SZMeasurementSettings&) = delete;
  SZMeasurementSettings& operator=(const SZMeasurementSettings&) = delete;
  void DeleteStacks();

  CZPtrFArray<SZMeasurementStack> m_Stacks;  // owned
  int32_t m_nImageWidth = 1000;
  int32_t m_nImageHeight = 750;
  float m_fPointsToPixels = 1.3888888f;  // resolution / 72
  CZString m_FontName{"Arial"};
  int32_t m_nFontHeight = 6;  // points
  CZColor m_FontColor{0.0f, 0.0f, 0.0f, 1.0f};
  float m_fFormatScale = 80.0f;  // model units per displayed unit, at least 1
  CZString m_FractionStyle{"M.0"};
  float m_fStringHeight = 12.0f;  // tick height, points
  float m_fStringSpace = 14.0f;   // between successive strings, points
  CZColor m_LineColor{0.0f, 0.0f, 0.0f, 1.0f};
  CZColor m_TickColor{0.0f, 0.0f, 0.0f, 1.0f};
  float m_fModelToPixels = 1.0f;
  float m_fOffsetX = 0.0f;  // pixel position of the model origin from the page centre
  float m_fOffsetY = 0.0f;
};

// "M.d" or "I.d" from a text: its first character when that is 'M' or 'I' (else 'M'), a
// dot, its third character when that is a digit (else '0'). True only for a text of three
// characters starting with M or I whose third one is a digit.
bool ZParseFractionStyle(const char* szText, CZString& outStyle);
// A length in model units as the page shows it: divided by the format scale, then decimal
// with d digits (M.d) or whole units and a fraction of denominator 2^d (I.d). A value that
// is not finite gives an empty text.
void ZFormatMeasurement(float fValue, float fFormatScale, const char* szStyle, CZString& out);
// Where a label of a width goes against a segment of pixel length b between segments of
// pixel lengths a (previous) and l (next).
int32_t ZMeasurementLabelKind(float fLabelWidth, float a, float b, float l);

class CZMeasurementViewer : public CZOffscreenViewer {
 public:
  static constexpr int32_t kClassID = kZClassMeasurementViewer;

  CZMeasurementViewer() = default;
  ~CZMeasurementViewer() override = default;

  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassMeasurementViewer || CZOffscreenViewer::IsKindOf(nClassID);
  }
  int32_t GetClassID() const override { return kZClassMeasurementViewer; }
  void* GetSelf() override { return this; }
  void DetachOwner() override;
  int RenderToImageBuffer(bool bAuthoring, bool bHostEvents, bool bForce, int32_t nQuality,
                          CZImageBuffer* pImage) override;
  void DrawOverlays(SZDisplayOptions* pOptions) override;
  int32_t GetPrintItemCount() override { return m_Objects.GetCount(); }
  CZObject* GetPrintItem(int32_t nIndex) override {
    return nIndex >= 0 && nIndex < m_Objects.GetCount() ? m_Objects.GetAt(nIndex) : nullptr;
  }

  void Init(bool bAuthoring, CZFramework* pFramework);

  // The page's set-up. Values that are not finite are refused (the old ones kept).
  // 7, or -1 for a size outside 1..8192, a resolution that is not positive, or a port
  // that cannot take the size.
  int SetPrintSize(int32_t nWidth, int32_t nHeight, float fResolution);
  void SetTextProperties(const char* szFontName, int32_t nFontHeight, const CZColor& fontColor,
                         const char* szFractionStyle, float fFormatScale);
  void SetStringLayout(float fStringHeight, float fStringSpace, const CZColor& lineColor,
                       const CZColor& tickColor);
  void SetPrintViewpoint(const CZVector3& position, const CZVector3& direction, const CZVector3& up);
  // Replaces every stack from the page's text.
  void SetMeasurements(const char* szText);
  // Macro-object indices separated by blanks; the objects of the current world's macro
  // objects become the list of the next rendering.
  void SetMacroObjectList(const char* szText);

  // Fits the view to the objects and lays out the margins (done before each rendering).
  void SetUpViewpoint();

  const SZMeasurementSettings& GetSettings() const { return m_Settings; }
  const CZVector3& GetViewpointPosition() const { return m_ViewPosition; }
  const CZVector3& GetViewpointDirection() const { return m_ViewDirection; }
  const CZVector3& GetViewpointUp() const { return m_ViewUp; }
  bool AreObjectsReady() const { return m_bObjectsReady; }

 private:
  CZWorld* CurrentWorld() const;
  // The unit objects under an object with bit 0 set; bSkipMacro also leaves out members
  // that are macro objects of their own.
  void AddUnitObjects(CZObject* pRoot, bool bSkipMacro);
  void CollectWorldObjects();
  void CollectMacroObjects();
  void DrawAnnotations();
  void DrawStack(const SZMeasurementStack& stack, CZFontBitmap& label, float fLabelPoints);

  SZMeasurementSettings m_Settings;
  CZObjectPtrFArray m_Objects;  // not owned, kept for one rendering
  CZVector3 m_ViewPosition{0.0f, 0.0f, 5000000.0f};
  CZVector3 m_ViewDirection{0.0f, 0.0f, -1.0f};
  CZVector3 m_ViewUp{0.0f, 1.0f, 0.0f};
  bool m_bObjectsReady = false;
  // The indices the page chose, resolved again when rendering so that no object deleted
  // in between is drawn.
  CZValueFArray<int32_t> m_MacroIndices;
};
