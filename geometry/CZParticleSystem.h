// The geometry of a particle effect: the emission parameters, a small template
// mesh drawn once per live particle, and a vertex array that mirrors the
// particles so that boxes, parameters and picking treat them as vertices. The
// particles themselves belong to a simulator processor, which registers itself
// here and moves them each step.
#pragma once

#include <cstdint>

#include "CZColor.h"
#include "CZGeometry.h"
#include "CZVector3.h"

class CZKinematicStateBase;
class IZParticleSimulator;

constexpr int32_t kZClassParticleSystem = 41;

// Parameter ids of the particle block.
constexpr int32_t kZParamParticleRate = 40301000;
constexpr int32_t kZParamParticleShortestLife = 40301001;
constexpr int32_t kZParamParticleLongestLife = 40301002;
constexpr int32_t kZParamParticleLowSpeed = 40301004;
constexpr int32_t kZParamParticleTopSpeed = 40301005;
constexpr int32_t kZParamParticleConeEmission = 40301006;
constexpr int32_t kZParamParticleSpread = 40301007;
constexpr int32_t kZParamParticleBurst = 40301008;
constexpr int32_t kZParamParticleSize = 40301009;
constexpr int32_t kZParamParticleRotationSpeed = 40301010;
constexpr int32_t kZParamParticleGravity = 40301011;
constexpr int32_t kZParamParticleInheritVelocity = 40301012;
constexpr int32_t kZParamParticleShape = 40301013;
constexpr int32_t kZParamParticleEnabled = 40301015;

// The most particles the emission limits allow alive at once.
constexpr int32_t kZParticleLimit = 5000;
constexpr int32_t kZParticleShapeCount = 7;

// One particle slot of the simulator.
struct tagSZParticle {
  CZVector3 m_Position;  // world space
  CZVector3 m_Velocity;
  CZVector3 m_Force;
  float m_fAngle;          // degrees
  float m_fRotationSpeed;  // degrees per second
  CZVector3 m_Axis;
  CZVector3 m_FieldForce;
  float m_fFieldFactor;
  float m_fRetention;  // velocity kept per step
  float m_fAge;
  float m_fLifetime;
  CZColor m_Color;
  float m_fU;
  float m_fV;
  float m_fSize;
  uint8_t m_bAlive;

  tagSZParticle() { SetDefaults(); }
  void SetDefaults();
  void Destruct() {}
  // The moving state of another slot; the spin, texture coordinates and size stay.
  void CopyLive(const tagSZParticle& other);
  void Init(float fLifetime, const CZVector3& position, const CZVector3& velocity, const CZColor& color,
            float fSize, const CZVector3& axis, float fRotationSpeed);
  void Integrate(float dt);
  void Step(float dt);
};
typedef tagSZParticle SZParticle;

class CZParticleSystem : public CZGeometry {
  ZDECLARE_CLASS_ID(kZClassParticleSystem, CZGeometry)

 public:
  CZParticleSystem();
  ~CZParticleSystem() override;

  // Entity operations.
  void Reset() override;
  bool IsCopyable() const override { return true; }
  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20284; }
  int GetChunkVersion() const override { return 20285; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct3(int32_t nParamID, int32_t nSpace, CZVector3& out) override;
  void SetParamVct3(int32_t nParamID, int32_t nSpace, const CZVector3& value) override;
  void RemoveCustomParams() override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;

  // Geometry operations.
  void Draw(IZGraphPort3D* pPort, const SZDisplayOptions& options) override;
  void DrawVertexMarkers(IZGraphPort3D*, const SZDisplayOptions&, bool) override {}
  void BeginAccess(uint32_t nWord) override;
  void EndAccess() override;
  bool IsGenerated() const override { return true; }
  void SetFrozen(bool) override {}

  // For the simulator. The capacity is bounded by the emission limits
  // whatever values a stream stored.
  void SetSimulator(IZParticleSimulator* pSimulator) { m_pSimulator = pSimulator; }
  IZParticleSimulator* GetSimulator() const { return m_pSimulator; }
  int32_t GetParticleCapacity() const;
  CZKinematicStateBase* GetOwnerKinematicState() const;
  void MarkParticlesMoved();
  void LoadParticlesFromVertices();

  // The template mesh: 5 floats per vertex (x, y, z, u, v), one index per vertex.
  void BuildShape();
  void FreeShape();
  const float* GetShapeVertices() const { return m_pShapeVertices; }
  const uint16_t* GetShapeIndices() const { return m_pShapeIndices; }
  int32_t GetShapeVertexCount() const { return m_nShapeVertexCount; }
  int32_t GetShapeTriangleCount() const { return m_nShapeTriangleCount; }
  bool IsShapeDirty() const { return m_bShapeDirty != 0; }
  bool AreVerticesStale() const { return m_bVerticesStale != 0; }

  float GetRate() const { return m_fRate; }
  float GetLongestLife() const { return m_fLongestLife; }
  int32_t GetBurst() const { return m_nBurst; }
  int32_t GetShape() const { return m_nShape; }
  bool IsConeEmission() const { return m_bConeEmission != 0; }

 private:
  void CopyParams(const CZParticleSystem& source);
  void SyncVerticesFromParticles(uint32_t nWord);
  void SetRate(float fValue);
  void SetLongestLife(float fValue);
  void SetBurst(int32_t nValue);
  float* FindFloat(int32_t nParamID);

  float* m_pShapeVertices;
  uint16_t* m_pShapeIndices;
  uint16_t m_nShapeVertexCount;
  uint16_t m_nShapeTriangleCount;
  uint16_t m_nShapeVertexCapacity;
  uint16_t m_nShapeIndexCapacity;
  IZParticleSimulator* m_pSimulator;  // not owned; set by the simulator
  uint8_t m_bVerticesStale;
  uint8_t m_bSyncing;
  float m_fRate;
  float m_fShortestLife;
  float m_fLongestLife;
  float m_fSize;
  float m_fInheritVelocity;
  float m_fLowSpeed;
  float m_fTopSpeed;
  float m_fRotationSpeed;
  CZVector3 m_Gravity;
  uint8_t m_bConeEmission;
  float m_fSpread;
  int32_t m_nBurst;
  int32_t m_nShape;
  uint8_t m_bShapeDirty;
};
