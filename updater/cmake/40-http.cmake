# HTTP client over libcurl: requests and transfers, blocking and pool-thread
# calls, callbacks and multipart forms. The test-support HTTP(S) server lives
# here too; later areas reuse it.
list(APPEND KOVALA2_SOURCES
  src/koFormData.cpp
  src/koHttp.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/support/httpServer.cpp
  tests/koHttpTest.cpp)
