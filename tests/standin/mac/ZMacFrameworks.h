// The Mac system calls the plug-in layer makes, as this machine's stand-in library
// declares them: Core Foundation URLs, strings, numbers, bundles and preferences, the
// File Manager, event-loop timers, the clocks, standard alerts, the system-version
// query, key modifiers, cursors and resource files, QuickDraw ports, Core Graphics
// bitmap contexts, CGL contexts with pixel buffers, a layer tree and the movie toolbox.
// The types are this library's own; only the calls and the results the layer relies
// on follow the system. Every call is recorded (ZMacStandin.h reads the record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint8_t Boolean;
typedef uint32_t OSType;
typedef int32_t SInt32;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef double EventTimerInterval;
typedef long CFIndex;

constexpr OSErr noErr = 0;
constexpr OSErr paramErr = -50;
constexpr OSErr fnfErr = -43;
constexpr OSErr resNotFound = -192;
constexpr OSErr gestaltUndefSelectorErr = -5551;

// ---- Core Foundation ----
struct SZMacCFObject;
typedef const SZMacCFObject* CFTypeRef;
typedef const SZMacCFObject* CFURLRef;
typedef const SZMacCFObject* CFStringRef;
typedef const SZMacCFObject* CFNumberRef;
typedef const SZMacCFObject* CFBundleRef;
typedef const SZMacCFObject* CFPropertyListRef;
typedef const void* CFAllocatorRef;
constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

typedef uint32_t CFStringEncoding;
constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
constexpr CFStringEncoding kCFStringEncodingWindowsLatin1 = 0x0500;
constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

typedef int32_t CFURLPathStyle;
constexpr CFURLPathStyle kCFURLPOSIXPathStyle = 0;
constexpr CFURLPathStyle kCFURLHFSPathStyle = 1;

typedef int32_t CFNumberType;
constexpr CFNumberType kCFNumberSInt8Type = 1;
constexpr CFNumberType kCFNumberSInt32Type = 3;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* szText, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef string, char* pBuffer, CFIndex nSize, CFStringEncoding encoding);

// Null when the bytes do not parse as a URL.
CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const uint8_t* pBytes, CFIndex nLength,
                              CFStringEncoding encoding, CFURLRef base);
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef path, CFURLPathStyle style,
                                       Boolean bDirectory);
CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef alloc, CFStringRef path,
                                                     CFURLPathStyle style, Boolean bDirectory, CFURLRef base);
CFURLRef CFURLCopyAbsoluteURL(CFURLRef url);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
// False when the path does not fit the buffer.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean bResolveAgainstBase, uint8_t* pBuffer,
                                         CFIndex nMaxLength);

CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* pValue);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* pValue);
// The object's kind, for preference values read back.
bool ZMacCFIsNumber(CFTypeRef object);

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name);

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef application);
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef application);
Boolean CFPreferencesAppSynchronize(CFStringRef application);

// ---- File Manager ----
struct FSRef {
  char path[1024];
};
Boolean CFURLGetFSRef(CFURLRef url, FSRef* pRef);
OSErr FSDeleteObject(const FSRef* pRef);

// A length-prefixed name of up to 63 characters.
typedef unsigned char Str63[64];
struct FSSpec {
  SInt16 vRefNum;
  SInt32 parID;
  Str63 name;
};
typedef UInt32 FSCatalogInfoBitmap;
constexpr FSCatalogInfoBitmap kFSCatInfoNone = 0;
struct FSCatalogInfo;
struct HFSUniStr255;
// The volume, the parent folder's id and the name of the object the reference names.
OSErr FSGetCatalogInfo(const FSRef* pRef, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* pCatalogInfo,
                       HFSUniStr255* pOutName, FSSpec* pSpec, FSRef* pParentRef);

// ---- Clocks ----
struct UnsignedWide {
  uint32_t hi;
  uint32_t lo;
};
void Microseconds(UnsignedWide* pMicroseconds);
// Seconds since the start of 1904.
void GetDateTime(unsigned long* pSeconds);

// ---- Event-loop timers ----
struct SZMacEventLoop;
struct SZMacEventLoopTimer;
typedef SZMacEventLoop* EventLoopRef;
typedef SZMacEventLoopTimer* EventLoopTimerRef;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef timer, void* pUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
constexpr EventTimerInterval kEventDurationSecond = 1.0;

EventLoopRef GetMainEventLoop();
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc);
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fFirstFire, EventTimerInterval fInterval,
                               EventLoopTimerUPP proc, void* pUserData, EventLoopTimerRef* pOutTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);

