# Threads, the request thread pool, timers and the hang watchdog; URLs; DNS
# pre-resolution through c-ares, with a small DNS responder for the tests.
list(APPEND KOVALA2_SOURCES
  src/koCares.cpp
  src/koThread.cpp
  src/koTimer.cpp
  src/koUrl.cpp
  src/koWatchdog.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/support/dnsResponder.cpp
  tests/koCaresTest.cpp
  tests/koThreadTest.cpp
  tests/koTimerTest.cpp
  tests/koUrlTest.cpp)
