/*
 * Plays a text script against the browser host, one line after another. Run splits a line into
 * words and Step compares the first word with the known verbs, turns the rest into arguments and
 * calls the host; the first step that fails ends the run with its reason in m_error. The steps
 * share one element index, which "new" sets and the later steps use, so "new" has to come before
 * them. Stream results pile up in the order of the feeds. Two free functions make the fixture
 * bytes and hash them.
 */
#include "CZNPStepScript.h"

#include <cstdlib>
#include <sstream>

#include "ZNPPicture.h"

// A linear congruential generator modulo 2^32 that gives its top byte each time, as the low bits
// of such a generator repeat soon. The start value is fixed, so a short fixture equals the
// beginning of a longer one.
std::vector<uint8_t> ZNPFixtureBytes(uint32_t nSize) {
  std::vector<uint8_t> bytes(nSize);
  uint32_t n = 0x12345678u;
  for (uint32_t i = 0; i < nSize; ++i) {
    n = n * 1664525u + 1013904223u;
    bytes[i] = uint8_t(n >> 24);
  }
  return bytes;
}

// Uses the same start value and multiplier as the dummy's stream hash, so the result can be
// compared with the hash logged at NPP_DestroyStream. No bytes at all give the start value,
// 2166136261.
uint32_t ZNPHash(const std::vector<uint8_t>& bytes) {
  uint32_t nHash = 2166136261u;
  for (uint8_t b : bytes) {
    nHash ^= b;
    nHash *= 16777619u;
  }
  return nHash;
}

namespace {

// With the key "size", the word "size=40" gives "40" and "size=" gives an empty text; a bare
// "size" does not match and leaves *pValue alone.
bool Option(const std::string& word, const char* szKey, std::string* pValue) {
  std::string key = std::string(szKey) + "=";
  if (word.compare(0, key.size(), key) != 0) return false;
  *pValue = word.substr(key.size());
  return true;
}

// Base 0 lets the script write 0x10 for 16, but also makes 010 mean 8. Text that is no number
// gives 0.
int32_t Number(const std::string& text) {
  return int32_t(std::strtol(text.c_str(), nullptr, 0));
}

}  // namespace

bool CZNPStepScript::Run(const std::string& script) {
  std::istringstream lines(script);
  std::string line;
  int32_t nLine = 0;
  while (std::getline(lines, line)) {
    // Comments and empty lines count too, so the number in an error is the line's place in the
    // script.
    ++nLine;
    size_t nFirst = line.find_first_not_of(" \t");
    if (nFirst != std::string::npos && line[nFirst] == '#') continue;
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (!Step(words)) {
      m_error = "line " + std::to_string(nLine) + " (" + line + "): " + m_error;
      return false;
    }
  }
  return true;
}

