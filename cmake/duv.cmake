# Compiler flags and the helpers every folder uses.

set(DUV_WARNINGS -Wall -Wextra)
if(DUV_WERROR)
  list(APPEND DUV_WARNINGS -Werror)
endif()

# DUV_TEST_ENVIRONMENT: what every test runs with in this build (one NAME=VALUE entry: the
# discovered GoogleTest cases take it through a list that would split a second one).
set(DUV_TEST_ENVIRONMENT "")
if(DUV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # An undefined-behaviour report names where it happened, not just the line.
  set(DUV_TEST_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
elseif(DUV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GCC's flow analysis sees uninitialised reads inside std::variant only under
  # -fsanitize=thread (the instrumented code hides the initialisation from it); the
  # plain and address builds keep the warning.
  list(APPEND DUV_WARNINGS -Wno-maybe-uninitialized)
  # Races reported inside the text libraries' own caches (fontconfig, pango, harfbuzz,
  # glib) are theirs, not ours: ctest runs every test with these suppressions (duv_test,
  # duv_add_test).
  set(DUV_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan_suppressions.txt")
elseif(NOT DUV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DUV_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzzers: every library is built with coverage and sanitizers, the fuzz targets link
# libFuzzer's driver. Only clang has it; any other compiler skips the fuzzers.
if(DUV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(STATUS "Fuzzers skipped: DUV_FUZZ needs clang, the compiler is ${CMAKE_CXX_COMPILER_ID}")
  set(DUV_FUZZ OFF)
endif()
if(DUV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The compiler cache: paths inside the checkout are hashed relative to it, so a fresh
# clone in another folder reuses what an earlier build compiled.
find_program(DUV_CCACHE ccache)
if(DUV_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(DUV_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${DUV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${DUV_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${DUV_LAUNCHER})
endif()

# The linker: lld links the large test programs (full debug information) in well under
# half the CPU time of the default one, which a cached build spends most of its time on.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DUV_HAVE_LLD)
if(DUV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers: the heavy outside headers (the standard library's common ones,
# JSON, GoogleTest and GoogleMock, cairo and pango) are parsed once per target instead of
# once per source file. Each target gets the ones its link libraries provide. ccache keeps
# hitting with them: its sloppiness above and -fpch-preprocess let it hash the .gch.
option(DUV_PCH "Precompile the heavy outside headers" OFF)
set(DUV_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <deque> <functional> <map> <memory>
    <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <vector>)

function(duv_register_pch target kind)
  set_property(GLOBAL APPEND PROPERTY DUV_PCH_TARGETS "${target}:${kind}")
endfunction()

# Every target that `target` links, directly or not, into the variable `out`.
function(duv_linked_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND seen ${current})
      list(APPEND queue ${aliased})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once, after every folder was added: gives each registered target its headers.
function(duv_apply_pch)
  if(NOT DUV_PCH)
    return()
  endif()
  get_property(entries GLOBAL PROPERTY DUV_PCH_TARGETS)
  foreach(entry IN LISTS entries)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 kind)
    duv_linked_closure(${target} closure)
    set(headers ${DUV_PCH_STD})
    if("nlohmann_json::nlohmann_json" IN_LIST closure)
      list(APPEND headers <nlohmann/json.hpp>)
    endif()
    if("PkgConfig::PANGOCAIRO" IN_LIST closure)
      list(APPEND headers <cairo.h> <pango/pangocairo.h>)
    endif()
    if(kind STREQUAL "test")
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    if(DUV_CCACHE)
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
  endforeach()
endfunction()

# Unity batches: each target's .cpp files compile a few at a time as one translation unit,
# so the heavy headers every file includes (the standard library, JSON, GoogleTest) are
# parsed once per batch instead of once per file. Every file must still compile alone (the
# build with 0 checks it) and mean the same beside any neighbour: file-local names are
# distinct across a target, and no file leaves a `using namespace` or a macro behind. A
# size above any target's file count (1000) makes each target one unit, which shows every
# clash between two files of a target at once, wherever the batches fall.
# The batch files include the sources by their path from the top of the tree, never an
# absolute one, so that the compiler cache hits across checkouts in other folders (CMake's
# own UNITY_BUILD writes absolute paths, which reach every __FILE__).
set(DUV_UNITY_BATCH 8 CACHE STRING
    "Compile each target's .cpp files in batches of at most this many (0: one by one)")

# GCC bounds how much inlining may grow a unit by a share of the unit's size, but never
# below a floor of 10,000 instructions a unit (--param large-unit-insns, and 16,000 for
# constant-propagation clones, ipa-cp-large-unit-insns). Alone, each file sits under that
# floor and inlines every fast path it calls; a batch of eight shares one floor and, past
# its budget, calls small header functions out of line (ByteStream's reads took 1.6 times
# as long batched). Each batch of the engine gets the floor of the files it holds, so that
# a file inlines the same batched as alone. The engine's paths are the hot ones; the rest
# keeps the shared floor, as the larger budget costs compile time (a third more for an
# application batch). Only GCC has such a budget for the whole unit.
function(duv_unity_batch_budget file target files)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(engine_dir ${CMAKE_SOURCE_DIR}/engine)
  cmake_path(IS_PREFIX engine_dir ${target_dir} NORMALIZE in_engine)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND in_engine)
    math(EXPR inline_floor "${files} * 10000")
    math(EXPR clone_floor "${files} * 16000")
    set_property(SOURCE ${file} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
      --param=large-unit-insns=${inline_floor} --param=ipa-cp-large-unit-insns=${clone_floor})
  endif()
endfunction()

# Every target defined in `dir` and the folders below it, into the variable `out`.
function(duv_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    duv_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The sources of `target` that may share a batch, into `out`: C++ files of the checkout
# (not of the build folder, not generated), with no compile settings of their own and not
# marked SKIP_UNITY_BUILD_INCLUSION (a file that must stay alone).
function(duv_unity_candidates target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(candidates "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} NORMALIZE inside)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} NORMALIZE built)
    if(NOT inside OR built)
      continue()
    endif()
    # A file another target of the folder batched already is HEADER_FILE_ONLY by our hand.
    get_property(batched GLOBAL PROPERTY DUV_UNITY_BATCHED)
    set(properties GENERATED SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS
        COMPILE_FLAGS INCLUDE_DIRECTORIES)
    if(NOT path IN_LIST batched)
      list(APPEND properties HEADER_FILE_ONLY)
    endif()
    set(alone FALSE)
    foreach(property IN LISTS properties)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND candidates ${path})
    endif()
  endforeach()
  set(${out} ${candidates} PARENT_SCOPE)
endfunction()

# Called once, after every folder was added: puts every target's sources into batches of
# at most DUV_UNITY_BATCH files, as even in size as the count allows (nine files make
# batches of five and four, which two cores build side by side). The batch files are
# rewritten only when their list changes, so configuring again rebuilds nothing.
function(duv_apply_unity)
  if(NOT DUV_UNITY_BATCH GREATER 1)
    return()
  endif()
  duv_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    duv_unity_candidates(${target} sources)
    list(LENGTH sources count)
    if(count LESS 2)
      continue()
    endif()
    math(EXPR batches "(${count} + ${DUV_UNITY_BATCH} - 1) / ${DUV_UNITY_BATCH}")
    math(EXPR small "${count} / ${batches}")
    math(EXPR larger "${count} % ${batches}")
    get_target_property(binary_dir ${target} BINARY_DIR)
    # The batch files name their sources from the top of the tree.
    get_target_property(include_dirs ${target} INCLUDE_DIRECTORIES)
    set(top_included FALSE)
    if(include_dirs AND CMAKE_SOURCE_DIR IN_LIST include_dirs)
      set(top_included TRUE)
    endif()
    set(next 0)
    math(EXPR last "${batches} - 1")
    foreach(batch RANGE ${last})
      set(size ${small})
      if(batch LESS larger)
        math(EXPR size "${small} + 1")
      endif()
      set(content "// Generated by duv_apply_unity (cmake/duv.cmake): these files compile as one unit.\n")
      foreach(i RANGE 1 ${size})
        list(GET sources ${next} path)
        math(EXPR next "${next} + 1")
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      set(file ${binary_dir}/${target}_unity/batch_${batch}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      target_sources(${target} PRIVATE ${file})
      duv_unity_batch_budget(${file} ${target} ${size})
      if(NOT top_included)
        set_source_files_properties(${file} TARGET_DIRECTORY ${target}
          PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR})
      endif()
    endforeach()
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    set_property(GLOBAL APPEND PROPERTY DUV_UNITY_BATCHED ${sources})
  endforeach()
  # What the compiler cannot see: a using-directive or a macro one file leaves to the next.
  if(DUV_BUILD_TESTS)
    duv_add_test(NAME unity_batches_leave_nothing_behind TIMEOUT 120
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/check_unity_batches.sh ${CMAKE_BINARY_DIR}
              ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# In an optimised GCC build, one more test reads the engine's libraries and fails on any
# out-of-line copy of the byte stream's inline field reads and writes: a library whose
# compiler ran out of inlining budget calls them field by field, which the benchmarks
# would show only as a slower codec.
function(duv_check_fast_paths)
  if(NOT DUV_BUILD_TESTS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT DUV_SANITIZE STREQUAL ""
     OR DUV_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  set(libraries "")
  foreach(dir IN LISTS DUV_SOURCE_DIRS)
    if(NOT dir MATCHES "^engine/" OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND libraries $<TARGET_FILE:${target}>)
      endif()
    endforeach()
  endforeach()
  duv_add_test(NAME byte_stream_fast_paths_inlined TIMEOUT 120
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/check_fast_paths_inlined.sh ${CMAKE_NM} ${libraries})
endfunction()
cmake_language(DEFER CALL duv_check_fast_paths)

# duv_library(<target> [DEPS ...]): one static library from the *.cpp files of the
# current folder (not its subfolders).
function(duv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    # A folder that holds only headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${DUV_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  duv_register_pch(${target} library)
endfunction()

# GCC 12 at -O3 inlines the standard library deeply enough to warn about copies and
# pointers on paths it cannot rule out but that never run (string concatenation, moves of
# empty ranges, a swapped std::set's header, std::optional of a variant); GCC 13 no longer
# does. The default build (-O2) and the sanitizer builds keep these warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND CMAKE_BUILD_TYPE STREQUAL "Release")
  list(APPEND DUV_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-alloc-size-larger-than
       -Wno-dangling-pointer -Wno-maybe-uninitialized -Wno-stringop-overflow
       -Wno-stringop-overread)
endif()

# Test code is compiled for debugging, not speed: at -O2 with full debug information the
# optimiser's variable tracking through the large generated test bodies costs more than
# parsing them. -Og keeps every variable visible; the code under test keeps the build
# type's flags.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(DUV_TEST_OPTIMIZE -Og)
endif()

# duv_test(<target> [DEPS ...]): one GoogleTest executable from the *.cpp files of the
# current folder, registered with CTest test by test.
function(duv_test target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${DUV_WARNINGS} ${DUV_TEST_OPTIMIZE})
  # duv_test_paths holds main(): each test program gets a scratch data folder of its own.
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} duv_test_paths GTest::gmock GTest::gtest)
  duv_register_pch(${target} test)
  if(DUV_TEST_ENVIRONMENT)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 300 ENVIRONMENT "${DUV_TEST_ENVIRONMENT}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# duv_add_test(NAME <name> COMMAND <command> [args...] [TIMEOUT <seconds>]): a test that is
# one command, run like every GoogleTest case with the build's test environment. Tests are
# registered through this or duv_test, never add_test alone (a check below holds to it).
function(duv_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_COMMAND)
    message(FATAL_ERROR "duv_add_test needs NAME and COMMAND")
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  if(ARG_TIMEOUT)
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(DUV_TEST_ENVIRONMENT)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${DUV_TEST_ENVIRONMENT}")
  endif()
endfunction()

# In a build with a test environment, one more test reads every test ctest will run (the
# generated test files, the discovered GoogleTest cases included) and fails on any that
# lacks the environment: a test added with add_test alone shows there, not as a
# sanitizer report in some library the suppressions name.
function(duv_check_test_environment)
  if(DUV_BUILD_TESTS AND DUV_TEST_ENVIRONMENT)
    duv_add_test(NAME ctest_test_environment TIMEOUT 120
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/check_test_environment.sh ${CMAKE_BINARY_DIR}
              ${DUV_TEST_ENVIRONMENT})
  endif()
endfunction()
cmake_language(DEFER CALL duv_check_test_environment)

# duv_program(<target> [DEPS ...]): an executable from the current folder's *.cpp files.
function(duv_program target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${DUV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  duv_register_pch(${target} program)
endfunction()

# duv_bench(<target> SOURCES ... [DEPS ...]): a Google Benchmark executable.
function(duv_bench target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${DUV_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} duv_bench_common benchmark::benchmark)
  duv_register_pch(${target} bench)
  # With the tests, a brief run of every row checks that the program still runs and prints
  # its table (exit status 0: no row failed, every pair found both sides); it times nothing.
  if(DUV_BUILD_TESTS)
    duv_add_test(NAME bench_smoke_${target} TIMEOUT 600
      COMMAND ${target} --benchmark_min_time=0.01 --benchmark_repetitions=2)
    set_property(TEST bench_smoke_${target} APPEND PROPERTY ENVIRONMENT DUV_BENCH_SMOKE=1)
  endif()
endfunction()
