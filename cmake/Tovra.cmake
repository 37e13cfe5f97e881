# Helpers that give every folder the same shape: one library of the folder's
# sources, and one test program of its tests/*_test.cpp beside it.

# Marks TARGET as test or measuring code, which is not instrumented for fuzzing.
function(tovra_test_code target)
  set_target_properties(${target} PROPERTIES TOVRA_TEST_CODE ON)
endfunction()

# The standard headers that most sources include, compiled once in a clang
# build (with g++, never: see testing/CMakeLists.txt) for the code under test
# to reuse: tovra_code_pch for libraries, tovra_code_pie_pch for programs,
# which are position-independent executables. Parsing these headers was most
# of the time a source of the code took to compile.
function(tovra_code_pch)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/code_pch.cpp CONTENT "")
  foreach(pch tovra_code_pch tovra_code_pie_pch)
    add_library(${pch} OBJECT ${CMAKE_BINARY_DIR}/code_pch.cpp)
    # Without a timestamp, so that the compiler cache can keep what is built with it.
    target_compile_options(${pch} PRIVATE -Xclang -fno-pch-timestamp)
    target_precompile_headers(${pch} PRIVATE
      <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
      <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <string> <string_view>
      <thread> <utility> <vector>)
  endforeach()
  target_compile_options(tovra_code_pie_pch PRIVATE -fPIE)
endfunction()

# TARGET, a library or a program, reuses the code's precompiled headers, unless
# its folder marks it as test code, which is compiled without the fuzzer's
# coverage.
function(tovra_reuse_code_pch target)
  if(TARGET tovra_code_pch)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tovra_reuse_code_pch_unless_test [[${target}]])")
  endif()
endfunction()

# Run once the folder of TARGET is read, when it is known whether TARGET is test code.
function(tovra_reuse_code_pch_unless_test target)
  get_target_property(test_code ${target} TOVRA_TEST_CODE)
  get_target_property(type ${target} TYPE)
  if(test_code)
    return()
  elseif(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM tovra_code_pie_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM tovra_code_pch)
  endif()
endfunction()

# Adds the tests of the current folder: every tests/*_test.cpp, with the other
# tests/*.cpp helpers, forms the one program TARGET_tests, linked with the
# folder's target. Every case is registered with ctest and has a watchdog.
function(tovra_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;LABELS" "DEPS" ${ARGN})
  # The ThreadSanitizer build runs only the concurrency tests.
  if(TOVRA_SANITIZE STREQUAL "thread" AND NOT ARG_LABELS STREQUAL "tsan")
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
  tovra_take_test_support(helpers support)
  set(exe ${target}_tests)
  add_executable(${exe} ${tests} ${helpers})
  target_link_libraries(${exe} PRIVATE ${target} ${ARG_DEPS} ${support} tovra_testing GTest::gtest_main GTest::gmock)
  tovra_test_code(${exe})
  if(TARGET tovra_test_pch)
    target_precompile_headers(${exe} REUSE_FROM tovra_test_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY TOVRA_TEST_PROGRAMS ${exe})
  # Property values pass through the discovery script, which splits lists,
  # so each test gets one label (the folder's, marked "-tsan" when its
  # tests also run under ThreadSanitizer) and one variable.
  set(label ${target})
  if(ARG_LABELS)
    set(label ${target}-${ARG_LABELS})
  endif()
  # Parameterised cases are named by their name generators, not by the
  # printed bytes of their values.
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${label}
               ENVIRONMENT "TOVRA_ROOT=${CMAKE_BINARY_DIR}/test-root")
endfunction()

# A library of test helpers, SOURCES under the current folder, that the tests
# of several folders link: they are compiled once, and the folder's own test
# program links the library in place of compiling them again. Call it before
# the folder's tovra_tests.
function(tovra_test_support target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} tovra_testing GTest::gmock)
  tovra_include_directories(${target} PUBLIC)
  tovra_test_code(${target})
  foreach(source ${ARG_SOURCES})
    set_property(GLOBAL PROPERTY "TOVRA_TEST_SUPPORT ${source}" ${target})
  endforeach()
