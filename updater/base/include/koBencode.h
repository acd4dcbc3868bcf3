// KoBencode reads bencode (kop manifests, the downloader's state files) into
// `root`; KoBencoder writes a tree back.
//
// The writer is canonical byte for byte (keys in ascending byte order, plain
// decimal integers and lengths): the downloader hashes the re-encoded "info"
// dictionary as the torrent's info hash. The reader is strict about structure
// but lenient about form: keys in any order, leading zeros, "ie" as 0.
// Integers outside the signed 64-bit range are refused.
#pragma once

#include "koParser.h"

class KoBencode : public KoParser
{
public:
  bool doDecode(const char *&cursor, unsigned &remaining, KoParserVal &out) override;

  bool decodeInt(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeString(const char *&cursor, unsigned &remaining, KoParserVal &out);
  // The same parse without copying: `data` points into the input.
  bool decodeString(const char *&cursor, unsigned &remaining, const char *&data, unsigned &length);
  bool decodeList(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeDict(const char *&cursor, unsigned &remaining, KoParserVal &out);
};

class KoBencoder : public KoBencode
{
public:
  // Append to `out` (not cleared). A null or a real anywhere fails the write;
  // what was appended before the failure stays.
  bool save(std::string &out) const;
  // No file is written when the tree cannot be written.
  bool save(const KoPath &path) const;
  bool saveVal(std::string &out, const KoParserVal &value) const;
};
