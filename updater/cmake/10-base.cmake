# Base of the updater library: log, locks, events, system helpers, strings,
# paths, file-system helpers and key/value configuration.
list(APPEND KOVALA2_SOURCES
  src/koConfig.cpp
  src/koCriticalSection.cpp
  src/koDebug.cpp
  src/koEvent.cpp
  src/koFs.cpp
  src/koPath.cpp
  src/koStr.cpp
  src/koSystem.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koConfigTest.cpp
  tests/koDebugTest.cpp
  tests/koEventTest.cpp
  tests/koFsTest.cpp
  tests/koPathTest.cpp
  tests/koStrTest.cpp)
