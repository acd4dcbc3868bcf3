// Kop manifests: a tree made into a torrent by libtorrent and tagged, read
// back file by file against libtorrent's own view of the same bytes; a table
// of layouts, versions and broken or hostile entries with the result and log
// line each must give; the boundary copy.
#include "kodKop.h"
#include "kodFiles.h"
#include "koLogCapture.h"
#include "support/kopFixture.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <libtorrent/torrent_info.hpp>

#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
using lt::entry;

// Gives each test a fresh folder, which the cases use as the root for the trees and manifests they
// write.
class KodKopTest : public ::testing::Test
{
protected:
  kotest::TempFolder tmp{"kodkop"};
  // Copied from tmp, so it has to stay declared after it: members are initialised in declaration
  // order.
  const std::string dir = tmp.path;
};

// Copies by iterator rather than as a C string, so zero bytes inside raw digests survive.
KoBytes bytesOf(const std::string &s)
{
  return KoBytes(s.begin(), s.end());
}

entry list(std::initializer_list<const char *> items)
{
  entry::list_type l;
  for (const char *i : items) l.emplace_back(std::string(i));
  return entry(l);
}

// The result points into kop.files and dies with any change to that vector. Callers subtract
// files.data() from it to get an index, which needs a path that is present, since a missing one
// gives nullptr.
const KodKop::File *find(const KodKop &kop, const std::string &path)
{
  for (const KodKop::File &f : kop.files)
    if (f.path == path) return &f;
  return nullptr;
}

// The tree most cases start from: a first file large enough to be followed
// by a pad file, so that indices in log lines count pad entries too.
std::vector<kotest::TreeFile> gameTree()
{
  // With the 16384-byte pieces the tests expect, 20000 bytes end 3616 bytes into the second piece,
  // which leaves 12768 to pad before the next file. The mtimes all differ, so a value taken from
  // the wrong entry shows up.
  return {
      {"bin/game", std::string(20000, 'g'), 1600000001, true},
      {"data/big.pak", std::string(40000, 'b'), 1600000002},
      {"data/small.pak", "s", 1600000003},
      {"readme.txt", "read me", 1600000004},
      {"sub/deep/config.blk", "x:i=1", 1600000005},
  };
}

