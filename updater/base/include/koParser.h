// KoParser: the decoder base shared by the JSON and bencode readers.
//
// A reader decodes one document into `root`. It works on a cursor and an
// unsigned 32-bit remaining count and never reads past that count, so input
// needs no terminator. A failed decode leaves `root` as it was: containers are
// collected locally and handed over only when complete. Nesting deeper than
// maxDepth fails the decode instead of running the stack out on hostile
// server replies or manifests.
#pragma once

#include "koParserVal.h"

#include <string>

class KoPath;

class KoParser
{
public:
  static constexpr unsigned maxDepth = 512;

  KoParserVal root;

  virtual ~KoParser() = default;

  // False for an empty input (and for one of 4 GiB or more); `root` is not
  // cleared first, and text after the first value is ignored.
  bool decode(const std::string &text);
  bool decode(const KoParserVal::Bytes &data);
  bool decode(const char *data, size_t length);
  bool decode(const KoPath &path);

  virtual bool doDecode(const char *&cursor, unsigned &remaining, KoParserVal &out) = 0;

  // Writes the tree to the library log, one line per node.
  void dumpDebug() const;
  void debugVal(const KoParserVal &value, int depth) const;

protected:
  // Counts container levels of the decode in progress.
  struct Nest
  {
    explicit Nest(KoParser &p) : p(p) { ++p.depth; }
    ~Nest() { --p.depth; }
    bool tooDeep() const { return p.depth > maxDepth; }
    KoParser &p;
  };

  // The shared blocks of the values this reader builds.
  KoValArena arena;
  // Elements of the lists being read, innermost last: a finished list moves
  // its tail into a vector of the exact size instead of growing one.
  KoParserVal::Array pending;

private:
  unsigned depth = 0;
};
