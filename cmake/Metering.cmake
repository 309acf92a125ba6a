# The metering pass is a build tool: it always runs inside the build machine's clang, so in
# a cross tree, and in a sanitizer tree (clang cannot load a sanitized plugin), it is built as
# a separate native project with plain flags.
set(QEV_METERING_PASS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../metering/pass)

if(CMAKE_CROSSCOMPILING OR QEV_SANITIZE)
  include(ExternalProject)
  set(_pass_build ${CMAKE_BINARY_DIR}/metering-pass-native)
  set(QEV_METERING_PASS_PLUGIN ${_pass_build}/QevMeteringPass.so)
  ExternalProject_Add(qev_metering_pass_native
    SOURCE_DIR ${QEV_METERING_PASS_SOURCE_DIR}
    BINARY_DIR ${_pass_build}
    CMAKE_ARGS
      -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/clang-native.cmake
      -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${QEV_METERING_PASS_PLUGIN})
  set(QEV_METERING_PASS_TARGET qev_metering_pass_native)
else()
  add_subdirectory(${QEV_METERING_PASS_SOURCE_DIR} ${CMAKE_BINARY_DIR}/metering-pass)
  # A plain path, not a generator expression: source OBJECT_DEPENDS needs one.
  set(QEV_METERING_PASS_PLUGIN ${CMAKE_BINARY_DIR}/metering-pass/QevMeteringPass.so)
  set(QEV_METERING_PASS_TARGET QevMeteringPass)
endif()

# qev_metered(target): every function defined in the target's own sources is instrumented.
# Sized deallocation is required so that every release in metered code carries its size.
# libstdc++'s extern template declarations stay as they are: its c++config.h defines
# _GLIBCXX_EXTERN_TEMPLATE itself, so the macro cannot be overridden from here, and in C++20
# std::string is instantiated in the unit anyway. What is left declared extern (streams,
# locales, allocator<char>) reaches an optimised unit as available_externally copies, which the
# pass turns into the unit's own metered definitions.
function(qev_metered target)
  target_compile_options(${target} PRIVATE
    -fpass-plugin=${QEV_METERING_PASS_PLUGIN}
    $<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>
    -fexceptions)
  add_dependencies(${target} ${QEV_METERING_PASS_TARGET})
  # Instrumented code calls the runtime's flush and touches its accumulators.
  target_link_libraries(${target} PUBLIC qev_metering)
  # A changed pass must re-instrument every metered object.
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)
  foreach(_src IN LISTS _sources)
    if(_src MATCHES "\\.(cpp|cc|c)$")
      if(NOT IS_ABSOLUTE ${_src})
        set(_src ${_source_dir}/${_src})
      endif()
      set_property(SOURCE ${_src} DIRECTORY ${_source_dir} APPEND PROPERTY
        OBJECT_DEPENDS ${QEV_METERING_PASS_PLUGIN})
    endif()
  endforeach()
endfunction()
