// The property that gives shapes their look: a main colour from which the
// lighting colours are derived, roughness and shininess, transparency, glow,
// the cartoon shaders' outline settings, a shading mode, a texture image with
// its texture layer, an environment cube map, the ray tracer's settings and a
// toon ramp texture built on demand. Several shapes may share one material.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "IZLineMaterial.h"
#include "SZTextureLayer.h"

class CZImageMap;
class CZLight;
class IZGraphPort3D;
struct tagSZDisplayOptions;

// GetChunkVersion is worked out from this number, 4100 + 1 = 4101, so changing the tag moves the
// version as well.
constexpr int kZChunkMaterial = 4100;

// These IDs are what the GetParam and SetParam methods take as nParamID. They run from 20001000 to
// 20001032, but 20001001 and 20001008 have no name here, so a plain range test does not tell
// whether an ID is defined.
constexpr int32_t kZParamMatAmbient = 20001000;
constexpr int32_t kZParamMatSpecular = 20001002;
constexpr int32_t kZParamMatEmission = 20001003;
constexpr int32_t kZParamMatShininess = 20001004;
constexpr int32_t kZParamMatColor = 20001005;
constexpr int32_t kZParamMatGlow = 20001006;
constexpr int32_t kZParamMatTransparency = 20001007;
constexpr int32_t kZParamMatShadingMode = 20001009;
constexpr int32_t kZParamMatAlternateColors = 20001010;
constexpr int32_t kZParamMatToonThreshold = 20001011;
constexpr int32_t kZParamMatOutlineColor = 20001012;
constexpr int32_t kZParamMatOutlineWidth = 20001013;
constexpr int32_t kZParamMatOutlineOffset = 20001014;
constexpr int32_t kZParamMatRampFlag = 20001015;
constexpr int32_t kZParamMatSilhouettes = 20001016;
constexpr int32_t kZParamMatRoundJoints = 20001017;
constexpr int32_t kZParamMatReflectivity = 20001018;
constexpr int32_t kZParamMatRayTraced = 20001019;
constexpr int32_t kZParamMatConstBig = 20001020;
constexpr int32_t kZParamMatConstOne = 20001021;
constexpr int32_t kZParamMatConstFalse = 20001022;
constexpr int32_t kZParamMatRoughness = 20001023;
constexpr int32_t kZParamMatTranslucent = 20001024;
constexpr int32_t kZParamMatRTColor = 20001025;
constexpr int32_t kZParamMatReflectionLevel = 20001026;
constexpr int32_t kZParamMatTranslucencyWeight = 20001027;
constexpr int32_t kZParamMatRTColorMode = 20001028;
constexpr int32_t kZParamMatEnvironmentMap = 20001029;
constexpr int32_t kZParamMatEmissionIntensity = 20001030;
constexpr int32_t kZParamMatEmissionRange = 20001031;
constexpr int32_t kZParamMatEmitsLight = 20001032;

// The values have gaps: 4, 6 and 7 are not named here. Compare against the constants instead of
// counting through the range.
constexpr int32_t kZShadingWireframe = 1;
constexpr int32_t kZShadingGouraud = 2;
constexpr int32_t kZShadingToon = 3;
constexpr int32_t kZShadingFlatToon = 5;
constexpr int32_t kZShadingFlatToonVariant = 8;

// Shininess (0..1, the port multiplies by 128) from roughness and back.
float ZMaterialShininess(float fRoughness);
float ZMaterialRoughness(float fShininess);
// The lighting colours of a main colour, glow and shininess.
void ZDeriveMaterialColors(const CZColor& main, float fGlow, float fShininess, CZColor& ambient,
                           CZColor& diffuse, CZColor& specular, CZColor& emission);
// The main colour and glow that derive back to the diffuse and emission colours.
void ZRecoverMainColor(const CZColor& diffuse, const CZColor& emission, CZColor& main, float& fGlow);

