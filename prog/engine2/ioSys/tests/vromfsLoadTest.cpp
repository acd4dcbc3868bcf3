/*
 * Builds small virtual file system images with VromfsWriter and checks what the loaders make of
 * them, from disk and from memory. An image is a 16-byte header, a stored, zlib or zstd body, then
 * an optional digest of the unpacked body and an optional signature. A full load yields one
 * record, released with a single tmpmem->free, whose tables point into the record itself. A pack
 * keeps only the directory plus file offsets and is released with close_vromfs_pack. Damaged input
 * must give null and one error line; the signature tests add a checker whose answer is set through
 * shared globals.
 */
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <gtest/gtest.h>
#include <functional>
#include <string.h>
#include <sys/stat.h>

using namespace testsupport;

namespace
{
// Deliberately not in name order. The loaded tables and the writer's layout offsets are indexed by
// sorted name, so files[3], big.bin, comes back as entry 1 and the empty file as entry 2.
const std::vector<VromfsFile> files = {
    {"gui/scene.blk", "scene{}"},
    {"empty.txt", ""},
    {"a/b/c.txt", "hello"},
    {"big.bin", std::string(20000, 'z') + "tail"},
};

// The test framework builds a new fixture for each test, so images written to dir by one test are
// not seen by the next.
struct VromfsLoad : ::testing::Test
{
  TempDir dir;
  void SetUp() override { zd_init_local_conv(); }

  // Takes the same bytes through either loader, without a signature checker. The name matters only
  // for the file path. The caller owns a non-null result and frees it through tmpmem.
  VirtualRomFsData *load(const Bytes &img, bool from_mem, const char *name = "img.vromfs")
  {
    if (from_mem) return load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    return load_vromfs_dump(dir.put(name, img).c_str(), tmpmem);
  }
};

std::string hex(const Bytes &d)
{
  std::string s;
  // Two hex digits and the terminating NUL.
  char b[3];
  for (unsigned char c : d) snprintf(b, sizeof(b), "%02X", c), s += b;
  return s;
}

// Builds the string from pointer and size because contents carry no terminating NUL. Usable on
// loaded images only: in a pack the data field holds a file offset, not an address.
std::string file_text(const VirtualRomFsData *fs, int i)
{
  return std::string(fs->fileData[i].data, (size_t)fs->fileData[i].size);
}
} // namespace

// Three body forms from two sources give six loads that must produce the same tables, so the
// expectations are shared. Only the modification time depends on the source.
TEST_F(VromfsLoad, EveryBodyFormLoadsFromFileAndMemory)
{
  for (VromfsPack p : {VromfsPack::Stored, VromfsPack::Zlib, VromfsPack::Zstd})
    for (bool mem : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "pack " << (int)p << (mem ? " from memory" : " from file"));
      Bytes img = VromfsWriter(files).image({.pack = p});
      VirtualRomFsData *fs = load(img, mem);
      ASSERT_NE(fs, nullptr);
      EXPECT_EQ(fs->firstPriority, 1);
      EXPECT_FALSE(fs->isPack());
      // An image in memory has no file behind it, so its time is -1; otherwise it must equal what
      // stat reports.
      if (mem)
        EXPECT_EQ(fs->mtime, -1);
      else
      {
        struct stat st;
        ASSERT_EQ(stat((dir.path + "/img.vromfs").c_str(), &st), 0);
        EXPECT_EQ(fs->mtime, (int64_t)st.st_mtime);
      }
      ASSERT_EQ(fs->fileNames.count, 4);
      ASSERT_EQ(fs->fileData.count, 4);
      const char *expect[] = {"a/b/c.txt", "big.bin", "empty.txt", "gui/scene.blk"};
      for (int i = 0; i < 4; i++) EXPECT_STREQ(fs->fileNames[i], expect[i]);
      EXPECT_EQ(file_text(fs, 0), "hello");
      EXPECT_EQ(file_text(fs, 1), files[3].data);
      // An empty file is marked by the pointer value 1 with size 0. It is not null, and it must
      // not be dereferenced.
      EXPECT_EQ(fs->fileData[2].data, (const char *)1);
      EXPECT_EQ(fs->fileData[2].size, 0);
      EXPECT_EQ(file_text(fs, 3), "scene{}");
      // Contents are served out of the record itself, not copied elsewhere.
      const char *lo = (const char *)fs, *hi = lo + 16 + get32(img, 8);
      // Entry 2 is left out: its marker pointer 1 lies in no record. The upper bound uses the
      // header word at offset 8, the unpacked body size, so it also holds for compressed images.
      for (int i : {0, 1, 3})
      {
        EXPECT_GE(fs->fileData[i].data, lo);
        EXPECT_LE(fs->fileData[i].data + fs->fileData[i].size, hi);
      }
      tmpmem->free(fs);
    }
}

