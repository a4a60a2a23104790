// The framework's movie and sound maps: serviced every tick and found by name.
#pragma once

#include "CZArray.h"

class CZDataMap;

class CZObjectRegistry {
 public:
  CZObjectRegistry() {}
  CZObjectRegistry(const CZObjectRegistry&) = delete;
  CZObjectRegistry& operator=(const CZObjectRegistry&) = delete;

  void AddMovie(CZDataMap* pMovie) { m_Movies.Append(pMovie); }
  void RemoveMovie(CZDataMap* pMovie);
  void AddSound(CZDataMap* pSound) { m_Sounds.Append(pSound); }
  void RemoveSound(CZDataMap* pSound);

  // Null for a null or empty text.
  CZDataMap* FindSoundByName(const char* szName) const;
  CZDataMap* FindMovieByURL(const char* szURL) const;
  CZDataMap* FindMovieByName(const char* szName) const;

  const CZPtrArray<CZDataMap>& GetMovies() const { return m_Movies; }
  const CZPtrArray<CZDataMap>& GetSounds() const { return m_Sounds; }

 private:
  CZPtrArray<CZDataMap> m_Movies;  // class 128, not owned
  CZPtrArray<CZDataMap> m_Sounds;  // class 130, not owned
};