// The toon shader's ramp: 128 RGB texels in three bands.
struct SZToonRamp {
  SZToonRamp();
  // Nothing unless stale; the band colours from the emission, ambient,
  // diffuse and specular colours lit by the lights.
  void Build(const class CZMaterial& material, CZLight* const* ppLights, int32_t nLights);
  void Bind(IZGraphPort3D* pPort);
  void Unbind(IZGraphPort3D* pPort);
  void ReleaseAccelerated();
  void ReleaseUnaccelerated();
  // Textures for accelerated ports and for the others are dropped by two separate calls, so that
  // one kind can also go while the other stays.
  void ReleaseAll() {
    ReleaseAccelerated();
    ReleaseUnaccelerated();
  }

  // Three bytes to a texel, 384 in all: texel i starts at byte i * 3, so texel 100 starts at 300.
  // ZToonRampLimits gives limits from 0 to 128, and 128 lies one past the last texel, so a limit
  // is a boundary and not always a valid index.
  uint8_t m_Texels[128 * 3];
  class IZUniverseMgr* m_pFramework;
  int32_t m_nAcceleratedTexture;
  int32_t m_nOtherTexture;
  float m_fLowerLimit;
  float m_fUpperLimit;
  CZColor m_Bands[3];
  // Build does nothing while this is clear. A change of colour, shininess or lighting therefore
  // reaches the ramp only after the flag has been set.
  uint8_t m_bStale;
  uint8_t m_bTextureStale[2];
};

// The band limits of a ramp (texel indices 0..128) for a threshold angle and
// shininess; a NaN angle counts as pi/2.
void ZToonRampLimits(float fThresholdAngle, float fShininess, int32_t& nLower, int32_t& nUpper);

