// How the object registry reads the names of movie and sound maps, which the
// media subsystem defines. It installs its reader at start-up; without one no
// name matches.
#pragma once

class CZDataMap;
class IZMovieBuffer;
class IZSoundBuffer;

class IZMediaMapNames {
 public:
  virtual ~IZMediaMapNames() {}
  // The sound's source name, or null.
  virtual const char* GetSoundSourceName(CZDataMap* pSound) = 0;
  virtual bool IsMovieFromURL(CZDataMap* pMovie) = 0;
  virtual const char* GetMovieURL(CZDataMap* pMovie) = 0;
  virtual const char* GetMovieName(CZDataMap* pMovie) = 0;
  // The map's buffer, which the frame tick services; null without one.
  virtual IZMovieBuffer* GetMovieBuffer(CZDataMap* /*pMovie*/) { return nullptr; }
  virtual IZSoundBuffer* GetSoundBuffer(CZDataMap* /*pSound*/) { return nullptr; }
};

// Installs the reader (null uninstalls); returns the previous one.
IZMediaMapNames* ZSetMediaMapNames(IZMediaMapNames* pNames);
IZMediaMapNames* ZGetMediaMapNames();
// Null without a reader.
IZMovieBuffer* ZGetMovieBufferOf(CZDataMap* pMovie);
IZSoundBuffer* ZGetSoundBufferOf(CZDataMap* pSound);
