# kv_add_tests(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per folder, labelled by subsystem. Tests are
# discovered when ctest runs, so sanitizer builds do not run them at build time.
function(kv_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KV_OUT})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
    DISCOVERY_MODE PRE_TEST)
endfunction()

# kv_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built with the rest but run by hand, never by ctest.
function(kv_add_benchmark name)
  if(NOT KV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kv_module(<target>): a module loaded at run time by file name (no "lib"
# prefix, ".so" suffix), as the loader's name rules expect.
function(kv_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()
