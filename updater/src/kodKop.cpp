// Kop manifest reader (versions 1 and 2) and its read-only boundary copy.
//
// Sections: the shared core that turns one entry's fields into a file of
// the manifest; the tree reader; the in-place reader of canonical bencode;
// the entry points; the boundary copy.
//
// Both readers hand the core the same fields with the same conversions as
// the value type gives them (an integer read as text is its decimal text, a
// text read as an integer goes through strtoll, anything absent is 0 or
// empty), so they cannot disagree on what a manifest means.
#include "kodKop.h"
#include "koBencode.h"
#include "koDebug.h"
#include "koFs.h"
#include "kodFiles.h"

#include <climits>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>
#include <string_view>
#include <strings.h>
#include <time.h>

namespace
{
// The platform key of masks in "kop" "tags"; the empty key serves all.
const char *const PLATFORM = "linux";
const char *const PACK_PREFIX = "pack_";
const size_t PACK_PREFIX_LEN = 5;

bool startsWithPack(std::string_view tag)
{
  return tag.size() >= PACK_PREFIX_LEN && strncasecmp(tag.data(), PACK_PREFIX, PACK_PREFIX_LEN) == 0;
}

bool sameWord(const std::string &tag, const char *word)
{
  return strcasecmp(tag.c_str(), word) == 0;
}

int64_t monotonicMs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// strtoll of a text up to its first NUL, as the value type reads a text
// member as an integer.
long long textToInt(std::string_view text)
{
  if (text.empty()) return 0;
  const std::string copy(text);
  return strtoll(copy.c_str(), nullptr, 10);
}

// ---- the shared core

struct V1Entry
{
  std::string path;
  std::string hash;
  int64_t size = 0;
};

struct V2Entry
{
  bool pad = false;
  std::string raw;      // the path pieces joined by "/"
  bool anyText = false; // some piece is not empty
  std::string_view sha1;
  int64_t length = 0;
  int64_t mtime = 0;
};

class Core
{
public:
  explicit Core(KodKop &kop) : kop(kop) {}

  void expect(size_t entries) { kop.files.reserve(entries); }

  bool addV1(const V1Entry &e, int index)
  {
    if (e.path.empty())
    {
      KoDebug::out("No file name found for file #%d", index);
      return false;
    }
    if (!kod_is_safe_relative(e.path))
    {
      KoDebug::out("Unsafe path %s for file #%d", e.path.c_str(), index);
      kop.refusal = "Unsafe path " + e.path + " for file #" + std::to_string(index);
      return false;
    }
    KodKop::File file;
    file.path = KoPath(e.path);
    file.hash = e.hash;
    if (file.hash.empty())
    {
      KoDebug::out("No hash found for file #%d %s", index, file.path.c_str());
      return false;
    }
    file.size = e.size;
    if (file.size < 1)
    {
      KoDebug::out("No file size found for file #%d %s", index, file.path.c_str());
      return false;
    }
    kop.files.push_back(std::move(file));
    return true;
  }

  // One tag of "kop" "tags" and the masks chosen for this platform.
  bool addTag(const std::string &tag, const std::vector<std::string> &masks)
  {
    for (const std::string &mask : masks) maskTags[mask].insert(tag);
    if (startsWithPack(tag))
    {
      const std::string pack = tag.substr(PACK_PREFIX_LEN);
      if (!kod_is_safe_relative(pack))
      {
        KoDebug::out("Unsafe pack name %s", pack.c_str());
        return false;
      }
      kop.packs.insert(pack);
    }
    return true;
  }

  // After the last tag: the masks as KoPath::match normalises them, in the
  // masks' byte order.
  void prepareMasks()
  {
    for (const auto &[mask, tags] : maskTags) patterns.push_back({KoPath(mask).str(), &tags});
  }

