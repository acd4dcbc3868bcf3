// KoJson reads the JSON replies of the web services into `root`; KoJsoner
// writes a tree back as compact JSON.
//
// The reader is forgiving: it skips bytes that cannot start a value, needs no
// separators between elements or members, and ignores text after the first
// value. Numbers have no exponent, and strings keep raw control bytes.
#pragma once

#include "koParser.h"

class KoJson : public KoParser
{
public:
  bool doDecode(const char *&cursor, unsigned &remaining, KoParserVal &out) override;

  // Each expects the cursor on the first byte of its construct and fails
  // without consuming anything when that byte is not its own.
  bool decodeObject(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeArray(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeString(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeNumber(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeBool(const char *&cursor, unsigned &remaining, KoParserVal &out);
  bool decodeNull(const char *&cursor, unsigned &remaining, KoParserVal &out);
  // The cursor on the u of a \u escape: appends the UTF-8 form of the four hex
  // digits and leaves the cursor on the last digit.
  bool decodeUnicode(const char *&cursor, unsigned &remaining, KoParserVal::Bytes &out);
};

class KoJsoner : public KoJson
{
public:
  // Append to `out` (not cleared). A null or a real anywhere fails the write;
  // what was appended before the failure stays.
  bool save(std::string &out) const;
  // No file is written when the tree cannot be written.
  bool save(const KoPath &path) const;
  bool saveVal(std::string &out, const KoParserVal &value) const;
  bool saveStr(std::string &out, const KoParserVal::Bytes &bytes) const;
};
