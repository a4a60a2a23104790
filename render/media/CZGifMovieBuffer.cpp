/*
 * Decodes a GIF into palette-indexed frames and plays them as a 32-bit picture stretched to
 * power-of-two sides. LoadMemory has Decode fill m_Frames; ShowFrame then lets Compose draw frames
 * onto m_Canvas and Scale resample the canvas into m_Frame. While playing, the position is m_dTime
 * plus the clock time since m_dAnchor, and the picture advances only when Idle is called.
 * m_nComposed and m_nShown remember the last frame drawn on the canvas and the last one shown, so
 * unchanged frames cost nothing.
 */
#include "CZGifMovieBuffer.h"

#include <gif_lib.h>

#include <cmath>
#include <cstring>

#include "CZFileSpec.h"
#include "CZIStream.h"
#include "ZPlatformServices.h"

namespace {

constexpr int32_t kKindGif = 9;
// A frame delay of 0 is shown for a tenth of a second, as browsers do.
constexpr double kZeroDelay = 0.1;

// The read position over the caller's bytes, passed to giflib as its user data.
struct SZGifInput {
  const uint8_t* m_pBytes;
  int64_t m_nCount;
  int64_t m_nPos;
};

// A short count is how giflib learns that the data ended: with 10 bytes left, a request for 16
// returns 10, and the next one 0.
int ReadGifBytes(GifFileType* pGif, GifByteType* pOut, int n) {
  SZGifInput* pIn = static_cast<SZGifInput*>(pGif->UserData);
  if (n <= 0) return 0;
  int64_t nLeft = pIn->m_nCount - pIn->m_nPos;
  int nTake = n < nLeft ? n : static_cast<int>(nLeft);
  if (nTake > 0) std::memcpy(pOut, pIn->m_pBytes + pIn->m_nPos, static_cast<size_t>(nTake));
  pIn->m_nPos += nTake;
  return nTake;
}

// The smallest power of two not below n, with doubling stopped once kMaxTextureSize is reached:
// 100 gives 128, and 128 stays 128.
int32_t TextureSize(int32_t n) {
  if (n <= 0) return 0;
  int32_t t = 1;
  while (t < n && t < CZGifMovieBuffer::kMaxTextureSize) t <<= 1;
  return t;
}

// Closes the GIF on every way out of Decode, early returns included.
class CZGifCloser {
 public:
  explicit CZGifCloser(GifFileType* p) : m_p(p) {}
  ~CZGifCloser() {
    int nError = 0;
    if (m_p) DGifCloseFile(m_p, &nError);
  }
  CZGifCloser(const CZGifCloser&) = delete;
  CZGifCloser& operator=(const CZGifCloser&) = delete;

 private:
  GifFileType* m_p;
};

// Entries are stored as 0x00RRGGBB, so red 255, green 128, blue 0 becomes 0xFF8000; Compose adds
// the alpha. A missing or unusable map leaves the list empty, which Decode takes as the sign to
// use the global palette.
void CopyPalette(const ColorMapObject* pMap, std::vector<uint32_t>& out) {
  out.clear();
  if (!pMap || !pMap->Colors || pMap->ColorCount <= 0 || pMap->ColorCount > 256) return;
  for (int i = 0; i < pMap->ColorCount; ++i) {
    const GifColorType& c = pMap->Colors[i];
    out.push_back((static_cast<uint32_t>(c.Red) << 16) | (static_cast<uint32_t>(c.Green) << 8) | c.Blue);
  }
}

}  // namespace

// -1 stands for no texture size and no frame yet. Volume 256 corresponds to 1.0 in SetVolume.
CZGifMovieBuffer::CZGifMovieBuffer()
    : m_nWidth(0),
      m_nHeight(0),
      m_nTexWidth(-1),
      m_nTexHeight(-1),
      m_dDuration(0.0),
      m_bLoaded(false),
      m_bLooping(false),
      m_bPlaying(false),
      m_dTime(0.0),
      m_dAnchor(0.0),
      m_nVolume(256),
      m_nComposed(-1),
      m_nShown(-1) {}

