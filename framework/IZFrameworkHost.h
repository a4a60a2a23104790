// The authoring host of a framework. The player never has one: only the
// framework's answers without a host are fixed so far.
#pragma once

#include <cstdint>

class CZEntity;
class CZFileSpec;
class CZString;

class IZFrameworkHost {
 public:
  virtual bool AskHost(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5) = 0;
  virtual bool IsStructureEditable() = 0;
  virtual bool ShouldDeleteDependentScripts() = 0;
  virtual void GetFileSpec(const char* szPath, CZFileSpec* pOutSpec) = 0;
  virtual int ResolveURL(const char* szText, CZString* pOutURL) = 0;
  virtual void OnEntityElementsRemoved(CZEntity* pEntity, int32_t nFirst, int32_t nLast) = 0;
  virtual void DeleteEntity(CZEntity* pEntity) = 0;

 protected:
  ~IZFrameworkHost() {}
};