TEST_F(KodKopTest, TreeAgainstLibtorrent)
{
  // One byte string feeds both the parser and libtorrent below, so any difference between the two
  // comes from the reading and not from the input.
  entry info = kotest::makeTorrentInfo(dir, "game", gameTree());
  entry kop = kotest::kopDict("proj", "1.2.3", 2);
  entry &tags = kop["tags"];
  // The expectations below hold where the parser takes the "linux" lists: a tag's "" list is used
  // when the platform has no list of its own.
  tags["exe"]["linux"] = list({"bin/*"});
  tags["exe"][""] = list({"*.pak"}); // the platform's own list wins
  // data/big.pak and data/small.pak match both masks. That puts their indices into tagFiles twice,
  // while the tag stands once in each file's own tags.
  tags["pack_hd"][""] = list({"*.pak", "data/*"});
  tags["Pack_Extra"]["windows"] = list({"*"}); // no list for this platform: a pack without files
  tags["ignorable"]["linux"] = list({"readme.txt"});
  tags["BIN"]["linux"] = list({"config.blk"}); // a bare name matches in any folder
  tags["sign"][""] = list({"sub/*"});          // "sign" wins over "bin"
  // A tag name with no special meaning that matches every file; it must show up in the tags
  // without changing unpackType, inPack or ignorable.
  tags["note"]["linux"] = list({"*"});
  const std::string bytes = kotest::kopBytes(info, kop);

  KoLogCapture log;
  KodKop parsed;
  ASSERT_TRUE(kod_parse_kop_from_buf(bytesOf(bytes), parsed));
  EXPECT_TRUE(log.hasPart(".kop parsed for "));

  const lt::torrent_info ti(lt::span<const char>(bytes.data(), long(bytes.size())), lt::from_span);
  EXPECT_EQ(parsed.infoHash.size(), 20u);
  EXPECT_EQ(std::string(parsed.infoHash.begin(), parsed.infoHash.end()), ti.info_hashes().v1.to_string());
  EXPECT_EQ(parsed.pieceLength, 16384);
  EXPECT_EQ(parsed.project, "proj");
  EXPECT_EQ(parsed.version, "1.2.3");

  // The files are libtorrent's without the pad files, in its order.
  const lt::file_storage &fs = ti.files();
  int pads = 0;
  // k counts real files and i counts pad entries too, so k moves on just for entries that are not
  // padding. If the parser kept a pad file, every later comparison would be off by one.
  size_t k = 0;
  for (lt::file_index_t i : fs.file_range())
  {
    if (fs.pad_file_at(i))
    {
      ++pads;
      continue;
    }
    ASSERT_LT(k, parsed.files.size());
    const KodKop::File &f = parsed.files[k++];
    // libtorrent puts the torrent's name in front of each path, while the manifest's paths are
    // relative to the install folder.
    EXPECT_EQ("game/" + f.path.str(), fs.file_path(i));
    EXPECT_EQ(f.size, fs.file_size(i));
    EXPECT_EQ(f.mtime, int64_t(fs.mtime(i)));
    EXPECT_EQ(f.getStatus(), 0);
  }
  // The loop proves that each libtorrent file was parsed; this proves that the parser added
  // nothing after them.
  EXPECT_EQ(k, parsed.files.size());
  // Guards the test itself: without pad files in the tree, the skipping above would never be
  // exercised.
  EXPECT_GE(pads, 2);
  for (const kotest::TreeFile &t : gameTree())
  {
    const KodKop::File *f = find(parsed, t.path);
    ASSERT_NE(f, nullptr) << t.path;
    // The manifest holds the digest as 20 raw bytes, and File::hash holds it as hexadecimal text,
    // the form kod_sha1_string returns.
    EXPECT_EQ(f->hash, kod_sha1_string(t.content.data(), unsigned(t.content.size()))) << t.path;
  }

  const struct
  {
    const char *path;
    std::vector<std::string> tags;
    int unpackType;
    bool inPack, ignorable;
  } expected[] = {
      {"bin/game", {"exe", "note"}, IKovala2DownloaderProjectCB::UnpackExe, false, false},
      {"data/big.pak", {"note", "pack_hd"}, IKovala2DownloaderProjectCB::UnpackNone, true, false},
      {"data/small.pak", {"note", "pack_hd"}, IKovala2DownloaderProjectCB::UnpackNone, true, false},
      {"readme.txt", {"ignorable", "note"}, IKovala2DownloaderProjectCB::UnpackNone, false, true},
      {"sub/deep/config.blk", {"BIN", "note", "sign"}, IKovala2DownloaderProjectCB::UnpackSign, false, false},
  };
  for (const auto &e : expected)
  {
    const KodKop::File *f = find(parsed, e.path);
    ASSERT_NE(f, nullptr) << e.path;
    EXPECT_EQ(std::vector<std::string>(f->tags.begin(), f->tags.end()), e.tags) << e.path;
    // sub/deep/config.blk carries both "BIN" and "sign" and must come out as UnpackSign. The
    // upper-case "BIN" still counts as a tag, but loses.
    EXPECT_EQ(f->unpackType, e.unpackType) << e.path;
    EXPECT_EQ(bool(f->unpackable), e.unpackType != 0) << e.path;
    EXPECT_EQ(bool(f->inPack), e.inPack) << e.path;
    EXPECT_EQ(bool(f->ignorable), e.ignorable) << e.path;
  }
  // A pack's name is its tag without the five characters of "pack_", matched in any case, and the
  // rest keeps its spelling. "Extra" is listed although no file belongs to it.
  EXPECT_EQ(std::vector<std::string>(parsed.packs.begin(), parsed.packs.end()), (std::vector<std::string>{"Extra", "hd"}));

  // Indices per tag, once per matching mask.
  auto idx = [&](const char *path) { return uint32_t(find(parsed, path) - parsed.files.data()); };
  // Indices are grouped by file and not by mask: big, big, small, small. The lookup with "PACK_HD"
  // finds the tag written "pack_hd", so the keys ignore case.
  EXPECT_EQ(parsed.tagFiles["PACK_HD"],
            (std::vector<uint32_t>{idx("data/big.pak"), idx("data/big.pak"), idx("data/small.pak"), idx("data/small.pak")}));
  EXPECT_EQ(parsed.tagFiles["exe"], (std::vector<uint32_t>{idx("bin/game")}));
  // Uses count() because operator[] would create the entry it is meant to show is absent.
  EXPECT_EQ(parsed.tagFiles.count("Pack_Extra"), 0u);
  EXPECT_EQ(parsed.tagFiles["note"].size(), 5u);

  // inPackTags takes full tag names, prefix included and in any case, unlike packs, which holds
  // the short names. An empty set matches no file.
  EXPECT_TRUE(find(parsed, "data/big.pak")->inPackTags({"PACK_HD"}));
  EXPECT_FALSE(find(parsed, "data/big.pak")->inPackTags({"pack_extra"}));
  EXPECT_FALSE(find(parsed, "data/big.pak")->inPackTags({}));
}