  bool addV2(const V2Entry &e, int index)
  {
    if (e.pad) return true;
    if (!e.anyText)
    {
      KoDebug::out("No file name found for file #%d", index);
      return false;
    }
    if (!kod_is_safe_relative(e.raw))
    {
      KoDebug::out("Unsafe path %s for file #%d", e.raw.c_str(), index);
      kop.refusal = "Unsafe path " + e.raw + " for file #" + std::to_string(index);
      return false;
    }

    KodKop::File file;
    file.path = KoPath(e.raw);
    const uint32_t position = uint32_t(kop.files.size());
    const std::string &text = file.path.str();
    const size_t slash = text.rfind('/');
    const char *name = text.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    for (const Pattern &m : patterns)
    {
      if (fnmatch(m.pattern.c_str(), text.c_str(), FNM_NOESCAPE) != 0 && fnmatch(m.pattern.c_str(), name, FNM_NOESCAPE) != 0)
        continue;
      for (const std::string &tag : *m.tags)
      {
        file.tags.insert(tag);
        kop.tagFiles[tag].push_back(position);
      }
    }
    deriveFlags(file);

    if (e.sha1.size() != 20)
    {
      KoDebug::out("Wrong hash entry size %d for file #%d %s", int(e.sha1.size()), index, file.path.c_str());
      return false;
    }
    file.hash = kod_hex_string(KoBytes(e.sha1.begin(), e.sha1.end()));
    file.size = e.length;
    if (file.size < 1)
    {
      KoDebug::out("No file size found for file #%d %s", index, file.path.c_str());
      return false;
    }
    file.mtime = e.mtime;
    kop.files.push_back(std::move(file));
    return true;
  }

private:
  struct Pattern
  {
    std::string pattern;
    const KoStrISet *tags;
  };

  static void deriveFlags(KodKop::File &file)
  {
    for (const std::string &tag : file.tags)
    {
      if (sameWord(tag, "bin"))
        file.unpackable = 1, file.unpackType = IKovala2DownloaderProjectCB::UnpackBin;
      else if (sameWord(tag, "exe"))
        file.unpackable = 1, file.unpackType = IKovala2DownloaderProjectCB::UnpackExe;
      else if (sameWord(tag, "sign"))
        file.unpackable = 1, file.unpackType = IKovala2DownloaderProjectCB::UnpackSign;
      else if (startsWithPack(tag))
        file.inPack = 1;
      else if (sameWord(tag, "ignorable"))
        file.ignorable = 1;
    }
  }