CZGifMovieBuffer::~CZGifMovieBuffer() {
  Unload();
}

double CZGifMovieBuffer::Now() {
  // Without platform services the clock stands at 0, so a playing movie does not advance.
  IZPlatformServices* pServices = ZGetPlatformServices();
  return pServices ? pServices->GetTimeNowSeconds() : 0.0;
}

int64_t CZGifMovieBuffer::GetDecodedBytes() {
  int64_t n = int64_t(m_Frame.size()) + int64_t(m_Canvas.size()) * int64_t(sizeof(m_Canvas[0]));
  for (const SZFrame& frame : m_Frames)
    n += int64_t(frame.m_Indices.size()) + int64_t(frame.m_Palette.size()) * int64_t(sizeof(uint32_t));
  return n;
}

int CZGifMovieBuffer::LoadFile(const CZFileSpec& spec) {
  CZIFileStream in;
  if (in.Open(spec) < 0) return -1;
  int64_t nSize = in.GetBytesLeft();
  // An empty or oversized file is refused before its buffer is allocated.
  if (nSize <= 0 || nSize > kMaxDecodedBytes) return -1;
  std::vector<uint8_t> bytes(static_cast<size_t>(nSize));
  if (in.ReadBytes(bytes.data(), static_cast<int32_t>(nSize)) < 0) return -1;
  return LoadMemory(static_cast<int32_t>(nSize), bytes.data(), kKindGif);
}

int CZGifMovieBuffer::LoadMemory(int32_t nCount, const uint8_t* pBytes, int32_t nKind) {
  // Runs before any check, so a failed load never leaves the previous movie behind.
  Unload();
  // Kinds 5 to 8 need a movie library (and scripted content, kind 8, is never played).
  if (nKind >= 5 && nKind <= 8) return -1;
  // Any other kind returns 7 with nothing loaded, and playback calls then do nothing.
  if (nKind != kKindGif) return 7;
  if (!pBytes || nCount <= 0) return -1;
  int nResult = Decode(pBytes, nCount);
  if (nResult < 0) {
    // Decode may already have set the canvas size when it fails; this resets it.
    Unload();
    return nResult;
  }
  m_nTexWidth = TextureSize(m_nWidth);
  m_nTexHeight = TextureSize(m_nHeight);
  // Both buffers must have their full size before ShowFrame, which writes into them without
  // resizing.
  m_Frame.assign(static_cast<size_t>(m_nTexWidth) * static_cast<size_t>(m_nTexHeight) * 4, 0);
  m_Canvas.assign(static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight), 0);
  m_bLoaded = true;
  m_dTime = 0.0;
  // Unload set m_nShown to -1, so frame 0 is drawn at once and a picture is there before Play.
  ShowFrame(0);
  return 7;
}