bool CZNPStepScript::Step(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  // The count includes the verb itself: need(3) asks for two arguments.
  auto need = [&](size_t n) {
    if (w.size() >= n) return true;
    m_error = "too few words";
    return false;
  };
  if (verb == "load") {
    bool bMain = false;
    uint16_t nSize = 0;
    std::string value;
    for (size_t i = 1; i < w.size(); ++i) {
      if (w[i] == "main") bMain = true;
      if (Option(w[i], "size", &value)) nSize = uint16_t(Number(value));
    }
    NPError nErr = m_pHost->Load(m_entries, bMain, nSize);
    if (nErr != NPERR_NO_ERROR) m_error = "start-up answered " + std::to_string(nErr);
    return nErr == NPERR_NO_ERROR;
  }
  if (verb == "answer") {
    if (!need(3)) return false;
    m_pHost->AnswerGetValue(Number(w[1]), NPError(Number(w[2])), w.size() > 3 ? uintptr_t(Number(w[3])) : 0);
    return true;
  }
  if (verb == "refuse-geturlnotify") {
    m_pHost->RefuseGetURLNotify(true);
    return true;
  }
  if (verb == "new") {
    std::vector<std::pair<std::string, std::string>> args;
    for (size_t i = 1; i < w.size(); ++i) {
      size_t nEq = w[i].find('=');
      // Only the first '=' splits: "a=b=c" is the name "a" with the value "b=c". A word without
      // one is a name with an empty value.
      args.emplace_back(w[i].substr(0, nEq), nEq == std::string::npos ? std::string() : w[i].substr(nEq + 1));
    }
    NPError nErr = NPERR_NO_ERROR;
    m_nElement = m_pHost->NewElement(args, "application/x-test", NP_EMBED, &nErr);
    if (m_nElement < 0) m_error = "NPP_New answered " + std::to_string(nErr);
    return m_nElement >= 0;
  }
  if (verb == "window") {
    if (!need(6)) return false;
    // A word other than these three gives kNone and is not refused here.
    EZNPWindowKind kind = w[1] == "child"    ? EZNPWindowKind::kChild
                          : w[1] == "dib"    ? EZNPWindowKind::kPixelContext
                          : w[1] == "pixels" ? EZNPWindowKind::kPixelBuffer
                                             : EZNPWindowKind::kNone;
    NPError nErr =
        m_pHost->SetWindow(m_nElement, kind, Number(w[2]), Number(w[3]), Number(w[4]), Number(w[5]));
    if (nErr != NPERR_NO_ERROR) m_error = "NPP_SetWindow answered " + std::to_string(nErr);
    return nErr == NPERR_NO_ERROR;
  }
  if (verb == "stream") {
    if (!need(2)) return false;
    SZNPStreamFeed feed;
    feed.bytes = ZNPFixtureBytes(uint32_t(Number(w[1])));
    std::string value;
    for (size_t i = 2; i < w.size(); ++i) {
      if (Option(w[i], "piece", &value)) feed.nMaxPiece = uint32_t(Number(value));
      if (Option(w[i], "end", &value)) feed.bEndKnown = value != "0";
      if (Option(w[i], "reason", &value)) feed.nReason = NPReason(Number(value));
      if (Option(w[i], "asfile", &value)) feed.asFile = value;
      if (w[i] == "notify") feed.bURLNotify = true;
    }
    // The address only serves as a non-null mark that the plug-in gets back; nobody reads through
    // it here.
    if (feed.bURLNotify) feed.pNotifyData = &m_streams;
    // A refused or stalled stream does not fail the step; the test finds that in Streams().
    m_streams.push_back(m_pHost->FeedStream(m_nElement, feed));
    return true;
  }
  if (verb == "page") {
    if (!need(2)) return false;
    bool bDestroy = w.size() > 2 && w[2] == "destroy";
    // The hook is kept by the host and may run after this script object is gone, so it captures
    // the host and not this.
    CZNPBrowserHost* pHost = m_pHost;
    m_pHost->AddPageFunction(w[1], [pHost, bDestroy](int32_t nElement) {
      if (bDestroy) pHost->DestroyElement(nElement);
    });
    return true;
  }
  if (verb == "boxes") {
    if (!m_pPlatform) {
      m_error = "no platform to open message boxes";
      return false;
    }
    std::vector<int32_t> answers;
    for (size_t i = 1; i < w.size(); ++i) answers.push_back(Number(w[i]));
    m_pPlatform->AnswerMessageBoxes(answers);
    return true;
  }
  if (verb == "png") {
    if (!need(2)) return false;
    std::vector<uint8_t> rgba;
    int32_t nWidth = 0, nHeight = 0;
    // The writer answers 7 for success. It runs only when the pixels could be read.
    if (!m_pHost->ReadPixels(m_nElement, &rgba, &nWidth, &nHeight) ||
        ZNPWritePNG(w[1], rgba, nWidth, nHeight) != 7) {
      m_error = "no picture written";
      return false;
    }
    return true;
  }
  if (verb == "paint") {
    m_pHost->Paint(m_nElement);
    return true;
  }
  if (verb == "pointer") {
    if (!need(3)) return false;
    m_pHost->Pointer(m_nElement, Number(w[1]), Number(w[2]), true);
    m_pHost->Pointer(m_nElement, Number(w[1]), Number(w[2]), false);
    return true;
  }
  if (verb == "key") {
    if (!need(2)) return false;
    m_pHost->Key(m_nElement, Number(w[1]));
    return true;
  }
  if (verb == "print") {
    if (!need(2)) return false;
    m_pHost->Print(m_nElement, w[1] == "full" ? NP_FULL : NP_EMBED);
    return true;
  }
  if (verb == "getvalue") {
    if (!need(2)) return false;
    // Pointer-sized room for the answer, which is dropped together with the error: the step is
    // there to make the call.
    void* pValue = nullptr;
    m_pHost->GetPluginValue(m_nElement, Number(w[1]), &pValue);
    return true;
  }
  if (verb == "setvalue") {
    if (!need(2)) return false;
    m_pHost->SetPluginValue(m_nElement, Number(w[1]), nullptr);
    return true;
  }
  if (verb == "destroy") {
    NPError nErr = m_pHost->DestroyElement(m_nElement);
    if (nErr != NPERR_NO_ERROR) m_error = "NPP_Destroy answered " + std::to_string(nErr);
    return nErr == NPERR_NO_ERROR;
  }
  if (verb == "unload") {
    m_pHost->Unload();
    return true;
  }
  m_error = "unknown step";
  return false;
}
