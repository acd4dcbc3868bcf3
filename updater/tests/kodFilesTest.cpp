// The downloader's file helpers on temporary folders: state-file names, the
// pending-file list, times and masks, digests, confinement of names from
// outside, file handles, obsolete copies and unpacking zip entries built
// here with libzip.
#include "kodFiles.h"
#include "koFs.h"
#include "koLogCapture.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <zip.h>

#include <filesystem>
#include <set>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
class KodFilesTest : public ::testing::Test
{
protected:
  std::string at(const std::string &rel) const { return dir + "/" + rel; }
  void write(const std::string &path, const std::string &text) const
  {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  static std::string read(const std::string &path)
  {
    KoBytes bytes;
    if (!KoFs::loadFile(KoPath::literal(path), bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
  }
  std::set<std::string> entries(const std::string &folder) const
  {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
  }

  kotest::TempFolder tmp{"kodfiles"};
  const std::string dir = tmp.path;
};

std::string hex(const KoBytes &b)
{
  return kod_hex_string(b);
}

std::string opensslSha1(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
  return kod_hex_string(KoBytes(md, md + n));
}

TEST(KodFiles, StateFileNames)
{
  const KoPath kop("/games/x/proj.kop");
  EXPECT_EQ(kod_get_resume_file_path(kop).str(), "/games/x/proj.kop.resume");
  EXPECT_EQ(kod_get_update_file_path(kop).str(), "/games/x/proj.kop.update");
  EXPECT_EQ(kod_get_old_kop_path(kop).str(), "/games/x/proj_old.kop");
  EXPECT_EQ(kod_get_old_kop_path(KoPath("/games/x/proj")).str(), "/games/x/proj_old.kop");
  EXPECT_EQ(kod_get_old_kop_path(KoPath("/games/v1.2/proj")).str(), "/games/v1.2/proj_old.kop");
}

TEST_F(KodFilesTest, PendingListRoundTrip)
{
  const KoPath kop(at("proj.kop"));
  const std::string listFile = at("proj.kop.update");
  KodStrings list;
  list.add("abcdefg");
  list.add("b");
  ASSERT_TRUE(kod_save_file_list(kop, list));
  EXPECT_EQ(read(listFile), "l7:abcdefg1:be");

  KodStrings *back = kod_load_file_list(kop);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->count(), 2u);
  EXPECT_STREQ(back->get(0), "abcdefg");
  EXPECT_STREQ(back->get(1), "b");
  EXPECT_EQ(back->get(2), nullptr);
  back->free();

  // Byte for byte, whatever the paths hold; the loaded list saves the same file.
  KodStrings odd;
  odd.add(std::string("d\xC3\xA9j\xC3\xA0/x y:z", 12));
  odd.add("l1:ae");
  odd.add(std::string(300, 'p'));
  ASSERT_TRUE(kod_save_file_list(kop, odd));
  const std::string saved = read(listFile);
  back = kod_load_file_list(kop);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->items(), odd.items());
  ASSERT_TRUE(kod_save_file_list(kop, *back));
  back->free();
  EXPECT_EQ(read(listFile), saved);
  EXPECT_EQ(saved.substr(0, 16), "l12:d\xC3\xA9j\xC3\xA0/x y:z");

  // An empty list removes the file: no stale list outlives its update.
  ASSERT_TRUE(kod_save_file_list(kop, KodStrings()));
  EXPECT_FALSE(KoFs::fileExists(KoPath(listFile)));
  EXPECT_EQ(kod_load_file_list(kop), nullptr);
  EXPECT_TRUE(kod_save_file_list(kop, KodStrings()));
  EXPECT_TRUE(kod_remove_file_list(kop));
}

TEST_F(KodFilesTest, PendingListReadBack)
{
  const KoPath kop(at("proj.kop"));
  const struct
  {
    const char *content;
    bool loads;
    std::vector<std::string> items;
  } cases[] = {
      {"le", true, {}},    {"d6:folder1:xe", true, {}}, {"i5e", true, {}}, {"l1:ai3ee", true, {"a", "3"}},
      {"l1:a", false, {}}, {"not bencode", false, {}},  {"", false, {}},
  };
  for (const auto &c : cases)
  {
    write(at("proj.kop.update"), c.content);
    KodStrings *list = kod_load_file_list(kop);
    EXPECT_EQ(list != nullptr, c.loads) << c.content;
    if (!list) continue;
    EXPECT_EQ(list->items(), c.items) << c.content;
    list->free();
  }
}

TEST(KodFiles, FileTimes)
{
  const struct
  {
    int64_t expected, actual;
    bool fat32, same;
  } cases[] = {
      {100, 100, false, true}, {100, 101, false, false}, {101, 102, false, false}, {101, 102, true, true}, {101, 100, true, true},
      {101, 101, true, false}, {100, 101, true, false},  {100, 100, true, true},   {0, 0, false, true},    {-3, -2, true, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kod_compare_file_time(c.expected, c.actual, c.fat32), c.same) << c.expected << " " << c.actual << " " << c.fat32;
  EXPECT_FALSE(kod_is_fat32(KoPath("/")));
}

TEST(KodFiles, MaskMatch)
{
  const std::set<std::string> masks = {"*.log", "config.blk", "cache/*"};
  const struct
  {
    const char *path;
    bool match;
  } cases[] = {
      {"a.log", true},      {"deep/sub/a.log", true}, {"sub/config.blk", true},
      {"config.blk", true}, {"cache/x/y.bin", true},  {"other/cache/x", false},
      {"a.log.bak", false}, {"config.blk2", false},   {"CONFIG.BLK", false},
  };
  for (const auto &c : cases) EXPECT_EQ(kod_mask_match(KoPath(c.path), masks), c.match) << c.path;
  EXPECT_FALSE(kod_mask_match(KoPath("a.log"), {}));
}

TEST_F(KodFilesTest, Digests)
{
  EXPECT_EQ(kod_hex_string(KoBytes{'\x00', '\x7f', '\x80', '\xff'}), "007f80ff");
  EXPECT_EQ(kod_hex_string(KoBytes()), "");
  EXPECT_EQ(kod_sha1_string("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(kod_sha1_string("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(kod_sha1("abc", 3).size(), 20u);

  // Zero filling, across the size of the helper's zero block.
  for (unsigned total : {0u, 2u, 3u, 4u, 65536u, 65539u, 200000u})
  {
    std::string padded = "abc";
    if (total > 3) padded.append(total - 3, '\0');
    EXPECT_EQ(hex(kod_zero_filled_sha1("abc", 3, total)), opensslSha1(padded)) << total;
  }

  // Whole files, across the read size.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 2654435761u >> 13);
  for (const std::string &content : {std::string(), std::string("abc"), big})
  {
    write(at("f.bin"), content);
    KoBytes digest;
    ASSERT_TRUE(kod_sha1_file(KoPath(at("f.bin")), digest));
    EXPECT_EQ(hex(digest), opensslSha1(content)) << content.size();
  }
  KoBytes digest;
  EXPECT_FALSE(kod_sha1_file(KoPath(at("missing")), digest));
  EXPECT_TRUE(digest.empty());
}

TEST(KodFiles, SafeRelativeNames)
{
  const struct
  {
    std::string text;
    bool safe;
  } cases[] = {
      {"a", true},
      {"a/b/c.bin", true},
      {"..a/b..", true},
      {".hidden/x~", true},
      {"a/~b", true},
      {"", false},
      {"/etc/passwd", false},
      {"~/x", false},
      {"~x", false},
      {"../x", false},
      {"a/../../x", false},
      {"a/..", false},
      {"..", false},
      {"a//b", false},
      {"a/", false},
      {"a\\b", false},
      {"..\\x", false},
      {std::string("a\0b", 3), false},
      // A name a web seed can be asked for: components up to 255 bytes,
      // paths up to 1024.
      {"d/" + std::string(255, 'n'), true},
      {"d/" + std::string(256, 'n'), false},
      {std::string(1024 - 4, 'p').insert(200, "/").insert(400, "/").insert(600, "/").insert(800, "/"), true},
      {std::string(1025 - 4, 'p').insert(200, "/").insert(400, "/").insert(600, "/").insert(800, "/"), false},
  };
  for (const auto &c : cases) EXPECT_EQ(kod_is_safe_relative(c.text), c.safe) << c.text;
}

// What a killed unpack left beside its targets goes when a project starts;
// this process's own, and names that only look alike, stay.
TEST_F(KodFilesTest, UnzipLeftoversOfAnEarlierProcessAreRemoved)
{
  char own[32];
  snprintf(own, sizeof(own), ".~unzip%x.3", unsigned(getpid()));
  const struct
  {
    std::string rel;
    bool stays;
  } files[] = {
      {"game/a.bin.~unzip1f2e.0", false},
      {"game/sub/deep/b.txt.~unzipabc.12", false},
      {std::string("game/c.bin") + own, true},
      {"game/d.bin.~unzip12.3.keep", true},
      {"game/e.~unzip", true},
      {"game/a.bin", true},
  };
  for (const auto &f : files) write(at(f.rel), "x");
  EXPECT_EQ(kod_remove_unzip_leftovers(KoPath(at("game"))), 2u);
  for (const auto &f : files) EXPECT_EQ(std::filesystem::exists(at(f.rel)), f.stays) << f.rel;
}

TEST_F(KodFilesTest, InsideFolder)
{
  const KoPath folder(at("game"));
  std::filesystem::create_directories(at("game/sub"));
  std::filesystem::create_directories(at("outside"));
  std::filesystem::create_directory_symlink(at("outside"), at("game/link"));
  std::filesystem::create_directory_symlink("../../outside", at("game/sub/rel"));
  std::filesystem::create_directory_symlink(at("game/sub"), at("game/inner"));

  const struct
  {
    std::string path;
    bool inside;
  } cases[] = {
      {at("game/a"), true},
      {at("game/sub/new/deeper/a"), true},
      {at("game/inner/a"), true},
      {at("game/link"), true}, // the link itself lies inside; only what is below it does not
      {at("game"), false},
      {at("gamex/a"), false},
      {at("game/../outside/a"), false},
      {at("game/sub/../../outside/a"), false},
      {at("game/link/a"), false},
      {at("game/link/new/a"), false},
      {at("game/sub/rel/a"), false},
      {"/etc/passwd", false},
  };
  for (const auto &c : cases) EXPECT_EQ(kod_is_inside(folder, KoPath::literal(c.path)), c.inside) << c.path;
  // A folder that does not exist yet has nothing on disk to lead elsewhere.
  EXPECT_TRUE(kod_is_inside(KoPath(at("new")), KoPath(at("new/a/b"))));
  EXPECT_FALSE(kod_is_inside(KoPath(), KoPath("a")));
}

TEST_F(KodFilesTest, FileHandles)
{
  KoLogCapture log;
  KoFileHandle h;
  const KoPath path(at("deep/er/f.bin"));
  ASSERT_TRUE(kod_open_file(h, path, true, 0));
  ASSERT_TRUE(kod_write_file(h, KoBytes{'a', 'b', 'c', 'd'}));
  ASSERT_TRUE(kod_set_file_pos(h, 1));
  ASSERT_TRUE(kod_write_file(h, KoBytes{'X'}));
  ASSERT_TRUE(kod_set_file_size(h, 6));
  h.reset();
  EXPECT_EQ(read(path.str()), std::string("aXcd\0\0", 6));

  ASSERT_TRUE(kod_open_file(h, path, false, 2));
  char c = 0;
  ASSERT_EQ(fread(&c, 1, 1, h.get()), 1u);
  EXPECT_EQ(c, 'c');
  h.reset();

  EXPECT_FALSE(kod_open_file(h, KoPath(at("missing.bin")), false, 0));
  EXPECT_TRUE(log.hasPart("Couldn't save file " + at("missing.bin") + ", errno "));
  EXPECT_FALSE(h);
  write(at("blocker"), "x");
  EXPECT_FALSE(kod_open_file(h, KoPath(at("blocker/f.bin")), true, 0));
  EXPECT_TRUE(log.has("Couldn't create folder " + at("blocker")));
  EXPECT_FALSE(kod_set_file_pos(h, 0));
  EXPECT_FALSE(kod_set_file_size(h, 0));
  EXPECT_FALSE(kod_write_file(h, KoBytes{'a'}));
}

TEST_F(KodFilesTest, ObsoleteCopies)
{
  KoLogCapture log;
  const KoPath folder(at("game"));
  write(at("game/a/same.bin"), "one");
  write(at("game/b/same.bin"), "two");
  ASSERT_TRUE(kod_move_to_obsolete(KoPath(at("game/a/same.bin")), folder));
  ASSERT_TRUE(kod_move_to_obsolete(KoPath(at("game/b/same.bin")), folder));
  EXPECT_FALSE(std::filesystem::exists(at("game/a/same.bin")));
  const std::set<std::string> moved = entries(at("game/.obsolete"));
  ASSERT_EQ(moved.size(), 2u);
  std::set<std::string> contents;
  for (const std::string &name : moved)
  {
    EXPECT_EQ(name.rfind("same.bin.", 0), 0u) << name;
    contents.insert(read(at("game/.obsolete/" + name)));
  }
  EXPECT_EQ(contents, (std::set<std::string>{"one", "two"}));
  EXPECT_TRUE(log.hasPart(at("game/a/same.bin") + " renamed to " + at("game/.obsolete/same.bin.")));

  // Nothing outside the install folder is ever moved.
  write(at("elsewhere.bin"), "keep");
  std::filesystem::create_directory_symlink(at("."), at("game/up"));
  EXPECT_FALSE(kod_move_to_obsolete(KoPath(at("elsewhere.bin")), folder));
  EXPECT_FALSE(kod_move_to_obsolete(KoPath::literal(at("game/../elsewhere.bin")), folder));
  EXPECT_FALSE(kod_move_to_obsolete(KoPath(at("game/up/elsewhere.bin")), folder));
  EXPECT_EQ(read(at("elsewhere.bin")), "keep");
  EXPECT_TRUE(log.has("Path " + at("elsewhere.bin") + " is outside " + at("game")));

  // A moved-aside link to a folder is removed as a link: what it points to stays.
  std::filesystem::remove(at("game/up"));
  write(at("shared/data.bin"), "shared");
  std::filesystem::create_directory_symlink(at("shared"), at("game/data"));
  ASSERT_TRUE(kod_move_to_obsolete(KoPath(at("game/data")), folder));
  write(at("game/.obsolete/sub/deep.bin"), "x");
  write(at("game/.obsolete/.keep"), "dot");

  log.clear();
  EXPECT_TRUE(kod_clear_obsolete(folder));
  EXPECT_EQ(entries(at("game/.obsolete")), (std::set<std::string>{".keep", "sub"}));
  EXPECT_TRUE(entries(at("game/.obsolete/sub")).empty());
  EXPECT_EQ(read(at("shared/data.bin")), "shared");
  EXPECT_TRUE(log.has("Obsolete " + at("game/.obsolete/sub/deep.bin") + " removed"));
  EXPECT_TRUE(kod_clear_obsolete(KoPath(at("nothing-here"))));
}

// Writes a zip archive of the given entries; stored entries keep their bytes
// verbatim so a test can damage them in the archive.
void makeZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &files, bool store)
{
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const auto &[name, content] : files)
  {
    zip_source_t *src = zip_source_buffer(za, content.data(), content.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
    ASSERT_GE(idx, 0) << zip_strerror(za);
    if (store) zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

class Zip
{
public:
  explicit Zip(const std::string &path)
  {
    int err = 0;
    za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  }
  ~Zip()
  {
    if (za) zip_discard(za);
  }
  KoZipEntry open(const char *name) const { return KoZipEntry(zip_fopen(za, name, 0)); }
  zip_t *za = nullptr;
};

TEST_F(KodFilesTest, UnzipEntries)
{
  KoLogCapture log;
  const std::string archive = at("game/pack.zip");
  std::filesystem::create_directories(at("game"));
  makeZip(archive, {{"tool", "#!/bin/sh\n"}, {"data/readme.txt", "hello"}, {"empty", ""}}, false);
  Zip zip(archive);
  ASSERT_NE(zip.za, nullptr);
  const KoPath folder(at("game"));

  {
    KoZipEntry e = zip.open("tool");
    ASSERT_TRUE(e);
    ASSERT_TRUE(kod_unzip_file(e, folder, KoPath(at("game/bin/tool")), 10, 1600000000, true));
  }
  EXPECT_EQ(read(at("game/bin/tool")), "#!/bin/sh\n");
  struct stat st;
  ASSERT_EQ(stat(at("game/bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_TRUE(log.has("Unpacking 10 bytes to " + at("game/bin/tool") + ", exe = 1"));
  EXPECT_TRUE(log.has("Set file " + at("game/bin/tool") + " time 1600000000"));
  EXPECT_TRUE(log.has("Unpacked " + at("game/bin/tool")));

  // A time of 0 leaves the time of the write; an old file goes aside only
  // once the new one is whole.
  write(at("game/readme.txt"), "old text");
  std::filesystem::last_write_time(at("game/readme.txt"), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  const time_t before = time(nullptr);
  {
    KoZipEntry e = zip.open("data/readme.txt");
    ASSERT_TRUE(kod_unzip_file(e, folder, KoPath(at("game/readme.txt")), 5, 0, false));
  }
  EXPECT_EQ(read(at("game/readme.txt")), "hello");
  ASSERT_EQ(stat(at("game/readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_GE(st.st_mtime, before - 1);
  EXPECT_TRUE(log.has("File " + at("game/readme.txt") + " time is 0, nothing to set"));
  const std::set<std::string> obsolete = entries(at("game/.obsolete"));
  ASSERT_EQ(obsolete.size(), 1u);
  EXPECT_EQ(read(at("game/.obsolete/" + *obsolete.begin())), "old text");

  {
    KoZipEntry e = zip.open("empty");
    ASSERT_TRUE(kod_unzip_file(e, folder, KoPath(at("game/empty")), 0, 0, false));
  }
  EXPECT_EQ(read(at("game/empty")), "");
}

TEST_F(KodFilesTest, FailedUnzipKeepsOldFile)
{
  KoLogCapture log;
  std::filesystem::create_directories(at("game"));
  const KoPath folder(at("game"));
  const std::string content(3000, 'k');
  const std::string archive = at("game/pack.zip");
  makeZip(archive, {{"a.bin", content}}, true);

  // Damage the stored bytes: the entry reads whole but fails its CRC.
  std::string bytes = read(archive);
  const size_t pos = bytes.find(content);
  ASSERT_NE(pos, std::string::npos);
  bytes[pos + 1500] = 'X';
  write(at("game/bad.zip"), bytes);

  write(at("game/a.bin"), "old");
  const struct
  {
    const char *zipFile;
    uint64_t size; // more than the entry holds: the read comes up short
  } cases[] = {{"game/bad.zip", 3000}, {"game/pack.zip", 4000}};
  for (const auto &c : cases)
  {
    Zip zip(at(c.zipFile));
    ASSERT_NE(zip.za, nullptr);
    KoZipEntry e = zip.open("a.bin");
    ASSERT_TRUE(e);
    log.clear();
    EXPECT_FALSE(kod_unzip_file(e, folder, KoPath(at("game/a.bin")), c.size, 1600000000, false)) << c.zipFile;
    EXPECT_TRUE(log.has("Couldn't unpack file " + at("game/a.bin"))) << c.zipFile;
    EXPECT_EQ(read(at("game/a.bin")), "old");
    EXPECT_EQ(entries(at("game")), (std::set<std::string>{"a.bin", "bad.zip", "pack.zip"}));
  }
}

TEST_F(KodFilesTest, UnzipStaysInsideFolder)
{
  KoLogCapture log;
  std::filesystem::create_directories(at("game"));
  std::filesystem::create_directories(at("outside"));
  std::filesystem::create_directory_symlink(at("outside"), at("game/link"));
  const std::string archive = at("game/pack.zip");
  makeZip(archive, {{"a.bin", "abc"}}, false);
  Zip zip(archive);
  const KoPath folder(at("game"));
  for (const std::string &target :
       {at("outside/a.bin"), at("game/link/a.bin"), at("game/link/new/a.bin"), at("game/../outside/a.bin"), at("game")})
  {
    KoZipEntry e = zip.open("a.bin");
    log.clear();
    EXPECT_FALSE(kod_unzip_file(e, folder, KoPath::literal(target), 3, 0, false)) << target;
    EXPECT_TRUE(log.has("Path " + target + " is outside " + at("game"))) << target;
  }
  EXPECT_TRUE(entries(at("outside")).empty());
}
} // namespace
