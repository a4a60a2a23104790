// What a script map asks of its owners around every replacement of its tree:
// before, they let go of the entities the old tree references; after, they
// take hold of those of the new tree. Owners outside this library (the custom
// relation of the processors) make their class known with
// ZRegisterScriptMapOwnerClass, so that the map never calls into them by name.
#pragma once

#include <cstdint>

class CZEntity;
class CZScriptMap;

class IZScriptMapOwner {
 public:
  virtual void OnScriptTreeChanging(CZScriptMap* pMap) = 0;
  virtual void OnScriptTreeChanged(CZScriptMap* pMap) = 0;
  // The map is reset or deleted: the owner forgets it and leaves its owner list.
  virtual void OnScriptMapDeleted(CZScriptMap* pMap) = 0;

 protected:
  ~IZScriptMapOwner() {}
};

// Answers the owner interface of an entity of a registered class, else null.
typedef IZScriptMapOwner* (*ZScriptMapOwnerCast)(CZEntity* pOwner);

// The custom sensor and action are known without registering. Registering a
// class again replaces its cast; a null cast removes it. False when full.
bool ZRegisterScriptMapOwnerClass(int32_t nClassID, ZScriptMapOwnerCast pfnCast);
// The hooks of an owner, or null for an owner of another class.
IZScriptMapOwner* ZGetScriptMapOwner(CZEntity* pOwner);
