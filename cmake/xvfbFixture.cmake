# zarvo_xvfb_fixture(<fixture> <state file> [LABELS ...])
# Adds the set-up and clean-up tests of a CTest fixture that runs a private
# Xvfb on a free display (scripts/xvfbFixture.sh). A test that needs a display
# lists the fixture in FIXTURES_REQUIRED and reads the display (":N") from the
# state file, whose path it gets through ZARVO_XVFB_STATE.
function(zarvo_xvfb_fixture fixture state_file)
  cmake_parse_arguments(X "" "" "LABELS" ${ARGN})
  set(script "${CMAKE_SOURCE_DIR}/scripts/xvfbFixture.sh")
  add_test(NAME ${fixture}.start COMMAND "${script}" start "${state_file}")
  add_test(NAME ${fixture}.stop COMMAND "${script}" stop "${state_file}")
  set_tests_properties(${fixture}.start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 30 LABELS "${X_LABELS}")
  set_tests_properties(${fixture}.stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 30 LABELS "${X_LABELS}")
endfunction()
