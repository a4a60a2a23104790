/*
 * Fills plug-in tables whose size field varies and checks which are accepted, which fields are
 * written and that nothing past the record changes; a second test splits version words into their
 * two bytes. Callbacks() supplies the source table, with two stubs set and the other entries null,
 * so both copied and null entries can be told apart afterwards.
 */
#include "ZNPAPI.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

NPError TestNew(NPMIMEType, NPP, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  return 0;
}
int32_t TestWriteReady(NPP, NPStream*) {
  return 1;
}

NPPluginFuncs Callbacks() {
  NPPluginFuncs callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.newp = TestNew;
  callbacks.writeready = TestWriteReady;
  return callbacks;
}

}  // namespace

// The rule both layers apply to the browser's plug-in table.
TEST(ZNPAPITest, PluginTableSizeRule) {
  // The record is two 16-bit fields padded to pointer alignment, then fourteen pointers through
  // setvalue: 4 + 14 * 4 = 60, or 8 + 14 * 8 = 120.
  const uint16_t nMin = sizeof(void*) == 4 ? 60 : 120;
  EXPECT_EQ(nMin, kZNPPluginFuncsMinSize);
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, ZNPFillPluginFuncs(nullptr, 14, Callbacks()));

  struct Case {
    uint16_t nSize;
    NPError nExpected;
    uint16_t nSizeAfter;
  };
  // A size of 0 counts as unset: the table is filled and given the minimum. A nonzero size below
  // the minimum is refused and kept, and a larger one is accepted and kept.
  const Case cases[] = {
      {0, NPERR_NO_ERROR, nMin},
      {40, NPERR_INVALID_FUNCTABLE_ERROR, 40},
      {56, NPERR_INVALID_FUNCTABLE_ERROR, 56},
      {uint16_t(nMin - 1), NPERR_INVALID_FUNCTABLE_ERROR, uint16_t(nMin - 1)},
      {nMin, NPERR_NO_ERROR, nMin},
      {uint16_t(nMin + 40), NPERR_NO_ERROR, uint16_t(nMin + 40)},
  };
  for (const Case& c : cases) {
    // A browser's table may be longer than ours: what follows our record stays as it was.
    unsigned char buffer[sizeof(NPPluginFuncs) + 16];
    std::memset(buffer, 0xAB, sizeof buffer);
    NPPluginFuncs* pTable = reinterpret_cast<NPPluginFuncs*>(buffer);
    pTable->size = c.nSize;
    EXPECT_EQ(c.nExpected, ZNPFillPluginFuncs(pTable, 24, Callbacks())) << c.nSize;
    EXPECT_EQ(c.nSizeAfter, pTable->size) << c.nSize;
    if (c.nExpected == NPERR_NO_ERROR) {
      EXPECT_EQ(24, pTable->version);
      EXPECT_EQ(&TestNew, pTable->newp);
      EXPECT_EQ(&TestWriteReady, pTable->writeready);
      EXPECT_EQ(nullptr, pTable->javaClass);
      EXPECT_EQ(nullptr, pTable->destroy);
    } else {
      // The 16-bit version still holds two bytes of the 0xAB fill.
      EXPECT_EQ(0xABAB, pTable->version) << "a refused table is not written";
    }
    for (size_t i = sizeof(NPPluginFuncs); i < sizeof buffer; ++i) ASSERT_EQ(0xAB, buffer[i]);
  }
}

TEST(ZNPAPITest, VersionWordParts) {
  // The high byte is the major version and the low byte the minor: 0x0018 gives 0 and 24.
  EXPECT_EQ(0, ZNPMajorVersion(0x0018));
  EXPECT_EQ(24, ZNPMinorVersion(0x0018));
  EXPECT_EQ(1, ZNPMajorVersion(0x0100));
  EXPECT_EQ(0, ZNPMinorVersion(0x0100));
}