// With no files both table pointers must be null, not addresses just behind the head, and the
// counts 0.
TEST_F(VromfsLoad, ImageWithoutFilesHasNullTables)
{
  for (bool mem : {false, true})
  {
    VirtualRomFsData *fs = load(VromfsWriter().image(), mem);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->fileNames.ptr, nullptr);
    EXPECT_EQ(fs->fileNames.count, 0);
    EXPECT_EQ(fs->fileData.ptr, nullptr);
    EXPECT_EQ(fs->fileData.count, 0);
    tmpmem->free(fs);
  }
}

// The logged digest is that of the image bytes as read: header, stored body,
// digest and signature from a file; header and stored body from memory.
TEST_F(VromfsLoad, LoggedDigestCoversTheImageBytes)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  // The signature is present but no checker is passed, so the load rests on the digest; the logged
  // MD5 must still cover the five signature bytes.
  Bytes img = VromfsWriter(files).image({.pack = VromfsPack::Zstd, .signature = {1, 2, 3, 4, 5}});
  std::string path = dir.put("signed.vromfs", img);
  VirtualRomFsData *fs = load_vromfs_dump(path.c_str(), tmpmem);
  ASSERT_NE(fs, nullptr);
  tmpmem->free(fs);
  EXPECT_TRUE(log.hasText("load_vromfs_dump <" + path + ">"));
  EXPECT_TRUE(log.hasText("loaded vromfs dump <" + path + "> MD5=" + hex(md5_of(img))));

  // Built without a digest, so the whole image is exactly header plus stored body and
  // md5_of(plain) is the value the memory path logs.
  Bytes plain = VromfsWriter(files).image({.digest = false});
  fs = load(plain, true);
  ASSERT_NE(fs, nullptr);
  tmpmem->free(fs);
  EXPECT_TRUE(log.hasText("loaded vromfs dump <mem://> MD5=" + hex(md5_of(plain))));
}

