// A profile curve swept along a straight axis or along a path curve. The
// geometry generator processor rebuilds it from its profile and path objects;
// the parameters only advance the parameter stamp.
#pragma once

#include "CZMeshSurface.h"
#include "CZVector2.h"

// These ids must stay consecutive from twist to end cap, because IsParamWritable checks them as
// one range.
constexpr int32_t kZParamExtrusionTwist = 10312003;
constexpr int32_t kZParamExtrusionScale = 10312004;
constexpr int32_t kZParamExtrusionSteps = 10312005;
constexpr int32_t kZParamExtrusionLength = 10312006;
constexpr int32_t kZParamExtrusionStartCap = 10312007;
constexpr int32_t kZParamExtrusionEndCap = 10312008;

// Overrides GenerateFromProfile and not Generate, since the shape depends on two objects that the
// caller has to supply.
class CZMeshExtrusion : public CZMeshSurface {
  ZDECLARE_CLASS_ID(kZClassMeshExtrusion, CZMeshSurface)

 public:
  CZMeshExtrusion();
  ~CZMeshExtrusion() override;

  void CopyFrom(const CZEntity* pSource) override;
  void AssignFrom(const CZEntity* pSource) override;
  int GetChunkTag() const override { return 20228; }
  int GetChunkVersion() const override { return 20229; }
  uint32_t GetParamType(int32_t nParamID) override;
  bool IsParamWritable(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int32_t GetParamLong(int32_t nParamID, int32_t nSpace) override;
  void SetParamLong(int32_t nParamID, int32_t nSpace, int32_t nValue) override;
  float GetParamFloat(int32_t nParamID, int32_t nSpace) override;
  void SetParamFloat(int32_t nParamID, int32_t nSpace, float fValue) override;
  void GetParamVct2(int32_t nParamID, int32_t nSpace, CZVector2& out) override;
  void SetParamVct2(int32_t nParamID, int32_t nSpace, const CZVector2& value) override;
  int GetParamManipKind(int32_t nParamID) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  bool IsGenerated() const override { return true; }
  void GenerateFromProfile(CZObject* pProfile, CZObject* pPath) override;
  bool HasGeneratedFaces() const override;

  // Stores the flag directly, without the frozen check or write access that the parameter setters
  // for twist and scale use. It takes effect at the next GenerateFromProfile.
  void SetFollowPath(bool bFollow) { m_bFollowPath = bFollow; }
  bool GetFollowPath() const { return m_bFollowPath; }
  // Reflects the last profile curve given to GenerateFromProfile. It is neither copied nor
  // streamed, so a new or freshly loaded extrusion reports true until then.
  bool IsProfileClosed() const { return m_bProfileClosed; }
  int32_t GetSteps() const { return m_nSteps; }

 private:
  void CopyParams(const CZEntity* pSource);

  // Kept within 1 to 100 by SetParamLong and ReadData alike. A change to one range needs the same
  // change in the other.
  int32_t m_nSteps;
  float m_fLength;
  // Equal values scale the whole sweep evenly, and the default (1, 1) leaves the profile's size
  // unchanged.
  CZVector2 m_vScale;  // start, end
  CZVector2 m_vTwist;  // start, end, radians
  bool m_bStartCap;
  bool m_bEndCap;
  bool m_bFollowPath;
  bool m_bProfileClosed;
};