// The bytes of a case and the log line it must write (empty: none named).
struct Built
{
  std::string bytes;
  std::string line;
};

// A null path or hash, or a negative size, leaves that key out of the entry, which is how the
// missing-field cases are made. Size 0 is written, so "zero" and "absent" stay two different
// inputs.
entry v1Kop(const std::vector<std::tuple<const char *, const char *, int64_t>> &files, int kopVersion = 0)
{
  entry kop = kotest::kopDict("proj", "7", kopVersion);
  entry::list_type l;
  for (const auto &[path, hash, size] : files)
  {
    entry f(entry::dictionary_t);
    if (path) f["path"] = std::string(path);
    if (hash) f["hash"] = std::string(hash);
    if (size >= 0) f["size"] = entry::integer_type(size);
    l.push_back(f);
  }
  kop["files"] = l;
  return kop;
}

// Forty hexadecimal digits, the form version 1 entries use. Put into a version 2 "sha1" it is 40
// bytes instead of 20 and must be refused.
const char *const HASH = "a9993e364706816aba3e25717850c26c9cd0d89d";

// Index in "info" "files" (pad entries counted) of the entry with this path.
int infoIndex(entry &info, const std::string &path)
{
  int i = 0;
  for (entry &f : info["files"].list())
  {
    std::string p;
    // Joins the pieces as the parser's log lines show them: {"sub", "deep", "config.blk"} becomes
    // "sub/deep/config.blk".
    for (const entry &piece : f["path"].list()) p += (p.empty() ? "" : "/") + piece.string();
    if (p == path) return i;
    ++i;
  }
  return -1;
}

// A v2 manifest of the game tree with one entry edited.
Built editedV2(const std::string &dir, const std::string &path, const std::function<void(entry &)> &edit,
               const std::string &lineFormat)
{
  entry info = kotest::makeTorrentInfo(dir, "game", gameTree());
  // Looked up at run time because padding shifts the numbers: the pad file after bin/game already
  // moves every later file up by one. The path has to be one of gameTree().
  const int i = infoIndex(info, path);
  entry &file = info["files"].list()[size_t(i)];
  edit(file);
  char line[256];
  // lineFormat must hold exactly one %d, which receives the index with pad entries counted.
  snprintf(line, sizeof(line), lineFormat.c_str(), i);
  return {kotest::kopBytes(info, kotest::kopDict("proj", "2", 2)), line};
}

// Builds the smallest "info" with one file. The path list comes in as an entry, so that cases can
// pass lists no real torrent maker would write.
entry v2WithPath(const entry &pathList)
{
  entry info(entry::dictionary_t);
  info["name"] = std::string("game");
  info["piece length"] = entry::integer_type(16384);
  // One 20-byte digest, since a file of 3 bytes fits in a single piece. Its value matches no
  // content.
  info["pieces"] = std::string(20, 'h');
  entry f(entry::dictionary_t);
  f["length"] = entry::integer_type(3);
  f["path"] = pathList;
  // Twenty raw bytes of 's', which is 0x73, so the parsed hash must read "73" twenty times.
  f["sha1"] = std::string(20, 's');
  info["files"] = entry::list_type{f};
  return info;
}

struct KopCase
{
  const char *name;
  // Run when the case's turn comes and not when the table is built, because it may write a tree
  // into dir.
  std::function<Built(const std::string &dir)> make;
  bool ok;
  // Called after a successful parse, once for each reader; null when the result alone matters.
  std::function<void(const KodKop &)> check;
};

