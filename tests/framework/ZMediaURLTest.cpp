// The URL checks: media URLs of downloads, and links and downloads resolved
// against the address of the stream that asks for them.
#include <gtest/gtest.h>

#include <string>

#include "CZString.h"
#include "ZMediaURL.h"

namespace {

// Relative rows build on the folder part of this address, /worlds/shop/, whose two levels matter
// for the rows with dot segments.
constexpr const char* kRemote = "http://example.com/worlds/shop/main.qvx";
constexpr const char* kLocal = "file:///home/user/worlds/main.qvx";

// A null szBase stands for a scene whose stream address is unknown, which differs from the empty
// string that one row also tries.
struct SZLinkCase {
  const char* szText;
  const char* szBase;
  const char* szExpected;  // null: refused
};

// Runs either resolver through a function pointer, since both have the same signature. Success is
// reported through pOk and the text is returned, so a caller must look at pOk before it trusts the
// text.
std::string Resolved(int (*pfn)(const char*, const char*, CZString*), const char* szText, const char* szBase,
                     bool* pOk) {
  CZString out;
  int n = pfn(szText, szBase, &out);
  *pOk = n >= 0;
  // Any result from zero up counts as accepted, but an accepted one must be exactly 7. Refusals
  // are held to being negative and to no particular code.
  if (*pOk) {
    EXPECT_EQ(n, 7);
  }
  // A std::string must not be built from a null pointer, so a result without text becomes an empty
  // string.
  return out.GetText() ? out.GetText() : "";
}

TEST(ZResolveLinkURLTest, OnlyWebAndMailLinksLeaveTheSceneResolvedAgainstTheStream) {
  // Some rows worked through: "../../../../up.html" climbs past both folders of kRemote, and the
  // surplus steps are dropped at the root, giving /up.html. "?q=2" keeps main.qvx while
  // "page.html" replaces it. A scheme is lowered but a host keeps its case. The entity row passes
  // because its "#" starts a fragment before any colon, so no scheme is seen. The letter C3 A9
  // becomes %C3%A9, whereas a lone E9 or C3 is not valid UTF-8 and is refused.
  const SZLinkCase cases[] = {
      // Absolute links, schemes in any case, blanks around.
      {"http://example.org/a.html", kRemote, "http://example.org/a.html"},
      {"HTTPS://Example.org/A?b=1#c", kRemote, "https://Example.org/A?b=1#c"},
      {"  http://example.org/  ", kRemote, "http://example.org/"},
      {"mailto:shop@example.com", kRemote, "mailto:shop@example.com"},
      {"MailTo:shop@example.com?subject=Hi", nullptr, "mailto:shop@example.com?subject=Hi"},
      {"http://example.org/x", nullptr, "http://example.org/x"},
      // Relative links of a remote stream.
      {"page.html", kRemote, "http://example.com/worlds/shop/page.html"},
      {"../other/page.html?x=1", kRemote, "http://example.com/worlds/other/page.html?x=1"},
      {"../../../../up.html", kRemote, "http://example.com/up.html"},
      {"/root.html", kRemote, "http://example.com/root.html"},
      {"./a/./b/../c.html", kRemote, "http://example.com/worlds/shop/a/c.html"},
      {"//cdn.example.net/x.html", kRemote, "http://cdn.example.net/x.html"},
      {"?q=2", kRemote, "http://example.com/worlds/shop/main.qvx?q=2"},
      {"#part", kRemote, "http://example.com/worlds/shop/main.qvx#part"},
      {"page.html", "https://example.com", "https://example.com/page.html"},
      // Relative links of a local stream stay local; a remote stream never reaches files.
      {"page.html", kLocal, "file:///home/user/worlds/page.html"},
      {"FILE:///etc/hosts", kLocal, "file:///etc/hosts"},
      {"file:///etc/hosts", kRemote, nullptr},
      {"file://server/share/x.html", kRemote, nullptr},
      // A local stream reaches local files only: no other host, no share path.
      {"file://server/share/x.html", kLocal, nullptr},
      {"//server/share/x.html", kLocal, nullptr},
      {"file:////server/share/x.html", kLocal, nullptr},
      {"file://localhost/etc/hosts", kLocal, "file://localhost/etc/hosts"},
      {"file://LocalHost/etc/hosts", kLocal, "file://LocalHost/etc/hosts"},
      // Without a stream address nothing relative resolves.
      {"page.html", nullptr, nullptr},
      {"page.html", "", nullptr},
      {"page.html", "mailto:x@example.com", nullptr},
      // Script and data schemes, in every disguise.
      {"javascript:alert(1)", kRemote, nullptr},
      {"JavaScript:alert(1)", kRemote, nullptr},
      {"  javascript:alert(1)", kRemote, nullptr},
      {"vbscript:msgbox(1)", kRemote, nullptr},
      {"data:text/html,<b>x</b>", kRemote, nullptr},
      {"data:text/html;base64,PGI+eDwvYj4=", kRemote, nullptr},
      {"java%73cript:alert(1)", kRemote, nullptr},
      {"%6Aavascript:alert(1)", kRemote, nullptr},
      // An entity is no escape in a URL: this is a path and a fragment of the stream's site.
      {"&#106;avascript:alert(1)", kRemote, "http://example.com/worlds/shop/&#106;avascript:alert(1)"},
      {"java\tscript:alert(1)", kRemote, nullptr},
      {"java\nscript:alert(1)", kRemote, nullptr},
      {"\x01javascript:alert(1)", kRemote, nullptr},
      {"java script:alert(1)", kRemote, nullptr},
      {"ftp://example.org/x", kRemote, nullptr},
      {"about:blank", kRemote, nullptr},
      {"\\\\evil.example/x", kRemote, nullptr},
      {":foo", kRemote, nullptr},
      // Malformed web links.
      {"http:page.html", kRemote, nullptr},
      {"http://", kRemote, nullptr},
      {"mailto:", kRemote, nullptr},
      {"http://example.org/%zz", kRemote, nullptr},
      {"http://example.org/\xE9t\xE9", kRemote, nullptr},
      {"", kRemote, nullptr},
      {"   ", kRemote, nullptr},
      {nullptr, kRemote, nullptr},
      // Ordinary links a page author writes: blanks, letters beyond ASCII in
      // UTF-8 and characters such as "|" are escaped; every scheme rule holds.
      {"my page.html", kRemote, "http://example.com/worlds/shop/my%20page.html"},
      {"http://example.org/caf\xC3\xA9 menu.html", kRemote, "http://example.org/caf%C3%A9%20menu.html"},
      {"http://example.org/a|b?x={1}", kRemote, "http://example.org/a%7Cb?x=%7B1%7D"},
      {"\xE2\x82\xAC.html#\xC2\xA7 2", kRemote, "http://example.com/worlds/shop/%E2%82%AC.html#%C2%A7%202"},
      {"mailto:shop@example.com?subject=Hello there", kRemote,
       "mailto:shop@example.com?subject=Hello%20there"},
      {"file:///my worlds/a.html", kRemote, nullptr},
      {"java\xC3\xA9script:alert(1)", kRemote, nullptr},
      {"javascript :alert(1)", kRemote, nullptr},
      {"java|script:alert(1)", kRemote, nullptr},
      {"http://example.org/\xC3", kRemote, nullptr},
      {"http://example.org/\xF8\x88\x80\x80\x80", kRemote, nullptr},
  };
  // The trace names the text and base of the row, so a failure can be found in the table. Null
  // pointers are replaced in it because they cannot be joined to a std::string.
  for (const SZLinkCase& c : cases) {
    bool bOk = false;
    std::string s = Resolved(&ZResolveLinkURL, c.szText, c.szBase, &bOk);
    SCOPED_TRACE(std::string(c.szText ? c.szText : "(null)") + " against " +
                 (c.szBase ? c.szBase : "(null)"));
    EXPECT_EQ(bOk, c.szExpected != nullptr);
    // The text is compared just when acceptance was both expected and given; a wrong verdict is
    // already reported by the line above and would make a second failure here meaningless.
    if (c.szExpected && bOk) {
      EXPECT_EQ(s, c.szExpected);
    }
  }
  // The length limit counts the resolved text too.
  std::string longLink = "http://example.org/" + std::string(8200, 'a');
  // The link is 19 + 8200 = 8219 characters long. The flag starts as true so that the check below
  // proves the call cleared it.
  bool bOk = true;
  Resolved(&ZResolveLinkURL, longLink.c_str(), kRemote, &bOk);
  EXPECT_FALSE(bOk);
}

// Downloads follow the link rules for relative addresses and local streams, but mailto, which a
// link may use, is refused here.
TEST(ZResolveDownloadURLTest, DownloadsAreWebOnlyAndFilesOnlyForALocalStream) {
  // The javascript row ends in .qvx to show that a fitting extension does not make up for a
  // refused scheme. The file row appears with both bases: accepted for kLocal and refused for
  // kRemote.
  const SZLinkCase cases[] = {
      {"more.qvx", kRemote, "http://example.com/worlds/shop/more.qvx"},
      {"https://example.org/w.qvx", kRemote, "https://example.org/w.qvx"},
      {"more.qvx", kLocal, "file:///home/user/worlds/more.qvx"},
      {"file:///tmp/w.qvx", kLocal, "file:///tmp/w.qvx"},
      {"file:///tmp/w.qvx", kRemote, nullptr},
      {"file://otherhost/share/w.qvx", kLocal, nullptr},
      {"//otherhost/share/w.qvx", kLocal, nullptr},
      {"mailto:x@example.com", kRemote, nullptr},
      {"javascript:x.qvx", kRemote, nullptr},
      {"ftp://example.org/w.qvx", kRemote, nullptr},
      {"more.qvx", nullptr, nullptr},
  };
  for (const SZLinkCase& c : cases) {
    bool bOk = false;
    std::string s = Resolved(&ZResolveDownloadURL, c.szText, c.szBase, &bOk);
    // The text is used without a null check, so a row with a null szText would need the guard that
    // the link test has.
    SCOPED_TRACE(std::string(c.szText) + " against " + (c.szBase ? c.szBase : "(null)"));
    EXPECT_EQ(bOk, c.szExpected != nullptr);
    if (c.szExpected && bOk) {
      EXPECT_EQ(s, c.szExpected);
    }
  }
}

TEST(ZIsValidMediaURLTest, LengthCharactersSchemeAndExtensionList) {
  struct {
    const char* szURL;
    // The same file name can pass for one kind and fail for another, so each row states the kind
    // it is checked against.
    int32_t nKind;
    bool bValid;
  } const cases[] = {
      {"http://example.com/w.qvx", kZMediaKindStream, true},
      {"http://example.com/W.QVX", kZMediaKindStream, true},
      {"  w.qvx  ", kZMediaKindStream, true},
      {"file:///tmp/w.qvx", kZMediaKindStream, true},
      {"https://example.com/w.qvx?x=1", kZMediaKindStream, false},
      {"ftp://example.com/w.qvx", kZMediaKindStream, false},
      {"HTTP://example.com/w.qvx", kZMediaKindStream, false},
      {"http://a://b/w.qvx", kZMediaKindStream, false},
      // A scheme without "://" is run or decoded by the browser, never fetched.
      {"javascript:alert(1)//.qvx", kZMediaKindStream, false},
      {"JavaScript:x.qvx", kZMediaKindStream, false},
      {"data:text/plain,w.qvx", kZMediaKindStream, false},
      {"scenes/w.qvx", kZMediaKindStream, true},
      {"http://example.com/w.jpg", kZMediaKindStream, false},
      {"http://example.com/PIC.JPG", kZMediaKindImage, true},
      {"http://example.com/pic.peg", kZMediaKindImage, false},
      {"http://example.com/pic.", kZMediaKindImage, false},
      {"http://example.com/pic", kZMediaKindImage, false},
      {"http://example.com/clip.gif", kZMediaKindMovie, true},
      {"http://example.com/song.midi", kZMediaKindSound, true},
      {"http://example.com/song.mid", kZMediaKindImage, false},
      {"http://example.com/w.qvx", 2, false},
      {"http://example.com/a b.qvx", kZMediaKindStream, false},
      {"http://example.com/a\x7F.qvx", kZMediaKindStream, false},
      {"http://example.com/\xC3\xA9.qvx", kZMediaKindStream, false},
      {"", kZMediaKindStream, false},
      {nullptr, kZMediaKindStream, false},
  };
  // A failed row does not stop the loop. The message carries URL and kind, since several rows
  // share nearly the same text.
  for (const auto& c : cases)
    EXPECT_EQ(ZIsValidMediaURL(c.szURL, c.nKind), c.bValid)
        << (c.szURL ? c.szURL : "(null)") << " kind " << c.nKind;
  // This one has 19 + 8200 + 4 = 8223 characters and is too long, although its scheme, characters
  // and extension would pass.
  std::string longURL = "http://example.com/" + std::string(8200, 'a') + ".qvx";
  EXPECT_FALSE(ZIsValidMediaURL(longURL.c_str(), kZMediaKindStream));
  // Here 8188 letters and the 4 of ".qvx" make exactly 8192 characters, a length that must still
  // be accepted.
  std::string edge = std::string(8192 - 4, 'a') + ".qvx";
  EXPECT_TRUE(ZIsValidMediaURL(edge.c_str(), kZMediaKindStream));
}

// The name is cut to what follows its last slash or backslash, then joined to the stream's folder.
// "../../../etc/passwd" thus becomes passwd inside /home/user/worlds. Names that leave nothing,
// "." or ".." are refused, as is one with a control character.
TEST(ZResolveLocalMediaPathTest, PictureNamesOpenOnlyFileNamesInsideALocalStreamsFolder) {
  struct {
    const char* szName;
    const char* szLocal;  // the path for kLocal; null: refused
  } const cases[] = {
      {"wood.jpg", "/home/user/worlds/wood.jpg"},
      {"textures/wood.jpg", "/home/user/worlds/wood.jpg"},
      {"C:\\textures\\wood.jpg", "/home/user/worlds/wood.jpg"},
      {"/etc/passwd", "/home/user/worlds/passwd"},
      {"../../../etc/passwd", "/home/user/worlds/passwd"},
      {"..", nullptr},
      {".", nullptr},
      {"textures/..", nullptr},
      {"", nullptr},
      {"dir/", nullptr},
      // Escapes are not decoded in a name: these are literal file names in the folder.
      {"..%2f..%2fetc%2fpasswd", "/home/user/worlds/..%2f..%2fetc%2fpasswd"},
      {"%2e%2e", "/home/user/worlds/%2e%2e"},
      {"a b.png", "/home/user/worlds/a b.png"},
      {"bad\x01name.png", nullptr},
      {"file:///etc/passwd", "/home/user/worlds/passwd"},
      {"http://evil.example/x.png", "/home/user/worlds/x.png"},
  };
  for (const auto& c : cases) {
    CZString out;
    // Each name is first tried with the local stream, where the table decides, and then with
    // streams that must refuse it however harmless the name is.
    int n = ZResolveLocalMediaPath(c.szName, kLocal, &out);
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(n >= 0, c.szLocal != nullptr);
    // The path has to be compared before the loop below, which passes the same string to further
    // calls.
    if (c.szLocal) {
      EXPECT_STREQ(out.GetText(), c.szLocal);
    }
    // A remote or unknown stream never reaches a file.
    for (const char* szStream : {kRemote, "", "https://example.com/w.qvx", "file://server/share/w.qvx"})
      EXPECT_LT(ZResolveLocalMediaPath(c.szName, szStream, &out), 0) << szStream;
    // Kept out of the list above because nullptr has a type of its own, and the braced list could
    // not deduce one element type with it.
    EXPECT_LT(ZResolveLocalMediaPath(c.szName, nullptr, &out), 0);
  }
  // The folder of the stream address: escapes decoded, dot segments gone, Windows drives.
  struct {
    // Escapes are decoded before dot segments are removed: in "/srv/w/%2e%2e/main.qvx" the escape
    // turns into "..", which cancels w and leaves /srv/. For a drive address the slash before "C:"
    // is dropped.
    const char* szStream;
    const char* szPath;
  } const folders[] = {
      {"file:///home/my%20worlds/main.qvx", "/home/my worlds/p.png"},
      {"file://localhost/srv/w/a/../main.qvx", "/srv/w/p.png"},
      {"file:///srv/w/%2e%2e/main.qvx", "/srv/p.png"},
      {"FILE:///C:/worlds/main.qvx", "C:/worlds/p.png"},
      {"file:///main.qvx", "/p.png"},
  };
  for (const auto& f : folders) {
    CZString out;
    // Fatal, unlike the check after it, because the path says nothing once the call has failed.
    ASSERT_EQ(ZResolveLocalMediaPath("p.png", f.szStream, &out), 7) << f.szStream;
    EXPECT_STREQ(out.GetText(), f.szPath);
  }
  CZString out;
  // %00 would decode to a zero byte, which ends a C string early, so the address is refused.
  EXPECT_LT(ZResolveLocalMediaPath("p.png", "file:///srv/%00/main.qvx", &out), 0);
  // A share path is no local folder.
  EXPECT_LT(ZResolveLocalMediaPath("p.png", "file:////server/share/main.qvx", &out), 0);
  // Only the platform's own separator splits the folder: an escaped backslash is part of a name.
  ASSERT_EQ(ZResolveLocalMediaPath("p.png", "file:///srv/a%5C..%5Cother/main.qvx", &out), 7);
#ifdef _WIN32
  // %5C decodes to a backslash, which separates folders on Windows. The address is then read as a,
  // "..", other, and the first two cancel out.
  EXPECT_STREQ(out.GetText(), "/srv/other/p.png");
#else
  // Elsewhere a backslash is an ordinary character, so the decoded text stays one folder name and
  // its dots remove nothing. The doubled backslashes are C++ escapes for single ones.
  EXPECT_STREQ(out.GetText(), "/srv/a\\..\\other/p.png");
#endif
  EXPECT_LT(ZResolveLocalMediaPath(nullptr, kLocal, &out), 0);
}

}  // namespace
