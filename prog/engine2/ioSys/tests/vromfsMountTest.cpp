#include <ioSys/virtualRomFs.h>
#include <ioSys/fileIo.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/files.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <thread>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

using namespace testsupport;

namespace
{
// Mounted images are unmounted and freed after each test.
struct VromfsMount : ::testing::Test
{
  TempDir dir;
  std::vector<VirtualRomFsData *> loaded;
  std::vector<VirtualRomFsPack *> packs;

  void SetUp() override { zd_init_local_conv(); }
  void TearDown() override
  {
    while (vromfs_get_entries().size()) remove_vromfs(vromfs_get_entries()[0]);
    for (auto *fs : loaded) tmpmem->free(fs);
    for (auto *p : packs) close_vromfs_pack(p, tmpmem);
  }

  VirtualRomFsData *image(const std::vector<VromfsFile> &f)
  {
    Bytes img = VromfsWriter(f).image();
    VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    EXPECT_NE(fs, nullptr);
    loaded.push_back(fs);
    return fs;
  }
  VirtualRomFsPack *pack(const std::string &name, const std::vector<VromfsFile> &f)
  {
    VirtualRomFsPack *p = open_vromfs_pack(dir.put(name, VromfsWriter(f).image()).c_str(), tmpmem);
    EXPECT_NE(p, nullptr);
    packs.push_back(p);
    return p;
  }
};

std::string found(const char *name, VirtualRomFsData **fs = nullptr)
{
  GenSlice<const char> d = vromfs_get_file_data(name, fs);
  return d.data() ? std::string(d.data(), d.size()) : "<none>";
}

std::string read_all(file_ptr_t h)
{
  std::string s(zf_length(h), 0);
  EXPECT_EQ(zf_read(h, s.data(), (int)s.size()), (int)s.size());
  return s;
}
} // namespace

TEST_F(VromfsMount, EmptyTableFindsNothing)
{
  EXPECT_EQ(vromfs_get_entries().size(), 0);
  VirtualRomFsData *fs = (VirtualRomFsData *)&fs;
  GenSlice<const char> d = vromfs_get_file_data("gui/scene.blk", &fs);
  EXPECT_EQ(d.data(), nullptr);
  EXPECT_EQ(d.size(), 0);
  EXPECT_EQ(fs, nullptr);
}

TEST_F(VromfsMount, NamesAreNormalisedAndMatchedUnderMountPaths)
{
  VirtualRomFsData *root = image({{"gui/scene.blk", "scene"}, {"empty", ""}});
  VirtualRomFsData *ui = image({{"a.txt", "ui-a"}});
  VirtualRomFsData *bare = image({{"b.txt", "bare-b"}});
  char ui_path[] = "UI//", bare_path[] = "bare";
  add_vromfs(root);
  add_vromfs(ui, false, ui_path);
  add_vromfs(bare, false, bare_path);
  EXPECT_STREQ(ui_path, "ui/"); // normalised in the caller's buffer
  EXPECT_EQ(get_vromfs_mount_path(ui), ui_path);
  EXPECT_EQ(get_vromfs_mount_path(root), nullptr);

  VirtualRomFsData *fs = nullptr;
  EXPECT_EQ(found("GUI/Scene.BLK", &fs), "scene");
  EXPECT_EQ(fs, root);
  for (const char *n : {"gui//./Scene.blk", "./gui\\scene.blk", " gui/x/../scene.blk", "\"gui/scene.blk\""})
    EXPECT_EQ(found(n), "scene") << n;
  EXPECT_EQ(found("Ui/A.txt", &fs), "ui-a");
  EXPECT_EQ(fs, ui);
  EXPECT_EQ(found("a.txt"), "<none>");
  // A mount path without the closing '/' leaves one in front of the rest.
  EXPECT_EQ(found("bare/b.txt"), "<none>");
  EXPECT_EQ(found("bareb.txt"), "bare-b");
  GenSlice<const char> e = vromfs_get_file_data("EMPTY");
  EXPECT_EQ(e.data(), (const char *)1);
  EXPECT_EQ(e.size(), 0);

  // Back to the root: the old pointer comes back to the caller.
  EXPECT_EQ(set_vromfs_mount_path(ui, nullptr), ui_path);
  EXPECT_EQ(found("a.txt"), "ui-a");
  EXPECT_EQ(set_vromfs_mount_path((VirtualRomFsData *)ui_path, nullptr), nullptr);
  EXPECT_EQ(remove_vromfs(bare), bare_path);
}

