// Core Graphics bitmap contexts over memory, CGL contexts and pixel buffers over
// OSMesa, the GL's entry points through the GL framework's bundle, and the layer tree.
#include <GL/osmesa.h>

#include <cstring>
#include <vector>

#include "ZMacStandinState.h"

// ---- Core Graphics ----

struct SZMacColorSpace {};

// A bitmap context that draws nothing itself: it holds pixel memory and keeps count of the state
// changes asked for. pData points either into owned or at the caller's memory, so owned must not
// be resized after creation, and a plain copy of the struct would still point at the first one's
// pixels.
struct SZMacCGContext {
  int32_t nRetains;
  std::vector<uint8_t> owned;
  uint8_t* pData;
  size_t nWidth;
  size_t nHeight;
  size_t nRowBytes;
  SZMacStandinContextState state;
  std::vector<SZMacStandinContextState> saved;
};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
  return new SZMacColorSpace;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  delete space;
}

// Takes only 8-bit components, sides of 1 to 16384 and rows of at least four bytes a pixel: a
// width of 100 needs 400 bytes or more, and longer, padded rows are kept as given. Other input
// yields null. Memory passed in stays the caller's and must outlive the context.
CGContextRef CGBitmapContextCreate(void* pData, size_t nWidth, size_t nHeight, size_t nBitsPerComponent,
                                   size_t nBytesPerRow, CGColorSpaceRef, CGBitmapInfo) {
  if (nWidth == 0 || nHeight == 0 || nWidth > 16384 || nHeight > 16384 || nBitsPerComponent != 8 ||
      nBytesPerRow < nWidth * 4)
    return nullptr;
  SZMacCGContext* p = new SZMacCGContext;
  p->nRetains = 1;
  if (!pData) {
    // Zero bytes make the context's own pixels start as transparent black.
    p->owned.assign(nBytesPerRow * nHeight, 0);
    pData = p->owned.data();
  }
  p->pData = static_cast<uint8_t*>(pData);
  p->nWidth = nWidth;
  p->nHeight = nHeight;
  p->nRowBytes = nBytesPerRow;
  p->state = {0, 0.0, 1.0, 0, 0};
  return p;
}

void* CGBitmapContextGetData(CGContextRef context) {
  return context ? context->pData : nullptr;
}
size_t CGBitmapContextGetWidth(CGContextRef context) {
  return context ? context->nWidth : 0;
}
size_t CGBitmapContextGetHeight(CGContextRef context) {
  return context ? context->nHeight : 0;
}
size_t CGBitmapContextGetBytesPerRow(CGContextRef context) {
  return context ? context->nRowBytes : 0;
}

// Deleting the context frees the pixels it owns, so a pointer from CGBitmapContextGetData dies
// with it unless the caller supplied the memory.
void CGContextRelease(CGContextRef context) {
  if (context && --context->nRetains == 0) delete context;
}

void CGContextSaveGState(CGContextRef context) {
  ZMacNote("CGContextSaveGState");
  if (!context) return;
  // The copy is taken before the count goes up, so a restore also brings back the lower count: 0
  // becomes 1 here and is 0 again after the matching restore.
  context->saved.push_back(context->state);
  ++context->state.nSavedStates;
}

void CGContextRestoreGState(CGContextRef context) {
  ZMacNote("CGContextRestoreGState");
  // A restore without a matching save is recorded in the log but changes nothing.
  if (!context || context->saved.empty()) return;
  // The clips and flushes counted stay: only the drawing state goes back.
  SZMacStandinContextState back = context->saved.back();
  context->saved.pop_back();
  back.nClips = context->state.nClips;
  back.nSyncs = context->state.nSyncs;
  context->state = back;
}

void CGContextTranslateCTM(CGContextRef context, CGFloat, CGFloat ty) {
  ZMacNote(ZMacFormat("CGContextTranslateCTM %g", ty));
  // The offset is given in the current scaled units, so it is multiplied by the scale before it is
  // added. The usual flip shows it: translate 100, scale -1, translate 100 gives 100 + 100 * -1 =
  // 0. The x offset is ignored.
  if (context) context->state.fTranslateY += ty * context->state.fScaleY;
}