int CZGifMovieBuffer::Decode(const uint8_t* pBytes, int32_t nCount) {
  SZGifInput input = {pBytes, nCount, 0};
  int nError = 0;
  GifFileType* pGif = DGifOpen(&input, &ReadGifBytes, &nError);
  if (!pGif) return -1;
  CZGifCloser closer(pGif);
  if (pGif->SWidth <= 0 || pGif->SHeight <= 0 ||
      static_cast<int64_t>(pGif->SWidth) * pGif->SHeight > kMaxCanvasPixels)
    return -1;
  m_nWidth = pGif->SWidth;
  m_nHeight = pGif->SHeight;
  std::vector<uint32_t> globalPalette;
  CopyPalette(pGif->SColorMap, globalPalette);
  int64_t nDecoded = 0;
  // Holds the timing, disposal and transparency for the next image only; it is reset after each
  // stored frame.
  GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  double dStart = 0.0;
  GifRecordType eType = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(pGif, &eType) == GIF_ERROR) break;  // a cut file keeps its whole frames
    if (eType == EXTENSION_RECORD_TYPE) {
      int nCode = 0;
      GifByteType* pExt = nullptr;
      if (DGifGetExtension(pGif, &nCode, &pExt) == GIF_ERROR) break;
      // giflib puts the block length in pExt[0] and the data after it; a graphics control block
      // needs 4 bytes.
      if (nCode == GRAPHICS_EXT_FUNC_CODE && pExt && pExt[0] >= 4)
        DGifExtensionToGCB(pExt[0], pExt + 1, &gcb);
      // Every sub-block has to be read before the next record can be. On an error the record type
      // is set to the terminator, which also ends the outer loop and keeps the frames so far.
      while (pExt) {
        if (DGifGetExtensionNext(pGif, &pExt) == GIF_ERROR) {
          pExt = nullptr;
          eType = TERMINATE_RECORD_TYPE;
        }
      }
    } else if (eType == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(pGif) == GIF_ERROR) break;
      const GifImageDesc& desc = pGif->Image;
      // A frame must lie on the canvas.
      if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
          static_cast<int64_t>(desc.Left) + desc.Width > m_nWidth ||
          static_cast<int64_t>(desc.Top) + desc.Height > m_nHeight)
        break;
      if (static_cast<int32_t>(m_Frames.size()) >= kMaxFrames) break;
      int64_t nPixels = static_cast<int64_t>(desc.Width) * desc.Height;
      // The total is tested before the indices are allocated, so a small file cannot claim
      // unlimited memory. Frames decoded earlier are kept.
      if (nDecoded + nPixels > kMaxDecodedBytes) break;
      SZFrame frame;
      frame.m_nLeft = desc.Left;
      frame.m_nTop = desc.Top;
      frame.m_nWidth = desc.Width;
      frame.m_nHeight = desc.Height;
      frame.m_nDisposal = gcb.DisposalMode;
      frame.m_nTransparent = gcb.TransparentColor;
      frame.m_dStart = dStart;
      CopyPalette(desc.ColorMap, frame.m_Palette);
      if (frame.m_Palette.empty()) frame.m_Palette = globalPalette;
      frame.m_Indices.assign(static_cast<size_t>(nPixels), 0);
      bool bOk = true;
      if (desc.Interlace) {
        // Interlaced rows arrive in four passes. For a height of 10 they are 0 and 8, then 4, then
        // 2 and 6, then 1, 3, 5, 7 and 9.
        static const int kOffset[4] = {0, 4, 2, 1};
        static const int kStep[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4 && bOk; ++p)
          for (int y = kOffset[p]; y < desc.Height && bOk; y += kStep[p])
            bOk = DGifGetLine(pGif, &frame.m_Indices[static_cast<size_t>(y) * desc.Width], desc.Width) !=
                  GIF_ERROR;
      } else {
        for (int y = 0; y < desc.Height && bOk; ++y)
          bOk = DGifGetLine(pGif, &frame.m_Indices[static_cast<size_t>(y) * desc.Width], desc.Width) !=
                GIF_ERROR;
      }
      // A frame with a missing row is dropped whole; it has not been added to m_Frames yet.
      if (!bOk) break;
      nDecoded += nPixels;
      // The delay is in hundredths of a second: 5 adds 0.05. The sum is the start of the next
      // frame and, after the last one, the duration.
      dStart += gcb.DelayTime > 0 ? gcb.DelayTime / 100.0 : kZeroDelay;
      m_Frames.push_back(std::move(frame));
      gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
  } while (eType != TERMINATE_RECORD_TYPE);
  if (m_Frames.empty()) return -1;
  m_dDuration = dStart;
  return 7;
}

// The volume is not reset, so it carries over to the next movie.
void CZGifMovieBuffer::Unload() {
  m_bLoaded = m_bPlaying = m_bLooping = false;
  m_nWidth = m_nHeight = 0;
  m_nTexWidth = m_nTexHeight = -1;
  m_dDuration = m_dTime = 0.0;
  m_Frames.clear();
  m_Canvas.clear();
  m_Saved.clear();
  m_Frame.clear();
  m_nComposed = m_nShown = -1;
}