// Random names of path characters find exactly the stored names that the
// simplifier and the case table make of them, whichever way the lookup takes.
TEST_F(VromfsMount, LookupNormalisesLikeTheSimplifier)
{
  const char alphabet[] = "aB/.:/ \\\"b.c/";
  uint32_t seed = 99;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  auto normal = [](std::string q)
  {
    std::vector<char> b(q.begin(), q.end());
    b.push_back(0);
    zd_simplify_fname_c(b.data());
    zd_strlwr(b.data());
    return std::string(b.data());
  };
  std::vector<std::string> queries;
  std::vector<VromfsFile> files;
  std::set<std::string> stored;
  for (int i = 0; i < 3000; i++)
  {
    std::string q;
    for (int n = (int)(next() % 20) + 1; n > 0; n--) q += alphabet[next() % (sizeof(alphabet) - 1)];
    queries.push_back(q);
    const std::string nq = normal(q);
    if (i % 2 && !nq.empty() && stored.insert(nq).second) files.push_back({nq, "x"});
  }
  add_vromfs(image(files));
  for (auto &q : queries) EXPECT_EQ(vromfs_get_file_data(q.c_str()).data() != nullptr, stored.count(normal(q)) > 0) << q;
}

// Long names are scanned sixteen bytes at a time, the last piece overlapping
// the one before: plain names of every length are found as given, and one
// thing to normalise at any place, piece boundaries included, is noticed.
TEST_F(VromfsMount, LongNamesAreNormalisedWherePiecesMeet)
{
  auto normal = [](std::string q)
  {
    std::vector<char> b(q.begin(), q.end());
    b.push_back(0);
    zd_simplify_fname_c(b.data());
    zd_strlwr(b.data());
    return std::string(b.data());
  };
  std::vector<VromfsFile> files;
  std::set<std::string> stored;
  for (int len = 1; len <= 70; len++)
  {
    std::string n;
    for (int i = 0; i < len; i++) n += (i + len) % 9 == 4 ? '/' : (char)('a' + (i * 7 + len) % 26);
    files.push_back({n, std::to_string(len)});
    stored.insert(n);
  }
  add_vromfs(image(files));
  int checked = 0;
  for (const VromfsFile &f : files)
  {
    const std::string &n = f.name;
    EXPECT_EQ(found(n.c_str()), f.data);
    std::vector<std::string> variants = {" " + n, n + "\t", "\"" + n + "\""};
    for (size_t k = 0; k <= n.size(); k++)
    {
      const bool seg_start = k == 0 || n[k - 1] == '/';
      if (k < n.size() && n[k] != '/') variants.push_back(n.substr(0, k) + (char)(n[k] - 'a' + 'A') + n.substr(k + 1));
      if (k < n.size() && n[k] == '/') variants.push_back(n.substr(0, k) + "\\" + n.substr(k + 1));
      if (k > 0 && n[k - 1] == '/') variants.push_back(n.substr(0, k) + "/" + n.substr(k));
      if (seg_start && k < n.size()) variants.push_back(n.substr(0, k) + "./" + n.substr(k));
      if (seg_start && k > 0 && k < n.size()) variants.push_back(n.substr(0, k) + "zz/../" + n.substr(k));
    }
    for (const std::string &v : variants)
    {
      const bool want = stored.count(normal(v)) > 0;
      EXPECT_EQ(found(v.c_str()) != "<none>", want) << "'" << v << "' normalises to '" << normal(v) << "'";
      checked += want;
    }
  }
  EXPECT_GT(checked, 1000) << "most variants normalise to a stored name";
}

// Bisection over many names: every stored name is found, and names between,
// before and after them are not.
TEST_F(VromfsMount, LookupFindsEveryNameOfALargeImage)
{
  std::vector<VromfsFile> f;
  for (int i = 0; i < 300; i++) f.push_back({"f" + std::to_string(i * 2 + 1000) + ".txt", std::to_string(i)});
  add_vromfs(image(f));
  for (int i = 0; i < 300; i++)
  {
    EXPECT_EQ(found(("f" + std::to_string(i * 2 + 1000) + ".txt").c_str()), std::to_string(i));
    EXPECT_EQ(found(("f" + std::to_string(i * 2 + 1001) + ".txt").c_str()), "<none>");
  }
  EXPECT_EQ(found("a"), "<none>");
  EXPECT_EQ(found("z"), "<none>");
}

