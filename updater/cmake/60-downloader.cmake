# The content downloader: its boundary types and codes, string lists, file
# helpers and zip unpacking (libzip), kop manifests, the store of installed
# projects and the HTTP seed tiers. The manifest tests build their fixtures
# with libtorrent's create_torrent and check the info hash against its
# torrent_info.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
list(APPEND KOVALA2_SOURCES
  src/kodCodes.cpp
  src/kodFiles.cpp
  src/kodHttpSeeds.cpp
  src/kodKop.cpp
  src/kodStorage.cpp)
list(APPEND KOVALA2_LIBS PkgConfig::LIBZIP)
list(APPEND KOVALA2_TEST_SOURCES
  tests/kodCodesTest.cpp
  tests/support/kopFixture.cpp
  tests/kodFilesTest.cpp
  tests/kodHttpSeedsTest.cpp
  tests/kodKopTest.cpp
  tests/kodStorageTest.cpp)
# The downloader itself: the adapter to libtorrent 2.0 (the only sources that
# include its headers), the downloader and its session, projects with their
# packs, options and polled callbacks, the action base and the alert
# dispatcher.
list(APPEND KOVALA2_SOURCES
  src/kodAction.cpp
  src/kodAlertDispatcher.cpp
  src/kodLoader.cpp
  src/kodProject.cpp
  src/kodProjectPacks.cpp
  src/kodProjectPoll.cpp
  src/kodTorrent.cpp)
list(APPEND KOVALA2_LIBS PkgConfig::LIBTORRENT)
list(APPEND KOVALA2_TEST_SOURCES
  tests/support/downloaderKit.cpp
  tests/kodActionTest.cpp
  tests/kodAlertDispatcherTest.cpp
  tests/kodLoaderTest.cpp
  tests/kodProjectPacksTest.cpp
  tests/kodProjectPollTest.cpp
  tests/kodProjectTest.cpp)