// ---- Standard alerts ----
typedef int16_t AlertType;
constexpr AlertType kAlertStopAlert = 0;
constexpr AlertType kAlertNoteAlert = 1;
constexpr AlertType kAlertCautionAlert = 2;
constexpr AlertType kAlertPlainAlert = 3;
typedef int16_t DialogItemIndex;
constexpr DialogItemIndex kAlertStdAlertOKButton = 1;
constexpr DialogItemIndex kAlertStdAlertCancelButton = 2;

struct AlertStdCFStringAlertParamRec {
  uint32_t version;
  Boolean movable;
  Boolean helpButton;
  CFStringRef defaultText;
  CFStringRef cancelText;
  CFStringRef otherText;
  int16_t defaultButton;
  int16_t cancelButton;
  uint16_t position;
  uint32_t flags;
};
struct SZMacDialog;
typedef SZMacDialog* DialogRef;

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* pParams, uint32_t nVersion);
OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* pParams, DialogRef* pOutAlert);
// Runs the alert modally and disposes of it.
OSStatus RunStandardAlert(DialogRef alert, void* pFilter, DialogItemIndex* pOutItemHit);

// ---- System version ----
OSErr Gestalt(OSType selector, SInt32* pResponse);
constexpr OSType kZGestaltSystemVersion = 0x73797376;        // "sysv"
constexpr OSType kZGestaltSystemVersionMajor = 0x73797331;   // "sys1"
constexpr OSType kZGestaltSystemVersionMinor = 0x73797332;   // "sys2"
constexpr OSType kZGestaltSystemVersionBugFix = 0x73797333;  // "sys3"

// ---- Keyboard ----
UInt32 GetCurrentKeyModifiers();
constexpr UInt32 cmdKey = 0x0100;
constexpr UInt32 shiftKey = 0x0200;
constexpr UInt32 optionKey = 0x0800;

// ---- Cursors and resource files ----
struct Cursor {
  int16_t nResourceID;
};
typedef Cursor** CursHandle;
void InitCursor();
// The cursor of that id in the current resource file, or null.
CursHandle GetCursor(int16_t nID);
void SetCursor(const Cursor* pCursor);
SInt16 CurResFile();
void UseResFile(SInt16 nRefNum);

// ---- QuickDraw ----
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
struct Point {
  int16_t v;
  int16_t h;
};
struct SZMacPort;
struct SZMacWindow;
struct SZMacRegion;
typedef SZMacPort* CGrafPtr;
typedef SZMacWindow* WindowRef;
typedef SZMacRegion** RgnHandle;
struct SZMacCGContext;
typedef SZMacCGContext* CGContextRef;

typedef uint16_t WindowRegionCode;
constexpr WindowRegionCode kWindowStructureRgn = 32;
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, Rect* pOutBounds);
WindowRef GetWindowFromPort(CGrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* pOutRect);
RgnHandle NewRgn();
void DisposeRgn(RgnHandle region);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle region);
OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* pOutContext);
OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* pContext);
OSStatus ClipCGContextToRegion(CGContextRef context, const Rect* pBounds, RgnHandle region);
void GetGlobalMouse(Point* pOut);

// ---- Core Graphics ----
typedef double CGFloat;
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
struct SZMacColorSpace;
typedef SZMacColorSpace* CGColorSpaceRef;
typedef uint32_t CGBitmapInfo;
constexpr CGBitmapInfo kCGImageAlphaPremultipliedLast = 1;

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
void CGColorSpaceRelease(CGColorSpaceRef space);
// Rows of 32-bit RGBA pixels, top row first; null data: the context owns its pixels.
CGContextRef CGBitmapContextCreate(void* pData, size_t nWidth, size_t nHeight, size_t nBitsPerComponent,
                                   size_t nBytesPerRow, CGColorSpaceRef space, CGBitmapInfo info);
void* CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
void CGContextRelease(CGContextRef context);
void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
void CGContextSynchronize(CGContextRef context);

typedef uint32_t HICoordinateSpace;
constexpr HICoordinateSpace kHICoordSpaceScreenPixel = 2;
constexpr HICoordinateSpace kHICoordSpaceWindow = 3;
OSStatus HIGetMousePosition(HICoordinateSpace space, void* pObject, CGPoint* pOut);

