# Tagged values and their JSON and bencode codecs. libtorrent is a test peer
# only (bencode and info-hash cross-checks); the library never links it.
list(APPEND KOVALA2_SOURCES
  src/koParserVal.cpp
  src/koParser.cpp
  src/koJson.cpp
  src/koBencode.cpp)
list(APPEND KOVALA2_TEST_SOURCES
  tests/koParserValTest.cpp
  tests/koJsonTest.cpp
  tests/koBencodeTest.cpp)
pkg_check_modules(LIBTORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)
list(APPEND KOVALA2_TEST_LIBS PkgConfig::LIBTORRENT)
