// The platform services on Windows: message-box texts and styles, the local date a
// script's date functions answer, files, the keyboard modifiers and the start-up.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "CZFakeUniverseMgr.h"
#include "CZFileSpec.h"
#include "CZIStream.h"
#include "CZJSNode.h"
#include "CZMouseState.h"
#include "CZRealTimeTimer.h"
#include "CZWGLContextProvider.h"
#include "CZWindowsFrameworkPlatform.h"
#include "CZWindowsPlatformServices.h"
#include "CZWindowsTimerPlatform.h"
#include "IZFrameworkPlatform.h"
#include "ZPlatformServices.h"
#include "ZResult.h"
#include "ZScriptValue.h"
#include "ZStartWindowsServices.h"
#include "ZWindowsKeys.h"

namespace {

// Runs the Windows services against the real system: real clocks, temporary files, the thread's
// keyboard state and the global service pointers. Most tests build their own services object and
// call it directly. The script test and the start-up test go through the globally installed
// pointers instead, so they keep the previous pointers and put them back at the end. Files are
// made in the temporary folder and deleted by the test that made them.
std::string TempPath(const char* szName) {
  char szFolder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, szFolder);
  // GetTempPathA ends the folder with a backslash, so the name follows without a separator.
  return std::string(szFolder) + szName;
}

TEST(WindowsPlatformServicesTest, MessageAndInformativeTextBecomeParagraphs) {
  EXPECT_EQ(ZMessageBoxText("a&&b"), "a\n\nb");
  EXPECT_EQ(ZMessageBoxText("one&&two&&three"), "one\n\ntwo\n\nthree");
  // A single & stays as it is. Of three in a row the first two become the paragraph break and the
  // third is left as text.
  EXPECT_EQ(ZMessageBoxText("a&b&&&c"), "a&b\n\n&c");
  EXPECT_EQ(ZMessageBoxText(""), "");
  EXPECT_EQ(ZMessageBoxText(nullptr), "");
}

TEST(WindowsPlatformServicesTest, AlertsAreTopmostAndModalToTheTask) {
  // The given style names no modality, so both the topmost and the task-modal bits are added to
  // it.
  EXPECT_EQ(ZMessageBoxStyle(MB_YESNO | MB_ICONQUESTION),
            static_cast<uint32_t>(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST | MB_TASKMODAL));
  // A caller's own modality stays.
  EXPECT_EQ(ZMessageBoxStyle(MB_OK | MB_SYSTEMMODAL), static_cast<uint32_t>(MB_SYSTEMMODAL | MB_TOPMOST));
  // The engine's style constants are the system's.
  EXPECT_EQ(kZMBYesNo, static_cast<uint32_t>(MB_YESNO));
  EXPECT_EQ(kZMBIconQuestion, static_cast<uint32_t>(MB_ICONQUESTION));
  EXPECT_EQ(kZMBIconError, static_cast<uint32_t>(MB_ICONERROR));
  EXPECT_EQ(kZMBIconInformation, static_cast<uint32_t>(MB_ICONINFORMATION));
  EXPECT_EQ(kZIDYes, IDYES);
  EXPECT_EQ(kZIDNo, IDNO);
  // No text, no box.
  CZWindowsPlatformServices services;
  // A real box would hold the run until somebody answered it, so these two calls depend on
  // returning before any box opens.
  EXPECT_EQ(services.ShowAlert("", "title", MB_OK), kZIDNotShown);
  EXPECT_EQ(services.ShowAlert(nullptr, "title", MB_OK), kZIDNotShown);
}

