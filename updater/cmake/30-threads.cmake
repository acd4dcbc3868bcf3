# Threads, the request thread pool, timers and the hang watchdog; URLs; DNS
# pre-resolution through c-ares, with a small DNS responder for the tests.
list(APPEND KOVALA2_SOURCES
  src/koUrl.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koUrlTest.cpp)