endfunction()

# Removes from the list HELPERS_VAR the helpers that a test support library
# holds, and sets SUPPORT_VAR to those libraries.
function(tovra_take_test_support helpers_var support_var)
  set(helpers ${${helpers_var}})
  set(support)
  foreach(helper ${${helpers_var}})
    get_property(library GLOBAL PROPERTY "TOVRA_TEST_SUPPORT ${helper}")
    if(library)
      list(REMOVE_ITEM helpers ${helper})
      list(APPEND support ${library})
    endif()
  endforeach()
  set(${helpers_var} ${helpers} PARENT_SCOPE)
  set(${support_var} ${support} PARENT_SCOPE)
endfunction()

# The tests of TARGET (a folder's library) run these programs, which are
# therefore built before the tests.
function(tovra_tests_run target)
  if(TARGET ${target}_tests)
    add_dependencies(${target}_tests ${ARGN})
  endif()
endfunction()

# Sources include each other from the project root ("platform/...") and, inside
# the hub, from App ("foundation/..."). A library publishes the directories its
# own headers are written from; its dependants inherit them with the link.
# Which folder may include which is checked by the layering test (layers.txt).
function(tovra_include_directories target scope)
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/App/" in_app)
  if(in_app EQUAL 0)
    target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/App)
  endif()
endfunction()

# A library from the current folder's sources (*.cpp, *.c; not recursive).
# An empty folder gives an interface target so that dependants still link.
function(tovra_library target)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    tovra_include_directories(${target} INTERFACE)
    return()
  endif()
  if(ARG_SHARED)
    add_library(${target} SHARED ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  tovra_reuse_code_pch(${target})
  tovra_include_directories(${target} PUBLIC)
endfunction()

# A program from the current folder: main.cpp is the entry point, the other
# sources form TARGET_lib so that tests can link them; TEST_DEPS are linked
# into the tests only.
function(tovra_program target)
  cmake_parse_arguments(ARG "" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${target}_lib STATIC ${sources})
    target_link_libraries(${target}_lib PUBLIC ${ARG_DEPS})
    tovra_reuse_code_pch(${target}_lib)
    tovra_include_directories(${target}_lib PUBLIC)
  else()
    add_library(${target}_lib INTERFACE)
    target_link_libraries(${target}_lib INTERFACE ${ARG_DEPS})
    tovra_include_directories(${target}_lib INTERFACE)
  endif()
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${target} PRIVATE ${target}_lib)
  tovra_reuse_code_pch(${target})
  tovra_tests(${target}_lib DEPS ${ARG_TEST_DEPS} TIMEOUT ${ARG_TEST_TIMEOUT})
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(tovra_add_subfolders)
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# The libFuzzer targets of the current folder: each *_fuzz.cpp is one program,
# built with SOURCES and linked with DEPS; its seed corpus is fuzz/corpus/NAME.
function(tovra_fuzz_targets)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  foreach(source ${targets})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_compile_definitions(${name} PRIVATE TOVRA_FUZZ_TARGET="${name}")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    tovra_reuse_code_pch(${name})
    set_property(GLOBAL APPEND PROPERTY TOVRA_FUZZ_PROGRAMS ${name})
  endforeach()
endfunction()

# The benchmarks of the current folder: each *_bench.cpp is one Google
# Benchmark program, built with SOURCES and linked with DEPS.
function(tovra_benchmarks)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(bench ${benches})
    get_filename_component(name ${bench} NAME_WE)
    add_executable(${name} ${bench} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tovra_testing benchmark::benchmark_main)
    tovra_test_code(${name})
    if(TARGET tovra_test_pch)
      target_precompile_headers(${name} REUSE_FROM tovra_test_pch)
    endif()
  endforeach()
endfunction()