void CGContextScaleCTM(CGContextRef context, CGFloat, CGFloat sy) {
  ZMacNote(ZMacFormat("CGContextScaleCTM %g", sy));
  if (context) context->state.fScaleY *= sy;
}

void CGContextSynchronize(CGContextRef context) {
  ZMacNote("CGContextSynchronize");
  if (context) ++context->state.nSyncs;
}

// Only counts the request; no pixels are masked by the region.
OSStatus ClipCGContextToRegion(CGContextRef context, const Rect* pBounds, RgnHandle region) {
  ZMacNote("ClipCGContextToRegion");
  if (!context || !pBounds || !region) return -50;
  ++context->state.nClips;
  return noErr;
}

// A null context reads the same as a freshly created one.
SZMacStandinContextState ZMacStandinContextState(CGContextRef context) {
  return context ? context->state : SZMacStandinContextState{0, 0.0, 1.0, 0, 0};
}

// ---- CGL over OSMesa ----

struct SZMacCGLPixelFormat {
  int32_t nDepth;
  int32_t nStencil;
  int32_t nAccum;
};
struct SZMacCGLPBuffer {
  int32_t nWidth;
  int32_t nHeight;
  std::vector<uint8_t> pixels;  // RGBA, bottom row first
};
// The context owns its OSMesa context but only borrows the pixel buffer, which is destroyed
// separately.
struct SZMacCGLContext {
  OSMesaContext mesa;
  SZMacCGLPBuffer* pBuffer;
};

namespace {
SZMacCGLContext* s_pCurrent = nullptr;
}  // namespace

// Reads a zero-terminated list in which a size attribute is followed by its value. A list without
// kCGLPFAPBuffer is no error: the call succeeds with a null format and a count of 0, so callers
// must test the format as well as the result.
CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* pAttributes, CGLPixelFormatObj* pOut,
                              int32_t* pCount) {
  ZMacNote("CGLChoosePixelFormat");
  if (!pAttributes || !pOut) return kCGLBadAttribute;
  *pOut = nullptr;
  if (pCount) *pCount = 0;
  SZMacCGLPixelFormat format = {0, 0, 0};
  bool bPBuffer = false;
  for (const CGLPixelFormatAttribute* a = pAttributes; *a; ++a) {
    switch (*a) {
      case kCGLPFAPBuffer:
        bPBuffer = true;
        break;
      // The value is stepped over unread, because the contexts made here are RGBA with one byte
      // per channel whatever is asked.
      case kCGLPFAColorSize:
      case kCGLPFAAlphaSize:
        ++a;
        break;
      case kCGLPFADepthSize:
        format.nDepth = *++a;
        break;
      case kCGLPFAStencilSize:
        format.nStencil = *++a;
        break;
      case kCGLPFAAccumSize:
        // The request covers all four channels while OSMesa takes bits per channel: 32 becomes 8.
        format.nAccum = *++a / 4;
        break;
      default:
        return kCGLBadAttribute;
    }
    // A zero just read as a value ends the scan too; otherwise the loop's own step would move past
    // the end of the list.
    if (!*a) break;
  }
  // Only pixel-buffer formats exist here.
  if (!bPBuffer) return noErr;
  *pOut = new SZMacCGLPixelFormat(format);
  if (pCount) *pCount = 1;
  return kCGLNoError;
}

CGLError CGLDestroyPixelFormat(CGLPixelFormatObj format) {
  delete format;
  return kCGLNoError;
}

// The new context has no drawable, so CGLSetPBuffer must come before CGLSetCurrentContext. The
// format is only read and can be destroyed afterwards.
CGLError CGLCreateContext(CGLPixelFormatObj format, CGLContextObj share, CGLContextObj* pOut) {
  ZMacNote("CGLCreateContext");
  if (!pOut) return kCGLBadValue;
  *pOut = nullptr;
  if (!format) return kCGLBadAttribute;
  OSMesaContext mesa = OSMesaCreateContextExt(OSMESA_RGBA, format->nDepth, format->nStencil, format->nAccum,
                                              share ? share->mesa : nullptr);
  if (!mesa) return share ? kCGLBadContext : kCGLBadAlloc;
  *pOut = new SZMacCGLContext{mesa, nullptr};
  return kCGLNoError;
}

