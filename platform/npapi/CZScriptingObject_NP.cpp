/*
 * Exposes the player to page scripts as an object with two methods, GetWebParam and SetWebParam,
 * and one property, UniverseURL. The browser calls the functions in s_class, which turn the
 * NPObject back into the C++ object and forward to its members. Those check the name, argument
 * count and types, then pass the request to the owning player. Invalidate clears the owner, after
 * which calls and property access answer false. Strings handed back are copied into browser memory
 * by ZSetNPVariantString.
 */
#include "CZScriptingObject_NP.h"

#include <cstring>
#include <new>
#include <string>

#include "CZString.h"
#include "CZTypedValue.h"
#include "CZWebBrowserNPBase.h"
#include "ZNPBrowserCalls.h"
#include "ZResult.h"

namespace {

// Gives a result a defined type before any early return, so that the browser does not read an
// unset variant.
void SetVoid(NPVariant* pVariant) {
  if (!pVariant) return;
  pVariant->type = NPVariantType_Void;
  pVariant->value.objectValue = nullptr;
}

// A string argument's bytes by their given length, never past it.
std::string StringOf(const NPVariant& v) {
  // Variant strings need not end with a zero, so the length is the only bound.
  const NPString& s = v.value.stringValue;
  return s.UTF8Characters ? std::string(s.UTF8Characters, s.UTF8Length) : std::string();
}

NPObject* Allocate(NPP, NPClass*) {
  // Must not throw into the browser, so a failed allocation answers null.
  return new (std::nothrow) CZScriptingObject_NP();
}
void Deallocate(NPObject* pObject) {
  delete CZScriptingObject_NP::FromNPObject(pObject);
}
void Invalidate(NPObject* pObject) {
  // The object can outlive its player while scripts still hold references, so the link is cut here
  // and the object itself stays.
  CZScriptingObject_NP::FromNPObject(pObject)->SetOwner(nullptr);
}
bool HasMethod(NPObject* pObject, NPIdentifier name) {
  return CZScriptingObject_NP::FromNPObject(pObject)->HasMethod(name);
}
bool Invoke(NPObject* pObject, NPIdentifier name, const NPVariant* pArgs, uint32_t nArgs,
            NPVariant* pResult) {
  return CZScriptingObject_NP::FromNPObject(pObject)->Invoke(name, pArgs, nArgs, pResult);
}
// Calling the object itself as a function succeeds and yields void.
bool InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant* pResult) {
  SetVoid(pResult);
  return true;
}
bool HasProperty(NPObject* pObject, NPIdentifier name) {
  return CZScriptingObject_NP::FromNPObject(pObject)->HasProperty(name);
}
bool GetProperty(NPObject* pObject, NPIdentifier name, NPVariant* pResult) {
  return CZScriptingObject_NP::FromNPObject(pObject)->GetProperty(name, pResult);
}
bool SetProperty(NPObject* pObject, NPIdentifier name, const NPVariant* pValue) {
  return CZScriptingObject_NP::FromNPObject(pObject)->SetProperty(name, pValue);
}
bool RemoveProperty(NPObject*, NPIdentifier) {
  return false;
}

// The order of the entries is fixed by the NPClass structure. The last two, enumeration and
// construction, are null because the object does not offer them.
NPClass s_class = {NP_CLASS_STRUCT_VERSION,
                   Allocate,
                   Deallocate,
                   Invalidate,
                   HasMethod,
                   Invoke,
                   InvokeDefault,
                   HasProperty,
                   GetProperty,
                   SetProperty,
                   RemoveProperty,
                   nullptr,
                   nullptr};

}  // namespace

CZScriptingObject_NP::CZScriptingObject_NP()
    : m_GetWebParam(NPN_GetStringIdentifier("GetWebParam")),
      m_SetWebParam(NPN_GetStringIdentifier("SetWebParam")),
      m_UniverseURL(NPN_GetStringIdentifier("UniverseURL")) {
  // The browser fills in the class and the reference count once Allocate has returned.
  _class = nullptr;
  referenceCount = 0;
}

NPClass* CZScriptingObject_NP::GetClass() {
  return &s_class;
}

bool CZScriptingObject_NP::HasMethod(NPIdentifier name) const {
  // The browser gives one identifier per distinct string, so comparing pointers is enough. The
  // null test keeps a null name from matching an identifier that could not be obtained.
  return name && (name == m_GetWebParam || name == m_SetWebParam);
}

bool CZScriptingObject_NP::HasProperty(NPIdentifier name) const {
  return name && name == m_UniverseURL;
}