const std::vector<KopCase> &kopCases()
{
  static const std::vector<KopCase> cases = {
      {"version 1 without kop_version",
       [](const std::string &)
       {
         // The files of a version 1 manifest come from "kop". The "info" beside it lists another
         // file, x, which must not appear in the result.
         entry kop = v1Kop({{"a.bin", HASH, 3}, {"sub/b", HASH, 5}}, 0);
         kop["tags"]["exe"][""] = list({"*"}); // version 1 has no tags
         return Built{kotest::kopBytes(v2WithPath(list({"x"})), kop), ""};
       },
       true,
       [](const KodKop &k)
       {
         ASSERT_EQ(k.files.size(), 2u);
         EXPECT_EQ(k.files[1].path.str(), "sub/b");
         EXPECT_EQ(k.files[1].size, 5);
         EXPECT_EQ(k.files[1].hash, HASH);
         EXPECT_EQ(k.files[1].mtime, 0);
         EXPECT_TRUE(k.files[0].tags.empty());
         EXPECT_FALSE(k.files[0].unpackable);
         EXPECT_TRUE(k.packs.empty());
         EXPECT_EQ(k.version, "7");
       }},
      {"kop_version 1",
       [](const std::string &) {
         return Built{kotest::kopBytes(entry(), v1Kop({{"a", HASH, 1}}, 1)), ""};
       },
       true, [](const KodKop &k) { EXPECT_EQ(k.files.size(), 1u); }},
      {"kop_version 0 and no info: zero info hash",
       [](const std::string &) {
         // A missing "info" is no failure: the hash becomes 20 zero bytes, so its length stays the
         // same for readers of the field.
         return Built{kotest::kopBytes(entry(), v1Kop({{"a", HASH, 1}}, 0)), "Couldn't calc info hash, zero filled used"};
       },
       true, [](const KodKop &k) { EXPECT_EQ(k.infoHash, KoBytes(20, 0)); }},
      {"kop_version as text",
       [](const std::string &)
       {
         entry kop = kotest::kopDict("proj", "2", 0);
         // Replaces the number with a string. The file must then come from "info", which shows
         // that the text was taken as version 2.
         kop["kop_version"] = std::string("2");
         return Built{kotest::kopBytes(v2WithPath(list({"a", "b.bin"})), kop), ""};
       },
       true,
       [](const KodKop &k)
       {
         ASSERT_EQ(k.files.size(), 1u);
         EXPECT_EQ(k.files[0].path.str(), "a/b.bin");
         std::string hex;
         for (int i = 0; i < 20; ++i) hex += "73";
         EXPECT_EQ(k.files[0].hash, hex);
       }},
      {"version 2 without files",
       [](const std::string &)
       {
         entry info(entry::dictionary_t);
         info["piece length"] = entry::integer_type(32768);
         entry kop = kotest::kopDict("proj", "2", 2);
         kop["tags"]["pack_x"][""] = list({"*"});
         return Built{kotest::kopBytes(info, kop), ""};
       },
       true,
       [](const KodKop &k)
       {
         EXPECT_TRUE(k.files.empty());
         EXPECT_EQ(k.pieceLength, 32768);
         // The pack is registered from its tag even though there are no files to match, and "X"
         // finds "x" because the set ignores case.
         EXPECT_EQ(k.packs.count("X"), 1u);
       }},
      {"version 1 without files",
       [](const std::string &) {
         // Unlike version 2 above, where a manifest without files is accepted as empty.
         return Built{kotest::kopBytes(entry(), kotest::kopDict("proj", "1", 1)), "No files node found"};
       },
       false, nullptr},
      {"version 1 size 0",
       [](const std::string &) {
         // A size of 0 and an absent size end in the same message; the next case leaves the key
         // out.
         return Built{kotest::kopBytes(entry(), v1Kop({{"a.bin", HASH, 0}})), "No file size found for file #0 a.bin"};
       },
       false, nullptr},
      {"version 1 no size",
       [](const std::string &) {
         return Built{kotest::kopBytes(entry(), v1Kop({{"a", HASH, 1}, {"b", HASH, -1}}, 0)), "No file size found for file #1 b"};
       },
       false, nullptr},
      {"version 1 no hash",
       [](const std::string &) {
         return Built{kotest::kopBytes(entry(), v1Kop({{"a", HASH, 1}, {"b", nullptr, 1}}, 0)), "No hash found for file #1 b"};
       },
       false, nullptr},
      {"version 1 no path",
       [](const std::string &) {
         return Built{kotest::kopBytes(entry(), v1Kop({{nullptr, HASH, 1}}, 0)), "No file name found for file #0"};
       },
       false, nullptr},
      {"empty file in the tree",
       [](const std::string &dir)
       {
         std::vector<kotest::TreeFile> tree = gameTree();
         tree.push_back({"empty.txt", ""});
         entry info = kotest::makeTorrentInfo(dir, "game", tree);
         const int i = infoIndex(info, "empty.txt");
         return Built{kotest::kopBytes(info, kotest::kopDict("proj", "2", 2)),
                      "No file size found for file #" + std::to_string(i) + " empty.txt"};
       },
       false, nullptr},
      {"short digest",
       [](const std::string &dir)
       {
         return editedV2(
             dir, "data/small.pak", [](entry &f) { f["sha1"] = std::string(19, 'x'); },
             "Wrong hash entry size 19 for file #%d data/small.pak");
       },
       false, nullptr},
      {"long digest",
       [](const std::string &dir)
       {
         return editedV2(
             dir, "readme.txt", [](entry &f) { f["sha1"] = std::string(21, 'x'); },
             "Wrong hash entry size 21 for file #%d readme.txt");
       },
       false, nullptr},
      {"hexadecimal digest in a version 2 entry",
       [](const std::string &dir)
       {
         // The digest length must be exactly 20, so hexadecimal text is rejected by its size and
         // is not converted.
         return editedV2(
             dir, "readme.txt", [](entry &f) { f["sha1"] = std::string(HASH); },
             "Wrong hash entry size 40 for file #%d readme.txt");
       },
       false, nullptr},
      {"length 0 in a version 2 entry",
       [](const std::string &dir)
       {
         return editedV2(
             dir, "data/small.pak", [](entry &f) { f["length"] = entry::integer_type(0); },
             "No file size found for file #%d data/small.pak");
       },
       false, nullptr},
      {"empty path list",
       [](const std::string &dir)
       {
         return editedV2(
             dir, "readme.txt", [](entry &f) { f["path"] = entry::list_type(); }, "No file name found for file #%d");
       },
       false, nullptr},
      {"pad entries are skipped whatever their path",
       [](const std::string &dir)
       {
         entry info = kotest::makeTorrentInfo(dir, "game", gameTree());
         // find_key comes first because operator[] on a missing "attr" would add the key to
         // ordinary files. The 'p' attribute marks padding, and ".." would be refused as a path if
         // the parser checked names before skipping pad entries.
         for (entry &f : info["files"].list())
           if (f.find_key("attr") && f["attr"].string().find('p') != std::string::npos) f["path"] = list({"..", "pad"});
         return Built{kotest::kopBytes(info, kotest::kopDict("proj", "2", 2)), ""};
       },
       true, [](const KodKop &k) { EXPECT_EQ(k.files.size(), gameTree().size()); }},
      {"keys out of order",
       [](const std::string &)
       {
         // Bencode wants dictionary keys sorted, and here "kop" stands before "info". The parse
         // still succeeds, with the hash taken over the 14 bytes of the "info" value alone.
         return Built{std::string("d3:kopd5:filesld4:hash40:") + HASH +
                          "4:path1:a4:sizei1eee7:project4:proj7:version1:7e4:infod4:name4:gameee",
                      ""};
       },
       true,
       [](const KodKop &k)
       {
         ASSERT_EQ(k.files.size(), 1u);
         EXPECT_EQ(k.project, "proj");
         EXPECT_EQ(kod_hex_string(k.infoHash), kod_sha1_string("d4:name4:gamee", 14));
       }},
      {"integers with leading zeros: the info hash of the canonical form",
       [](const std::string &)
       {
         // The hash is taken over the value encoded again, not over the bytes as they came:
         // i016384e counts as i16384e, which makes the 24 bytes hashed in the check.
         return Built{std::string("d4:infod12:piece lengthi016384ee3:kopd5:filesld4:hash40:") + HASH +
                          "4:path1:a4:sizei01eee11:kop_versioni001eee",
                      ""};
       },
       true,
       [](const KodKop &k)
       {
         EXPECT_EQ(k.pieceLength, 16384);
         ASSERT_EQ(k.files.size(), 1u);
         EXPECT_EQ(k.files[0].size, 1);
         EXPECT_EQ(kod_hex_string(k.infoHash), kod_sha1_string("d12:piece lengthi16384ee", 24));
       }},
      {"a repeated key: the last one counts",
       [](const std::string &) {
         // The second "info", i2e, replaces i1e, so the hash covers those three bytes. It also
         // shows that the hash does not need "info" to be a dictionary.
         return Built{std::string("d4:infoi1e4:infoi2e3:kopd5:filesld4:hash40:") + HASH + "4:path1:a4:sizei3eeeee", ""};
       },
       true,
       [](const KodKop &k)
       {
         EXPECT_EQ(kod_hex_string(k.infoHash), kod_sha1_string("i2e", 3));
         EXPECT_EQ(k.files.at(0).size, 3);
       }},
      {"text after the manifest is ignored",
       [](const std::string &) {
         return Built{kotest::kopBytes(entry(), v1Kop({{"a", HASH, 1}}, 0)) + "trailing", ""};
       },
       true, nullptr},
      {"a root that is no dictionary",
       [](const std::string &) {
         // An empty list is valid bencode, so it gets past decoding and fails at the missing
         // files, with a log line. The undecodable inputs below must fail without writing any
         // line.
         return Built{"le", "No files node found"};
       },
       false, nullptr},
      {"not bencode",
       [](const std::string &) {
         return Built{"d4:info", ""};
       },
       false, nullptr},
      {"no bytes",
       [](const std::string &) {
         return Built{"", ""};
       },
       false, nullptr},
  };
  return cases;
}

