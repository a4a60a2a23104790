/*
 * Finds registered movies and sounds by text and removes them from the lists. The maps are opaque
 * here, so names, URLs and buffers are asked of one process-wide IZMediaMapNames; until it is
 * installed, the searches and buffer getters answer null.
 */
#include "CZObjectRegistry.h"

#include <cstring>

#include "IZMediaMapNames.h"

namespace {
IZMediaMapNames* g_pMediaMapNames = nullptr;

// Null matches nothing, not even another null, so a map without a name is passed over.
bool SameText(const char* szA, const char* szB) {
  return szA && szB && std::strcmp(szA, szB) == 0;
}
}  // namespace

// Ownership does not move: the previous object is returned, not deleted, and can be put back
// later.
IZMediaMapNames* ZSetMediaMapNames(IZMediaMapNames* pNames) {
  IZMediaMapNames* pOld = g_pMediaMapNames;
  g_pMediaMapNames = pNames;
  return pOld;
}

IZMediaMapNames* ZGetMediaMapNames() {
  return g_pMediaMapNames;
}

IZMovieBuffer* ZGetMovieBufferOf(CZDataMap* pMovie) {
  return g_pMediaMapNames && pMovie ? g_pMediaMapNames->GetMovieBuffer(pMovie) : nullptr;
}

IZSoundBuffer* ZGetSoundBufferOf(CZDataMap* pSound) {
  return g_pMediaMapNames && pSound ? g_pMediaMapNames->GetSoundBuffer(pSound) : nullptr;
}

// Takes out one entry per call and ignores a movie that is not listed; AddMovie does not filter
// duplicates.
void CZObjectRegistry::RemoveMovie(CZDataMap* pMovie) {
  int i = m_Movies.Find(pMovie);
  if (i >= 0) m_Movies.RemoveAt(i);
}

void CZObjectRegistry::RemoveSound(CZDataMap* pSound) {
  int i = m_Sounds.Find(pSound);
  if (i >= 0) m_Sounds.RemoveAt(i);
}

CZDataMap* CZObjectRegistry::FindSoundByName(const char* szName) const {
  if (!szName || !*szName || !g_pMediaMapNames) return nullptr;
  for (int i = 0; i < m_Sounds.GetCount(); ++i) {
    CZDataMap* pSound = m_Sounds.GetAt(i);
    if (SameText(g_pMediaMapNames->GetSoundSourceName(pSound), szName)) return pSound;
  }
  return nullptr;
}

// Only movies that came from a URL are compared; the first match in list order wins.
CZDataMap* CZObjectRegistry::FindMovieByURL(const char* szURL) const {
  if (!szURL || !*szURL || !g_pMediaMapNames) return nullptr;
  for (int i = 0; i < m_Movies.GetCount(); ++i) {
    CZDataMap* pMovie = m_Movies.GetAt(i);
    if (g_pMediaMapNames->IsMovieFromURL(pMovie) && SameText(g_pMediaMapNames->GetMovieURL(pMovie), szURL))
      return pMovie;
  }
  return nullptr;
}

// The complement of FindMovieByURL: movies from a URL are skipped even if their name matches.
CZDataMap* CZObjectRegistry::FindMovieByName(const char* szName) const {
  if (!szName || !*szName || !g_pMediaMapNames) return nullptr;
  for (int i = 0; i < m_Movies.GetCount(); ++i) {
    CZDataMap* pMovie = m_Movies.GetAt(i);
    if (!g_pMediaMapNames->IsMovieFromURL(pMovie) && SameText(g_pMediaMapNames->GetMovieName(pMovie), szName))
      return pMovie;
  }
  return nullptr;
}
