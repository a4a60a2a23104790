/*
 * Checks that the temp file service creates private files inside one directory, writes only to
 * files it made, and refuses prefixes that are not plain names. Each test runs in a fresh
 * directory that the fixture deletes with all its contents. A refusal shows as an invalid file
 * spec or a null sink.
 */
#include "CZPosixTempFileService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "CZFileSpec.h"
#include "CZOStream.h"

namespace {

class CZPosixTempFileServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_Dir = std::filesystem::temp_directory_path() / ("qvtemp_" + std::to_string(device()));
    std::filesystem::create_directory(m_Dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_Dir); }
  std::filesystem::path m_Dir;
};

TEST_F(CZPosixTempFileServiceTest, CreatesPrivateFilesWithThePrefixAndWritesOnlyThose) {
  CZPosixTempFileService service(m_Dir.c_str());
  CZFileSpec a, b;
  service.CreateTempFile(&a, "QOVTMP_");
  service.CreateTempFile(&b, "QOVTMP_");
  ASSERT_TRUE(a.IsValid());
  ASSERT_TRUE(b.IsValid());
  EXPECT_STRNE(a.GetPath(), b.GetPath());
  EXPECT_EQ(std::strncmp(a.GetFileName(), "QOVTMP_", 7), 0);
  struct stat st;
  ASSERT_EQ(stat(a.GetPath(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  CZOByteSink* pSink = service.OpenForWriting(a);
  ASSERT_NE(pSink, nullptr);
  EXPECT_TRUE(pSink->Write("abcd", 4));
  // Overwrites in place: "abcd" becomes "aXcd", the position moves from 1 to 2 and the size stays
  // 4.
  EXPECT_TRUE(pSink->Seek(1));
  EXPECT_TRUE(pSink->Write("X", 1));
  EXPECT_EQ(pSink->GetPosition(), 2);
  // The caller owns the sink and deletes it before the file's size is read.
  delete pSink;
  EXPECT_EQ(std::filesystem::file_size(a.GetPath()), 4u);

  // Files it did not make, and a link put where its file was, are refused.
  CZFileSpec other;
  other.SetPath((m_Dir / "other").c_str());
  EXPECT_EQ(service.OpenForWriting(other), nullptr);
  std::filesystem::remove(b.GetPath());
  // The service did make a file under this name, and the link even leads to another of its files,
  // yet the open must fail because the name is now a link.
  std::filesystem::create_symlink(a.GetPath(), b.GetPath());
  EXPECT_EQ(service.OpenForWriting(b), nullptr);
}

TEST_F(CZPosixTempFileServiceTest, PrefixesThatCouldLeaveTheDirectoryAreRefused) {
  CZPosixTempFileService service(m_Dir.c_str());
  const char* const kPrefixes[] = {"../x", "a/b", nullptr, "x y", "."};
  for (const char* szPrefix : kPrefixes) {
    CZFileSpec spec;
    // A path set beforehand shows that a refused prefix also clears the spec.
    spec.SetPath("stale");
    service.CreateTempFile(&spec, szPrefix);
    EXPECT_FALSE(spec.IsValid());
  }
  CZPosixTempFileService missing((m_Dir / "none").c_str());
  CZFileSpec spec;
  missing.CreateTempFile(&spec, "QOVTMP_");
  EXPECT_FALSE(spec.IsValid());
}

}  // namespace
