// Kop manifest reader (versions 1 and 2) and its read-only boundary copy.
#include "kodKop.h"
#include "koBencode.h"
#include "koDebug.h"
#include "koFs.h"
#include "kodFiles.h"

#include <string.h>
#include <strings.h>
#include <time.h>

namespace
{
// The platform key of masks in "kop" "tags"; the empty key serves all.
const char *const PLATFORM = "linux";
const char *const PACK_PREFIX = "pack_";
const size_t PACK_PREFIX_LEN = 5;

bool startsWithPack(const std::string &tag)
{
  return tag.size() >= PACK_PREFIX_LEN && strncasecmp(tag.c_str(), PACK_PREFIX, PACK_PREFIX_LEN) == 0;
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

void deriveFlags(KodKop::File &file)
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

bool readVersion1(const KoParserVal &kopNode, KodKop &kop)
{
  const KoParserVal::Array &list = kopNode.at("files").a();
  if (list.empty())
  {
    KoDebug::out("No files node found");
    return false;
  }
  kop.files.reserve(list.size());
  int index = 0;
  for (const KoParserVal &entry : list)
  {
    const std::string text = entry.at("path").s();
    if (text.empty())
    {
      KoDebug::out("No file name found for file #%d", index);
      return false;
    }
    if (!kod_is_safe_relative(text))
    {
      KoDebug::out("Unsafe path %s for file #%d", text.c_str(), index);
      return false;
    }
    KodKop::File file;
    file.path = KoPath(text);
    file.hash = entry.at("hash").s();
    if (file.hash.empty())
    {
      KoDebug::out("No hash found for file #%d %s", index, file.path.c_str());
      return false;
    }
    file.size = entry.at("size").i();
    if (file.size < 1)
    {
      KoDebug::out("No file size found for file #%d %s", index, file.path.c_str());
      return false;
    }
    kop.files.push_back(std::move(file));
    ++index;
  }
  return true;
}

bool readVersion2(const KoParserVal &info, const KoParserVal &kopNode, KodKop &kop)
{
  // Mask -> the tags it gives, masks in byte order.
  std::map<std::string, KoStrISet> maskTags;
  for (const auto &[tag, platforms] : kopNode.at("tags").o())
  {
    const KoParserVal *masks = nullptr;
    if (platforms.in(PLATFORM))
      masks = &platforms.at(PLATFORM);
    else if (platforms.in(""))
      masks = &platforms.at("");
    if (masks)
      for (const KoParserVal &mask : masks->a()) maskTags[mask.s()].insert(tag);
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
  }

  const KoParserVal::Array &list = info.at("files").a();
  kop.files.reserve(list.size());
  std::string raw;
  int index = -1;
  for (const KoParserVal &entry : list)
  {
    ++index;
    if (entry.at("attr").s().find('p') != std::string::npos) continue;

    raw.clear();
    bool anyText = false;
    size_t pieces = 0;
    for (const KoParserVal &piece : entry.at("path").a())
    {
      if (pieces++) raw += '/';
      const std::string text = piece.s();
      anyText = anyText || !text.empty();
      raw += text;
    }
    if (!anyText)
    {
      KoDebug::out("No file name found for file #%d", index);
      return false;
    }
    if (!kod_is_safe_relative(raw))
    {
      KoDebug::out("Unsafe path %s for file #%d", raw.c_str(), index);
      return false;
    }

    KodKop::File file;
    file.path = KoPath(raw);
    const uint32_t position = uint32_t(kop.files.size());
    const KoPath name = file.path.file();
    for (const auto &[mask, tags] : maskTags)
    {
      if (!file.path.match(mask) && !name.match(mask)) continue;
      for (const std::string &tag : tags)
      {
        file.tags.insert(tag);
        kop.tagFiles[tag].push_back(position);
      }
    }
    deriveFlags(file);

    const KoParserVal::Bytes &sha1 = entry.at("sha1").t();
    if (sha1.size() != 20)
    {
      KoDebug::out("Wrong hash entry size %d for file #%d %s", int(sha1.size()), index, file.path.c_str());
      return false;
    }
    file.hash = kod_hex_string(sha1);
    file.size = entry.at("length").i();
    if (file.size < 1)
    {
      KoDebug::out("No file size found for file #%d %s", index, file.path.c_str());
      return false;
    }
    file.mtime = entry.at("mtime").i();
    kop.files.push_back(std::move(file));
  }
  return true;
}
} // namespace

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
}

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

  const bool version2 = kopNode.in("kop_version") && kopNode.at("kop_version").i() > 1;
  if (!(version2 ? readVersion2(info, kopNode, kop) : readVersion1(kopNode, kop))) return false;

  const int64_t elapsed = monotonicMs() - started;
  KoDebug::out(".kop parsed for %u.%u seconds", unsigned(elapsed / 1000), unsigned(elapsed % 1000));
  return true;
}

// ---- the boundary copy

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
  status = file.status;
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
