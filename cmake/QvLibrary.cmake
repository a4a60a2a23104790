# Common compile settings and the one-library-per-folder helper.

add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()

# qv_add_subsystem(<target> DEPS <targets...>)
# Builds every .cpp of the calling folder (not its subfolders) into one static library.
function(qv_add_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC qv_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
