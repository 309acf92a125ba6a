include_guard(GLOBAL)

# qev_standin_blas_library(target LIBRARY cublas|cublaslt DIRECTORY dir FILE name SONAME soname
#                          [SOURCES extra ...] [LINK_OPTIONS ...])
# One stand-in library; tests build variants of it (an entry point missing, one without
# address) with extra sources or link options.
function(qev_standin_blas_library target)
  cmake_parse_arguments(ARG "" "LIBRARY;DIRECTORY;FILE;SONAME" "SOURCES;LINK_OPTIONS" ${ARGN})
  set(_here ${PROJECT_SOURCE_DIR}/platform/libs/cublas)
  find_package(Threads REQUIRED)
  add_library(${target} SHARED
    ${_here}/${ARG_LIBRARY}_defaults.cpp
    ${_here}/${ARG_LIBRARY}_entries.cpp
    ${_here}/standin_state.cpp
    ${PROJECT_SOURCE_DIR}/devbind/src/cublas/result/status_text.cpp
    ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE Threads::Threads)
  target_link_options(${target} PRIVATE -Wl,-soname,${ARG_SONAME} ${ARG_LINK_OPTIONS})
  string(REGEX MATCH "^lib([^.]*)(.*)$" _ ${ARG_FILE})
  set_target_properties(${target} PROPERTIES
    NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY}
    PREFIX lib OUTPUT_NAME ${CMAKE_MATCH_1} SUFFIX ${CMAKE_MATCH_2})
endfunction()
