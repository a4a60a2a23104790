// Fires port 0 once the data of one watched entity has arrived: progressive
// streams deliver an entity's data in a later block than the one declaring it.
#pragma once

#include <cstdint>

#include "CZUniverseSensor.h"

constexpr int32_t kZClassDownloadSensor = 209;
constexpr uint16_t kZChunkDownloadSensor = 40406;

class CZDownloadSensor : public CZUniverseSensor {
  ZDECLARE_CLASS_ID(kZClassDownloadSensor, CZUniverseSensor)

 public:
  CZDownloadSensor() : m_pEntity(nullptr), m_bSeenLoaded(false) {}

  // Detaches from the entity and forgets it.
  void Reset() override;
  int GetChunkTag() const override { return kZChunkDownloadSensor; }
  int GetChunkVersion() const override { return kZChunkDownloadSensor + 1; }
  int WriteReferences(CZOStream& stream) override;
  // An entity already complete when read never fires.
  int ReadReferences(CZIStream& stream) override;
  int GetWatchedCount() override { return m_pEntity ? 1 : 0; }
  CZEntity* GetWatched(int i) override { return i == 0 ? m_pEntity : nullptr; }
  void Evaluate() override;

  // Watches the entity (attached) as a read would, for sensors built in code.
  void SetEntity(CZIOEntity* pEntity);
  // Written only with its entity: the reader refuses it without.
  bool IsPersistent() const override { return m_pEntity != nullptr; }
  CZIOEntity* GetEntity() const { return m_pEntity; }
  bool HasSeenLoaded() const { return m_bSeenLoaded; }

 private:
  CZIOEntity* m_pEntity;  // not owned
  bool m_bSeenLoaded;
};
