// The animation drivers that write one parameter of one entity: the shared
// part (map, target, parameter id and space, their graph links and stream
// form) and the typed drivers, one per value type.
#pragma once

#include <cstdint>

#include "CZAnimDriver.h"
#include "CZColor.h"
#include "CZOri.h"
#include "CZVector2.h"
#include "CZVector3.h"

class CZKeyedAnimMap_Bool;
class CZKeyedAnimMap_Geom;
class CZKeyedAnimMap_Color;
class CZKeyedAnimMap_Float;
class CZKeyedAnimMap_Long;
class CZKeyedAnimMap_Ori;
class CZKeyedAnimMap_Vct2;
class CZKeyedAnimMap_Vct3;

// Each id is tied to one driver class by ZDECLARE_CLASS_ID below, so the values have to stay
// distinct.
constexpr int32_t kZClassOriAnimDriver = 83;
constexpr int32_t kZClassFloatAnimDriver = 84;
constexpr int32_t kZClassVct2AnimDriver = 85;
constexpr int32_t kZClassVct3AnimDriver = 86;
constexpr int32_t kZClassBoolAnimDriver = 87;
constexpr int32_t kZClassColorAnimDriver = 88;
constexpr int32_t kZClassLongAnimDriver = 89;
constexpr int32_t kZClassGeomAnimDriver = 90;

// A derived driver supplies its map class and its Apply; the shared code does the binding, linking
// and streaming. The protected hooks steer both the writing and the reading of the stream, so
// changing what one returns changes the stored form of that driver.
class CZParamAnimDriver : public CZAnimDriver {
 public:
  // Starts unbound, in space 2, which is also what Reset restores and what WriteData stores for a
  // space out of range.
  CZParamAnimDriver() : m_pMap(nullptr), m_pTarget(nullptr), m_nTargetParamID(kZParamNone), m_nSpace(2) {}
  ~CZParamAnimDriver() override {}

  // Written only with its map and target: the reader refuses it without.
  bool IsPersistent() const override { return m_pMap && m_pTarget; }
  CZKeyedAnimMap* GetKeyedMap() override { return m_pMap; }
  CZEntity* GetTarget() override { return m_pTarget; }
  int32_t GetTargetParamID() override { return m_nTargetParamID; }
  float GetMapStartTime() override;
  float GetMapEndTime() override;

  void Reset() override;
  // Must agree with GetInput: the third input is the target parameter, which is read back only
  // when the driver is relative.
  int GetNbInputs() override { return IsRelative() ? 3 : 2; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int GetNbOutputs() override { return 1; }
  void GetOutput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int WriteReferences(CZOStream& stream) override;
  int ReadReferences(CZIStream& stream) override;

  // Rebinds the driver (leaving the old entities' lists, joining the new ones').
  // The map must be of the driver's map class; another one leaves the driver unbound.
  void Bind(CZKeyedAnimMap* pMap, CZEntity* pTarget, int32_t nTargetParamID);
  int32_t GetSpace() const { return m_nSpace; }
  // The value is not checked here; WriteData replaces one outside 0 to 6 by 2.
  void SetSpace(int32_t nSpace) { m_nSpace = nSpace; }

 protected:
  // Bind and ReadReferences accept only maps of this class. Apply casts without a further check,
  // so the class named here must match the type it casts to.
  virtual int32_t GetMapClassID() const = 0;
  // When true, a space index follows the parameter id in the stream. It has no effect where
  // StoresTargetParam is false, since the shared code returns before asking.
  virtual bool HasSpace() const { return false; }
  // When true, ReadReferences passes the target and the parameter id through the legacy remap
  // before linking the driver.
  virtual bool RemapsLegacyParticleParam() const { return false; }
  // The geometry driver stores no parameter id and expects a geometry.
  virtual bool StoresTargetParam() const { return true; }
  // The class ReadReferences asks for when it resolves the target.
  virtual int32_t GetTargetClassID() const { return kZClassIOEntity; }

  CZKeyedAnimMap* m_pMap;  // not owned; of the driver's map class
  CZEntity* m_pTarget;     // not owned
  // Stays kZParamNone until Bind or ReadData sets it, except in the geometry driver.
  int32_t m_nTargetParamID;
  // The space in which the colour, orientation and vector drivers read and write the parameter;
  // the float and long drivers use local space regardless.
  int32_t m_nSpace;
};

// Works in local space only, so HasSpace stays false and the stream holds just the parameter id.
class CZFloatAnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassFloatAnimDriver, CZParamAnimDriver)
 public:
  int GetChunkTag() const override { return 10604; }
  int GetChunkVersion() const override { return 10605; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
};