  KodKop &kop;
  std::map<std::string, KoStrISet> maskTags; // mask -> the tags it gives
  std::vector<Pattern> patterns;
};

void logParsed(int64_t started)
{
  const int64_t elapsed = monotonicMs() - started;
  KoDebug::out(".kop parsed for %u.%u seconds", unsigned(elapsed / 1000), unsigned(elapsed % 1000));
}

// ---- the tree reader

bool treeV1(const KoParserVal &kopNode, Core &core)
{
  const KoParserVal::Array &list = kopNode.at("files").a();
  if (list.empty())
  {
    KoDebug::out("No files node found");
    return false;
  }
  core.expect(list.size());
  int index = 0;
  for (const KoParserVal &entry : list)
    if (!core.addV1({entry.at("path").s(), entry.at("hash").s(), entry.at("size").i()}, index++)) return false;
  return true;
}

bool treeV2(const KoParserVal &info, const KoParserVal &kopNode, Core &core)
{
  for (const auto &[tag, platforms] : kopNode.at("tags").o())
  {
    const KoParserVal *chosen = nullptr;
    if (platforms.in(PLATFORM))
      chosen = &platforms.at(PLATFORM);
    else if (platforms.in(""))
      chosen = &platforms.at("");
    std::vector<std::string> masks;
    if (chosen)
      for (const KoParserVal &mask : chosen->a()) masks.push_back(mask.s());
    if (!core.addTag(tag, masks)) return false;
  }
  core.prepareMasks();

  const KoParserVal::Array &list = info.at("files").a();
  core.expect(list.size());
  int index = 0;
  V2Entry e;
  for (const KoParserVal &entry : list)
  {
    e.pad = entry.at("attr").s().find('p') != std::string::npos;
    e.raw.clear();
    e.anyText = false;
    size_t pieces = 0;
    for (const KoParserVal &piece : entry.at("path").a())
    {
      if (pieces++) e.raw += '/';
      const std::string text = piece.s();
      e.anyText = e.anyText || !text.empty();
      e.raw += text;
    }
    const KoParserVal::Bytes &sha1 = entry.at("sha1").t();
    e.sha1 = std::string_view(sha1.data(), sha1.size());
    e.length = entry.at("length").i();
    e.mtime = entry.at("mtime").i();
    if (!core.addV2(e, index++)) return false;
  }
  return true;
}

// ---- the in-place reader of canonical bencode
//
// scan() checks that the bytes hold one value of canonical bencode: keys of
// each dictionary strictly ascending, integers and lengths in their shortest
// form, nesting within the tree reader's limit. Every such document means
// the same to both readers, and its "info" bytes are exactly what the
// canonical writer would give, so their SHA-1 is the info hash. Anything
// scan() refuses goes to the tree reader, which decides.

const char *scanInt(const char *p, const char *end)
{
  ++p; // 'i'
  const bool neg = p < end && *p == '-';
  if (neg) ++p;
  const char *digits = p;
  const unsigned long long limit = neg ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
  unsigned long long mag = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
  {
    const unsigned d = unsigned(*p - '0');
    if (mag > (limit - d) / 10) return nullptr;
    mag = mag * 10 + d;
  }
  const size_t n = size_t(p - digits);
  if (p == end || *p != 'e' || n == 0 || (digits[0] == '0' && (n > 1 || neg))) return nullptr;
  return p + 1;
}

// The bytes of a string at p; null when it is not a canonical string.
const char *scanString(const char *p, const char *end, std::string_view &bytes)
{
  const char *start = p;
  unsigned long long len = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
  {
    len = len * 10 + unsigned(*p - '0');
    if (len > UINT32_MAX) return nullptr;
  }
  if (p == start || p == end || *p != ':' || (start[0] == '0' && p - start > 1)) return nullptr;
  ++p;
  if (len > (unsigned long long)(end - p)) return nullptr;
  bytes = std::string_view(p, size_t(len));
  return p + len;
}

const char *scan(const char *p, const char *end, unsigned depth)
{
  if (p >= end) return nullptr;
  switch (*p)
  {
    case 'i':
      return scanInt(p, end);
    case 'l':
      if (depth > KoParser::maxDepth) return nullptr;
      for (++p; p < end && *p != 'e';)
        if (!(p = scan(p, end, depth + 1))) return nullptr;
      return p < end ? p + 1 : nullptr;
    case 'd':
    {
      if (depth > KoParser::maxDepth) return nullptr;
      std::string_view previous;
      bool first = true;
      for (++p; p < end && *p != 'e';)
      {
        std::string_view key;
        if (!(p = scanString(p, end, key))) return nullptr;
        if (!first && !(previous < key)) return nullptr;
        previous = key;
        first = false;
        if (!(p = scan(p, end, depth + 1))) return nullptr;
      }
      return p < end ? p + 1 : nullptr;
    }
    default:
    {
      std::string_view bytes;
      return scanString(p, end, bytes);
    }
  }
}

// A value of a document that scan() accepted; the walks below trust it.
struct Val
{
  const char *p = nullptr;
  explicit operator bool() const { return p != nullptr; }
  bool isDict() const { return p && *p == 'd'; }
  bool isList() const { return p && *p == 'l'; }
  bool isString() const { return p && *p >= '0' && *p <= '9'; }
  bool isInt() const { return p && *p == 'i'; }
};

std::string_view stringAt(const char *&p)
{
  size_t len = 0;
  while (*p != ':') len = len * 10 + size_t(*p++ - '0');
  ++p;
  std::string_view bytes(p, len);
  p += len;
  return bytes;
}

const char *skip(const char *p)
{
  switch (*p)
  {
    case 'i':
      while (*p != 'e') ++p;
      return p + 1;
    case 'l':
    case 'd':
      for (++p; *p != 'e';) p = skip(p);
      return p + 1;
    default:
      stringAt(p);
      return p;
  }
}

long long intAt(const char *p)
{
  ++p;
  const bool neg = *p == '-';
  if (neg) ++p;
  unsigned long long mag = 0;
  for (; *p != 'e'; ++p) mag = mag * 10 + unsigned(*p - '0');
  return neg ? (long long)(0ULL - mag) : (long long)mag;
}

// The value type's conversions.
std::string textOf(Val v)
{
  if (v.isString())
  {
    const char *p = v.p;
    return std::string(stringAt(p));
  }
  if (v.isInt()) return std::to_string(intAt(v.p));
  return std::string();
}

long long intOf(Val v)
{
  if (v.isInt()) return intAt(v.p);
  if (v.isString())
  {
    const char *p = v.p;
    return textToInt(stringAt(p));
  }
  return 0;
}

std::string_view bytesOf(Val v)
{
  if (!v.isString()) return std::string_view();
  const char *p = v.p;
  return stringAt(p);
}

template<class F> void eachMember(Val dict, F f)
{
  if (!dict.isDict()) return;
  for (const char *p = dict.p + 1; *p != 'e';)
  {
    const std::string_view key = stringAt(p);
    f(key, Val{p});
    p = skip(p);
  }
}

template<class F> void eachItem(Val list, F f)
{
  if (!list.isList()) return;
  for (const char *p = list.p + 1; *p != 'e'; p = skip(p)) f(Val{p});
}

Val member(Val dict, std::string_view key)
{
  Val found;
  eachMember(dict,
             [&](std::string_view k, Val v)
             {
               if (!found && k == key) found = v;
             });
  return found;
}

enum class Outcome
{
  OK,
  FAILED,
  NOT_CANONICAL
};

bool placeV1(Val kopNode, Core &core)
{
  const Val files = member(kopNode, "files");
  if (!files.isList() || files.p[1] == 'e')
  {
    KoDebug::out("No files node found");
    return false;
  }
  size_t count = 0;
  eachItem(files, [&](Val) { ++count; });
  core.expect(count);
  int index = 0;
  bool ok = true;
  eachItem(files,
           [&](Val entry)
           {
             if (!ok) return;
             V1Entry e;
             eachMember(entry,
                        [&](std::string_view k, Val v)
                        {
                          if (k == "hash")
                            e.hash = textOf(v);
                          else if (k == "path")
                            e.path = textOf(v);
                          else if (k == "size")
                            e.size = intOf(v);
                        });
             ok = core.addV1(e, index++);
           });
  return ok;
}

bool placeV2(Val info, Val kopNode, Core &core)
{
  bool ok = true;
  std::vector<std::string> masks;
  eachMember(member(kopNode, "tags"),
             [&](std::string_view tag, Val platforms)
             {
               if (!ok) return;
               Val chosen;
               if (platforms.isDict())
               {
                 chosen = member(platforms, PLATFORM);
                 if (!chosen) chosen = member(platforms, "");
               }
               masks.clear();
               eachItem(chosen, [&](Val mask) { masks.push_back(textOf(mask)); });
               ok = core.addTag(std::string(tag), masks);
             });
  if (!ok) return false;
  core.prepareMasks();

  const Val files = member(info, "files");
  size_t count = 0;
  eachItem(files, [&](Val) { ++count; });
  core.expect(count);
  int index = 0;
  V2Entry e;
  eachItem(files,
           [&](Val entry)
           {
             if (!ok) return;
             e = V2Entry();
             eachMember(entry,
                        [&](std::string_view k, Val v)
                        {
                          if (k == "attr")
                            e.pad = v.isString() ? bytesOf(v).find('p') != std::string_view::npos : false;
                          else if (k == "length")
                            e.length = intOf(v);
                          else if (k == "mtime")
                            e.mtime = intOf(v);
                          else if (k == "path")
                          {
                            size_t pieces = 0;
                            eachItem(v,
                                     [&](Val piece)
                                     {
                                       if (pieces++) e.raw += '/';
                                       if (piece.isString())
                                       {
                                         const std::string_view text = bytesOf(piece);
                                         e.anyText = e.anyText || !text.empty();
                                         e.raw.append(text);
                                       }
                                       else if (piece.isInt())
                                       {
                                         e.anyText = true;
                                         e.raw += std::to_string(intAt(piece.p));
                                       }
                                     });
                          }
                          else if (k == "sha1")
                            e.sha1 = bytesOf(v);
                        });
             ok = core.addV2(e, index++);
           });
  return ok;
}

Outcome parseInPlace(const KoBytes &buffer, KodKop &kop, int64_t started)
{
  if (buffer.empty() || buffer.size() >= 0x100000000ull) return Outcome::NOT_CANONICAL;
  const char *begin = buffer.data();
  const char *end = scan(begin, begin + buffer.size(), 1);
  if (!end || *begin != 'd') return Outcome::NOT_CANONICAL;
  const Val root{begin};

  const Val info = member(root, "info");
  if (info)
  {
    const char *p = info.p;
    kop.infoHash = kod_sha1(p, unsigned(skip(p) - p));
  }
  else
  {
    // As the writer reports a missing value before the hash is given up.
    KoDebug::out("Value type incompatible with bencode");
    kop.infoHash.assign(20, 0);
    KoDebug::out("Couldn't calc info hash, zero filled used");
  }
  kop.pieceLength = int32_t(intOf(member(info, "piece length")));
  const Val kopNode = member(root, "kop");
  kop.project = textOf(member(kopNode, "project"));
  kop.version = textOf(member(kopNode, "version"));

  const Val kopVersion = member(kopNode, "kop_version");
  Core core(kop);
  if (!(kopVersion && intOf(kopVersion) > 1 ? placeV2(info, kopNode, core) : placeV1(kopNode, core))) return Outcome::FAILED;
  logParsed(started);
  return Outcome::OK;
}
} // namespace