// Many names of one length, so that some absent ones share a stored name's
// hash: those must still be told apart by their bytes, at every name length
// the comparison treats alike.
TEST_F(VromfsMount, NamesOfOneLengthAreToldApartByTheirBytes)
{
  enum
  {
    STORED = 60000,
    ABSENT = 150000,
  };
  auto name = [](char first, int len, int i)
  {
    char b[64];
    snprintf(b, sizeof(b), "%c%0*d", first, len - 1, i);
    return std::string(b);
  };
  for (int len : {7, 13, 24, 40})
  {
    std::vector<VromfsFile> f;
    for (int i = 0; i < STORED; i++) f.push_back({name('s', len, i * 3), ""});
    VirtualRomFsData *fs = image(f);
    add_vromfs(fs);
    int wrong = 0;
    for (int i = 0; i < STORED; i++) wrong += !vromfs_get_file_data(name('s', len, i * 3).c_str()).data();
    for (int i = 0; i < ABSENT; i++)
    {
      wrong += vromfs_get_file_data(name('q', len, i).c_str()).data() != nullptr;
      wrong += vromfs_get_file_data(name('s', len, i * 3 + 1).c_str()).data() != nullptr;
    }
    EXPECT_EQ(wrong, 0) << "names of " << len << " bytes";
    remove_vromfs(fs);
  }
}

// The lookup answers as the bisection of the table does, also for a table out
// of order (names it cannot reach stay unfound) or holding a name twice.
TEST_F(VromfsMount, LookupAnswersAsTheBisection)
{
  VromfsLayout l;
  Bytes body = VromfsWriter(std::vector<VromfsFile>{{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}, {"e", "E"}}).body(&l);
  // Swap the names of entries 1 and 3: a d c b e.
  const uint32_t n1 = get32(body, l.nameTable + 8), n3 = get32(body, l.nameTable + 24);
  put32(body, l.nameTable + 8, n3), put32(body, l.nameTable + 24, n1);
  Bytes img = VromfsWriter::wrap(body);
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
  ASSERT_NE(fs, nullptr);
  loaded.push_back(fs);
  add_vromfs(fs);
  EXPECT_EQ(found("a"), "A");
  EXPECT_EQ(found("c"), "C");
  EXPECT_EQ(found("e"), "E");
  EXPECT_EQ(found("b"), "<none>");
  EXPECT_EQ(found("d"), "<none>");
  remove_vromfs(fs);

  Bytes twice = VromfsWriter(std::vector<VromfsFile>{{"x", "first"}, {"y", "y"}, {"z", "second"}}).body(&l);
  put32(twice, l.nameTable + 16, get32(twice, l.nameTable)); // entry 2 is named "x" too
  img = VromfsWriter::wrap(twice);
  fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
  ASSERT_NE(fs, nullptr);
  loaded.push_back(fs);
  add_vromfs(fs);
  EXPECT_EQ(found("x"), "first");
  EXPECT_EQ(found("z"), "<none>");
}

TEST_F(VromfsMount, SearchOrderAndPacks)
{
  VirtualRomFsData *a = image({{"x.txt", "from a"}}), *b = image({{"x.txt", "from b"}, {"y.txt", "y"}});
  add_vromfs(a);
  add_vromfs(b);
  EXPECT_EQ(found("x.txt"), "from a");
  VirtualRomFsData *c = image({{"x.txt", "from c"}});
  add_vromfs(c, true);
  EXPECT_EQ(found("x.txt"), "from c");
  ASSERT_EQ(vromfs_get_entries().size(), 3);
  EXPECT_EQ(vromfs_get_entries()[0], c);
  remove_vromfs(c);

  // A pack ahead of them answers only callers that take the image.
  VirtualRomFsPack *p = pack("p.vromfs", {{"x.txt", "from pack"}});
  add_vromfs(p, true);
  EXPECT_EQ(vromfs_get_file_data("x.txt").data(), nullptr);
  EXPECT_EQ(found("y.txt"), "y");
  VirtualRomFsData *fs = nullptr;
  GenSlice<const char> d = vromfs_get_file_data("x.txt", &fs);
  EXPECT_EQ(fs, p);
  EXPECT_EQ((uintptr_t)d.data(), (uintptr_t)p->fileData[0].data);
  EXPECT_EQ(d.size(), 9);
}

