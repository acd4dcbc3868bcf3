# The content downloader: its boundary types and codes, string lists, file
# helpers and zip unpacking (libzip), kop manifests, the store of installed
# projects and the HTTP seed tiers. libtorrent stays a test peer here: the
# manifest tests build their fixtures with its create_torrent and check the
# info hash against its torrent_info.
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
