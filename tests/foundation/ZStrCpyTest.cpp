/*
 * Checks that the copy returns its destination, empties it for a null source and tolerates a null
 * destination.
 */
#include "ZStrCpy.h"

#include <gtest/gtest.h>

namespace {

TEST(ZStrCpyTest, CopiesEmptiesAndRefusesANullDestination) {
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(buffer, ZStrCpy(buffer, "abc"));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ(buffer, ZStrCpy(buffer, nullptr));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(nullptr, ZStrCpy(nullptr, "abc"));
}

}  // namespace
