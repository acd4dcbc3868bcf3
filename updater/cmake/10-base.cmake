# Base of the updater library: log, locks, events, the clock, system helpers,
# strings, paths, file-system helpers and key/value configuration. The
# test-support clock that tests move by hand lives here too.
list(APPEND KOVALA2_SOURCES
  src/koClock.cpp
  src/koConfig.cpp
  src/koCriticalSection.cpp
  src/koDebug.cpp
  src/koEvent.cpp
  src/koFs.cpp
  src/koPath.cpp
  src/koStr.cpp
  src/koSystem.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/support/manualClock.cpp
  tests/koConfigTest.cpp
  tests/koDebugTest.cpp
  tests/koEventTest.cpp
  tests/koFsTest.cpp
  tests/koPathTest.cpp
  tests/koStrTest.cpp)
