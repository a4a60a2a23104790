// The element's scriptable object as the page reaches it through the test browser.
#include "CZScriptingObject_NP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ZNPBrowserCalls.h"
#include "ZNPSharedPlugin.h"

namespace {

// Adds the element's scriptable object to the shared fixture and holds one reference to it through
// the whole test, as a page does with an object it keeps.
class CZScriptingObject_NPTest : public CZSharedPluginTest {
 protected:
  void SetUp() override {
    // The base class comes first because it provides the host and the element asked for the object
    // here.
    CZSharedPluginTest::SetUp();
    ASSERT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginScriptableNPObject, &m_pObject));
    ASSERT_NE(nullptr, m_pObject);
  }
  void TearDown() override {
    // The reference goes back while the host still exists, so this has to run before the base
    // class's teardown. The pointer is null if SetUp failed early.
    if (m_pObject) m_pHost->BrowserFuncs()->releaseobject(m_pObject);
    CZSharedPluginTest::TearDown();
  }
  NPIdentifier Id(const char* szName) { return m_pHost->BrowserFuncs()->getstringidentifier(szName); }
  // The variant points at the caller's characters and copies nothing. The text must outlive it,
  // and it must not go to releasevariantvalue, which would free memory the browser did not hand
  // out.
  static NPVariant Text(const char* szText, uint32_t nLength) {
    NPVariant v;
    v.type = NPVariantType_String;
    v.value.stringValue.UTF8Characters = szText;
    v.value.stringValue.UTF8Length = nLength;
    return v;
  }
  static NPVariant Text(const char* szText) { return Text(szText, uint32_t(std::strlen(szText))); }
  // Calls through the browser's table, so the request takes the same way as one from a page script
  // instead of going straight to the class.
  bool Invoke(const char* szMethod, const NPVariant* pArgs, uint32_t nArgs, NPVariant* pResult) {
    return m_pHost->BrowserFuncs()->invoke(m_pHost->Instance(m_nElement), m_pObject, Id(szMethod), pArgs,
                                           nArgs, pResult);
  }
  // GetWebParam's answer as text; "(void)" for a void result.
  std::string Get(const char* szName, bool* pOk = nullptr) {
    NPVariant arg = Text(szName), result;
    const bool bOk = Invoke("GetWebParam", &arg, 1, &result);
    if (pOk) *pOk = bOk;
    // Keeps a void result apart from an empty string, which some tests expect together with a
    // failed call.
    std::string text = "(void)";
    if (result.type == NPVariantType_String)
      text.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
    // The characters are in browser memory, so they are copied into the text first and released
    // after that.
    m_pHost->BrowserFuncs()->releasevariantvalue(&result);
    return text;
  }
  bool Set(const NPVariant& name, const NPVariant& value) {
    NPVariant args[2] = {name, value}, result;
    const bool bOk = Invoke("SetWebParam", args, 2, &result);
    // Checked for every write, accepted or refused: SetWebParam has no answer of its own besides
    // its success.
    EXPECT_EQ(NPVariantType_Void, result.type);
    return bOk;
  }
  std::string URL(bool* pOk) {
    NPVariant result;
    *pOk = m_pHost->BrowserFuncs()->getproperty(m_pHost->Instance(m_nElement), m_pObject, Id("UniverseURL"),
                                                &result);
    std::string text = "(void)";
    if (result.type == NPVariantType_String)
      text.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
    m_pHost->BrowserFuncs()->releasevariantvalue(&result);
    return text;
  }
  bool SetURL(const NPVariant& value) {
    return m_pHost->BrowserFuncs()->setproperty(m_pHost->Instance(m_nElement), m_pObject, Id("UniverseURL"),
                                                &value);
  }

  NPObject* m_pObject = nullptr;
};

NPVariant Number(double f) {
  NPVariant v;
  v.type = NPVariantType_Double;
  v.value.doubleValue = f;
  return v;
}

}  // namespace