TEST(WindowsPlatformServicesTest, TimeAndDateComeFromTheSystemClocks) {
  CZWindowsPlatformServices services;
  SZLocalDate date = {};
  ASSERT_TRUE(services.GetLocalDate(&date));
  EXPECT_GE(date.m_nYear, 2024);
  EXPECT_GE(date.m_nMonth, 1);
  EXPECT_LE(date.m_nMonth, 12);
  EXPECT_GE(date.m_nDay, 1);
  EXPECT_LE(date.m_nDay, 31);
  const double fFirst = services.GetTimeNowSeconds();
  // A sleep can end slightly early, so 15 ms is accepted for 20. The upper bound of 5 leaves room
  // for a busy machine and still catches a clock that counts milliseconds, where the difference
  // would be about 20.
  Sleep(20);
  const double fSecond = services.GetTimeNowSeconds();
  EXPECT_GE(fSecond - fFirst, 0.015);
  EXPECT_LT(fSecond - fFirst, 5.0);
  // The start value -1 lies outside both accepted ranges, so a call that writes nothing fails. The
  // milliseconds are the part within the second, 0 to 999.
  int32_t nSeconds = -1, nMilliseconds = -1;
  services.GetTimeNow(&nSeconds, &nMilliseconds);
  EXPECT_GE(nSeconds, 0);
  EXPECT_GE(nMilliseconds, 0);
  EXPECT_LT(nMilliseconds, 1000);
}

TEST(WindowsPlatformServicesTest, AScriptsDateFunctionsAnswerThroughTheServices) {
  CZWindowsPlatformServices services;
  // The script node is given no services object, so the local one has to be installed globally
  // before Evaluate runs.
  IZPlatformServices* pOld = ZSetPlatformServices(&services);
  CZFakeUniverseMgr universe;
  struct SCase {
    int32_t m_nFunc;
    int32_t m_nLow;
    int32_t m_nHigh;
  };
  // Each row is a function id with the inclusive range its answer must fall in. An answer of 0
  // fails for id 7, which starts at 1, but passes for id 9.
  const SCase cases[] = {{6, 2024, 9999}, {7, 1, 12}, {8, 1, 31}, {9, 0, 23}, {10, 0, 59}, {11, 0, 60}};
  for (const SCase& c : cases) {
    auto* pNode = static_cast<CZJSNode_PredefFunc*>(ZCreateScriptNode(kZClassJSPredefFunc));
    ASSERT_NE(pNode, nullptr);
    pNode->SetFuncID(c.m_nFunc);
    CZTypedValue out;
    const int nResult = pNode->Evaluate(true, out, &universe);
    // The node is deleted before the result is checked, because a failing ASSERT returns from the
    // test at once and would leak it. The answer is already in out.
    ZDeleteScriptTree(pNode);
    ASSERT_TRUE(ZScriptSucceeded(nResult)) << c.m_nFunc;
    // An answer may arrive as a long or as a float. Both are compared as floats, which hold whole
    // numbers of this size exactly.
    const float fValue = out.GetType() == kZValueLong ? static_cast<float>(out.GetLong()) : out.GetFloat();
    EXPECT_GE(fValue, c.m_nLow) << c.m_nFunc;
    EXPECT_LE(fValue, c.m_nHigh) << c.m_nFunc;
  }
  ZSetPlatformServices(pOld);
}

TEST(WindowsPlatformServicesTest, FilesAreDeletedAndOnlyDiskFilesOpened) {
  CZWindowsPlatformServices services;
  const std::string path = TempPath("qv-services-test.bin");
  std::FILE* pFile = std::fopen(path.c_str(), "wb");
  ASSERT_NE(pFile, nullptr);
  std::fputs("x", pFile);
  std::fclose(pFile);
  std::FILE* pRead = services.OpenFileForReading(path.c_str());
  ASSERT_NE(pRead, nullptr);
  std::fclose(pRead);
  // A folder and a device are refused.
  char szFolder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, szFolder);
  EXPECT_EQ(services.OpenFileForReading(szFolder), nullptr);
  // NUL can be opened by name like a file, so refusing it takes more than checking that the open
  // succeeded.
  EXPECT_EQ(services.OpenFileForReading("NUL"), nullptr);
  // The order matters: the first removal succeeds, and the second fails because the file is
  // already gone. Empty and null paths answer false as well.
  EXPECT_TRUE(services.RemoveFile(path.c_str()));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(services.RemoveFile(path.c_str()));
  EXPECT_FALSE(services.RemoveFile(""));
  EXPECT_FALSE(services.RemoveFile(nullptr));
}