// ---- entry points

bool kod_parse_kop(const KoPath &path, KodKop &kop)
{
  KoBytes bytes;
  if (!KoFs::loadFile(path, bytes))
  {
    KoDebug::out("Couldn't load file %s", path.c_str());
    return false;
  }
  KoDebug::out("Parsing %s...", path.c_str());
  return kod_parse_kop_from_buf(bytes, kop);
}

bool kod_parse_kop_from_buf(const KoBytes &buffer, KodKop &kop)
{
  const int64_t started = monotonicMs();
  kop.reset();
  switch (parseInPlace(buffer, kop, started))
  {
    case Outcome::OK:
      return true;
    case Outcome::FAILED:
      return false;
    case Outcome::NOT_CANONICAL:
      break;
  }
  return kod_parse_kop_from_tree(buffer, kop);
}

bool kod_parse_kop_from_tree(const KoBytes &buffer, KodKop &kop)
{
  const int64_t started = monotonicMs();
  kop.reset();
  KoBencode parser;
  if (!parser.decode(buffer)) return false;
  const KoParserVal &root = parser.root;

  const KoParserVal &info = root.at("info");
  KoBencoder writer;
  std::string encoded;
  if (writer.saveVal(encoded, info))
    kop.infoHash = kod_sha1(encoded.data(), unsigned(encoded.size()));
  else
  {
    kop.infoHash.assign(20, 0);
    KoDebug::out("Couldn't calc info hash, zero filled used");
  }
  encoded = std::string();

  kop.pieceLength = int32_t(info.at("piece length").i());
  const KoParserVal &kopNode = root.at("kop");
  kop.project = kopNode.at("project").s();
  kop.version = kopNode.at("version").s();

  Core core(kop);
  const bool version2 = kopNode.in("kop_version") && kopNode.at("kop_version").i() > 1;
  if (!(version2 ? treeV2(info, kopNode, core) : treeV1(kopNode, core))) return false;
  logParsed(started);
  return true;
}