double CZGifMovieBuffer::CurrentTime() const {
  if (!m_bLoaded) return 0.0;
  if (!m_bPlaying) return m_dTime;
  // The clamp below covers a clock that has moved back behind the anchor.
  double d = m_dTime + (Now() - m_dAnchor);
  if (d < 0.0) d = 0.0;
  // Past the end only until the next Idle wraps or stops it.
  return d;
}

int32_t CZGifMovieBuffer::FrameAt(double dTime) const {
  int32_t n = 0;
  for (int32_t i = 1; i < static_cast<int32_t>(m_Frames.size()); ++i)
    if (m_Frames[static_cast<size_t>(i)].m_dStart <= dTime) n = i;
  return n;
}

void CZGifMovieBuffer::Play() {
  // A second Play is ignored, because moving the anchor would lose the time played since the
  // first. After a movie has run to its end without looping, SetTime is needed first, or the next
  // Idle stops it again.
  if (!m_bLoaded || m_bPlaying) return;
  m_dAnchor = Now();
  m_bPlaying = true;
}

void CZGifMovieBuffer::Stop() {
  if (!m_bLoaded || !m_bPlaying) return;
  // Read while m_bPlaying is still true; afterwards CurrentTime would return the old m_dTime.
  m_dTime = CurrentTime();
  if (m_dTime > m_dDuration) m_dTime = m_dDuration;
  m_bPlaying = false;
}

void CZGifMovieBuffer::SetTime(float fSeconds) {
  if (!m_bLoaded || std::isnan(fSeconds)) return;
  double d = fSeconds < 0.0f ? 0.0 : static_cast<double>(fSeconds);
  m_dTime = d > m_dDuration ? m_dDuration : d;
  // Moving the anchor makes a playing movie go on from the new position instead of adding the time
  // already elapsed.
  m_dAnchor = Now();
  ShowFrame(FrameAt(m_dTime));
}

void CZGifMovieBuffer::SetVolume(float fVolume) {
  // A GIF has no sound; the level is kept as a movie library would keep it.
  if (std::isnan(fVolume)) return;
  // 0.5 becomes 128. The value is limited to the int16_t range before the cast, since converting a
  // float outside it is undefined.
  float f = fVolume * 256.0f;
  m_nVolume = static_cast<int16_t>(f < -32768.0f ? -32768.0f : (f > 32767.0f ? 32767.0f : f));
}

void CZGifMovieBuffer::Idle() {
  if (!m_bLoaded) return;
  double d = CurrentTime();
  if (d >= m_dDuration && m_bPlaying) {
    if (m_bLooping && m_dDuration > 0.0) {
      // The overshoot carries into the next round: at 5.5 seconds of a 2-second movie, playback
      // goes on from 1.5.
      m_dTime = std::fmod(d, m_dDuration);
      m_dAnchor = Now();
      d = m_dTime;
    } else {
      // Held at the end, the last frame stays visible.
      m_dTime = d = m_dDuration;
      m_bPlaying = false;
    }
  }
  ShowFrame(FrameAt(d));
}

void CZGifMovieBuffer::ShowFrame(int32_t nFrame) {
  if (nFrame == m_nShown || nFrame < 0 || nFrame >= static_cast<int32_t>(m_Frames.size())) return;
  Compose(nFrame);
  Scale();
  m_nShown = nFrame;
}