// Holds the look as plain values plus links to two image maps and a toon ramp. The main colour,
// glow and shininess are the inputs, and the ambient, diffuse, specular and emission colours can
// be derived from them, so the fields are not independent of one another. Change them through the
// setters, which are where the rules between them belong, and not by adding new direct writes.
// Since several shapes may share one material, a change shows on each of them.
class CZMaterial : public IZLineMaterial {
 public:
  static constexpr int32_t kClassID = kZClassMaterial;
  int32_t GetClassID() const override { return kZClassMaterial; }
  // Accepts its own class ID first and then asks the base class, so a material also answers for
  // the kinds IZLineMaterial accepts.
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassMaterial || IZLineMaterial::IsKindOf(nClassID);
  }
  // The address is that of the CZMaterial object. Cast the result back to CZMaterial* and to
  // nothing else, because a void pointer carries no type from which a base class address could be
  // adjusted.
  void* GetSelf() override { return this; }

  CZMaterial();
  ~CZMaterial() override;

  // Entity.
  void Reset() override;
  bool IsCopyable() const override { return true; }
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  // A material marked unnamed reports that it has no persistent name, whatever text its name may
  // hold.
  bool HasPersistentName() const override { return !m_bUnnamed; }
  int GetChunkTag() const override { return kZChunkMaterial; }
  int GetChunkVersion() const override { return kZChunkMaterial + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  // The same rule decides both questions, so making a parameter writable in IsParamWritable also
  // opens it to animation.
  bool IsParamAnimatable(int32_t nParamID) override { return IsParamWritable(nParamID); }
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // IZLineMaterial.
  float GetLineWidth() const override { return m_fOutlineWidth; }
  void ApplyToGraphPort(IZGraphPort3D* pPort, float fTransparency) override;

  void Init(bool bUnnamed);
  void CopyValuesFrom(const CZMaterial& source);

  // Setters with rules.
  void SetShininess(float s);
  void SetRoughness(float r);
  void SetGlow(float g);
  void SetAmbientColor(const CZColor& c);
  void SetSpecularColor(const CZColor& c);
  void SetEmissionColor(const CZColor& c);
  void SetMainColor(const CZColor& c);
  void SetReflectivity(float x);
  float GetReflectivity() const;
  void SetShadingMode(int32_t nMode);
  void SetAlternateColors(bool bOn);
  // Answers false without changing anything while no image data map can be made.
  bool SetEnvironmentMapOn(bool bOn);
  void SetTransparency(float t);
  void UpdateDerivedColors();
  void MarkTextureDirty();

  // Maps.
  void SetTextureMap(CZImageMap* pMap);
  void SetEnvironmentImage(CZImageMap* pImage);
  void DetachMap(CZImageMap* pMap, bool bKeepOwner);
  CZImageMap* GetTextureMap() const { return m_pTextureImage; }
  CZImageMap* GetEnvironmentImage() const { return m_pEnvironmentImage; }

  // Queries.
  void GetEffectiveColor(bool bLoad, float fTransparency, CZColor& out) const;
  float GetMaxTransparency(float t) const;
  float GetMinTransparency(float t) const;
  int32_t GetChangeStamp();
  // Both the switch and the image are needed: a switch that is on without an image answers false,
  // and so does a linked image while the switch is off.
  bool HasEnvironmentImage() const { return m_bEnvironmentMapOn && m_pEnvironmentImage; }
  // Tests the surface only, not whether an image is there; HasEnvironmentImage answers that. The
  // roughness limit is exclusive: with level 1, a roughness of 0.49 answers true and 0.5 answers
  // false. Level 0 answers false at any roughness.
  bool TakesEnvironment() const { return m_nReflectionLevel > 0 && m_fRoughness < 0.5f; }
  void GetToonRampThresholds(float& fLower, float& fUpper) const;

  // Graph port stages.
  bool BindTexture(IZGraphPort3D* pPort);
  void UnbindTexture(IZGraphPort3D* pPort);
  static bool BindEnvironmentStage(CZMaterial* pMaterial, tagSZDisplayOptions* pOptions,
                                   IZGraphPort3D* pPort);
  static void UnbindEnvironmentStage(CZMaterial* pMaterial, tagSZDisplayOptions* pOptions,
                                     IZGraphPort3D* pPort);
  void UpdateToonRamp(CZLight* const* ppLights, int32_t nLights);
  void BindToonRamp(IZGraphPort3D* pPort);
  void UnbindToonRamp(IZGraphPort3D* pPort);
  void ReleaseAcceleratedTextures();
  void ReleaseUnacceleratedTextures();
  // A global material stands in for the material of every shape without one
  // (the viewer manager's default material).
  bool IsGlobal() const { return m_bGlobal; }
  // Sets the flag alone; the change counter is not touched.
  void SetGlobal(bool bGlobal) { m_bGlobal = bGlobal; }

  // Plain accessors.
  int32_t GetShadingMode() const { return m_nShadingMode; }
  // The flags are stored as bytes, and comparing with 0 makes any non-zero byte count as true.
  bool IsAlternateColors() const { return m_bAlternateColors != 0; }
  // The colour getters return references to the live fields, so a later setter call shows through
  // them. Copy the colour first if the old value is still needed afterwards.
  const CZColor& GetMainColor() const { return m_MainColor; }
  const CZColor& GetAmbientColor() const { return m_AmbientColor; }
  const CZColor& GetDiffuseColor() const { return m_DiffuseColor; }
  const CZColor& GetSpecularColor() const { return m_SpecularColor; }
  const CZColor& GetEmissionColor() const { return m_EmissionColor; }
  const CZColor& GetRTColor() const { return m_RTColor; }
  const CZColor& GetOutlineColor() const { return m_OutlineColor; }
  float GetGlow() const { return m_fGlow; }
  float GetRoughness() const { return m_fRoughness; }
  float GetShininess() const { return m_fShininess; }
  float GetTransparency() const { return m_fTransparency; }
  float GetToonThreshold() const { return m_fToonThreshold; }
  float GetOutlineOffset() const { return m_fOutlineOffset; }
  float GetTranslucencyWeight() const { return m_fTranslucencyWeight; }
  int32_t GetReflectionLevel() const { return m_nReflectionLevel; }
  int32_t GetRTColorMode() const { return m_nRTColorMode; }
  bool IsTranslucent() const { return m_bTranslucent != 0; }
  bool IsRayTraced() const { return m_bRayTraced != 0; }
  bool IsEnvironmentMapOn() const { return m_bEnvironmentMapOn != 0; }
  bool EmitsLight() const { return m_bEmitsLight != 0; }
  float GetEmissionIntensity() const { return m_fEmissionIntensity; }
  float GetEmissionRange() const { return m_fEmissionRange; }
  bool HasSilhouettes() const { return m_bSilhouettes != 0; }
  bool HasRoundJoints() const { return m_bRoundJoints != 0; }
  bool IsUnnamed() const { return m_bUnnamed != 0; }
  bool GetRampFlag() const { return m_bRampFlag != 0; }
  int32_t GetChangeCounter() const { return m_nChangeCounter; }
  // Gives write access to the layer. Going through this accessor neither counts a change nor marks
  // a texture dirty.
  SZTextureLayer& GetTextureLayer() { return m_TextureLayer; }
  const SZTextureLayer& GetTextureLayer() const { return m_TextureLayer; }
  // The ramp is built on demand, so be ready for null. The material keeps ownership and the caller
  // must not delete it.
  SZToonRamp* GetToonRamp() const { return m_pToonRamp; }

 private:
  // Steps the counter by one per call, so a reader that remembered GetChangeCounter can tell from
  // a different value that a change was counted since.
  void Count() { ++m_nChangeCounter; }
  void DeriveColorsReflectance();
  // With alternate colours on, the diffuse colour is what shows, as it may then differ from the
  // main colour; otherwise the main colour itself is used. The result refers to a field, not to a
  // copy.
  const CZColor& DisplayedColor() const { return m_bAlternateColors ? m_DiffuseColor : m_MainColor; }
  // Takes the link by reference, so one routine can serve both the texture image and the
  // environment image and replace the pointer in place.
  void LinkMap(CZImageMap*& pLink, CZImageMap* pMap);
  void UnregisterFromMap(CZImageMap* pMap);
  bool TextureHasAlphaPixels() const;
  int ReadDataCurrent(CZIStream& stream);
  int ReadDataBefore839(CZIStream& stream);
  int ReadDataBefore819(CZIStream& stream);

  // The default given here covers this field alone. The plain numbers, flags and pointers below
  // have none, so a new field of that sort needs a value from the constructor.
  bool m_bGlobal = false;
  int32_t m_nRTColorMode;
  int32_t m_nShadingMode;
  uint8_t m_bTranslucent;
  uint8_t m_bAlternateColors;
  CZColor m_MainColor;
  CZColor m_RTColor;
  float m_fGlow;
  float m_fRoughness;
  // This colour and the three after it are the outputs of ZDeriveMaterialColors, computed from the
  // main colour, glow and shininess.
  CZColor m_AmbientColor;
  CZColor m_DiffuseColor;
  CZColor m_SpecularColor;
  CZColor m_EmissionColor;
  // Kept beside m_fRoughness although either can be computed from the other, so writing one alone
  // leaves the pair out of step. The scale is 0..1: a value of 0.5 reaches the port as 64 after
  // its factor of 128.
  float m_fShininess;
  float m_fTransparency;
  uint8_t m_bRampFlag;
  float m_fToonThreshold;
  CZColor m_OutlineColor;
  // Also the width GetLineWidth answers, so changing the outline width changes what users of the
  // IZLineMaterial interface get.
  float m_fOutlineWidth;
  float m_fOutlineOffset;
  uint8_t m_bSilhouettes;
  uint8_t m_bRoundJoints;
  float m_fTranslucencyWeight;
  // Zero or less turns TakesEnvironment off.
  int32_t m_nReflectionLevel;
  uint8_t m_bRayTraced;
  float m_fEmissionIntensity;
  float m_fEmissionRange;
  uint8_t m_bEmitsLight;
  SZTextureLayer m_TextureLayer;
  // Being an owner involves the map as well as this pointer, so do not simply overwrite or clear
  // the field; LinkMap and UnregisterFromMap exist for that. The same goes for the environment
  // image.
  CZImageMap* m_pTextureImage;  // the material is one of its owners
  uint8_t m_bEnvironmentMapOn;
  CZImageMap* m_pEnvironmentImage;  // the material is one of its owners
  SZToonRamp* m_pToonRamp;          // owned
  uint8_t m_bUnnamed;
  uint8_t m_bTextureBound;
  uint8_t m_bEnvironmentStageBound;
  uint8_t m_bTextureMipmapped;
  int32_t m_nChangeCounter;
  int32_t m_nChangeStamp;
  int32_t m_nStampInputs[4];
};