CGLError CGLDestroyContext(CGLContextObj context) {
  ZMacNote("CGLDestroyContext");
  if (!context) return kCGLBadContext;
  // Unbinds first, so that s_pCurrent never points at the deleted context.
  if (s_pCurrent == context) CGLSetCurrentContext(nullptr);
  OSMesaDestroyContext(context->mesa);
  delete context;
  return kCGLNoError;
}

// Binds the context to its buffer's memory, which OSMesa then renders into directly. On failure
// s_pCurrent keeps its earlier value.
CGLError CGLSetCurrentContext(CGLContextObj context) {
  if (!context) {
    s_pCurrent = nullptr;
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    return kCGLNoError;
  }
  if (!context->pBuffer) return kCGLBadContext;  // no drawable attached
  SZMacCGLPBuffer* b = context->pBuffer;
  if (!OSMesaMakeCurrent(context->mesa, b->pixels.data(), GL_UNSIGNED_BYTE, b->nWidth, b->nHeight))
    return kCGLBadContext;
  s_pCurrent = context;
  return kCGLNoError;
}

CGLContextObj CGLGetCurrentContext() {
  return s_pCurrent;
}

CGLError CGLCreatePBuffer(int32_t nWidth, int32_t nHeight, uint32_t nTarget, uint32_t nInternalFormat,
                          int32_t nMaxLevel, CGLPBufferObj* pOut) {
  ZMacNote(ZMacFormat("CGLCreatePBuffer %d %d", int(nWidth), int(nHeight)));
  if (!pOut) return kCGLBadValue;
  *pOut = nullptr;
  if (nWidth <= 0 || nHeight <= 0 || nWidth > 16384 || nHeight > 16384 || nTarget != kZGLTextureRectangle ||
      nInternalFormat != kZGLRGBA || nMaxLevel != 0)
    return kCGLBadValue;
  SZMacCGLPBuffer* p = new SZMacCGLPBuffer;
  p->nWidth = nWidth;
  p->nHeight = nHeight;
  p->pixels.assign(size_t(nWidth) * size_t(nHeight) * 4u, 0);
  *pOut = p;
  return kCGLNoError;
}

CGLError CGLDestroyPBuffer(CGLPBufferObj buffer) {
  ZMacNote("CGLDestroyPBuffer");
  if (!buffer) return kCGLBadValue;
  // OSMesa may still be drawing into these pixels, so the current context is let go before they
  // are freed.
  if (s_pCurrent && s_pCurrent->pBuffer == buffer) CGLSetCurrentContext(nullptr);
  delete buffer;
  return kCGLNoError;
}

// Only stores the pointer. Drawing moves to the new buffer at the next CGLSetCurrentContext, and
// the buffer must stay alive while it is attached.
CGLError CGLSetPBuffer(CGLContextObj context, CGLPBufferObj buffer, uint32_t, int32_t, int32_t) {
  if (!context || !buffer) return kCGLBadValue;
  context->pBuffer = buffer;
  return kCGLNoError;
}

// ---- The GL's entry points ----

namespace {
// Passes the GL's own string through, except for the extension list while the pixel-buffer names
// are switched on.
const GLubyte* StandinGetString(GLenum name) {
  auto pfn = reinterpret_cast<const GLubyte* (*)(GLenum)>(OSMesaGetProcAddress("glGetString"));
  const GLubyte* pText = pfn ? pfn(name) : nullptr;
  if (name != GL_EXTENSIONS || !ZMacState().bPixelBufferExtensions || !pText) return pText;
  // The Mac GL's pixel buffers and rectangle textures, which OSMesa does not name.
  static std::string s_text;
  // The text is rebuilt on each such call in one shared string, so an earlier returned pointer may
  // no longer be valid.
  s_text = reinterpret_cast<const char*>(pText);
  s_text += " GL_APPLE_pixel_buffer GL_EXT_texture_rectangle";
  return reinterpret_cast<const GLubyte*>(s_text.c_str());
}
}  // namespace

