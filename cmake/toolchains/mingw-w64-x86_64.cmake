# Cross-compiles for 64-bit Windows with mingw-w64 on this machine.
# The -posix compilers carry the winpthreads threading model, which std::thread and
# std::mutex need; the C and C++ runtimes are linked statically so that a test
# executable runs without the compiler's DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