// ---- the boundary copy

bool KodKop::File::inPackTags(const KoStrISet &wanted) const
{
  const KoStrISet &small = wanted.size() < tags.size() ? wanted : tags;
  const KoStrISet &large = wanted.size() < tags.size() ? tags : wanted;
  for (const std::string &tag : small)
    if (large.count(tag)) return true;
  return false;
}

void KodKop::reset()
{
  project.clear();
  version.clear();
  packs.clear();
  pieceLength = 0;
  files.clear();
  tagFiles.clear();
  infoHash.clear();
  refusal.clear();
}

bool KodKopStatus::File::isInPack(const char *pack) const
{
  if (!pack || !*pack) return false;
  return tags.count(std::string(PACK_PREFIX) + pack) != 0;
}

void KodKopStatus::File::init(const KodKop::File &file)
{
  path = file.path;
  hash = file.hash;
  size = file.size;
  unpackable = file.unpackable;
  unpackType = IKovala2DownloaderProjectCB::UnpackType(file.unpackType);
  status = file.getStatus();
  tags = file.tags;
  tagTexts.clear();
  tagTexts.reserve(tags.size());
  for (const std::string &tag : tags) tagTexts.push_back(tag.c_str());
}

void KodKopStatus::init(const KodKop &kop)
{
  project = kop.project;
  version = kop.version;
  pieceLength = kop.pieceLength;
  files.clear();
  files.resize(kop.files.size());
  for (size_t i = 0; i < kop.files.size(); ++i) files[i].init(kop.files[i]);
}
