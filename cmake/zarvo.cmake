# Helpers shared by the module build files.

set(ZARVO_INCLUDE_DIR "${CMAKE_SOURCE_DIR}/prog/zarvoInclude")
include("${CMAKE_CURRENT_LIST_DIR}/xvfbFixture.cmake")

# zarvo_module(NAME <library> [LABEL <label>] [DIRS <dir>...] [AREAS <area>...]
#              [INCLUDE <dir>...] [DEPS <lib>...] [PRIVATE_DEPS <lib>...]
#              [TEST_DEPS <lib>...] [TEST_TIMEOUT <seconds>] [TEST_LOCK <name>] [STANDALONE])
#
# The one way to declare a module, called from the module's CMakeLists.txt:
# - <NAME>: a static library of the *.cpp and *.c files in each of DIRS
#   (folders relative to the calling file; "." when none is given). These
#   folders are the module's private headers too.
# - Its public headers: the AREAS of prog/zarvoInclude/ that it builds (engine
#   modules), or its own INCLUDE folders (the updater, the script machine).
# - <NAME>_internal: the library plus its private folders and dependencies,
#   for the module's own tests and for benchmarks. Nothing else links it.
# - Its tests: each <dir>/tests folder, and tests/ beside the calling file,
#   gives one GoogleTest binary from its *Test.cpp files and support/*.cpp.
#   Its CTest label is LABEL, or else the first folder of the tests' path
#   (a module spanning several folders labels each by its folder: kernel/tests
#   runs under -L kernel). Each <tests>/display/*Test.cpp becomes a program of
#   its own that runs whole on a private Xvfb, with <tests>/display/lsan.supp
#   built in as its leak suppressions when present.
# Engine tests link the engine's test kit; a STANDALONE module (the updater)
# never depends on the engine and gets none.
# A module whose folders hold no source yet (a home declared before its code)
# is an INTERFACE library carrying its DEPS and include folders, with its
# _internal beside it; every DEPS and PRIVATE_DEPS entry must then name a
# target, checked at the end of the configure, so that the home's link line
# holds before its first source lands. That source makes it a static library.
function(zarvo_module)
  cmake_parse_arguments(M "STANDALONE" "NAME;LABEL;TEST_TIMEOUT;TEST_LOCK"
                        "DIRS;AREAS;INCLUDE;DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_NAME)
    message(FATAL_ERROR "zarvo_module: NAME is required")
  endif()
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zarvo_module(${M_NAME}): unknown arguments ${M_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT M_DIRS)
    set(M_DIRS .)
  endif()

  set(srcs)
  set(dirs)
  set(test_dirs)
  foreach(d IN LISTS M_DIRS)
    get_filename_component(abs "${d}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT IS_DIRECTORY "${abs}")
      message(FATAL_ERROR "zarvo_module(${M_NAME}): no folder ${d}")
    endif()
    file(GLOB s CONFIGURE_DEPENDS "${abs}/*.cpp" "${abs}/*.c")
    list(APPEND srcs ${s})
    list(APPEND dirs "${abs}")
    list(APPEND test_dirs "${abs}/tests")
  endforeach()
  list(APPEND test_dirs "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  list(REMOVE_DUPLICATES test_dirs)
  set(public_dirs)
  if(M_AREAS)
    list(APPEND public_dirs "${ZARVO_INCLUDE_DIR}")
  endif()
  foreach(i IN LISTS M_INCLUDE)
    get_filename_component(abs "${i}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND public_dirs "${abs}")
  endforeach()

  if(srcs)
    add_library(${M_NAME} STATIC ${srcs})
    target_include_directories(${M_NAME} PRIVATE ${dirs} PUBLIC ${public_dirs})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${public_dirs})
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
    # A deferred call reads its arguments when it runs: EVAL puts the values in now.
    string(JOIN " " deps ${M_DEPS} ${M_PRIVATE_DEPS})
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _zarvo_check_home ${M_NAME} ${deps})")
  endif()

  add_library(${M_NAME}_internal INTERFACE)
  target_include_directories(${M_NAME}_internal INTERFACE ${dirs})
  target_link_libraries(${M_NAME}_internal INTERFACE ${M_NAME} ${M_PRIVATE_DEPS})

  if(NOT ZARVO_BUILD_TESTS)
    return()
  endif()
  if(NOT M_TEST_TIMEOUT)
    set(M_TEST_TIMEOUT 120)
  endif()
  set(kit ENGINE)
  if(M_STANDALONE)
    set(kit)
  endif()
  foreach(t IN LISTS test_dirs)
    if(NOT IS_DIRECTORY "${t}")
      continue()
    endif()
    # The binary is named after the tests' folder below prog/engine2/ or the
    # root, which keeps names unique: kernel/tests -> kernel_tests,
    # startup/settings/tests -> startupSettings_tests, updater/tests -> updater_tests.
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${t}/..")
    string(REGEX REPLACE "^prog/engine2/" "" rel "${rel}")
    string(REPLACE "/" ";" parts "${rel}")
    set(bin)
    foreach(p IN LISTS parts)
      if(bin)
        string(SUBSTRING "${p}" 0 1 first)
        string(TOUPPER "${first}" first)
        string(SUBSTRING "${p}" 1 -1 restOfName)
        string(APPEND bin "${first}${restOfName}")
      else()
        set(bin "${p}")
      endif()
    endforeach()
    if(M_LABEL)
      set(label ${M_LABEL})
    else()
      file(RELATIVE_PATH lrel "${CMAKE_CURRENT_SOURCE_DIR}" "${t}")
      string(REGEX MATCH "^[^/]+" label "${lrel}")
    endif()

    file(GLOB tsrcs CONFIGURE_DEPENDS "${t}/*Test.cpp" "${t}/support/*.cpp")
    if(tsrcs)
      zarvo_add_test(${bin}_tests ${kit} LABEL ${label} SOURCES ${tsrcs} LIBS ${M_NAME}_internal ${M_TEST_DEPS}
                     TIMEOUT ${M_TEST_TIMEOUT} LOCK "${M_TEST_LOCK}")
      target_include_directories(${bin}_tests PRIVATE "${t}")
    endif()

    file(GLOB dsrcs CONFIGURE_DEPENDS "${t}/display/*Test.cpp")
    foreach(src IN LISTS dsrcs)
      get_filename_component(stem "${src}" NAME_WE)
      string(REGEX REPLACE "Test$" "" stem "${stem}")
      zarvo_add_display_test(${stem} LABEL ${label} SOURCES "${src}" LIBS ${M_NAME}_internal ${M_TEST_DEPS}
                             SUPPRESSIONS "${t}/display/lsan.supp")
    endforeach()
  endforeach()
endfunction()

# The deferred check of a module without sources: a name that is no target
# would otherwise reach a link line as a plain library, unnoticed until the
# first source links.
function(_zarvo_check_home name)
  foreach(dep IN LISTS ARGN)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "zarvo_module(${name}): its dependency ${dep} is no target")
    endif()
  endforeach()
endfunction()

# zarvo_use_test_kit(<target>)
# Links an engine test binary with the engine's test kit (prog/engine2/testSupport).
function(zarvo_use_test_kit target)
  target_link_libraries(${target} PRIVATE zarvo_testSupport)
endfunction()

# zarvo_add_test(<name> [ENGINE] LABEL <module> SOURCES ... [LIBS ...] [TIMEOUT s] [LOCK <name>])
# One GoogleTest binary, discovered by CTest and labelled with its module.
# LOCK names a CTest resource lock: tests holding the same lock never run at
# the same time (tests whose own threads must keep pace on real sockets).
# Test programs go to <build>/test-bin, as benchmarks go to <build>/bench-bin.
# ENGINE marks an engine test: it gets the engine's test kit.
function(zarvo_add_test name)
  cmake_parse_arguments(T "ENGINE" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT ZARVO_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/test-bin")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_ENGINE)
    zarvo_use_test_kit(${name})
  endif()
  set(props LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_LOCK}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# zarvo_add_display_test(<stem> LABEL <module> SOURCES ... [LIBS ...] [SUPPRESSIONS <file>])
# An engine test program that needs an X display: the CTest test <module>.<stem>
# runs the whole program once inside the fixture <module>.<stem>Xvfb, a private
# Xvfb (cmake/xvfbFixture.cmake) whose display it reads from ZARVO_XVFB_STATE.
function(zarvo_add_display_test stem)
  cmake_parse_arguments(D "" "LABEL;SUPPRESSIONS" "SOURCES;LIBS" ${ARGN})
  set(state "${CMAKE_CURRENT_BINARY_DIR}/${stem}_xvfb/display")
  zarvo_xvfb_fixture(${D_LABEL}.${stem}Xvfb "${state}" LABELS ${D_LABEL})
  add_executable(${stem}_tests ${D_SOURCES})
  set_target_properties(${stem}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/test-bin")
  target_link_libraries(${stem}_tests PRIVATE ${D_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  zarvo_use_test_kit(${stem}_tests)
  set(env "ZARVO_XVFB_STATE=${state}")
  if(D_SUPPRESSIONS AND EXISTS "${D_SUPPRESSIONS}")
    # Built into the program (LeakSanitizer asks for them at start), so a
    # run by hand is judged as one under CTest.
    file(READ "${D_SUPPRESSIONS}" supp)
    string(REPLACE "\\" "\\\\" supp "${supp}")
    string(REPLACE "\"" "\\\"" supp "${supp}")
    string(REPLACE "\n" "\\n\"\n    \"" supp "${supp}")
    set(gen "${CMAKE_CURRENT_BINARY_DIR}/${stem}_lsanSuppressions.cpp")
    file(WRITE "${gen}.in" "extern \"C\" __attribute__((used, visibility(\"default\"))) const char *__lsan_default_suppressions()\n"
                          "{\n  return \"${supp}\";\n}\n")
    configure_file("${gen}.in" "${gen}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${D_SUPPRESSIONS}")
    target_sources(${stem}_tests PRIVATE "${gen}")
  endif()
  add_test(NAME ${D_LABEL}.${stem} COMMAND ${stem}_tests)
  set_tests_properties(${D_LABEL}.${stem} PROPERTIES
    FIXTURES_REQUIRED ${D_LABEL}.${stem}Xvfb
    LABELS ${D_LABEL}
    TIMEOUT 90
    ENVIRONMENT "${env}")
endfunction()

# zarvo_add_bench(<module>_bench SOURCES ... [LIBS ...])
# The one benchmark program of bench/<module>/ (see bench/CMakeLists.txt).
# Google Benchmark's main is linked in; bench/support/ is on the include path.
function(zarvo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/bench/support")
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark_main benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench-bin")
endfunction()