// Damaged images are refused with one error line and nothing left allocated
// (the sanitizer's leak check sees the rest). From memory, only damage that
// the digest alone would catch passes, since that path checks no digest.
TEST_F(VromfsLoad, DamagedImagesAreRefusedWithOneErrorLine)
{
  // Offsets in the layout count from the start of the body; add 16 to address the same byte in a
  // stored image.
  VromfsLayout l;
  const Bytes body = VromfsWriter(files).body(&l);
  // Damages the plain body first and wraps it afterwards, so the digest matches the damaged bytes.
  // The file loader then has to refuse on the structure check named in the case, not on a digest
  // mismatch.
  auto patched = [&](std::function<void(Bytes &)> f, VromfsImageOptions o = {})
  {
    Bytes b = body;
    f(b);
    return VromfsWriter::wrap(b, o);
  };
  // Works on its own copy, so the shared images stay intact. XOR with a nonzero value is certain
  // to change the byte.
  auto flip = [](Bytes img, size_t at)
  {
    img[at] ^= 0x5A;
    return img;
  };
  // Without a signature, header and digest take 32 bytes. Size minus 32 is therefore the packed
  // length, and 16 plus half of it hits the middle of the packed body.
  const Bytes stored = VromfsWriter::wrap(body), zlib = VromfsWriter::wrap(body, {.pack = VromfsPack::Zlib}),
              zstd = VromfsWriter::wrap(body, {.pack = VromfsPack::Zstd});
  // In the body, words 0 and 4 hold the name table's offset and count, 16 and 20 the data table's.
  // Name entries are 8 bytes apart, data entries 16, with the size at +4; so dataTable + 16 + 4 is
  // the size of entry 1, and 1 << 20 runs far past a body of little over 20000 bytes. The
  // oversized count is written to both tables, so that a count mismatch is not the reason;
  // 0x10000000 entries of 16 bytes would wrap to 0 in 32 bits.
  struct Case
  {
    const char *what;
    Bytes img;
    bool memLoads;   // from memory the image is still taken
    const char *why; // the reason in the error line, when it is certain
  } cases[] = {
      {"flipped byte in a stored body", flip(stored, 16 + l.dataOfs[1] + 3), true, "digest mismatch"},
      {"flipped byte in the digest", flip(stored, stored.size() - 5), true, "digest mismatch"},
      {"flipped byte in a zlib body", flip(zlib, 16 + (zlib.size() - 32) / 2), false, nullptr},
      {"flipped byte in a zstd body", flip(zstd, 16 + (zstd.size() - 32) / 2), false, "zstd body does not unpack to its size"},
      // A body scrambled by another producer is no zstd frame here.
      {"scrambled zstd body",
       [&]
       {
         Bytes b = zstd;
         for (int i = 0; i < 16; i++) b[16 + i] ^= 0xA5;
         return b;
       }(),
       false, "zstd body does not unpack to its size"},
      {"platform code 0",
       [&]
       {
         Bytes b = stored;
         // The magic stays valid here, yet both header faults share one reason text.
         put32(b, 4, 0);
         return b;
       }(),
       false, "bad magic or platform"},
      {"bad magic",
       [&]
       {
         Bytes b = stored;
         b[0] = 'X';
         return b;
       }(),
       false, "bad magic or platform"},
      {"body cut short", Bytes(stored.begin(), stored.begin() + 100), false, nullptr},
      {"header cut short", Bytes(stored.begin(), stored.begin() + 10), false, "short header"},
      {"body shorter than the record's prefix", VromfsWriter::wrap(Bytes(8, 0)), false, "body smaller than its head"},
      {"name table past the body", patched([&](Bytes &b) { put32(b, 0, (uint32_t)b.size() - 8); }), false,
       "name table outside the directory"},
      {"name count too large", patched([&](Bytes &b) { put32(b, 4, 0x10000000), put32(b, 20, 0x10000000); }), false,
       "name table outside the directory"},
      {"name table inside the head", patched([&](Bytes &b) { put32(b, 0, 8); }), false, "name table outside the directory"},
      {"misaligned name table", patched([&](Bytes &b) { put32(b, 0, 52); }), false, "name table outside the directory"},
      {"tables overlap", patched([&](Bytes &b) { put32(b, 16, 48); }), false, "name and data tables overlap"},
      {"counts differ", patched([&](Bytes &b) { put32(b, 20, 3); }), false, "name and data tables differ in length"},
      {"name outside the body", patched([&](Bytes &b) { put32(b, l.nameTable, (uint32_t)b.size() + 100); }), false,
       "file name outside the directory"},
      {"name inside a table", patched([&](Bytes &b) { put32(b, l.nameTable + 8, l.dataTable); }), false,
       "file name inside a table"},
      // The last file's contents run to the body's end without a NUL.
      {"name not terminated", patched([&](Bytes &b) { put32(b, l.nameTable, l.dataOfs.back()); }), false,
       "file name not terminated"},
      {"contents past the body", patched([&](Bytes &b) { put32(b, l.dataTable + 16 + 4, 1u << 20); }), false,
       "file contents outside the body"},
      {"contents offset past the body", patched([&](Bytes &b) { put32(b, l.dataTable, (uint32_t)b.size()); }), false,
       "file contents outside the body"},
  };
  for (auto &c : cases)
    for (bool mem : {false, true})
    {
      SCOPED_TRACE(testing::Message() << c.what << (mem ? " from memory" : " from file"));
      LogRecorder log({LOGLEVEL_ERR});
      VirtualRomFsData *fs = load(c.img, mem);
      // Damage confined to file contents or the digest leaves the tables valid, so the memory path
      // accepts it and there is no error line to examine.
      if (mem && c.memLoads)
      {
        EXPECT_NE(fs, nullptr);
        tmpmem->free(fs);
        continue;
      }
      EXPECT_EQ(fs, nullptr);
      // Counts every error line, while the format lookup below counts those of the expected form;
      // together they rule out a second message of another kind.
      EXPECT_EQ(log.lines().size(), 1u);
      auto lines = log.withFmt("%s <%s>  failed: %s");
      ASSERT_EQ(lines.size(), 1u);
      // Null where the reason is not the same for both sources or not certain: a cut stored body
      // is "short body" from a file but "image shorter than its body" from memory.
      if (c.why)
      {
        EXPECT_TRUE(lines[0].text.ends_with(std::string(">  failed: ") + c.why)) << lines[0].text;
      }
    }
}

