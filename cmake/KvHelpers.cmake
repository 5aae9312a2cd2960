# kv_add_tests(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per folder, labelled by subsystem. Tests are
# discovered when ctest runs, so sanitizer builds do not run them at build time.
function(kv_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KV_OUT})
  # Tests read the data files beside the binaries: building a test alone
  # copies them too (kv_data is defined after the folders).
  if(EXISTS ${CMAKE_SOURCE_DIR}/data)
    add_dependencies(${name} kv_data)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
    DISCOVERY_MODE PRE_TEST)
endfunction()

# kv_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built with the rest but run by hand, never by ctest. Each
# links the benchmark environment (platform/os/bench/bench_environment.cpp):
# the project's modules found in the output folder, no file left behind.
function(kv_add_benchmark name)
  if(NOT KV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/platform/os/bench/bench_environment.cpp)
  target_compile_definitions(${name} PRIVATE KV_BENCH_MODULE_DIR="${KV_OUT}/")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} platform_os benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kv_module(<target>): a module loaded at run time by file name (no "lib"
# prefix, ".so" suffix), as the loader's name rules expect.
function(kv_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# kv_add_fuzzer(<name> ENTRY <file> CORPUS <dir> [SOURCES <files...>]
#               [LIBS <targets...>] [INSTRUMENT <targets...>] [LABEL <label>]
#               [MODULES <targets...>] [NO_REPLAY])
# A libFuzzer target <name>_fuzzer over the entry file (LLVMFuzzerTestOneInput).
# With FUZZ=ON and clang, the entry, SOURCES and the INSTRUMENT libraries carry
# the coverage instrumentation and AddressSanitizer + UBSan, and the program
# lands in out/; it is run by hand (./kolvane.sh fuzz <name> [seconds]). Every
# other build makes <name>_fuzz_replay, a test (label LABEL) that runs the
# same entry over every file of the seed corpus. NO_REPLAY: the folder's own
# tests replay the corpus already. MODULES: modules the entry loads at run
# time (built before the replay; the run script builds them beside the
# fuzzer). The names, corpora and modules are listed in
# <build>/fuzz_targets.txt ("<name> <corpus> [<module>...]" lines) for the
# run script.
set_property(GLOBAL PROPERTY KV_FUZZ_TARGETS "")
set(KV_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
function(kv_fuzz_instrument lib)
  get_property(done GLOBAL PROPERTY KV_FUZZ_INSTRUMENTED)
  if(lib IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_FUZZ_INSTRUMENTED ${lib})
  target_compile_options(${lib} PRIVATE ${KV_FUZZ_FLAGS})
  target_link_options(${lib} INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
endfunction()

function(kv_add_fuzzer name)
  cmake_parse_arguments(ARG "NO_REPLAY" "ENTRY;CORPUS;LABEL" "SOURCES;LIBS;INSTRUMENT;MODULES" ${ARGN})
  list(JOIN ARG_MODULES " " modules)
  string(STRIP "${name} ${ARG_CORPUS} ${modules}" line)
  set_property(GLOBAL APPEND PROPERTY KV_FUZZ_TARGETS "${line}")
  get_property(listed GLOBAL PROPERTY KV_FUZZ_TARGETS)
  list(JOIN listed "\n" listed)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${listed}\n")
  if(FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    foreach(lib IN LISTS ARG_INSTRUMENT)
      kv_fuzz_instrument(${lib})
    endforeach()
    add_executable(${name}_fuzzer ${ARG_ENTRY} ${ARG_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS} Threads::Threads)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KV_OUT})
    return()
  endif()
  if(FUZZ)
    message(STATUS "FUZZ=ON needs clang; ${name} replays its seed corpus in the tests instead")
  endif()
  if(ARG_NO_REPLAY)
    return()
  endif()
  kv_add_tests(${name}_fuzz_replay LABEL ${ARG_LABEL}
    SOURCES ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_test.cpp ${ARG_ENTRY} ${ARG_SOURCES}
    LIBS ${ARG_LIBS})
  target_compile_definitions(${name}_fuzz_replay PRIVATE KV_FUZZ_SEED_CORPUS="${ARG_CORPUS}")
  if(ARG_MODULES)
    # The modules' folders may come later in the build.
    cmake_language(EVAL CODE "
      cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL kv_fuzz_replay_modules ${name}_fuzz_replay ${ARG_MODULES})")
  endif()
endfunction()

function(kv_fuzz_replay_modules replay)
  foreach(module IN LISTS ARGN)
    if(TARGET ${module})
      add_dependencies(${replay} ${module})
    endif()
  endforeach()
endfunction()