// Names that would lead out of the install or packs folder.
const std::vector<KopCase> &hostileCases()
{
  static const std::vector<KopCase> cases = []
  {
    std::vector<KopCase> out;
    for (const char *path : {"../x", "a/../../x", "/etc/passwd", "~/x", "~x", "a\\..\\x", "a//b", "a/"})
      out.push_back({path,
                     [path](const std::string &)
                     {
                       // The first entry is acceptable, so the message must name #1, and one bad
                       // path fails the whole manifest.
                       return Built{kotest::kopBytes(entry(), v1Kop({{"ok", HASH, 1}, {path, HASH, 1}}, 0)),
                                    std::string("Unsafe path ") + path + " for file #1"};
                     },
                     false, nullptr});
    // The second member is the path as the log shows it, pieces joined by "/". Empty pieces stay
    // visible: {"a", ""} gives "a/" and {"", "a"} gives "/a".
    const std::vector<std::pair<entry, std::string>> lists = {
        {list({"..", "x"}), "../x"},
        {list({"a", ""}), "a/"},
        {list({"", "a"}), "/a"},
        {list({"/etc", "x"}), "/etc/x"},
        {list({"~", "x"}), "~/x"},
        {list({"a\\b"}), "a\\b"},
        {list({"a", "..", "..", "b"}), "a/../../b"},
    };
    // The lambda captures copies, since lists is gone by the time the cases run.
    for (const auto &item : lists)
      out.push_back({"version 2 list",
                     [pathList = item.first, shown = item.second](const std::string &)
                     {
                       return Built{kotest::kopBytes(v2WithPath(pathList), kotest::kopDict("proj", "2", 2)),
                                    "Unsafe path " + shown + " for file #0"};
                     },
                     false, nullptr});
    for (const char *tag : {"pack_../up", "PACK_a\\b", "pack_", "pack_/abs", "Pack_~"})
      out.push_back({tag,
                     [tag](const std::string &)
                     {
                       entry kop = kotest::kopDict("proj", "2", 2);
                       kop["tags"][tag][""] = list({"*"});
                       // tag + 5 steps over the prefix in whatever case it is written: "PACK_a\b"
                       // is reported as "a\b", and the bare "pack_" leaves an empty name after the
                       // text.
                       return Built{kotest::kopBytes(v2WithPath(list({"a"})), kop), std::string("Unsafe pack name ") + (tag + 5)};
                     },
                     false, nullptr});
    return out;
  }();
  return cases;
}

