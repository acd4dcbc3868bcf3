# The web-service session's user, item and game operations: logins and the
# user's identity, tokens, tags, logged URLs and item pages, item
# information, purchases, statistics and game data.
list(APPEND KOVALA2_SOURCES
  src/koItemInfo.cpp
  src/koLoggedUrl.cpp
  src/koLogin.cpp
  src/koPurchase.cpp
  src/koStats.cpp
  src/koUserInfo.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koSessionLoginTest.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koSessionUserTest.cpp
  tests/koSessionLoggedUrlTest.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koSessionItemTest.cpp
  tests/koSessionPurchaseTest.cpp
  tests/koSessionStatsTest.cpp)
