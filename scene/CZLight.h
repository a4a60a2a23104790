// The scene objects that light a world: directional, point and spot lights
// over the abstract light. A light shines along its local -Z axis; it fills
// the graph port's light record, draws its gizmo lines in edit views and
// counts its effective changes for the viewers and the ray tracer.
#pragma once

#include <cstdint>

#include "CZBox3D.h"
#include "CZUnitObject.h"
#include "IZGraphPort3D.h"

constexpr int32_t kZClassLight = 42;
constexpr int32_t kZClassSpotLight = 43;
constexpr int32_t kZClassPointLight = 45;
constexpr int32_t kZClassDirectionalLight = 46;
// Chunk tags of the three concrete lights. The version each reports is its tag plus one, so 3001
// for a spot light.
constexpr int kZChunkSpotLight = 3000;
constexpr int kZChunkPointLight = 3004;
constexpr int kZChunkDirectionalLight = 3006;

constexpr int32_t kZParamLightOn = 30100000;
// Ambient, diffuse and specular have to stay consecutive and in this order: the colour accessors
// subtract the first to get the row in m_fColors.
constexpr int32_t kZParamLightAmbient = 30100002;
constexpr int32_t kZParamLightDiffuse = 30100003;
constexpr int32_t kZParamLightSpecular = 30100004;
constexpr int32_t kZParamLightIntensity = 30100005;
constexpr int32_t kZParamLightAmbientFactor = 30100006;
constexpr int32_t kZParamLightSourceRadius = 30100007;
constexpr int32_t kZParamLightAttenuation = 30101003;
constexpr int32_t kZParamLightRange = 30101004;
constexpr int32_t kZParamLightRadius = 30101005;
// Cone to spread is tested as one range in GetParamType, so an ID placed between them would be
// reported as a float.
constexpr int32_t kZParamSpotCone = 30102000;
constexpr int32_t kZParamSpotExponent = 30102001;
constexpr int32_t kZParamSpotSpread = 30102002;
constexpr int32_t kZParamSpotInner = 30102011;

// The spot exponent value (exponent / 128, 0..1) of a spread and cone angle, and back.
float ZSpotExponentValue(float fSpread, float fCone);
float ZSpotSpreadForExponent(float fValue, float fCone);

// Base of the concrete lights, holding the colours and factors they share. Derived classes report
// each effective change through Changed and supply the graph port record.
class CZLight : public CZUnitObject {
 public:
  static constexpr int32_t kClassID = kZClassLight;
  bool IsKindOf(int32_t nClassID) const override {
    return nClassID == kZClassLight || CZUnitObject::IsKindOf(nClassID);
  }

  CZLight();

  bool IsCopyable() const override { return true; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamColor(int32_t nParamID, int32_t nSpace, CZColor& out) override;
  void SetParamColor(int32_t nParamID, int32_t nSpace, const CZColor& value) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  void CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) override;
  bool IsCamera() const override { return false; }
  bool IsLight() const override { return true; }
  bool IsShape() const override { return false; }
  bool IsKineChainBone() const override { return false; }
  void SetCastShadows(bool bCast) override;

  // Effective colours as plain RGBA floats; unclamped unless asked, the
  // alpha always clamped to [0, 1].
  void GetEffectiveAmbient(float out[4], bool bClamp) const;
  void GetEffectiveDiffuse(float out[4], bool bClamp) const;
  void GetEffectiveSpecular(float out[4], bool bClamp) const;
  // Implementations set the three kind flags and the colours, but beyond those just the fields of
  // their kind. A reader has to check the flags before using position, direction or attenuation.
  virtual void FillLightRecord(SZPortLight& record) = 0;

  void SetOn(bool bOn);
  void SetIntensity(float f);
  void SetAmbientFactor(float f);
  void SetSourceRadius(float f);
  void SetColor(int nWhich, const float rgba[4]);  // 0 ambient, 1 diffuse, 2 specular

  bool IsOn() const { return m_bOn != 0; }
  float GetIntensity() const { return m_fIntensity; }
  float GetAmbientFactor() const { return m_fAmbientFactor; }
  float GetSourceRadius() const { return m_fSourceRadius; }
  // The index has to be 0..2 and is not checked. The pointer leads into the light itself, so it
  // shows later changes and ends with the light.
  const float* GetColor(int nWhich) const { return m_fColors[nWhich]; }
  // To be compared for inequality with a remembered value: one operation, such as reading a point
  // light, can advance it more than once.
  int32_t GetChangeCounter() const { return m_nChangeCounter; }
  bool IsStored() const { return m_bStored != 0; }

 protected:
  void CopyLightValuesFrom(const CZLight& source);
  void Changed() { ++m_nChangeCounter; }
  void GlobalDirection(CZVector3& out) const;
  void GlobalPosition(CZVector3& out) const;