// A sparse file of 3 GiB with marks across its 2 GiB point and at its end.
TEST(WindowsPlatformServicesTest, AFileStreamReadsPastTwoGigabytes) {
  const std::string path = TempPath("qv-large-file-test.bin");
  // 3 GiB is 3221225472 bytes, above the 2147483647 a signed 32-bit count can hold. The mark at 2
  // GiB is 2147483648, the first position past that limit.
  const int64_t kSize = int64_t(3) << 30;
  const int64_t kMark = int64_t(2) << 30;
  // The share mode is 0, so nothing else can open the file until this handle is closed. That is
  // why CloseHandle comes before the stream is opened.
  HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  DWORD nReturned = 0;
  // Without the sparse attribute the gaps between the marks would take up real disk space. The
  // result is not checked: where the call fails the test still works, but needs the full 3 GiB.
  DeviceIoControl(hFile, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &nReturned, nullptr);
  // True only if the seek and the write succeed and every byte was written. The terminating zero
  // is not written.
  auto writeAt = [&](int64_t nPos, const char* szBytes) {
    LARGE_INTEGER at;
    at.QuadPart = nPos;
    DWORD nWritten = 0;
    return SetFilePointerEx(hFile, at, nullptr, FILE_BEGIN) &&
           WriteFile(hFile, szBytes, static_cast<DWORD>(std::strlen(szBytes)), &nWritten, nullptr) &&
           nWritten == std::strlen(szBytes);
  };
  // The first mark covers bytes 2147483644 to 2147483651, four on each side of the 2 GiB point.
  // The second ends exactly at kSize and so sets the file's length.
  const bool bWritten = writeAt(kMark - 4, "ABCDEFGH") && writeAt(kSize - 4, "WXYZ");
  CloseHandle(hFile);
  ASSERT_TRUE(bWritten);

  {
    // This block destroys the stream before DeleteFileA runs, since a file still open without
    // delete sharing cannot be deleted.
    CZFileSpec spec;
    spec.SetPath(path.c_str());
    CZIFileStream stream;
    ASSERT_EQ(stream.Open(spec), kZOk);
    EXPECT_EQ(stream.GetBytesLeft(), kSize);
    // SeekTo is given a 32-bit position. kMark - 4 is 2147483644, which just fits, so everything
    // beyond 2 GiB is reached by reading on from here.
    ASSERT_EQ(stream.SeekTo(static_cast<int32_t>(kMark - 4)), kZOk);
    char bytes[9] = {};
    ASSERT_EQ(stream.ReadBytes(bytes, 8), kZOk);
    EXPECT_STREQ(bytes, "ABCDEFGH");
    // The position is now kMark + 4, which leaves 1073741820 bytes.
    EXPECT_EQ(stream.GetBytesLeft(), kSize - kMark - 4);
    // On to the end, a megabyte at a time.
    std::string buffer(1 << 20, '\0');
    // Stops with the four bytes of the last mark unread. The 1073741816 bytes before them take
    // 1023 full buffers and a last read of 1048568.
    while (stream.GetBytesLeft() > 4) {
      const int64_t nLeft = stream.GetBytesLeft() - 4;
      const int32_t n = nLeft < static_cast<int64_t>(buffer.size()) ? static_cast<int32_t>(nLeft)
                                                                    : static_cast<int32_t>(buffer.size());
      ASSERT_EQ(stream.ReadBytes(&buffer[0], n), kZOk);
    }
    char tail[5] = {};
    ASSERT_EQ(stream.ReadBytes(tail, 4), kZOk);
    EXPECT_STREQ(tail, "WXYZ");
    EXPECT_EQ(stream.GetBytesLeft(), 0);
  }
  DeleteFileA(path.c_str());
}