TEST_F(VromfsMount, FullTableAndRemovalKeepTheOrder)
{
  AssertRecorder asserts;
  std::vector<VirtualRomFsData *> imgs;
  for (int i = 0; i < VROMFS_MAX_MOUNTED + 1; i++) imgs.push_back(image({{"n.txt", std::to_string(i)}}));
  for (int i = 0; i < VROMFS_MAX_MOUNTED; i++) add_vromfs(imgs[i]);
  EXPECT_TRUE(asserts.entries().empty());
  add_vromfs(imgs[VROMFS_MAX_MOUNTED], true);
  ASSERT_EQ(asserts.entries().size(), 1u);
  EXPECT_EQ(asserts.entries()[0].cond, "0 && \"all vromfs are used, cannot add\"");
  EXPECT_EQ(asserts.entries()[0].func, "add_vromfs");
  GenSlice<VirtualRomFsData *> e = vromfs_get_entries();
  ASSERT_EQ(e.size(), VROMFS_MAX_MOUNTED);
  for (int i = 0; i < VROMFS_MAX_MOUNTED; i++) EXPECT_EQ(e[i], imgs[i]);

  EXPECT_EQ(remove_vromfs(imgs[5]), nullptr);
  e = vromfs_get_entries();
  ASSERT_EQ(e.size(), VROMFS_MAX_MOUNTED - 1);
  for (int i = 0; i < VROMFS_MAX_MOUNTED - 1; i++) EXPECT_EQ(e[i], imgs[i < 5 ? i : i + 1]);
  EXPECT_EQ(e.data()[VROMFS_MAX_MOUNTED - 1], nullptr);

  asserts.clear();
  EXPECT_EQ(remove_vromfs(imgs[5]), nullptr);
  ASSERT_EQ(asserts.entries().size(), 1u);
  EXPECT_EQ(asserts.entries()[0].cond, "0 && \"try to remove fs which not added\"");
  EXPECT_EQ(vromfs_get_entries().size(), VROMFS_MAX_MOUNTED - 1);
}

TEST_F(VromfsMount, ImageWithAnUnnamedEntryIsNotMounted)
{
  VromfsLayout l;
  Bytes body = VromfsWriter(std::vector<VromfsFile>{{"a", "1"}, {"b", "2"}}).body(&l);
  put32(body, l.nameTable + 8, 0x80000000u);
  Bytes img = VromfsWriter::wrap(body);
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
  ASSERT_NE(fs, nullptr);
  loaded.push_back(fs);
  EXPECT_EQ(fs->fileNames[1], nullptr);
  LogRecorder log({LOGLEVEL_ERR});
  add_vromfs(fs);
  EXPECT_EQ(vromfs_get_entries().size(), 0);
  EXPECT_EQ(log.lines().size(), 1u);
}

// The file layer reads through the table: images in memory and packs alike,
// stat reports the image's time, and the reader pool holds 128 open files.
TEST_F(VromfsMount, FileLayerOpensFilesInMountedImages)
{
  VirtualRomFsData *mem = image({{"cfg/main.blk", "main{}\nline2\n"}, {"zero", ""}});
  VirtualRomFsPack *p = pack("res.vromfs", {{"fonts/a.fnt", "font bytes"}, {"big", std::string(5000, 'q') + "end"}});
  char res_path[] = "res/";
  add_vromfs(mem);
  add_vromfs(p, false, res_path);

  file_ptr_t h = zf_open("CFG/Main.blk", ZF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_all(h), "main{}\nline2\n");
  zf_close(h);
  h = zf_open("res/fonts/a.fnt", ZF_READ | ZF_VROMFS_ONLY);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_all(h), "font bytes");
  zf_close(h);
  h = zf_open("res/big", ZF_READ);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zf_seek_to(h, 5000), 0);
  char tail[8] = {};
  EXPECT_EQ(zf_read(h, tail, 8), 3);
  EXPECT_STREQ(tail, "end");
  zf_close(h);
  EXPECT_EQ(zf_open("res/missing", ZF_READ | ZF_VROMFS_ONLY | ZF_IGNORE_MISSING), nullptr);

  FileStat st;
  ASSERT_EQ(zf_stat("res/big", &st), 0);
  EXPECT_EQ(st.size, 5003);
  EXPECT_EQ(st.mtime, p->mtime);
  EXPECT_EQ(st.atime, -1);
  ASSERT_EQ(zf_stat("zero", &st), 0);
  EXPECT_EQ(st.size, 0);
  EXPECT_TRUE(zd_file_exist("cfg/main.blk"));

  std::vector<file_ptr_t> open;
  for (int i = 0; i < ZF_MAX_IMAGE_READERS; i++)
  {
    open.push_back(zf_open(i % 2 ? "cfg/main.blk" : "res/fonts/a.fnt", ZF_READ));
    ASSERT_NE(open.back(), nullptr) << i;
  }
  EXPECT_EQ(zf_open("cfg/main.blk", ZF_READ | ZF_VROMFS_ONLY | ZF_IGNORE_MISSING), nullptr);
  for (int i = 0; i < ZF_MAX_IMAGE_READERS; i++) EXPECT_EQ(read_all(open[i]), i % 2 ? "main{}\nline2\n" : "font bytes");
  for (file_ptr_t o : open) zf_close(o);
  h = zf_open("cfg/main.blk", ZF_READ);
  EXPECT_NE(h, nullptr);
  zf_close(h);
}

