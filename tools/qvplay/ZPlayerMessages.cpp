/*
 * Puts the outcomes of a load into words for the caller to print, and thins out progress lines.
 * The file check goes from the kind of path to its size to a real open and stops at the first
 * problem; the refusal text follows from the state the downloader stopped in. The throttle
 * remembers the last line it let through, so a true answer counts as a line shown.
 */
#include "ZPlayerMessages.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "CZDownloaderZWS.h"
#include "CZFileHeaderReaderZWS.h"

std::string ZUnreadableFileReason(const char* szPath, uint64_t nMaxBytes) {
  if (!szPath || !*szPath) return "no file was named";
  std::error_code error;
  const std::filesystem::path path(szPath);
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "it is a folder";
  if (!std::filesystem::is_regular_file(status)) return "it is not a plain file";
  uintmax_t nSize = std::filesystem::file_size(path, error);
  if (error) return "its size cannot be read";
  // A file of exactly the limit passes. The shift gives whole MiB: 536870912 bytes read as 512.
  if (nSize > nMaxBytes) return "it is larger than " + std::to_string(nMaxBytes >> 20) + " MiB";
  // Only an actual open shows whether this process may read the file; the stream closes again on
  // return.
  std::ifstream in(szPath, std::ios::binary);
  if (!in) return "it cannot be opened";
  return std::string();
}

std::string ZRefusedStreamText(CZDownloaderZWS& downloader) {
  switch (downloader.GetState()) {
    case CZDownloaderZWS::kStateInitial:
    case CZDownloaderZWS::kStateProductWord:
      return "not a stream file";
    case CZDownloaderZWS::kStatePreamble: {
      // A preamble that did not parse leaves no version to judge.
      const SZStreamVersion& v = downloader.GetReader().GetVersion();
      if (v.m_nMajor == 0 && v.m_nMinor == 0 && v.m_nBuild == 0 && v.m_nRevision == 0)
        return "not a stream file";
      switch (downloader.GetReader().CheckVersion()) {
        case kZVersionTooNew:
          return "made by a newer version";
        case kZVersionTooOld:
          return "made by a version too old to play";
        default:
          return "not a stream file";
      }
    }
    case CZDownloaderZWS::kStateHeader:
      return "the stream is damaged (header)";
    case CZDownloaderZWS::kStateBlockTable:
      return "the stream is damaged (block table)";
    default: {
      std::string text = "the stream is damaged (block " + std::to_string(downloader.GetBlockIndex()) + ")";
      // The record and the cause, where the reader knows them.
      const char* szNote = downloader.GetReader().GetFailureNote();
      if (szNote && *szNote) text += ": " + std::string(szNote);
      return text;
    }
  }
}

std::string ZEndedEarlyText(uint64_t nBytes) {
  return "the stream ended early (after " + std::to_string(nBytes) + " bytes)";
}

bool CZProgressThrottle::Admit(double fNow, float fFraction) {
  // An unchanged fraction is refused even at 1.0, so repeated calls at the end give one line.
  if (fFraction == m_fLastFraction) return false;
  bool bWhole = fFraction >= 1.0f;
  // A refused call leaves the stored time alone, so the interval runs from the last admitted line:
  // with 0.1 s and a line at 2.00, 2.05 is refused and 2.11 admitted. The flag lets the first call
  // through whatever the clock reads.
  if (m_bAny && !bWhole && fNow - m_fLastTime < m_fInterval) return false;
  m_bAny = true;
  m_fLastTime = fNow;
  m_fLastFraction = fFraction;
  return true;
}
