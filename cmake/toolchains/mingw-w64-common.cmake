# Shared by the mingw-w64 toolchain files; QV_MINGW_TRIPLE names the target.
#
# QV_WINDOWS_PREFIX (a cache variable or the environment variable of that name)
# is where the outside libraries built by scripts/build-windows-deps.sh live.
set(CMAKE_C_COMPILER ${QV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QV_WINDOWS_PREFIX AND DEFINED ENV{QV_WINDOWS_PREFIX})
  set(QV_WINDOWS_PREFIX $ENV{QV_WINDOWS_PREFIX})
endif()
# try_compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_TRIPLE} ${QV_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries (zlib ships both).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# -static takes libgcc, libstdc++ and winpthreads from their archives; the
# Windows system DLLs stay dynamic, as they must.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
# zlib's static archive, not its import library: the plug-in DLL imports no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
