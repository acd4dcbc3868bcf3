# The web-service session: its boundary interfaces and result objects, status
# words, options and endpoints, asynchronous actions with failback, version
# operations and the kop manifest fetch.
list(APPEND KOVALA2_SOURCES
  src/koSessionStatus.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koSessionResultsTest.cpp
  tests/koSessionStatusTest.cpp)
