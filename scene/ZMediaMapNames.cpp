#include "ZMediaMapNames.h"

#include "CZSound.h"
#include "IZMediaMapNames.h"

namespace {

CZSound* AsSound(CZDataMap* pMap) {
  return pMap && pMap->IsKindOf(kZClassSound) ? static_cast<CZSound*>(pMap) : nullptr;
}

// Movies come with the movie map; until then no movie has a name or a buffer.
class CZSceneMediaMapNames : public IZMediaMapNames {
 public:
  const char* GetSoundSourceName(CZDataMap* pSound) override {
    CZSound* p = AsSound(pSound);
    return p ? p->GetSourceName() : nullptr;
  }
  bool IsMovieFromURL(CZDataMap*) override { return false; }
  const char* GetMovieURL(CZDataMap*) override { return nullptr; }
  const char* GetMovieName(CZDataMap*) override { return nullptr; }
  IZSoundBuffer* GetSoundBuffer(CZDataMap* pSound) override {
    CZSound* p = AsSound(pSound);
    return p ? p->GetBuffer() : nullptr;
  }
};

CZSceneMediaMapNames g_Names;

}  // namespace

IZMediaMapNames* ZSceneMediaMapNames() {
  return &g_Names;
}
