# GoogleTest from Debian's sources, built for whichever target this tree is for.
enable_testing()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# qev_test(name [KEEP_FUEL_BUDGET] SOURCES ... [LIBS ...] [ENVIRONMENT ...])
# One gtest binary; its cases are discovered when ctest runs, so discovery works under the
# cross-compiling emulator as well. Metered code linked into it runs with an unlimited fuel
# budget unless KEEP_FUEL_BUDGET is given. Its cases carry the label of the package whose
# folder holds the test (`ctest -L devbind`).
function(qev_test name)
  cmake_parse_arguments(ARG "KEEP_FUEL_BUDGET" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LIBS})
  if(NOT ARG_KEEP_FUEL_BUDGET)
    target_link_libraries(${name} PRIVATE qev_metering_unlimited_budget)
  endif()
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _package "${_folder}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${_package})
  if(ARG_ENVIRONMENT)
    # Discovery passes properties through a flattened list, which splits a multi-variable
    # environment; set it after discovery instead, on the list of tests it found.
    set(environment_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${environment_script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_script})
  endif()
endfunction()
