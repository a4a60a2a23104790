/*
 * Creates private temporary files and hands out byte sinks that write to them. CreateTempFile
 * records each path it makes, and OpenForWriting accepts only a recorded path, so creation has to
 * come first on the same service object. Failure shows as a cleared file spec or a null sink.
 */
#include "CZPosixTempFileService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "CZFileSpec.h"
#include "CZOStream.h"

namespace {

// Letters, digits, '_' and '-' only, so that a prefix cannot reach another directory.
bool IsPlainPrefix(const char* sz) {
  if (!sz) return false;
  size_t n = std::strlen(sz);
  // An empty prefix passes, leaving only the six generated characters as the name; null does not.
  if (n > 64) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = sz[i];
    bool bOk =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!bOk) return false;
  }
  return true;
}

// Owns the descriptor it is given and closes it when destroyed.
class CZFdSink : public CZOByteSink {
 public:
  explicit CZFdSink(int fd) : m_nFd(fd) {}
  ~CZFdSink() override { close(m_nFd); }
  bool Write(const void* pData, int64_t n) override {
    const char* p = static_cast<const char*>(pData);
    // write may take fewer bytes than asked, so the loop moves on by what was taken. An
    // interrupted call is repeated; other errors end the write, possibly with part of the data
    // already in the file.
    while (n > 0) {
      ssize_t k = write(m_nFd, p, static_cast<size_t>(n));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      p += k;
      n -= k;
    }
    return true;
  }
  bool Seek(int64_t nPos) override {
    return nPos >= 0 && lseek(m_nFd, static_cast<off_t>(nPos), SEEK_SET) >= 0;
  }
  int64_t GetPosition() const override { return static_cast<int64_t>(lseek(m_nFd, 0, SEEK_CUR)); }

 private:
  int m_nFd;
};

}  // namespace

CZPosixTempFileService::CZPosixTempFileService(const char* szDirectory)
    : m_Directory(szDirectory ? szDirectory : "/tmp") {}

void CZPosixTempFileService::CreateTempFile(CZFileSpec* pSpec, const char* szPrefix) {
  if (!pSpec) return;
  pSpec->Clear();
  if (!IsPlainPrefix(szPrefix)) return;
  std::string path = m_Directory + "/" + szPrefix + "XXXXXX";
  // mkstemp replaces the six X's in place, so it needs a writable, zero-terminated copy of the
  // path.
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) return;
  // mkstemp already makes the file private; say so whatever the umask.
  if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    close(fd);
    unlink(buffer.data());
    return;
  }
  close(fd);
  m_Created.insert(buffer.data());
  pSpec->SetPath(buffer.data());
}

CZOByteSink* CZPosixTempFileService::OpenForWriting(const CZFileSpec& spec) {
  if (m_Created.find(spec.GetPath()) == m_Created.end()) return nullptr;
  // The file must still be the regular file made for us, not a link put in its place.
  int fd = open(spec.GetPath(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. A successful
  // open has already emptied the file.
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  // The descriptor passes to the sink, which the caller receives as a new object.
  return new CZFdSink(fd);
}
