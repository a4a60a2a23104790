// The page-call filter, and the router that takes links and page calls to the browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CZRecordingWebBrowser.h"
#include "CZWebPageRouter.h"
#include "SZPageCall.h"
#include "SZScriptContext.h"

namespace {

// The values of a call written back as text: s"..." strings, n numbers, b booleans.
std::string Describe(const SZPageCall& call) {
  // Strings are written without escaping again, so a decoded quote stands bare: the argument "a
  // \"b\"" is described as s"a "b"". The expected texts in the table below are spelled that way.
  std::string s = call.m_Name + "(";
  for (size_t i = 0; i < call.m_Values.size(); ++i) {
    const SZPageValue& v = call.m_Values[i];
    if (i) s += ",";
    if (v.m_nKind == SZPageValue::kString) s += "s\"" + v.m_Text + "\"";
    if (v.m_nKind == SZPageValue::kNumber) {
      char sz[64];
      // Seventeen significant digits tell any two doubles apart, so a number that was parsed
      // slightly off shows up here. It also means 0.1 prints as n0.10000000000000001, while 1e3
      // prints as plain n1000.
      std::snprintf(sz, sizeof(sz), "n%.17g", v.m_fNumber);
      s += sz;
    }
    if (v.m_nKind == SZPageValue::kBool) s += v.m_bValue ? "btrue" : "bfalse";
  }
  return s + ")";
}

// Each text goes through the parser once with an output and once through ZIsPlainScriptCall, and
// the two must give the same verdict. A new rule in the filter therefore needs a row for what it
// accepts and a row for what it refuses.
TEST(ZParsePageCallTest, OneCallWithLiteralArgumentsAndNothingElse) {
  struct {
    const char* szText;
    const char* szParsed;  // null: refused
  } const cases[] = {
      // The filter's own examples.
      {"Notify(1)", "Notify(n1)"},
      {"Notify(1);", "Notify(n1)"},
      {"Notify (1)", "Notify(n1)"},
      {"Notify(1) ;  ", "Notify(n1)"},
      {"  Notify(-1)", "Notify(n-1)"},
      {"Notify(3)", "Notify(n3)"},
      {"OnItemLoaded(2)", "OnItemLoaded(n2)"},
      {"_Private()", "_Private()"},
      {"Go( )", "Go()"},
      // Literals.
      {"Show('red', \"blue\", 2.5, -0.25, 1e3, true, false)",
       "Show(s\"red\",s\"blue\",n2.5,n-0.25,n1000,btrue,bfalse)"},
      {"Say('it\\'s', \"a \\\"b\\\"\", 'back\\\\slash')", "Say(s\"it's\",s\"a \"b\"\",s\"back\\slash\")"},
      {"Say('\\x41\\u00e9', 'tab\\there')", "Say(s\"A\xC3\xA9\",s\"tab\there\")"},
      {"Say('a;b)c(d', \"x'y\")", "Say(s\"a;b)c(d\",s\"x'y\")"},
      {"N(.5, +2, 0.1)", "N(n0.5,n2,n0.10000000000000001)"},
      // Injections and second statements.
      {"F(0);steal();G()", nullptr},
      {"F(0); steal()", nullptr},
      {"F(0);;", nullptr},
      {"F(alert(1))", nullptr},
      {"F(document.cookie)", nullptr},
      {"F(x)", nullptr},
      {"F(1)(2)", nullptr},
      {"F(1).call()", nullptr},
      {"F(1)+G(2)", nullptr},
      {"F(1) G(2)", nullptr},
      {"F['x'](1)", nullptr},
      {"F.apply(null)", nullptr},
      {"F(1,)", nullptr},
      {"F(,1)", nullptr},
      {"F(1 2)", nullptr},
      {"F('open)", nullptr},
      {"F('a\\q')", nullptr},
      {"F('a\nb')", nullptr},
      {"F('\\ud800')", nullptr},
      {"F(1e999)", nullptr},
      {"F(NaN)", nullptr},
      {"F(Infinity)", nullptr},
      {"F(null)", nullptr},
      {"F(0x10)", nullptr},
      {"F(1", nullptr},
      {"F", nullptr},
      {"(1)", nullptr},
      {"", nullptr},
      {" ; ", nullptr},
      {"F(1) // x", nullptr},
      {"F(1)\n", nullptr},
      // Lower-case and evaluating names.
      {"alert('x')", nullptr},
      {"eval('x')", nullptr},
      {"notify(1)", nullptr},
      {"window.Notify(1)", nullptr},
      {"Function('alert(1)')", nullptr},
      {"Eval('x')", nullptr},
      {"SetTimeout('x', 1)", nullptr},
      {"1Notify()", nullptr},
      {"No-tify()", nullptr},
  };
  for (const auto& c : cases) {
    SZPageCall call;
    bool bParsed = ZParsePageCall(c.szText, &call);
    EXPECT_EQ(bParsed, c.szParsed != nullptr) << c.szText;
    EXPECT_EQ(ZIsPlainScriptCall(c.szText), bParsed) << c.szText;
    // Both conditions are needed: a text that was accepted against expectation has a null
    // szParsed, which must not reach the string comparison. The mismatch itself is already
    // reported above.
    if (bParsed && c.szParsed) {
      EXPECT_EQ(Describe(call), c.szParsed) << c.szText;
    }
  }
  // The output pointer may be null, both here and in the two oversized cases below, when just the
  // verdict matters.
  EXPECT_FALSE(ZParsePageCall(nullptr, nullptr));
  // A string argument decodes to at most 64 KiB; escapes count as what they decode to.
  SZPageCall call;
  // A string of exactly kZPageCallMaxString bytes is still accepted, so the limit is inclusive;
  // one byte more is refused.
  std::string edge = "Show(\"" + std::string(kZPageCallMaxString, 'a') + "\")";
  ASSERT_TRUE(ZParsePageCall(edge.c_str(), &call));
  EXPECT_EQ(kZPageCallMaxString, call.m_Values.at(0).m_Text.size());
  std::string over = "Show(\"" + std::string(kZPageCallMaxString + 1, 'a') + "\")";
  EXPECT_FALSE(ZParsePageCall(over.c_str(), nullptr));
  // The escape decodes to the single byte A, which takes the text to one byte over the limit. It
  // sits in the second argument, so the limit is seen to hold past the first one too.
  std::string escaped = "Show(1, '" + std::string(kZPageCallMaxString, 'a') + "\\u0041')";
  EXPECT_FALSE(ZParsePageCall(escaped.c_str(), nullptr));
}

TEST(ZParsePageCallTest, TheBlockedScriptNoticeCarriesAShortenedCopyAsOneString) {
  SZPageCall notice;
  // Both kinds of quote in the copied script become spaces, so steal("x") turns into steal( x ) in
  // the notice.
  ZMakeBlockedScriptNotice("F(0);steal(\"x\")", &notice);
  EXPECT_EQ(notice.m_Name, "alert");
  ASSERT_EQ(notice.m_Values.size(), 1u);
  EXPECT_EQ(notice.m_Values[0].m_nKind, SZPageValue::kString);
  EXPECT_EQ(notice.m_Values[0].m_Text,
            "Execution of this script was blocked by QuarvelPlayer:\nF(0);steal( x )");
  // This script has 3 + 60 + 2 = 65 characters. The notice keeps the first 50, which are x, the
  // bracket, the replaced quote and 47 letters, and then adds three dots.
  std::string longScript = "x('" + std::string(60, 'a') + "')";
  ZMakeBlockedScriptNotice(longScript.c_str(), &notice);
  EXPECT_EQ(notice.m_Values[0].m_Text,
            "Execution of this script was blocked by QuarvelPlayer:\nx( " + std::string(47, 'a') + "...");
}

// The browser is declared before the router, so it is destroyed after it and the address handed
// over in SetUp stays valid for the router's whole life.
class CZWebPageRouterTest : public testing::Test {
 protected:
  void SetUp() override {
    m_Router.SetBrowser(&m_Browser);
    // Relative links are resolved against this address: next.html takes the place of main.qvx in
    // the same folder.
    m_Router.SetStreamURL("http://example.com/w/main.qvx");
  }
  CZRecordingWebBrowser m_Browser;
  CZWebPageRouter m_Router;
};

// Without a holder a call is queued and answered with 7; with one it runs at once and returns the
// browser's own result. A refused script returns -1 either way, yet still produces a
// blocked-script notice.
TEST_F(CZWebPageRouterTest, CallsWithoutAHolderWaitAndRunInOrder) {
  EXPECT_EQ(m_Router.RunPageScript("First('a')", nullptr), 7);
  EXPECT_EQ(m_Router.RunPageScript("alert('x')", nullptr), -1);
  EXPECT_EQ(m_Router.RunPageScript("Second(2);", nullptr), 7);
  EXPECT_TRUE(m_Browser.m_PageCalls.empty());
  // The refused alert('x') is counted as well, because its notice takes a place in the queue
  // between First and Second.
  EXPECT_EQ(m_Router.GetQueuedCount(), 3);
  m_Router.RunQueuedPageCalls();
  ASSERT_EQ(m_Browser.m_PageCalls.size(), 3u);
  EXPECT_EQ(Describe(m_Browser.m_PageCalls[0]), "First(s\"a\")");
  EXPECT_EQ(m_Browser.m_PageCalls[1].m_Name, "alert");
  EXPECT_EQ(Describe(m_Browser.m_PageCalls[2]), "Second(n2)");
  EXPECT_EQ(m_Router.GetQueuedCount(), 0);
  // With a holder the call runs at once and the page's answer comes back.
  m_Browser.m_nPageResult = 3;
  SZScriptContext holder;
  EXPECT_EQ(m_Router.RunPageScript("Now()", &holder), 3);
  // Three calls came from the queue and the fourth went straight to the browser, with no call to
  // RunQueuedPageCalls in between.
  EXPECT_EQ(m_Browser.m_PageCalls.size(), 4u);
  EXPECT_TRUE(m_Browser.m_bHolderGiven.back());
  // The page filled the holder; nothing of it is left once the call returned.
  EXPECT_EQ(holder.m_Value.GetType(), kZValueEmpty);
  // The lower-case name is refused, and since a holder is given the notice also skips the queue
  // and reaches the browser immediately.
  EXPECT_EQ(m_Router.RunPageScript("now()", &holder), -1);
  EXPECT_EQ(holder.m_Value.GetType(), kZValueEmpty);
  EXPECT_EQ(m_Browser.m_PageCalls.back().m_Name, "alert");
  // Nothing without a text or a browser.
  EXPECT_EQ(m_Router.RunPageScript("", nullptr), -1);
  EXPECT_EQ(m_Router.RunPageScript(nullptr, nullptr), -1);
  m_Router.RunPageScript("Late()", nullptr);
  // Taking the browser away drops the call that was still waiting, so it cannot run later against
  // another browser.
  m_Router.SetBrowser(nullptr);
  EXPECT_EQ(m_Router.GetQueuedCount(), 0);
  EXPECT_EQ(m_Router.RunPageScript("Late()", nullptr), -1);
}

// The index is put in before the filter judges the text, so -1 arrives as a number literal and 12
// is replaced inside quotes too, where it stays a string.
TEST_F(CZWebPageRouterTest, RequestScriptsGetTheirItemIndexAndTheSameFilter) {
  EXPECT_EQ(m_Router.RunRequestScript("Notify(TOREPLACE_ITEMINDEX)", -1), 7);
  EXPECT_EQ(m_Router.RunRequestScript("Loaded(TOREPLACE_ITEMINDEX, 'TOREPLACE_ITEMINDEX')", 12), 7);
  EXPECT_EQ(m_Router.RunRequestScript("Notify(TOREPLACE_ITEMINDEX);steal()", 3), -1);
  EXPECT_EQ(m_Router.RunRequestScript("", 3), -1);
  m_Router.RunQueuedPageCalls();
  // Two accepted calls and one notice: the script with a second statement is replaced by an alert,
  // while the empty script adds nothing.
  ASSERT_EQ(m_Browser.m_PageCalls.size(), 3u);
  EXPECT_EQ(Describe(m_Browser.m_PageCalls[0]), "Notify(n-1)");
  EXPECT_EQ(Describe(m_Browser.m_PageCalls[1]), "Loaded(n12,s\"12\")");
  EXPECT_EQ(m_Browser.m_PageCalls[2].m_Name, "alert");
}

TEST_F(CZWebPageRouterTest, ACallQueuedByAPageFunctionWaitsForTheNextRound) {
  // A static local can be used in a lambda without being captured, which lets the callback below
  // stay free of captures.
  static CZWebPageRouter* s_pRouter = nullptr;
  s_pRouter = &m_Router;
  m_Browser.m_pOnPageCall = [](CZRecordingWebBrowser*, const SZPageCall& call) {
    if (call.m_Name == "Again") s_pRouter->RunPageScript("Again()", nullptr);
  };
  m_Router.RunPageScript("Again()", nullptr);
  m_Router.RunPageScript("Other()", nullptr);
  // This round runs the two calls that were waiting when it began. Again queues itself once more
  // from inside the round; if the round went on until the queue was empty, it would never end.
  m_Router.RunQueuedPageCalls();
  EXPECT_EQ(m_Browser.m_PageCalls.size(), 2u);
  EXPECT_EQ(m_Router.GetQueuedCount(), 1);
  // The second round runs the call left by the first, which brings the total to three and queues
  // yet another.
  m_Router.RunQueuedPageCalls();
  EXPECT_EQ(m_Browser.m_PageCalls.size(), 3u);
  m_Browser.m_pOnPageCall = nullptr;
}

// Refused schemes return -1 without reaching the browser. Accepted links are recorded with their
// target, _blank when the second argument is true and _self otherwise.
TEST_F(CZWebPageRouterTest, LinksAreCheckedAndResolvedBeforeTheBrowserSeesThem) {
  EXPECT_EQ(m_Router.OpenHyperlink("next.html", false), 7);
  EXPECT_EQ(m_Router.OpenHyperlink("https://example.org/", true), 7);
  EXPECT_EQ(m_Router.OpenHyperlink("javascript:alert(1)", false), -1);
  EXPECT_EQ(m_Router.OpenHyperlink("file:///etc/passwd", false), -1);
  ASSERT_EQ(m_Browser.m_OpenedURLs.size(), 2u);
  EXPECT_EQ(m_Browser.m_OpenedURLs[0], "http://example.com/w/next.html _self");
  EXPECT_EQ(m_Browser.m_OpenedURLs[1], "https://example.org/ _blank");
  // A browser that refuses.
  m_Browser.m_nPageResult = -1;
  // The link itself is acceptable, as the first call showed, so this -1 is the browser's own
  // answer passed through.
  EXPECT_EQ(m_Router.OpenHyperlink("next.html", false), -1);
}

}  // namespace
