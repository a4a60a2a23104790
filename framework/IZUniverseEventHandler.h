// Receives the events that entities post about themselves; a null entity means
// that the handler is being dropped.
#pragma once

class CZEntity;

class IZUniverseEventHandler {
 public:
  virtual void OnUniverseEvent(CZEntity* pEntity) = 0;

 protected:
  ~IZUniverseEventHandler() {}
};
