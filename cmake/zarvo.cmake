# Helpers shared by the module build files.

set(ZARVO_INCLUDE_DIR "${CMAKE_SOURCE_DIR}/prog/zarvoInclude")

# zarvo_use_test_kit(<target>)
# Links an engine test binary with the engine's test kit (prog/engine2/testSupport).
function(zarvo_use_test_kit target)
  target_link_libraries(${target} PRIVATE zarvo_testSupport)
endfunction()

# zarvo_add_test(<name> [ENGINE] LABEL <module> SOURCES ... [LIBS ...] [TIMEOUT s])
# One GoogleTest binary per module, discovered by CTest and labelled with its
# module. ENGINE marks an engine test: it gets the engine's test kit.
function(zarvo_add_test name)
  cmake_parse_arguments(T "ENGINE" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ZARVO_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_ENGINE)
    zarvo_use_test_kit(${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# zarvo_add_bench(<name> SOURCES ... [LIBS ...])
function(zarvo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench-bin")
endfunction()

# zarvo_module_tests(<module dir> <label> LIBS ...)
# A module's tests/ folder either has its own CMakeLists.txt or holds plain
# test sources that become the binary <label>_tests, an engine test.
function(zarvo_module_tests dir label)
  cmake_parse_arguments(M "" "" "LIBS" ${ARGN})
  if(NOT ZARVO_BUILD_TESTS OR NOT IS_DIRECTORY "${dir}/tests")
    return()
  endif()
  if(EXISTS "${dir}/tests/CMakeLists.txt")
    add_subdirectory("${dir}/tests" "${CMAKE_CURRENT_BINARY_DIR}/${label}_tests")
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(_srcs)
    zarvo_add_test(${label}_tests ENGINE LABEL ${label} SOURCES ${_srcs} LIBS ${M_LIBS})
    target_include_directories(${label}_tests PRIVATE "${dir}/tests")
  endif()
endfunction()