TEST_F(CZScriptingObject_NPTest, TheClassOffersTwoMethodsAndOneProperty) {
  const NPClass* pClass = m_pObject->_class;
  // Version 3 of the class structure includes the enumerate and construct members. Leaving both
  // null tells the browser that neither is offered.
  EXPECT_EQ(3u, pClass->structVersion);
  EXPECT_EQ(nullptr, pClass->enumerate);
  EXPECT_EQ(nullptr, pClass->construct);
  // The two kinds of name must not overlap: a method name is not a property, nor the other way
  // round.
  EXPECT_TRUE(pClass->hasMethod(m_pObject, Id("GetWebParam")));
  EXPECT_TRUE(pClass->hasMethod(m_pObject, Id("SetWebParam")));
  EXPECT_FALSE(pClass->hasMethod(m_pObject, Id("UniverseURL")));
  EXPECT_TRUE(pClass->hasProperty(m_pObject, Id("UniverseURL")));
  EXPECT_FALSE(pClass->hasProperty(m_pObject, Id("GetWebParam")));
  EXPECT_FALSE(pClass->removeProperty(m_pObject, Id("UniverseURL")));
  NPVariant result;
  // Starts as an integer, so the void seen afterwards must have been written by the call. The
  // tests below use the same trick.
  result.type = NPVariantType_Int32;
  EXPECT_TRUE(pClass->invokeDefault(m_pObject, nullptr, 0, &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
  // A second request hands out the same object, retained once more.
  NPObject* pAgain = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->GetPluginValue(m_nElement, NPPVpluginScriptableNPObject, &pAgain));
  EXPECT_EQ(m_pObject, pAgain);
  // Each request adds a reference of its own, so this one is given back here and the fixture's in
  // TearDown.
  m_pHost->BrowserFuncs()->releaseobject(pAgain);
}

TEST_F(CZScriptingObject_NPTest, WebParamsAreWrittenAsTextAndWrongArgumentsAnswerFalse) {
  NPVariant number = Number(1.5), result;
  result.type = NPVariantType_Int32;
  // A name has to be a string already. A number is refused, not turned into text.
  EXPECT_FALSE(Invoke("GetWebParam", &number, 1, &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
  EXPECT_FALSE(Invoke("GetWebParam", nullptr, 0, &result));
  EXPECT_FALSE(Invoke("Other", nullptr, 0, &result));

  NPVariant boolean, integer, object;
  boolean.type = NPVariantType_Bool;
  boolean.value.boolValue = true;
  integer.type = NPVariantType_Int32;
  integer.value.intValue = 7;
  object.type = NPVariantType_Object;
  object.value.objectValue = m_pObject;
  // The last case matters beyond the loop: it leaves "plain" stored, and the refused writes below
  // are checked against that value.
  const struct {
    NPVariant value;
    const char* szText;
  } cases[] = {{Number(1.2345), "1.23"}, {boolean, "Yes"}, {integer, "7"}, {Text("plain"), "plain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szText);
    // All cases write the same parameter, so each one also proves that a new value replaces the
    // old one. 1.2345 comes back with two decimals as 1.23, and true as Yes.
    EXPECT_TRUE(Set(Text("Answer"), c.value));
    bool bOk = false;
    EXPECT_EQ(c.szText, Get("Answer", &bOk));
    EXPECT_TRUE(bOk);
  }
  // An object has no text form here and is refused as a value.
  EXPECT_FALSE(Set(Text("Answer"), object));
  EXPECT_FALSE(Set(Number(1), Text("x")));
  NPVariant one = Text("Answer");
  EXPECT_FALSE(Invoke("SetWebParam", &one, 1, &result));
  EXPECT_EQ("plain", Get("Answer")) << "refused writes touch nothing";
  // A failed read still answers a string, and false.
  bool bOk = true;
  // The empty text, unlike "(void)", shows that the result really was a string although the call
  // failed.
  EXPECT_EQ("", Get("Unknown", &bOk));
  EXPECT_FALSE(bOk);
  // Names are read by their given length only.
  EXPECT_TRUE(Set(Text("ShortXXXX", 5), Text("cut", 3)));
  EXPECT_EQ("cut", Get("Short"));
}

TEST_F(CZScriptingObject_NPTest, UniverseURLIsTheStreamURLAndOnlyAValidOneIsTaken) {
  bool bOk = false;
  EXPECT_EQ("", URL(&bOk)) << "no stream yet";
  EXPECT_TRUE(bOk);
  EXPECT_FALSE(SetURL(Number(3)));
  EXPECT_TRUE(SetURL(Text("http://test.invalid/w/a.qvx")));
  EXPECT_EQ("http://test.invalid/w/a.qvx", URL(&bOk));
  // The address ends in .qvx like a good one, so a check of the ending alone would let it through.
  // The scheme has to be looked at too.
  EXPECT_FALSE(SetURL(Text("javascript:alert(1)//.qvx")));
  EXPECT_EQ("http://test.invalid/w/a.qvx", URL(&bOk)) << "an invalid URL keeps the old one";
  EXPECT_TRUE(m_pHost->Requests().empty()) << "no reload before the player is ready";
}

TEST_F(CZScriptingObject_NPTest, AfterTeardownTheObjectTheBrowserStillHoldsAnswersFalse) {
  // The fixture's reference keeps the object alive past its element. The calls below go through
  // its class directly, since there is no longer an instance to pass to the browser's invoke.
  const NPClass* pClass = m_pObject->_class;
  ASSERT_EQ(NPERR_NO_ERROR, m_pHost->DestroyElement(m_nElement));
  EXPECT_EQ(0, CZSharedTestPlayer::s_nLive);
  NPVariant arg = Text("Answer"), result;
  result.type = NPVariantType_Int32;
  // The object has outlived its player and must not reach for it. It still has to write the
  // result, because the caller will read it.
  EXPECT_FALSE(pClass->invoke(m_pObject, Id("GetWebParam"), &arg, 1, &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
  result.type = NPVariantType_Int32;
  EXPECT_FALSE(pClass->getProperty(m_pObject, Id("UniverseURL"), &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
  // The same address is accepted from a live element in the test above, so the refusal here comes
  // from the teardown and not from the text.
  NPVariant url = Text("http://test.invalid/w/a.qvx");
  EXPECT_FALSE(pClass->setProperty(m_pObject, Id("UniverseURL"), &url));
}

TEST(ZSetNPVariantStringTest, CopiesTheBytesIntoBrowserMemory) {
  CZNPBrowserHost host(24);
  // The shared plug-in is configured before the host loads it, so that the table version is
  // settled by then.
  ZNPSharedPluginConfigure(kZNPTableBytesThroughConvertPoint, 24);
  ASSERT_EQ(NPERR_NO_ERROR, host.Load(ZNPSharedPlugin()));
  NPVariant v;
  // Takes 3 of the 6 characters. The copy gets a terminator of its own, which the length of 3 does
  // not count.
  EXPECT_EQ(7, ZSetNPVariantString("abcdef", 3, &v));
  ASSERT_EQ(NPVariantType_String, v.type);
  EXPECT_EQ(3u, v.value.stringValue.UTF8Length);
  EXPECT_STREQ("abc", v.value.stringValue.UTF8Characters);
  EXPECT_EQ(1, host.LiveAllocations());
  host.BrowserFuncs()->releasevariantvalue(&v);
  // With a null text the given length is ignored, and the result is an empty string instead of a
  // null pointer.
  EXPECT_EQ(7, ZSetNPVariantString(nullptr, 5, &v));
  EXPECT_EQ(0u, v.value.stringValue.UTF8Length);
  EXPECT_STREQ("", v.value.stringValue.UTF8Characters);
  host.BrowserFuncs()->releasevariantvalue(&v);
  // Without a variant to fill there would be no owner for a copy, so the call fails, and the count
  // below shows that nothing stays allocated.
  EXPECT_EQ(-1, ZSetNPVariantString("x", 1, nullptr));
  EXPECT_EQ(0, host.LiveAllocations());
}