// Differs from the float driver in its relative sum, which is clamped to the 32-bit range instead
// of overflowing.
class CZLongAnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassLongAnimDriver, CZParamAnimDriver)
 public:
  int GetChunkTag() const override { return 10612; }
  int GetChunkVersion() const override { return 10613; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
};

class CZBoolAnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassBoolAnimDriver, CZParamAnimDriver)
 public:
  // While the base constructors run, the GetDefaultInterpKind override below is not yet reachable,
  // so the kind is set here. The two values must agree.
  CZBoolAnimDriver() { SetInterpKindField(0); }
  int GetChunkTag() const override { return 10610; }
  int GetChunkVersion() const override { return 10611; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
  int32_t GetDefaultInterpKind() const override { return 0; }
  bool RemapsLegacyParticleParam() const override { return true; }
};

class CZColorAnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassColorAnimDriver, CZParamAnimDriver)
 public:
  int GetChunkTag() const override { return 10614; }
  int GetChunkVersion() const override { return 10615; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
  bool HasSpace() const override { return true; }
  // Kind 2 is refused here, as in the orientation and geometry drivers.
  bool AcceptsInterpKind(int32_t nKind) const override { return nKind == 0 || nKind == 1 || nKind == 3; }
  bool RemapsLegacyParticleParam() const override { return true; }

 private:
  // The last sample, without the current colour that a relative Apply adds to its own copy.
  CZColor m_cValue;
};

class CZOriAnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassOriAnimDriver, CZParamAnimDriver)
 public:
  int GetChunkTag() const override { return 10606; }
  int GetChunkVersion() const override { return 10607; }
  int ReadData(CZIStream& stream) override;
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
  bool HasSpace() const override { return true; }
  bool AcceptsInterpKind(int32_t nKind) const override { return nKind == 0 || nKind == 1 || nKind == 3; }

 private:
  // The orientation last written; for a relative driver it already includes the current one.
  CZOri m_Value;
  // Working storage for the target's orientation, filled only when the driver is relative.
  CZOri m_Current;
};

class CZVct2AnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassVct2AnimDriver, CZParamAnimDriver)
 public:
  int GetChunkTag() const override { return 10624; }
  int GetChunkVersion() const override { return 10625; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
  bool HasSpace() const override { return true; }

 private:
  // Holds the last value written, which for a relative driver is the sum and not the bare sample.
  CZVector2 m_vValue;
};

class CZVct3AnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassVct3AnimDriver, CZParamAnimDriver)
 public:
  int GetChunkTag() const override { return 10608; }
  int GetChunkVersion() const override { return 10609; }
  void Apply(float fTime, int nPreMode, int nPostMode) override;

 protected:
  int32_t GetMapClassID() const override;
  bool HasSpace() const override { return true; }

 private:
  // As in the two-component driver, a relative Apply leaves the sum here.
  CZVector3 m_vValue;
};

// The driven parameter is fixed, so the constructor and Reset both set its id. The target may be
// bound through BindGeometry, which spares the caller from naming the parameter.
class CZGeomAnimDriver : public CZParamAnimDriver {
  ZDECLARE_CLASS_ID(kZClassGeomAnimDriver, CZParamAnimDriver)
 public:
  CZGeomAnimDriver();
  int GetChunkTag() const override { return 10616; }
  int GetChunkVersion() const override { return 10617; }
  void Reset() override;
  // Constant, unlike the shared version, because GetInput reports the geometry's positions in the
  // absolute case too.
  int GetNbInputs() override { return 3; }
  void GetInput(int i, CZEntity** ppEntity, int32_t* pParamID) override;
  void Apply(float fTime, int nPreMode, int nPostMode) override;
  // Binds map and geometry; the driven parameter is always the position list.
  void BindGeometry(CZKeyedAnimMap* pMap, CZEntity* pGeometry);

 protected:
  int32_t GetMapClassID() const override;
  bool AcceptsInterpKind(int32_t nKind) const override { return nKind == 0 || nKind == 1 || nKind == 3; }
  // Ends WriteData and ReadData after the base part, so neither an id nor a space is stored and
  // the fixed id stays in force.
  bool StoresTargetParam() const override { return false; }
  int32_t GetTargetClassID() const override;
};