TEST_F(VromfsMount, FileStreamReadsAFileInsideAnImage)
{
  const std::string text = std::string(3000, 'b') + "\nend";
  char mount[] = "data/";
  add_vromfs(image({{"settings/app.blk", text}}), false, mount);
  FullFileLoadCB cb("Data/Settings/App.blk");
  ASSERT_NE(cb.fileHandle, nullptr);
  std::string got(text.size(), 0);
  cb.read(got.data(), (int)got.size());
  EXPECT_EQ(got, text);
  char more;
  EXPECT_EQ(cb.tryRead(&more, 1), 0);
  cb.seekto(3001);
  char word[3];
  cb.read(word, 3);
  EXPECT_EQ(std::string(word, 3), "end");
}

namespace
{
// A reader stopped inside a lookup, as the scheduler stops one at the end of
// its time slice, but at a moment the test picks: SIGUSR1 holds the thread
// that gets it for a bounded number of yields. `held` counts the holds begun.
std::atomic<int> held{0};
void hold_reader(int)
{
  const int saved = errno;
  held.fetch_add(1);
  for (int i = 0; i < 50; i++) sched_yield();
  errno = saved;
}

// Puts a thread on the n-th processor of the process's set; false when the
// set has fewer.
bool pin(pthread_t t, const cpu_set_t &set, int n)
{
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &set) && n-- == 0)
    {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(c, &one);
      return pthread_setaffinity_np(t, sizeof(one), &one) == 0;
    }
  return false;
}
} // namespace

// Lookups take no lock: a thread looking names up while another mounts,
// renames and unmounts images, freeing each image and mount path as soon as
// the call that gave it back returns, always gets a whole answer (under the
// address sanitizer, any read of what was freed ends the test). Before each
// unmount the reader is held wherever it is, most often inside a lookup of
// the table that still holds the image, which the unmount has to wait out.
// The two threads get a processor each where there are two: a reader
// sharing the changer's processor would be held by the scheduler too, and
// each wait for it would last a time slice. A churned image's data may be gone
// by the time its answer is seen, so only its size is checked.
TEST_F(VromfsMount, LookupsRaceMountsAndUnmountsSafely)
{
  VirtualRomFsData *stable = image({{"stable.txt", "stable"}});
  add_vromfs(stable);
  const char *stableData = vromfs_get_file_data("stable.txt").data();
  // A long name keeps a lookup busy between reading the table and its entries.
  const std::string deep = std::string(400, 'd') + "/churn.txt", deepUnderUi = "ui/" + deep;
  Bytes churnImage = VromfsWriter({{"churn.txt", "churned"}, {"stable.txt", "shadow!"}, {deep, "churned"}}).image();
  struct sigaction hold = {}, before = {};
  hold.sa_handler = &hold_reader;
  sigemptyset(&hold.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &hold, &before), 0);
  held = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader(
      [&]
      {
        while (!stop.load(std::memory_order_relaxed))
        {
          const GenSlice<const char> s = vromfs_get_file_data("stable.txt"), c = vromfs_get_file_data("churn.txt"),
                                     u = vromfs_get_file_data(deepUnderUi.c_str());
          if (s.data() == stableData ? s.size() != 6 : s.size() != 7) wrong++;
          if (c.data() ? c.size() != 7 : c.size() != 0) wrong++;
          if (u.data() ? u.size() != 7 : u.size() != 0) wrong++;
        }
      });
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  if (CPU_COUNT(&set) >= 2)
  {
    EXPECT_TRUE(pin(pthread_self(), set, 0));
    EXPECT_TRUE(pin(reader.native_handle(), set, 1));
  }
  for (int i = 0; i < 500; i++)
  {
    VirtualRomFsData *fs =
        load_vromfs_dump_from_mem(GenSlice<const char>((const char *)churnImage.data(), (int64_t)churnImage.size()), tmpmem);
    ASSERT_NE(fs, nullptr);
    add_vromfs(fs, i % 2 == 0);
    char *path = strdup("UI/");
    EXPECT_EQ(set_vromfs_mount_path(fs, path), nullptr);
    pthread_kill(reader.native_handle(), SIGUSR1);
    while (held.load() <= i) sched_yield();
    free(remove_vromfs(fs));
    tmpmem->free(fs);
  }
  stop = true;
  reader.join();
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(found("stable.txt"), "stable");
  EXPECT_EQ(found("churn.txt"), "<none>");
}