// The one bundle known here is made on first use and shared by later calls. Its single reference
// belongs to the static pointer, so callers must not release it.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier) {
  static SZMacCFObject* s_pGL = nullptr;
  if (!identifier || identifier->text != "com.apple.opengl") return nullptr;
  if (!s_pGL) {
    s_pGL = new SZMacCFObject;
    s_pGL->nKind = SZMacCFObject::kBundle;
    s_pGL->nRetains = 1;
  }
  return s_pGL;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name) {
  if (!bundle || bundle->nKind != SZMacCFObject::kBundle || !name) return nullptr;
  // Diverted so that callers who look the function up by name see the added extension names too.
  if (name->text == "glGetString") return reinterpret_cast<void*>(&StandinGetString);
  return reinterpret_cast<void*>(OSMesaGetProcAddress(name->text.c_str()));
}

const char* ZMacStandinGLString(uint32_t nName) {
  if (!s_pCurrent) return nullptr;
  return reinterpret_cast<const char*>(StandinGetString(nName));
}

void ZMacStandinReportPixelBufferExtensions(bool bReport) {
  ZMacState().bPixelBufferExtensions = bReport;
}

// ---- Layers ----

namespace {
int32_t s_nLiveLayers = 0;
}

// The first reference belongs to the creator. After AddSublayer the count is 2, and the creator's
// Release leaves the parent as sole holder.
CZMacLayer::CZMacLayer()
    : m_nRetains(1),
      m_Frame{{0, 0}, {0, 0}},
      m_Position{0, 0},
      m_Bounds{{0, 0}, {0, 0}},
      m_nAutoresizingMask(0),
      m_bAsynchronous(false),
      m_bOpaque(false),
      m_nDisplayRequests(0),
      m_pSuperlayer(nullptr) {
  ++s_nLiveLayers;
}

CZMacLayer::~CZMacLayer() {
  for (CZMacLayer* p : m_Sublayers) {
    // Cleared before the release, because a child that someone else still holds would otherwise
    // point at a dead parent.
    p->m_pSuperlayer = nullptr;
    p->Release();
  }
  --s_nLiveLayers;
}

CZMacLayer* CZMacLayer::Retain() {
  ++m_nRetains;
  return this;
}

void CZMacLayer::Release() {
  if (--m_nRetains == 0) delete this;
}

// Derives bounds and position from the frame: origin 10, 20 and size 100 by 50 give bounds at 0, 0
// of the same size and a centre position of 60, 45. The reverse does not hold: SetPosition and
// SetBounds leave the frame alone, so call them after this.
void CZMacLayer::SetFrame(const CGRect& frame) {
  ZMacNote(ZMacFormat("setFrame %g %g %g %g", frame.origin.x, frame.origin.y, frame.size.width,
                      frame.size.height));
  m_Frame = frame;
  m_Bounds = {{0, 0}, frame.size};
  m_Position = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

void CZMacLayer::AddSublayer(CZMacLayer* pLayer) {
  ZMacNote("addSublayer");
  if (!pLayer || pLayer == this) return;
  // Retained before leaving the old parent, whose reference may be the last: the count goes 1, 2,
  // 1 instead of reaching 0 and deleting the layer. This same reference then becomes the new
  // parent's. Adding a layer again to its own parent moves it to the end.
  pLayer->Retain();
  pLayer->RemoveFromSuperlayer();
  pLayer->m_pSuperlayer = this;
  m_Sublayers.push_back(pLayer);
}

void CZMacLayer::RemoveFromSuperlayer() {
  CZMacLayer* pParent = m_pSuperlayer;
  if (!pParent) return;
  ZMacNote("removeFromSuperlayer");
  for (auto it = pParent->m_Sublayers.begin(); it != pParent->m_Sublayers.end(); ++it) {
    if (*it == this) {
      pParent->m_Sublayers.erase(it);
      break;
    }
  }
  m_pSuperlayer = nullptr;
  // Gives back the parent's reference. This can delete the layer, so it comes last and no member
  // may be touched after it.
  Release();
}

std::vector<CZMacLayer*> CZMacLayer::CopySublayers() const {
  std::vector<CZMacLayer*> copy = m_Sublayers;
  // The extra references keep the layers alive even if the tree changes while the caller walks the
  // list.
  for (CZMacLayer* p : copy) p->Retain();
  return copy;
}

// Only counts the request; Display is not called from here.
void CZMacLayer::SetNeedsDisplay() {
  ZMacNote("setNeedsDisplay");
  ++m_nDisplayRequests;
}

int32_t CZMacLayer::LiveLayers() {
  return s_nLiveLayers;
}