// A zlib body that unpacks to less than the header says: the file loader takes
// the size that came out (and its digest), memory refuses the image.
TEST_F(VromfsLoad, ZlibBodyShorterThanItsHeaderSize)
{
  const Bytes body = VromfsWriter(files).body();
  Bytes img = VromfsWriter::wrap(body, {.pack = VromfsPack::Zlib});
  // Only the declared size changes. The packed bytes and the digest still describe the real body,
  // which is why the file loader can accept what came out.
  put32(img, 8, (uint32_t)body.size() + 64);
  LogRecorder log({LOGLEVEL_ERR});
  VirtualRomFsData *fs = load(img, false);
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(file_text(fs, 0), "hello");
  tmpmem->free(fs);
  EXPECT_EQ(load(img, true), nullptr);
  EXPECT_TRUE(log.hasText("load_vromfs_dump_from_mem <mem://>  failed: body does not unpack to its size"));
}

// A header may declare up to 4 GiB: the record reserves no more than the file
// holds or than the packed body can unpack to, whatever the declared size.
TEST_F(VromfsLoad, DeclaredSizeReservesOnlyWhatTheBodyCanGive)
{
  const Bytes body = VromfsWriter(files).body();
  // Expected outcome per source. Zlib is the one form where the two differ in success: the file
  // loader accepts the shorter output, while zstd must match its size in both.
  struct
  {
    VromfsPack pack;
    const char *fileWhy, *memWhy; // null: loaded with the size that came out
  } cases[] = {
      {VromfsPack::Stored, "short body", "image shorter than its body"},
      {VromfsPack::Zlib, nullptr, "body does not unpack to its size"},
      {VromfsPack::Zstd, "zstd body does not unpack to its size", "zstd body does not unpack to its size"},
  };
  for (auto &c : cases)
    for (bool mem : {false, true})
    {
      SCOPED_TRACE(testing::Message() << (int)c.pack << (mem ? " from memory" : " from file"));
      Bytes img = VromfsWriter::wrap(body, {.pack = c.pack, .digest = false});
      // About 3.75 GiB, and above INT_MAX, so the value would turn negative if held in a signed
      // 32-bit integer.
      put32(img, 8, 0xF0000000u);
      LogRecorder log({LOGLEVEL_ERR});
      // bytesMax is a high-water mark, so it is read before the load and still shows a large block
      // that was freed again on failure. Growth must stay under 64 MiB.
      const int64_t peak = (int64_t)zar_get_mem_stat_snapshot().bytesMax;
      VirtualRomFsData *fs = load(img, mem);
      EXPECT_LT((int64_t)zar_get_mem_stat_snapshot().bytesMax, peak + (64 << 20));
      const char *why = mem ? c.memWhy : c.fileWhy;
      if (!why)
      {
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(file_text(fs, 0), "hello");
        tmpmem->free(fs);
        continue;
      }
      EXPECT_EQ(fs, nullptr);
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.lines()[0].text.ends_with(std::string(">  failed: ") + why)) << log.lines()[0].text;
    }
}

namespace
{
// One call of the checker. The bytes are copied because the loader's buffers need not outlive the
// call, and run() frees the record before the test looks.
struct SignCall
{
  std::vector<Bytes> parts;
  Bytes signature;
  // Set only if all three pointers are null and the size is 0, the form used for an image without
  // a signature.
  bool nulls = false;
};
// Global because the checker is a plain function without a context argument. run() resets both
// variables before each load.
std::vector<SignCall> sign_calls;
bool sign_answer = true;
// The parts array ends at a null pointer, with sizes running parallel to it. The return value
// decides whether the loader accepts the image.
bool record_sign(const void **parts, const unsigned *sizes, const unsigned char *sig, int sig_size)
{
  SignCall c;
  c.nulls = !parts && !sizes && !sig && sig_size == 0;
  for (int i = 0; parts && parts[i]; i++)
    c.parts.emplace_back((const unsigned char *)parts[i], (const unsigned char *)parts[i] + sizes[i]);
  if (sig) c.signature.assign(sig, sig + sig_size);
  sign_calls.push_back(c);
  return sign_answer;
}
} // namespace

