# The Windows cross build (mingw-w64, see cmake/toolchains/): the portable
# subsystems and their tests only. Folders that need this machine's own platform
# are left out; their tests carry the label "host" in the native build.
set(QV_HOST_FOLDERS platform/posix tools)

if(NOT WIN32)
  return()
endif()

# 32-bit x86 computes in the x87 unit's 80-bit registers unless told otherwise, so float
# and double results would round differently from every other target (the rounding and
# comparison tests show it): SSE2 arithmetic keeps each type at its own precision. The
# system guarantees 4-byte stack alignment only, so functions that need more realign it.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  add_compile_options(-msse2 -mfpmath=sse -mincoming-stack-boundary=2)
endif()

# Portable folders named here are left out of the Windows build, loudly, until their
# outside libraries exist for Windows; any other folder whose libraries are missing
# stops the configure.
set(QV_WINDOWS_PENDING "" CACHE STRING "Portable folders not yet built for Windows")

# Test programs run under Wine through scripts/wine-run.sh, in the private Wine
# tree QV_WINE_ROOT; the DLLs of the outside libraries and of the compiler's
# runtime are put on Wine's search path.
set(QV_WINE_ROOT "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Private Wine tree the tests run in")
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE qv_runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(qv_runtime_dir "${qv_runtime_dll}" DIRECTORY)
  set(qv_dll_dirs "${qv_runtime_dir}")
  foreach(root ${CMAKE_FIND_ROOT_PATH})
    list(APPEND qv_dll_dirs "${root}/bin" "${root}/lib")
  endforeach()
  string(REPLACE ";" " " qv_dll_dirs "${qv_dll_dirs}")
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env "QV_WINE_PATH=${qv_dll_dirs}" bash "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh" "${QV_WINE_ROOT}")
endif()