// GIF frames build on one another, so none can be drawn alone. Going from frame 5 to 7 draws 6 and
// 7; going from 5 back to 2 clears the canvas and draws 0, 1 and 2 again.
void CZGifMovieBuffer::Compose(int32_t nFrame) {
  if (nFrame < m_nComposed) {
    std::fill(m_Canvas.begin(), m_Canvas.end(), 0u);
    m_nComposed = -1;
  }
  for (int32_t i = m_nComposed + 1; i <= nFrame; ++i) {
    // A frame's disposal is carried out just before the next one is drawn, so the frame itself
    // stays visible for its whole time.
    if (i > 0) {
      const SZFrame& prev = m_Frames[static_cast<size_t>(i - 1)];
      if (prev.m_nDisposal == DISPOSE_BACKGROUND) {
        // Only the rectangle of the previous frame becomes transparent, not the whole canvas.
        for (int32_t y = 0; y < prev.m_nHeight; ++y)
          std::fill_n(&m_Canvas[static_cast<size_t>(prev.m_nTop + y) * m_nWidth + prev.m_nLeft],
                      prev.m_nWidth, 0u);
      } else if (prev.m_nDisposal == DISPOSE_PREVIOUS && m_Saved.size() == m_Canvas.size()) {
        m_Canvas = m_Saved;
      }
    }
    const SZFrame& f = m_Frames[static_cast<size_t>(i)];
    // Must be taken before this frame is drawn, because it is the picture the next step goes back
    // to.
    if (f.m_nDisposal == DISPOSE_PREVIOUS) m_Saved = m_Canvas;
    int32_t nColors = static_cast<int32_t>(f.m_Palette.size());
    for (int32_t y = 0; y < f.m_nHeight; ++y) {
      const uint8_t* pRow = &f.m_Indices[static_cast<size_t>(y) * f.m_nWidth];
      uint32_t* pOut = &m_Canvas[static_cast<size_t>(f.m_nTop + y) * m_nWidth + f.m_nLeft];
      for (int32_t x = 0; x < f.m_nWidth; ++x) {
        int32_t c = pRow[x];
        // Transparent pixels and indices outside the palette leave the canvas.
        if (c == f.m_nTransparent || c >= nColors) continue;
        // Drawn pixels are fully opaque; a canvas value of 0 means nothing has been drawn there.
        pOut[x] = 0xFF000000u | f.m_Palette[static_cast<size_t>(c)];
      }
    }
  }
  m_nComposed = nFrame;
}

void CZGifMovieBuffer::Scale() {
  if (m_nTexWidth <= 0 || m_nTexHeight <= 0) return;
  // Takes the nearest canvas pixel without blending. With 8 texture rows over 5 canvas rows, row 0
  // reads 7 * 5 / 8 = 4, the bottom row, and row 7 reads row 0; the result always lies inside the
  // canvas.
  for (int32_t ty = 0; ty < m_nTexHeight; ++ty) {
    // Frame memory is bottom row first; the canvas top row first.
    int32_t sy = static_cast<int32_t>(static_cast<int64_t>(m_nTexHeight - 1 - ty) * m_nHeight / m_nTexHeight);
    uint8_t* pOut = &m_Frame[static_cast<size_t>(ty) * m_nTexWidth * 4];
    for (int32_t tx = 0; tx < m_nTexWidth; ++tx) {
      int32_t sx = static_cast<int32_t>(static_cast<int64_t>(tx) * m_nWidth / m_nTexWidth);
      uint32_t p = m_Canvas[static_cast<size_t>(sy) * m_nWidth + sx];
      // The byte order is alpha, red, green, blue: 0xFF102030 is stored as FF, 10, 20, 30.
      pOut[0] = static_cast<uint8_t>(p >> 24);
      pOut[1] = static_cast<uint8_t>(p >> 16);
      pOut[2] = static_cast<uint8_t>(p >> 8);
      pOut[3] = static_cast<uint8_t>(p);
      pOut += 4;
    }
  }
}

int CZGifMovieBuffer::LoadURL(const char*) {
  // The current movie is dropped even though nothing is loaded from an address.
  Unload();
  return -1;
}

IZMovieBuffer* CZGifMovieBufferMaker::NewMovieBuffer(int32_t nKind) {
  // A null result tells the caller that the kind has no buffer here.
  return nKind == kKindGif ? new CZGifMovieBuffer : nullptr;
}
