// The element's object as the page's scripts see it: the methods GetWebParam and
// SetWebParam over the web variables, and the property UniverseURL. The browser sees
// its NPObject part, right after the table pointer.
#pragma once

#include <cstdint>

#include "ZNPAPI.h"

class CZWebBrowserNPBase;

class CZScriptingObject_NP : public NPObject {
 public:
  CZScriptingObject_NP();
  virtual ~CZScriptingObject_NP() = default;

  static NPClass* GetClass();
  static CZScriptingObject_NP* FromNPObject(NPObject* pObject) {
    return static_cast<CZScriptingObject_NP*>(pObject);
  }

  void SetOwner(CZWebBrowserNPBase* pOwner) { m_pOwner = pOwner; }
  CZWebBrowserNPBase* GetOwner() const { return m_pOwner; }

  bool HasMethod(NPIdentifier name) const;
  bool Invoke(NPIdentifier name, const NPVariant* pArgs, uint32_t nArgs, NPVariant* pResult);
  bool HasProperty(NPIdentifier name) const;
  bool GetProperty(NPIdentifier name, NPVariant* pResult);
  bool SetProperty(NPIdentifier name, const NPVariant* pValue);

 private:
  bool GetWebParam(const NPVariant* pArgs, uint32_t nArgs, NPVariant* pResult);
  bool SetWebParam(const NPVariant* pArgs, uint32_t nArgs);

  CZWebBrowserNPBase* m_pOwner = nullptr;  // not owned; cleared when the player goes
  NPIdentifier m_GetWebParam;
  NPIdentifier m_SetWebParam;
  NPIdentifier m_UniverseURL;
};

// A string variant of the bytes (copied into browser memory with a zero appended); 7,
// or -1 without a variant or memory (the variant then void).
int ZSetNPVariantString(const char* pText, uint32_t nLength, NPVariant* pVariant);