TEST_F(VromfsLoad, SignatureCheckerSeesTheSignedParts)
{
  const Bytes body = VromfsWriter(files).body(), sig = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const Bytes extra = {'E', 'X'};
  GenSlice<const unsigned char> extra_slice(extra.data(), (int64_t)extra.size());
  // Reports only whether the load succeeded and frees the record at once; what the checker saw
  // stays in sign_calls until the next run. Without x no extra part is passed.
  auto run = [&](const Bytes &img, bool answer, const GenSlice<const unsigned char> *x = nullptr)
  {
    sign_calls.clear();
    sign_answer = answer;
    VirtualRomFsData *fs = load_vromfs_dump(dir.put("s.vromfs", img).c_str(), tmpmem, &record_sign, x);
    bool ok = fs != nullptr;
    if (fs) tmpmem->free(fs);
    return ok;
  };

  // Signed zstd image, bit 31 clear: header, packed bytes as stored, digest, extra.
  Bytes img = VromfsWriter::wrap(body, {.pack = VromfsPack::Zstd, .signature = sig});
  ASSERT_TRUE(run(img, true, &extra_slice));
  ASSERT_EQ(sign_calls.size(), 1u);
  // The low 26 bits of the header word at offset 12 are the packed length; the bits above must be
  // masked off, bit 31 among them.
  const size_t packed = get32(img, 12) & 0x03FFFFFF;
  ASSERT_EQ(sign_calls[0].parts.size(), 4u);
  EXPECT_EQ(sign_calls[0].parts[0], Bytes(img.begin(), img.begin() + 16));
  EXPECT_EQ(sign_calls[0].parts[1], Bytes(img.begin() + 16, img.begin() + 16 + packed));
  // The digest is that of the unpacked body even though the part before it holds the packed bytes.
  EXPECT_EQ(sign_calls[0].parts[2], md5_of(body));
  EXPECT_EQ(sign_calls[0].parts[3], extra);
  EXPECT_EQ(sign_calls[0].signature, sig);
  // A refusal by the checker is final, although the digest of this image is correct.
  EXPECT_FALSE(run(img, false));

  // An accepted signature replaces the digest comparison.
  Bytes bad_digest = img;
  // The first digest byte, directly behind the header and the packed body.
  bad_digest[16 + packed] ^= 1;
  EXPECT_TRUE(run(bad_digest, true));
  // Without a checker the digest still counts.
  EXPECT_EQ(load(bad_digest, false), nullptr);

  // Bit 31: the unpacked body, then extra.
  ASSERT_TRUE(
      run(VromfsWriter::wrap(body, {.pack = VromfsPack::Zlib, .signature = sig, .signPlainBody = true}), true, &extra_slice));
  // In this form neither the header nor the digest is among the signed parts.
  ASSERT_EQ(sign_calls[0].parts.size(), 2u);
  EXPECT_EQ(sign_calls[0].parts[0], body);
  EXPECT_EQ(sign_calls[0].parts[1], extra);

  // No signature: the checker is asked with four nulls and decides.
  const Bytes unsigned_img = VromfsWriter::wrap(body);
  EXPECT_TRUE(run(unsigned_img, true));
  EXPECT_TRUE(sign_calls.at(0).nulls);
  // The digest here is valid, but with a checker present its answer alone settles the matter.
  EXPECT_FALSE(run(unsigned_img, false));
  // Cut right after the body: no digest to check at all.
  const Bytes cut(unsigned_img.begin(), unsigned_img.end() - 16);
  EXPECT_TRUE(run(cut, true));
  EXPECT_TRUE(sign_calls.at(0).nulls);
  // With neither checker nor digest the image still loads.
  VirtualRomFsData *fs = load(cut, false);
  ASSERT_NE(fs, nullptr);
  tmpmem->free(fs);
}