// Compares what a parse fills in; a file's status is not part of it.
void expectSame(const KodKop &a, const KodKop &b)
{
  EXPECT_EQ(a.project, b.project);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.packs, b.packs);
  EXPECT_EQ(a.pieceLength, b.pieceLength);
  EXPECT_EQ(a.infoHash, b.infoHash);
  EXPECT_EQ(a.tagFiles, b.tagFiles);
  // Has to be an ASSERT, because the loop below indexes both vectors by the size of the first.
  ASSERT_EQ(a.files.size(), b.files.size());
  for (size_t i = 0; i < a.files.size(); ++i)
  {
    const KodKop::File &x = a.files[i], &y = b.files[i];
    EXPECT_EQ(x.path.str(), y.path.str());
    EXPECT_EQ(x.size, y.size);
    EXPECT_EQ(x.mtime, y.mtime);
    EXPECT_EQ(x.hash, y.hash);
    EXPECT_EQ(x.tags, y.tags);
    EXPECT_EQ(x.unpackable, y.unpackable);
    EXPECT_EQ(x.inPack, y.inPack);
    EXPECT_EQ(x.ignorable, y.ignorable);
    EXPECT_EQ(x.unpackType, y.unpackType);
  }
}

// Each case through the reader and through the tree reader, which must
// give the same result and the same log line.
void runCases(const std::vector<KopCase> &cases, const std::string &dir)
{
  for (const KopCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The cases share dir, so a tree left by one, such as that with empty.txt, must not be there
    // when the next builds its own.
    std::filesystem::remove_all(dir + "/game");
    const Built b = c.make(dir);
    KodKop parsed[2];
    for (int tree = 0; tree < 2; ++tree)
    {
      SCOPED_TRACE(tree ? "tree reader" : "reader");
      // A new capture for each reader, so that a line written by the first cannot satisfy the
      // check on the second.
      KoLogCapture log;
      KodKop &kop = parsed[tree];
      // Makes the target look used, so that the parse does not start from a pristine object.
      kop.project = "stale";
      const bool ok = tree ? kod_parse_kop_from_tree(bytesOf(b.bytes), kop) : kod_parse_kop_from_buf(bytesOf(b.bytes), kop);
      EXPECT_EQ(ok, c.ok);
      if (!b.line.empty())
      {
        EXPECT_TRUE(log.has(b.line)) << "wanted: " << b.line << "\nfirst: " << (log.lines().empty() ? "" : log.lines()[0]);
      }
      EXPECT_EQ(log.hasPart(".kop parsed for "), c.ok);
      // A failing case that names no line must log nothing at all. In a successful case an empty
      // line checks nothing, so other messages may appear unnoticed.
      if (!c.ok && b.line.empty())
      {
        EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
      }
      if (ok && c.check) c.check(kop);
    }
    // After a failure the contents are not compared; there the two readers must agree in result
    // and log line.
    if (c.ok) expectSame(parsed[0], parsed[1]);
  }
}