TEST(WindowsPlatformServicesTest, KeyModifiersFollowTheKeyboardState) {
  // The keyboard state belongs to the thread and outlives the test, so it is saved here and set
  // back at the end.
  BYTE saved[256] = {};
  ASSERT_TRUE(GetKeyboardState(saved));
  BYTE keys[256] = {};
  // The high bit, 0x80, marks a key as down.
  keys[VK_CONTROL] = 0x80;
  keys[VK_MENU] = 0x80;
  ASSERT_TRUE(SetKeyboardState(keys));
  // Control and alt down, shift up; the other bits stay.
  EXPECT_EQ(ZUpdateKeyModifiers(kZModifierShift | 0x100), kZModifierControl | kZModifierAlt | 0x100);
  // The opposite case: control and alt are passed in as set but are up, so they must be cleared
  // while shift is added.
  keys[VK_CONTROL] = 0;
  keys[VK_MENU] = 0;
  keys[VK_SHIFT] = 0x80;
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_EQ(ZUpdateKeyModifiers(kZModifierControl | kZModifierAlt), kZModifierShift);
  SetKeyboardState(saved);
}

TEST(WindowsPlatformServicesTest, TheStartUpInstallsEveryServiceOnce) {
  IZPlatformServices* pOldServices = ZGetPlatformServices();
  IZFrameworkPlatform* pOldPlatform = ZGetFrameworkPlatform();
  IZRealTimeTimerPlatform* pOldTimers = ZGetRealTimeTimerPlatform();
  // Clearing the services first shows that the start-up itself installs them.
  ZSetPlatformServices(nullptr);
  EXPECT_EQ(ZStartWindowsServices(), 0);
  ASSERT_NE(ZGetWindowsPlatformServices(), nullptr);
  EXPECT_EQ(ZGetPlatformServices(), ZGetWindowsPlatformServices());
  EXPECT_EQ(ZGetFrameworkPlatform(), ZGetWindowsFrameworkPlatform());
  EXPECT_EQ(ZGetRealTimeTimerPlatform(), ZGetWindowsTimerPlatform());
  // Wine has bitmap formats even headless: the OpenGL ports get their provider.
  EXPECT_NE(dynamic_cast<CZWGLContextProvider*>(ZGetGLContextProvider()), nullptr);
  // A second start must succeed and keep the object of the first, so pointers taken earlier stay
  // good.
  IZPlatformServices* pFirst = ZGetPlatformServices();
  EXPECT_EQ(ZStartWindowsServices(), 0);
  EXPECT_EQ(ZGetPlatformServices(), pFirst);
  // The date reaches the engine through the installed services.
  SZLocalDate date = {};
  EXPECT_TRUE(ZGetLocalDate(&date));
  // The global lock is the critical section: it nests for its thread.
  ZEnterGlobalLock();
  ZEnterGlobalLock();
  ZLeaveGlobalLock();
  ZLeaveGlobalLock();
  // The player's cursors come with each framework's mouse state.
  IZPlatformCursor* pCursor = ZCreatePlatformCursor();
  EXPECT_NE(pCursor, nullptr);
  // The caller owns the created cursor and deletes it.
  delete pCursor;
  // One stop clears everything after two starts, so starts are not counted.
  ZStopWindowsServices();
  EXPECT_EQ(ZGetGLContextProvider(), nullptr);
  EXPECT_EQ(ZGetPlatformServices(), nullptr);
  EXPECT_EQ(ZGetFrameworkPlatform(), nullptr);
  EXPECT_EQ(ZGetRealTimeTimerPlatform(), nullptr);
  ZSetPlatformServices(pOldServices);
  ZSetFrameworkPlatform(pOldPlatform);
  ZSetRealTimeTimerPlatform(pOldTimers);
}

}  // namespace