// Opening a pack reads names and sizes but no contents, so each data field must be the position in
// the file where the contents start.
TEST_F(VromfsLoad, PackKeepsTheDirectoryAndFileOffsets)
{
  VromfsLayout l;
  const Bytes body = VromfsWriter(files).body(&l);
  std::string path = dir.put("p.vromfs", VromfsWriter::wrap(body));
  VirtualRomFsPack *pack = open_vromfs_pack(path.c_str(), tmpmem);
  ASSERT_NE(pack, nullptr);
  EXPECT_TRUE(pack->isPack());
  EXPECT_STREQ(pack->packFileName, path.c_str());
  EXPECT_EQ(pack->firstPriority, 1);
  EXPECT_EQ(pack->dirSize, l.dirSize);
  EXPECT_GE(pack->mtime, 0);
  ASSERT_EQ(pack->fileNames.count, 4);
  EXPECT_STREQ(pack->fileNames[3], "gui/scene.blk");
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(pack->fileNames[i]);
    // The empty file keeps the marker 1; the others hold their body offset plus the 16 header
    // bytes.
    if (i == 2)
      EXPECT_EQ(pack->fileData[i].data, (const char *)1);
    else
      EXPECT_EQ((uintptr_t)pack->fileData[i].data, l.dataOfs[i] + 16u);
  }
  EXPECT_EQ(pack->fileData[0].size, 5);
  close_vromfs_pack(pack, tmpmem);

  // A pack without names opens and closes; a loaded image and null are ignored.
  Bytes none = VromfsWriter().image();
  pack = open_vromfs_pack(dir.put("none.vromfs", none).c_str(), tmpmem);
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->fileNames.count, 0);
  close_vromfs_pack(pack, tmpmem);
  close_vromfs_pack(nullptr, tmpmem);
  VirtualRomFsData *fs = load(none, true);
  // The record is not a pack, so closing must leave it alone. Were it released here, the free that
  // follows would be a double free.
  close_vromfs_pack((VirtualRomFsPack *)fs, tmpmem);
  tmpmem->free(fs);
}

TEST_F(VromfsLoad, PackRefusesWhatItCannotRead)
{
  const Bytes body = VromfsWriter(files).body();
  // Unlike the patched helper above, this edits the finished image: body offsets are 16 higher, so
  // the directory size at body offset 32 is written at 16 + 32, and the digest stays that of the
  // undamaged body.
  auto with = [&](std::function<void(Bytes &)> f)
  {
    Bytes img = VromfsWriter::wrap(body);
    f(img);
    return img;
  };
  // The two small directory sizes fail differently: 40 does not even cover the head, while 60 does
  // but ends before the names.
  struct Case
  {
    const char *what;
    Bytes img;
  } cases[] = {
      {"compressed", VromfsWriter::wrap(body, {.pack = VromfsPack::Zstd})},
      {"name slot zero", with([](Bytes &b) { put32(b, 16, 0), put32(b, 20, 0); })},
      {"platform code 0", with([](Bytes &b) { put32(b, 4, 0); })},
      {"directory size below the head", with([](Bytes &b) { put32(b, 16 + 32, 40); })},
      {"directory size past the body", with([&](Bytes &b) { put32(b, 16 + 32, (uint32_t)body.size() + 1); })},
      {"names past the directory", with([](Bytes &b) { put32(b, 16 + 32, 60); })},
      {"shorter than header and head", with([](Bytes &b) { b.resize(60); })},
  };
  for (auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    LogRecorder log({LOGLEVEL_ERR});
    std::string path = dir.put("bad.vromfs", c.img);
    EXPECT_EQ(open_vromfs_pack(path.c_str(), tmpmem), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.hasText("open_vromfs_pack <" + path + ">  failed"));
  }
}

TEST_F(VromfsLoad, DigestIsReadWithoutTheBody)
{
  const Bytes body = VromfsWriter(files).body();
  unsigned char d[16];
  // Both forms must report the same value, since the digest covers the unpacked body. For zstd
  // that shows it comes from the image's tail and is not computed over the stored bytes.
  for (VromfsPack p : {VromfsPack::Stored, VromfsPack::Zstd})
  {
    Bytes img = VromfsWriter::wrap(body, {.pack = p});
    ASSERT_TRUE(get_vromfs_dump_digest(dir.put("d.vromfs", img).c_str(), d));
    EXPECT_EQ(Bytes(d, d + 16), md5_of(body));
  }
  Bytes bad = VromfsWriter::wrap(body);
  // An invalid header, an image without a digest and a missing file each give false.
  put32(bad, 4, 0);
  EXPECT_FALSE(get_vromfs_dump_digest(dir.put("d0.vromfs", bad).c_str(), d));
  EXPECT_FALSE(get_vromfs_dump_digest(dir.put("nod.vromfs", VromfsWriter::wrap(body, {.digest = false})).c_str(), d));
  EXPECT_FALSE(get_vromfs_dump_digest((dir.path + "/missing").c_str(), d));
  // This loader returns null even for an intact image that the ordinary one accepts.
  EXPECT_EQ(load_crypted_vromfs_dump(dir.put("c.vromfs", VromfsWriter::wrap(body)).c_str(), tmpmem), nullptr);
}
