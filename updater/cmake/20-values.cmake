# Tagged values and their JSON and bencode codecs, which the tests check
# against libtorrent's bencode and info hashes (the downloader links it, see
# 60-downloader).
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
