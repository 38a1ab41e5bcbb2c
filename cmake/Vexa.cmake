# Helpers shared by every folder's CMakeLists.txt.

# vexa_test(NAME SOURCES... LIBS ...): a GoogleTest program registered with CTest.
# Tests run with a temporary system root (see platform/testing), no display or sound card, and
# never the host's own CD drives (VEXA_REAL_DRIVES=0 keeps the host bus to virtual recorders).
function(vexa_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} vexa_testing GTest::gtest GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # The test environment (no display, no sound card, none of the host's drives) is set by
    # vexa_testing itself, so a test program started by hand behaves as under ctest.
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
endfunction()

# vexa_fuzz(NAME SOURCES... LIBS ...): a fuzz target defining LLVMFuzzerTestOneInput.
# With VEXA_FUZZ it links libFuzzer; otherwise it links a replay driver and runs as a test
# over a few thousand pseudo-random inputs, so every parser's target is exercised by `make test`.
function(vexa_fuzz name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(VEXA_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
        add_test(NAME ${name} COMMAND ${name} --runs 3000)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "VEXA_AUDIO_DEVICE=null;VEXA_REAL_DRIVES=0")
    endif()
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# vexa_bench(NAME SOURCES... LIBS ...): a benchmark program, built only with VEXA_BENCH.
function(vexa_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT VEXA_BENCH)
        return()
    endif()
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# vexa_platform_library(NAME SOURCES... LIBS ...): one stand-in as a shared library in build/lib.
function(vexa_platform_library name)
    cmake_parse_arguments(P "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} SHARED ${P_SOURCES})
    target_link_libraries(${name} PUBLIC ${P_LIBS} PRIVATE ${P_PRIVATE_LIBS})
endfunction()

# vexa_ordinal_library(NAME SOURCES... LIBS ...): a shared library exported "by ordinal only".
# Every symbol is hidden except `OrdinalTable` (see platform/module/module.h), which the
# sources must define as an extern "C" array of OrdinalEntry ending with ordinal 0.
set(VEXA_ORDINAL_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/ordinal-exports.map)
file(WRITE ${VEXA_ORDINAL_VERSION_SCRIPT} "{\n  global: OrdinalTable;\n  local: *;\n};\n")
function(vexa_ordinal_library name)
    cmake_parse_arguments(O "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${O_SOURCES})
    target_link_libraries(${name} PRIVATE ${O_LIBS})
    set_target_properties(${name} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${VEXA_ORDINAL_VERSION_SCRIPT})
    target_link_options(${name} PRIVATE "LINKER:--version-script=${VEXA_ORDINAL_VERSION_SCRIPT}")
endfunction()
