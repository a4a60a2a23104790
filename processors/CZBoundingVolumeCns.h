// What the bounding-box and bounding-sphere constraints share: the inside and
// own-volume switches (two bool parameters and one flags byte in the stream),
// and the clone onto another state at their level.
#pragma once

#include <cstdint>

#include "CZTwoStateCns.h"

class CZPoseMixer;

class CZBoundingVolumeCns : public CZTwoStateCns {
 public:
  // The ids of the two switches' parameters.
  CZBoundingVolumeCns(int32_t nInsideParamID, int32_t nOwnVolumeParamID)
      : m_nInsideParamID(nInsideParamID), m_nOwnVolumeParamID(nOwnVolumeParamID) {}

  uint32_t GetParamType(int32_t nParamID) override;
  bool GetParamBool(int32_t nParamID) override;
  void SetParamBool(int32_t nParamID, bool bValue) override;
  int WriteData(CZOStream& stream) override;
  int ReadData(CZIStream& stream) override;
  int GetPriority() override { return 4000; }
  int GetInputPriority(int i) override { return i == 1 ? 3999 : 1000000; }
  // A constraint of the same class on the state, at the same level, with the same switches.
  IZConstraint* CloneTo(CZKinematicStateBase* pState) override;

  virtual void Init(CZFullKS* pConstrained, CZFullKS* pReference, CZPoseMixer* pOutput) = 0;
  // On a change the inputs are bound again.
  virtual void SetUseOwnVolume(bool bOn) = 0;
  void SetInside(bool bInside) { m_bInside = bInside; }
  bool GetInside() const { return m_bInside; }
  bool GetUseOwnVolume() const { return m_bUseOwnVolume; }

 protected:
  bool m_bInside = false;
  bool m_bUseOwnVolume = true;

 private:
  int32_t m_nInsideParamID;
  int32_t m_nOwnVolumeParamID;
};