// ---- CGL ----
struct SZMacCGLPixelFormat;
struct SZMacCGLContext;
struct SZMacCGLPBuffer;
typedef SZMacCGLPixelFormat* CGLPixelFormatObj;
typedef SZMacCGLContext* CGLContextObj;
typedef SZMacCGLPBuffer* CGLPBufferObj;
typedef int32_t CGLError;
typedef int32_t CGLPixelFormatAttribute;
constexpr CGLError kCGLNoError = 0;
constexpr CGLError kCGLBadAttribute = 10000;
constexpr CGLError kCGLBadContext = 10006;
constexpr CGLError kCGLBadValue = 10008;
constexpr CGLError kCGLBadAlloc = 10016;
constexpr CGLPixelFormatAttribute kCGLPFAColorSize = 8;
constexpr CGLPixelFormatAttribute kCGLPFAAlphaSize = 11;
constexpr CGLPixelFormatAttribute kCGLPFADepthSize = 12;
constexpr CGLPixelFormatAttribute kCGLPFAStencilSize = 13;
constexpr CGLPixelFormatAttribute kCGLPFAAccumSize = 14;
constexpr CGLPixelFormatAttribute kCGLPFAPBuffer = 90;
constexpr uint32_t kZGLTextureRectangle = 0x84F5;
constexpr uint32_t kZGLRGBA = 0x1908;

CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* pAttributes, CGLPixelFormatObj* pOut,
                              int32_t* pCount);
CGLError CGLDestroyPixelFormat(CGLPixelFormatObj format);
CGLError CGLCreateContext(CGLPixelFormatObj format, CGLContextObj share, CGLContextObj* pOut);
CGLError CGLDestroyContext(CGLContextObj context);
CGLError CGLSetCurrentContext(CGLContextObj context);
CGLContextObj CGLGetCurrentContext();
CGLError CGLCreatePBuffer(int32_t nWidth, int32_t nHeight, uint32_t nTarget, uint32_t nInternalFormat,
                          int32_t nMaxLevel, CGLPBufferObj* pOut);
CGLError CGLDestroyPBuffer(CGLPBufferObj buffer);
CGLError CGLSetPBuffer(CGLContextObj context, CGLPBufferObj buffer, uint32_t nFace, int32_t nLevel,
                       int32_t nScreen);

// ---- The layer tree ----
// The twin of the system's layer classes: reference counted, a frame, position and
// bounds, the flags the plug-in sets, sublayers (each holds one reference of its
// parent's), and a count of display requests. Subclasses override Display.
class CZMacLayer {
 public:
  CZMacLayer();
  CZMacLayer* Retain();
  void Release();
  int32_t GetRetainCount() const { return m_nRetains; }

  void SetFrame(const CGRect& frame);
  const CGRect& GetFrame() const { return m_Frame; }
  void SetPosition(const CGPoint& position) { m_Position = position; }
  const CGPoint& GetPosition() const { return m_Position; }
  void SetBounds(const CGRect& bounds) { m_Bounds = bounds; }
  const CGRect& GetBounds() const { return m_Bounds; }
  void SetAutoresizingMask(uint32_t nMask) { m_nAutoresizingMask = nMask; }
  uint32_t GetAutoresizingMask() const { return m_nAutoresizingMask; }
  void SetAsynchronous(bool b) { m_bAsynchronous = b; }
  bool IsAsynchronous() const { return m_bAsynchronous; }
  void SetOpaque(bool b) { m_bOpaque = b; }
  bool IsOpaque() const { return m_bOpaque; }

  void AddSublayer(CZMacLayer* pLayer);
  void RemoveFromSuperlayer();
  // A copy of the list, each retained: the caller releases them.
  std::vector<CZMacLayer*> CopySublayers() const;
  const std::vector<CZMacLayer*>& GetSublayers() const { return m_Sublayers; }
  CZMacLayer* GetSuperlayer() const { return m_pSuperlayer; }

  void SetNeedsDisplay();
  int32_t GetDisplayRequests() const { return m_nDisplayRequests; }
  // What the compositor does with a layer that needs display.
  virtual void Display() {}
  // The subclass test the plug-in makes over a list of layers.
  virtual bool IsOpenGLLayer() const { return false; }

  static int32_t LiveLayers();

 protected:
  virtual ~CZMacLayer();

 private:
  int32_t m_nRetains;
  CGRect m_Frame;
  CGPoint m_Position;
  CGRect m_Bounds;
  uint32_t m_nAutoresizingMask;
  bool m_bAsynchronous;
  bool m_bOpaque;
  int32_t m_nDisplayRequests;
  CZMacLayer* m_pSuperlayer;
  std::vector<CZMacLayer*> m_Sublayers;
};
constexpr uint32_t kCALayerWidthSizable = 2;
constexpr uint32_t kCALayerHeightSizable = 16;

// ---- The movie toolbox ----
OSErr EnterMovies();
void ExitMovies();
void MoviesTask(void* pMovie, long nMaxMilliseconds);
