// The movie map: kinds by extension, the stream part with embedded data, the
// frame upload at every bind, unloading, and the sources it refuses.
#include "CZMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CZFakeUniverseMgr.h"
#include "CZIStream.h"
#include "CZOStream.h"
#include "CZRecordingGraphPort.h"
#include "ZMediaTestDoubles.h"

namespace {

// Installs itself as the process-wide movie buffer maker for as long as it lives and puts the
// previous one back when it dies, so two of these must be nested, not overlapped. Its buffers are
// filled in with fixed sizes and write their calls to m_Log, so the maker has to outlive every
// movie that holds one.
class CZTestMovieMaker : public IZMovieBufferMaker {
 public:
  CZTestMovieMaker() : m_pOld(ZSetMovieBufferMaker(this)) {}
  ~CZTestMovieMaker() override { ZSetMovieBufferMaker(m_pOld); }
  IZMovieBuffer* NewMovieBuffer(int32_t nKind) override {
    m_Kinds.push_back(nKind);
    auto* p = new CZRecordingMovieBuffer(&m_Log);
    p->m_nWidth = 320;
    p->m_nHeight = 240;
    p->m_nTexWidth = 512;
    p->m_nTexHeight = 256;
    p->m_pPixels = m_Pixels;
    // The result is copied when the buffer is made, so a later change of the maker's m_nLoadResult
    // affects only buffers made after it.
    p->m_nLoadResult = m_nLoadResult;
    m_pLast = p;
    return p;
  }
  IZMovieBufferMaker* m_pOld;
  std::vector<int32_t> m_Kinds;
  std::vector<std::string> m_Log;
  // Not owned: the movie deletes the buffer, so this pointer may be used only while the movie
  // still holds it.
  CZRecordingMovieBuffer* m_pLast = nullptr;
  uint8_t m_Pixels[4] = {0, 0, 0, 0};
  int m_nLoadResult = 7;
};

// Builds the movie's stream part by hand in version 1.5.200, mode 2. The count is passed apart
// from the bytes, so a test can write a count that does not match the data behind it, such as 1 <<
// 24 before 8 bytes.
std::vector<uint8_t> MovieRecord(uint8_t nKind, bool bFromURL, int32_t nCount,
                                 const std::vector<uint8_t>& bytes) {
  CZOMemoryStream out;
  out.SetVersion(1, 5, 200, 0);
  out.SetStreamMode(2);
  CZMovie blank;
  // The qualified call goes past the virtual one and writes just the base class part; the movie's
  // own fields follow by hand in the order the reader expects.
  EXPECT_GE(blank.CZDataMap::WriteData(out), 0);
  out.WriteCString("clips/intro.gif");
  out.WriteIndex(10, nKind);
  out.WriteBool(bFromURL);
  if (bFromURL) {
    out.WriteCString("http://example.com/intro.gif");
  } else {
    out.WriteInt32(nCount);
    if (!bytes.empty()) out.WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Offers the movie only the first n bytes, which is how the truncation test cuts a record. Version
// and mode must equal those in MovieRecord, because the layout depends on them.
int Read(CZMovie& movie, const std::vector<uint8_t>& bytes, size_t n) {
  CZIMemoryStream in(bytes.data(), static_cast<int32_t>(n));
  in.SetVersion(1, 5, 200, 0);
  in.SetStreamMode(2);
  return movie.ReadData(in);
}

class CZMovieTest : public ::testing::Test {
 protected:
  void SetUp() override { m_Movie.SetUniverseMgr(&m_Mgr); }
  // Declared before the movie and so destroyed after it: a buffer still held by the movie dies
  // while the maker and its log exist.
  CZTestMovieMaker m_Maker;
  CZFakeUniverseMgr m_Mgr;
  CZMovie m_Movie;
};

}  // namespace

TEST(CZMovieKindTest, ExtensionTable) {
  struct SZCase {
    const char* szText;
    int32_t nKind;
  };
  // The last extension counts and case does not: "a.b.GIF" gives 9. A trailing slash is tolerated,
  // while a mere beginning such as ".mo" is unknown and gives -1.
  const SZCase cases[] = {{"a.mov", 5},     {"a.movie", 5}, {"A.AVI", 6},          {"x/y.mpg", 7},
                          {"clip.MPEG", 7}, {"f.swf", 8},   {"a.b.GIF", 9},        {"a.mp4", -1},
                          {"noext", -1},    {"a.gif/", 9},  {"http://h/a.mo", -1}, {"", -1}};
  for (const SZCase& c : cases) {
    EXPECT_EQ(CZMovie::KindOfExtension(c.szText), c.nKind) << c.szText;
    CZMovie movie;
    // No row of the table yields 3, so finding 3 afterwards proves that an unknown extension
    // leaves the kind alone.
    movie.SetKind(3);
    movie.SetKindFromExtension(c.szText);
    EXPECT_EQ(movie.GetKind(), c.nKind < 0 ? 3 : c.nKind) << c.szText;
  }
}

TEST_F(CZMovieTest, EmbeddedDataLoadsAndEveryBindUploads) {
  std::vector<uint8_t> data = {'G', 'I', 'F', '8', '9', 'a'};
  std::vector<uint8_t> rec = MovieRecord(9, false, static_cast<int32_t>(data.size()), data);
  ASSERT_EQ(Read(m_Movie, rec, rec.size()), 7);
  EXPECT_EQ(m_Movie.GetName(), std::string("intro.gif"));
  ASSERT_NE(m_Movie.GetBuffer(), nullptr);
  EXPECT_EQ(m_Maker.m_pLast->m_nLoadedCount, 6);
  EXPECT_EQ(m_Maker.m_pLast->m_nLoadedKind, 9);
  EXPECT_TRUE(m_Movie.HasPixels());
  EXPECT_TRUE(m_Movie.IsKindOf(kZClassImageMap) && m_Movie.IsKindOf(125));
  CZColor mean;
  m_Movie.GetMeanColor(true, mean);
  // The fake frame holds only zero bytes, yet the component is 1, so the mean colour is not
  // computed from the frame.
  EXPECT_EQ(mean.m_fRGBA[0], 1.0f);
  EXPECT_EQ(m_Movie.GetPixelFormat(), 2u);
  EXPECT_FALSE(m_Movie.PrepareCubeMap(nullptr, false));
  // The width is that of the picture, 320, and not that of the larger texture, 512.
  EXPECT_EQ(m_Movie.GetParamLong(kZParamMovieWidth, 0), 320);

  CZRecordingGraphPort port;
  port.m_Calls.clear();
  EXPECT_TRUE(m_Movie.BindTexture(&port, true));
  EXPECT_TRUE(m_Movie.BindTexture(&port, false));
  std::vector<std::string> uploads;
  for (const std::string& s : port.m_Calls)
    if (s.rfind("CreateTexture", 0) == 0 || s.rfind("UpdateTexture", 0) == 0) uploads.push_back(s);
  // Two binds must leave two uploads, one for each even though the frame did not change. The
  // second has to be an update, which shows that the texture is kept and refilled instead of being
  // made again.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].rfind("UpdateTexture", 0), 0u);
  // Without frame memory nothing binds and no texture is made.
  m_Maker.m_pLast->m_pPixels = nullptr;
  // A fresh port has no texture of this movie yet, so an empty call list proves that the missing
  // frame is noticed before anything is created.
  CZRecordingGraphPort other;
  other.m_Calls.clear();
  EXPECT_FALSE(m_Movie.BindTexture(&other, false));
  EXPECT_TRUE(other.m_Calls.empty());

  m_Movie.Play();
  m_Movie.Stop();
  // The whole log is compared, so an additional logged call to the buffer during the binds would
  // fail here too.
  EXPECT_EQ(m_Maker.m_Log, (std::vector<std::string>{"LoadMemory", "Play", "Stop"}));
  // Unload forgets the kind and the buffer.
  m_Movie.Unload();
  EXPECT_EQ(m_Movie.GetKind(), 0);
  EXPECT_EQ(m_Movie.GetBuffer(), nullptr);
  EXPECT_FALSE(m_Movie.BindTexture(&port, false));
}

TEST_F(CZMovieTest, ScriptedContentIsKeptButNeverPlayed) {
  std::vector<uint8_t> data(16, 0x46);
  std::vector<uint8_t> rec = MovieRecord(8, false, 16, data);
  // The read succeeds although no buffer results. The maker's empty kind list shows that it was
  // not even asked for one.
  ASSERT_EQ(Read(m_Movie, rec, rec.size()), 7);
  EXPECT_EQ(m_Movie.GetKind(), 8);
  EXPECT_EQ(m_Movie.GetBuffer(), nullptr);
  EXPECT_TRUE(m_Maker.m_Kinds.empty());
  CZOMemoryStream out;
  out.SetVersion(1, 5, 200, 0);
  // The written form uses mode 1 whereas the record above used mode 2; the reader of the copy must
  // be set to the same mode.
  out.SetStreamMode(1);
  ASSERT_GE(m_Movie.WriteData(out), 0);
  CZMovie copy;
  CZIMemoryStream in(out.GetData(), out.GetSize());
  in.SetVersion(1, 5, 200, 0);
  in.SetStreamMode(1);
  ASSERT_EQ(copy.ReadData(in), 7);
  EXPECT_EQ(copy.GetKind(), 8);
  // A buffer that cannot load is deleted at once.
  m_Maker.m_nLoadResult = -1;
  // Kind 9 does reach the maker, unlike kind 8, so the -1 comes from the buffer's own failed load
  // and is handed on to the caller.
  EXPECT_EQ(m_Movie.LoadFromMemory(16, data.data(), 9), -1);
  EXPECT_EQ(m_Movie.GetBuffer(), nullptr);
}

TEST_F(CZMovieTest, AnAddressIsRefusedAndLoadsNothing) {
  std::vector<uint8_t> rec = MovieRecord(9, true, 0, {});
  ASSERT_EQ(Read(m_Movie, rec, rec.size()), 7);
  EXPECT_TRUE(m_Movie.IsFromURL());
  EXPECT_FALSE(m_Movie.SupportsLoadPhase(2));
  // The state is 2 after the read and drops to 0 once Load has run, even though Load made no
  // buffer. The address is therefore not left waiting for another try.
  EXPECT_EQ(m_Movie.GetLoadState(), 2);
  m_Movie.Load();
  EXPECT_EQ(m_Movie.GetBuffer(), nullptr);
  EXPECT_TRUE(m_Maker.m_Kinds.empty());
  EXPECT_EQ(m_Movie.GetLoadState(), 0);
  EXPECT_EQ(m_Movie.LoadFromURL(), -1);
  // The URL is written only while from URL; the name only while not.
  m_Movie.SetParamString(kZParamMovieName, 0, "other.gif");
  // The name is still the file part of "clips/intro.gif" from the record, because the new name was
  // ignored while the movie is from a URL.
  EXPECT_EQ(m_Movie.GetName(), std::string("intro.gif"));
  m_Movie.ChangeURL("http://example.com/b.mp4");
  EXPECT_EQ(m_Movie.LoadFromURL(), -1);  // unknown extension
  // Turning the flag off swaps the two rules: the URL now ignores writes, so it stays at b.mp4,
  // and the name accepts them.
  m_Movie.SetFromURL(false);
  m_Movie.SetParamString(kZParamMovieURL, 0, "http://example.com/c.gif");
  EXPECT_EQ(m_Movie.GetURL().GetText(), std::string("http://example.com/b.mp4"));
  // A page's name keeps only its file-name part.
  m_Movie.SetParamString(kZParamMovieName, 0, "../../secret/x.gif");
  EXPECT_EQ(m_Movie.GetName(), std::string("x.gif"));
}

TEST_F(CZMovieTest, HostileCountsAndTruncation) {
  std::vector<uint8_t> data(8, 1);
  std::vector<uint8_t> rec = MovieRecord(9, false, 1 << 24, data);
  EXPECT_EQ(Read(m_Movie, rec, rec.size()), -4);
  // A negative count is treated as no data and not as an error, whereas a count larger than the
  // remaining bytes gives -4.
  rec = MovieRecord(9, false, -7, {});
  EXPECT_EQ(Read(m_Movie, rec, rec.size()), 7);  // nothing to load
  EXPECT_EQ(m_Movie.GetBuffer(), nullptr);
  rec = MovieRecord(9, false, 8, data);
  // Tries each proper prefix, from nothing up to one byte short. A new movie is used each time so
  // that no state carries over from the previous failure.
  for (size_t n = 0; n < rec.size(); ++n) {
    CZMovie movie;
    EXPECT_LT(Read(movie, rec, n), 0) << n;
    EXPECT_EQ(movie.GetBuffer(), nullptr) << n;
  }
}

namespace {
// A browser that takes every data request.
class CZDownloadingMgr : public CZFakeUniverseMgr {
 public:
  // Only records the request and accepts it with 7; no data is ever delivered, so the test reports
  // the end of the download itself.
  int RequestDataDownload(const char* szURL, bool bCheck, bool, IZDownloadRequester* pRequester) override {
    m_Requests.push_back(szURL);
    m_bChecked = bCheck;
    m_pRequester = pRequester;
    return 7;
  }
  std::vector<std::string> m_Requests;
  bool m_bChecked = false;
  IZDownloadRequester* m_pRequester = nullptr;
};
}  // namespace

// Only a GIF address that passes the media check goes to the browser; nothing
// else is opened, and a refused request does not fall back.
TEST(CZMovieDownloadTest, OnlyCheckedGifAddressesGoThroughTheBrowser) {
  CZTestMovieMaker maker;
  struct SZCase {
    const char* szURL;
    int nExpected;
    bool bRequested;
  };
  // The refused rows differ in their cause: .mov and .swf are known kinds but not GIF, ftp is
  // another scheme, and the last has a space in its host name.
  const SZCase cases[] = {
      {"http://example.com/intro.gif", 7, true},   {"https://example.com/a/b.GIF", 7, true},
      {"http://example.com/intro.mov", -1, false}, {"http://example.com/flash.swf", -1, false},
      {"ftp://example.com/intro.gif", -1, false},  {"http://exa mple.com/intro.gif", -1, false}};
  for (const SZCase& c : cases) {
    CZDownloadingMgr mgr;
    CZMovie movie;
    movie.SetUniverseMgr(&mgr);
    movie.SetFromURL(true);
    movie.ChangeURL(c.szURL);
    EXPECT_EQ(movie.LoadFromURL(), c.nExpected) << c.szURL;
    EXPECT_EQ(mgr.m_Requests.size(), c.bRequested ? 1u : 0u) << c.szURL;
    EXPECT_TRUE(maker.m_Kinds.empty()) << c.szURL;
    // A refused address leaves no requester and no download, so the checks below would have
    // nothing to look at.
    if (!c.bRequested) continue;
    EXPECT_TRUE(mgr.m_bChecked);
    EXPECT_EQ(mgr.m_pRequester, &movie);
    EXPECT_TRUE(movie.IsDownloading());
    EXPECT_EQ(movie.LoadFromURL(), -8);  // one request at a time
    // Unloading while downloading cancels this requester's downloads.
    movie.Unload();
    ASSERT_EQ(mgr.m_Cancelled.size(), 1u);
    EXPECT_EQ(mgr.m_Cancelled[0], &movie);
    EXPECT_EQ(movie.GetDownloadState(), 0);
    // The finish report is taken even after the cancel: the state becomes the 4 passed in, and the
    // movie no longer asks to be loaded.
    movie.OnDownloadFinished(4);
    EXPECT_EQ(movie.GetDownloadState(), 4);
    EXPECT_FALSE(movie.NeedsLoad());
  }
}