  float m_fColors[3][4];  // ambient, diffuse, specular: kept as given
  // Never negative, as the setter and ReadData raise lower values to 0; there is no upper limit.
  float m_fIntensity;
  // Scales the ambient colour only, on top of the intensity, and is never negative either.
  float m_fAmbientFactor;
  float m_fSourceRadius;
  uint8_t m_bOn;
  int32_t m_nChangeCounter;
  // Comes from the stream and is written back to it; copying from another light clears it, and no
  // setter exists.
  uint8_t m_bStored;
};

// Adds no streamed values to the light, so it needs no reading or writing of its own. Its position
// has no effect on the record, only its direction.
class CZDirectionalLight : public CZLight {
  ZDECLARE_CLASS_ID(kZClassDirectionalLight, CZLight)

 public:
  CZDirectionalLight();
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return kZChunkDirectionalLight; }
  int GetChunkVersion() const override { return kZChunkDirectionalLight + 1; }
  const CZBox3D* GetBBox() override;
  bool CanRotate() override { return true; }
  bool CanScale() override { return false; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  void FillLightRecord(SZPortLight& record) override;
  void UpdateGizmoBox();

 private:
  CZBox3D m_GizmoBox;
  uint8_t m_bGizmoBoxStale;
};

// Mode and radius are the values that count here; range and coefficients are derived from them.
// The spot light builds on this class and shares its box and stale flag.
class CZPointLight : public CZLight {
  ZDECLARE_CLASS_ID(kZClassPointLight, CZLight)

 public:
  CZPointLight();
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return kZChunkPointLight; }
  int GetChunkVersion() const override { return kZChunkPointLight + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  void CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) override;
  const CZBox3D* GetBBox() override;
  bool CanRotate() override { return false; }
  bool CanScale() override { return false; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  void FillLightRecord(SZPortLight& record) override;
  // Virtual, so that SetRange and ReadData of this class reach the spot light's version as well.
  virtual void SetRadius(float fValue);
  virtual void UpdateGizmoBox();

  void SetRange(float fValue);
  // 0 is no attenuation, 1 quadratic and 2 linear.
  void SetAttenuationMode(int32_t nMode);
  int32_t GetAttenuationMode() const { return m_nAttenuationMode; }
  float GetRadius() const { return m_fRadius; }
  float GetRange() const { return m_fRange; }
  float GetConstantAttenuation() const { return m_fAttenuation[0]; }
  float GetLinearAttenuation() const { return m_fAttenuation[1]; }
  float GetQuadraticAttenuation() const { return m_fAttenuation[2]; }

 protected:
  void CopyPointValuesFrom(const CZPointLight& source);
  void DeriveAttenuation();

  CZBox3D m_GizmoBox;
  uint8_t m_bGizmoBoxStale;
  int32_t m_nAttenuationMode;
  // At least 0.1.
  float m_fRadius;
  // Three times the radius in mode 1, nine times in mode 2, and 0 in mode 0, where it means no
  // limit.
  float m_fRange;
  // Constant, linear and quadratic coefficient; the constant one is 1 in every mode.
  float m_fAttenuation[3];
};

// A point light narrowed to a cone along its local -Z axis. Its setters keep 0 <= inner <= cone <=
// pi, the spread in 0..1 and the exponent in step with spread and cone.
class CZSpotLight : public CZPointLight {
  ZDECLARE_CLASS_ID(kZClassSpotLight, CZPointLight)

 public:
  CZSpotLight();
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return kZChunkSpotLight; }
  int GetChunkVersion() const override { return kZChunkSpotLight + 1; }
  uint32_t GetParamType(int32_t nParamID) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  void CloneFrom(const CZObject* pSource, CZKinematicStateBase* pState) override;
  // A point light shines alike in all directions and refuses rotation; here the direction matters,
  // so it is allowed again.
  bool CanRotate() override { return true; }
  void DrawGizmo(tagSZDisplayOptions* pOptions, IZGraphPort3D* pPort) override;
  void FillLightRecord(SZPortLight& record) override;
  void SetRadius(float fValue) override;
  void UpdateGizmoBox() override;

  void SetConeAngle(float fValue);
  void SetSpread(float fValue);
  void SetExponentValue(float fValue);
  void SetInnerAngle(float fValue);
  float GetConeAngle() const { return m_fCone; }
  float GetInnerAngle() const { return m_fInner; }
  float GetSpread() const { return m_fSpread; }
  float GetExponentValue() const { return m_fExponent; }

 private:
  void CopySpotValuesFrom(const CZSpotLight& source);

  // The full opening angle in radians; the gizmo works with half of it.
  float m_fCone;
  // Not part of the port record; it is kept for parameter access and the stream.
  float m_fInner;
  float m_fSpread;
  // Exponent divided by 128, in 0..1. It has to be derived again whenever spread or cone changes.
  float m_fExponent;
};
