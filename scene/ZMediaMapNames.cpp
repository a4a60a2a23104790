/*
 * Answers questions about movie and sound maps that arrive as plain data maps. Each method narrows
 * its argument by class id and forwards to the concrete class. A null map or one of another class
 * yields null, or false for the URL question.
 */
#include "ZMediaMapNames.h"

#include "CZMovie.h"
#include "CZSound.h"
#include "IZMediaMapNames.h"

namespace {

// The kind test comes before the static_cast because the cast itself checks nothing.
CZMovie* AsMovie(CZDataMap* pMap) {
  return pMap && pMap->IsKindOf(kZClassMovie) ? static_cast<CZMovie*>(pMap) : nullptr;
}

CZSound* AsSound(CZDataMap* pMap) {
  return pMap && pMap->IsKindOf(kZClassSound) ? static_cast<CZSound*>(pMap) : nullptr;
}

class CZSceneMediaMapNames : public IZMediaMapNames {
 public:
  const char* GetSoundSourceName(CZDataMap* pSound) override {
    CZSound* p = AsSound(pSound);
    return p ? p->GetSourceName() : nullptr;
  }
  bool IsMovieFromURL(CZDataMap* pMovie) override {
    CZMovie* p = AsMovie(pMovie);
    return p && p->IsFromURL();
  }
  const char* GetMovieURL(CZDataMap* pMovie) override {
    CZMovie* p = AsMovie(pMovie);
    return p ? p->GetURL().GetText() : nullptr;
  }
  const char* GetMovieName(CZDataMap* pMovie) override {
    CZMovie* p = AsMovie(pMovie);
    return p ? p->GetName() : nullptr;
  }
  IZMovieBuffer* GetMovieBuffer(CZDataMap* pMovie) override {
    CZMovie* p = AsMovie(pMovie);
    return p ? p->GetBuffer() : nullptr;
  }
  IZSoundBuffer* GetSoundBuffer(CZDataMap* pSound) override {
    CZSound* p = AsSound(pSound);
    return p ? p->GetBuffer() : nullptr;
  }
};

// One stateless object serves every call, so callers get its address and must not delete it.
CZSceneMediaMapNames g_Names;

}  // namespace

IZMediaMapNames* ZSceneMediaMapNames() {
  return &g_Names;
}