TEST_F(KodKopTest, Cases)
{
  runCases(kopCases(), dir);
}

TEST_F(KodKopTest, HostileNames)
{
  runCases(hostileCases(), dir);
}

TEST_F(KodKopTest, FromFileAndReset)
{
  KoLogCapture log;
  KodKop kop;
  const KoPath path(dir + "/proj.kop");
  EXPECT_FALSE(kod_parse_kop(path, kop));
  EXPECT_TRUE(log.has("Couldn't load file " + path.str()));

  const std::string bytes = kotest::kopBytes(kotest::makeTorrentInfo(dir, "game", gameTree()), kotest::kopDict("proj", "3", 2));
  // Binary mode, since the manifest holds raw digests that must reach the disk unchanged.
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes; the parse below opens the file by its path and would
  // otherwise see it incomplete.
  fclose(f);
  ASSERT_TRUE(kod_parse_kop(path, kop));
  EXPECT_TRUE(log.has("Parsing " + path.str() + "..."));
  EXPECT_EQ(kop.files.size(), gameTree().size());

  // A second parse starts from nothing.
  ASSERT_TRUE(kod_parse_kop_from_buf(bytesOf(kotest::kopBytes(entry(), v1Kop({{"only", HASH, 1}}, 0))), kop));
  EXPECT_EQ(kop.files.size(), 1u);
  // The manifest parsed before had 16384 here and this one has no piece length, so 0 shows that
  // the old value was cleared.
  EXPECT_EQ(kop.pieceLength, 0);
  kop.reset();
  EXPECT_TRUE(kop.files.empty());
  EXPECT_TRUE(kop.infoHash.empty());
  EXPECT_TRUE(kop.project.empty());
}

