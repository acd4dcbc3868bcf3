# The web-service session: its boundary interfaces and result objects, status
# words, options and endpoints, asynchronous actions with failback, version
# operations and the kop manifest fetch.
list(APPEND KOVALA2_SOURCES
  src/koKopmasterGetFile.cpp
  src/koSession.cpp
  src/kovala2Session.cpp
  src/koSessionAction.cpp
  src/koSessionStatus.cpp
  src/koVersion.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/support/fakeWebService.cpp
  tests/koSessionActionTest.cpp
  tests/koSessionKopTest.cpp
  tests/koSessionOptionsTest.cpp
  tests/koSessionResultsTest.cpp
  tests/koSessionStatusTest.cpp
  tests/koSessionVersionTest.cpp)