bool CZScriptingObject_NP::Invoke(NPIdentifier name, const NPVariant* pArgs, uint32_t nArgs,
                                  NPVariant* pResult) {
  // SetWebParam writes no result, so this void is what the script receives from it.
  SetVoid(pResult);
  if (!m_pOwner || !name) return false;
  if (nArgs > 0 && !pArgs) return false;
  if (name == m_GetWebParam) return GetWebParam(pArgs, nArgs, pResult);
  if (name == m_SetWebParam) return SetWebParam(pArgs, nArgs);
  return false;
}

bool CZScriptingObject_NP::GetWebParam(const NPVariant* pArgs, uint32_t nArgs, NPVariant* pResult) {
  if (!pResult || nArgs != 1 || pArgs[0].type != NPVariantType_String) return false;
  const std::string name = StringOf(pArgs[0]);
  const char* szText = nullptr;
  int32_t nLength = 0;
  const int nCode = m_pOwner->GetWebVariable(name.c_str(), &szText, &nLength);
  // A missing text or a negative length becomes an empty string. The clamp comes before the cast,
  // which would turn -1 into 4294967295.
  if (!szText || nLength < 0) nLength = 0;
  const bool bMade = ZSetNPVariantString(szText, static_cast<uint32_t>(nLength), pResult) >= 0;
  // The call succeeds only if the player accepted the name and the string could be made.
  return nCode >= 0 && bMade;
}

// Needs a string name and one value. A string value is passed on as it is; a boolean, an integer
// or a double goes through CZTypedValue to become text. Null, void and object values are refused
// before the player is called.
bool CZScriptingObject_NP::SetWebParam(const NPVariant* pArgs, uint32_t nArgs) {
  if (nArgs != 2 || pArgs[0].type != NPVariantType_String) return false;
  const std::string name = StringOf(pArgs[0]);
  std::string text;
  const NPVariant& value = pArgs[1];
  CZTypedValue typed;
  switch (value.type) {
    case NPVariantType_String:
      text = StringOf(value);
      break;
    case NPVariantType_Bool:
      typed.SetBool(value.value.boolValue);
      break;
    case NPVariantType_Int32:
      typed.SetLong(value.value.intValue);
      break;
    case NPVariantType_Double:
      // Narrowed to a float, so a double keeps only about seven significant digits.
      typed.SetFloat(static_cast<float>(value.value.doubleValue));
      break;
    default:
      return false;
  }
  if (value.type != NPVariantType_String) {
    CZString formatted;
    if (!typed.Format(formatted, false)) return false;
    text = formatted.GetText() ? formatted.GetText() : "";
  }
  return m_pOwner->SetWebVariable(name.c_str(), text.c_str()) >= 0;
}

bool CZScriptingObject_NP::GetProperty(NPIdentifier name, NPVariant* pResult) {
  SetVoid(pResult);
  if (!pResult || !m_pOwner || !HasProperty(name)) return false;
  const char* szURL = m_pOwner->GetStreamURL();
  return ZSetNPVariantString(szURL, static_cast<uint32_t>(std::strlen(szURL)), pResult) >= 0;
}

// Accepts only a string value; unlike SetWebParam, it does not convert numbers or booleans.
bool CZScriptingObject_NP::SetProperty(NPIdentifier name, const NPVariant* pValue) {
  if (!m_pOwner || !pValue || !HasProperty(name) || pValue->type != NPVariantType_String) return false;
  const std::string url = StringOf(*pValue);
  return m_pOwner->SetUniverseURL(url.c_str()) >= 0;
}

int ZSetNPVariantString(const char* pText, uint32_t nLength, NPVariant* pVariant) {
  if (!pVariant) return kZFail;
  // Done before the overflow test, so null text always gives an empty string, whatever length was
  // passed.
  if (!pText) nLength = 0;
  // The browser frees the characters; the length is the text's, the zero only ends it.
  if (nLength == UINT32_MAX) return kZFail;
  // One byte more for the closing zero: "abc" takes 4 bytes and is stored with length 3. A length
  // of 4294967295 would wrap to a 0-byte request, hence the test above. The memory must come from
  // NPN_MemAlloc, since the browser releases it with its own allocator.
  NPUTF8* pChars = static_cast<NPUTF8*>(NPN_MemAlloc(nLength + 1));
  if (!pChars) {
    SetVoid(pVariant);
    return kZFail;
  }
  if (nLength > 0) std::memcpy(pChars, pText, nLength);
  pChars[nLength] = 0;
  pVariant->type = NPVariantType_String;
  pVariant->value.stringValue.UTF8Characters = pChars;
  pVariant->value.stringValue.UTF8Length = nLength;
  return kZOk;
}