TEST_F(KodKopTest, BoundaryCopy)
{
  entry kop = kotest::kopDict("proj", "4.5", 2);
  kop["tags"]["Pack_HD"][""] = list({"*.pak"});
  kop["tags"]["exe"]["linux"] = list({"bin/*"});
  kop["tags"]["Zeta"]["linux"] = list({"*.pak"});
  kop["tags"]["alpha"]["linux"] = list({"*.pak"});
  KodKop parsed;
  ASSERT_TRUE(kod_parse_kop_from_buf(bytesOf(kotest::kopBytes(kotest::makeTorrentInfo(dir, "game", gameTree()), kop)), parsed));
  // A value no manifest provides, set before init() so that the view has a status other than 0 to
  // take over.
  parsed.files[0].setStatus(3);

  KodKopStatus *view = new KodKopStatus();
  view->init(parsed);
  // Keeps the expected values, because parsed is emptied next and the view must go on answering
  // without it.
  const KodKop copy = parsed;
  parsed.reset(); // the view shares nothing with the manifest

  IKovala2Kop *kv = view;
  EXPECT_STREQ(kv->getProject(), "proj");
  EXPECT_STREQ(kv->getVersion(), "4.5");
  EXPECT_EQ(kv->getPieceSize(), 16384);
  ASSERT_EQ(kv->getFileCount(), copy.files.size());
  // An index equal to the count gives nullptr; getTag below keeps to the same rule.
  EXPECT_EQ(kv->getFile(kv->getFileCount()), nullptr);
  for (uint32_t i = 0; i < kv->getFileCount(); ++i)
  {
    const IKovala2KopFile *f = kv->getFile(i);
    const KodKop::File &src = copy.files[i];
    EXPECT_EQ(f->getPath(), src.path.str());
    EXPECT_EQ(f->getHash(), src.hash);
    EXPECT_EQ(f->getSize(), src.size);
    EXPECT_EQ(f->getStatus(), src.getStatus());
    EXPECT_EQ(f->isUnpackable(), bool(src.unpackable));
    EXPECT_EQ(f->getUnpackType(), src.unpackType);
    ASSERT_EQ(f->getTagsCount(), src.tags.size());
    EXPECT_EQ(f->getTag(f->getTagsCount()), nullptr);
  }
  const IKovala2KopFile *pak = kv->getFile(uint32_t(find(copy, "data/big.pak") - copy.files.data()));
  ASSERT_EQ(pak->getTagsCount(), 3u);
  // Tags are ordered without regard to case. By byte value "Pack_HD" and "Zeta" would both come
  // before "alpha".
  EXPECT_STREQ(pak->getTag(0), "alpha");
  EXPECT_STREQ(pak->getTag(1), "Pack_HD");
  EXPECT_STREQ(pak->getTag(2), "Zeta");
  // isInPack takes the short name, without "pack_", in any case and as a whole: "h" does not match
  // "HD". An empty or null name is in no pack.
  EXPECT_TRUE(pak->isInPack("hd"));
  EXPECT_TRUE(pak->isInPack("HD"));
  EXPECT_FALSE(pak->isInPack("h"));
  EXPECT_FALSE(pak->isInPack(""));
  EXPECT_FALSE(pak->isInPack(nullptr));
  const IKovala2KopFile *game = kv->getFile(uint32_t(find(copy, "bin/game") - copy.files.data()));
  EXPECT_EQ(game->getUnpackType(), IKovala2DownloaderProjectCB::UnpackExe);
  EXPECT_FALSE(game->isInPack("hd"));
  EXPECT_EQ(kv->getFile(0)->getStatus(), 3);
  // Given back through the interface and not with delete; the file pointers taken from the view
  // must not be used after this.
  kv->free();
}
} // namespace
