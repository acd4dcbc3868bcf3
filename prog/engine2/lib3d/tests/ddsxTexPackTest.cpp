// DDSx texture packs over the fake driver: loading and releasing packs,
// refused dumps, name conflicts, "$hq*" pairing, the header cache, quality
// ids and mip skips, queued quality requests, delayed loading in file order
// with its read areas, stopping a pass, failed uploads, loading jobs on a job
// manager and their interruption, and the decoder workers against serial
// decoding.
#include "../ddsxTexPackPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgrInternal.h>
#include <3d/tql.h>
#include <3d/ddsxTexPack.h>
#include <3d/texMgr.h>
#include <startup/settingsBlk.h>
#include <ioSys/dataBlock.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;
using ddsx_pack::LOAD;

namespace
{
// The data is one repeated byte, so a test can tell from an upload which texture it came from. The
// size is summed over the levels: 4 x 4 with two levels takes 64 + 16 = 80 bytes.
Bytes plain_ddsx(int w, int h, int levels, uint8_t fill, uint32_t flags = 0, int hq_levels = 0)
{
  DdsxDesc d;
  d.w = (uint16_t)w, d.h = (uint16_t)h, d.levels = (uint8_t)levels, d.flags = flags, d.hqPartLevels = (uint8_t)hq_levels;
  size_t sz = 0;
  for (int l = 0; l < levels; l++) sz += ddsx_surface_size(d, l);
  return write_ddsx(d, Bytes(sz, fill));
}

Bytes zlib_ddsx(int w, int h, uint8_t seed)
{
  DdsxDesc d;
  d.w = (uint16_t)w, d.h = (uint16_t)h, d.pack = DdsxPack::zlib;
  Bytes px(size_t(w) * h * 4);
  // The value rises by one every 7 bytes and wraps at 256: with seed 40, byte 14 is 42. Data that
  // varies with position shows up shifted or mixed uploads, which a constant fill would hide.
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(seed + i / 7);
  return write_ddsx(d, px);
}

TextureFactory *managed_tex_list_factory(TEXTUREID id)
{
  // The lowest bit of an id is not part of the list index, so ids 6 and 7 lead to the same record.
  return texmgr_internal::managed_tex_list[id >> 1].factory;
}

std::vector<std::pair<int, int>> ddsx_pack_areas(int prio)
{
  std::vector<std::pair<int, int>> a(ddsx_pack::loader_area_count(prio));
  for (int i = 0; i < (int)a.size(); i++) ddsx_pack::loader_area(prio, i, a[i].first, a[i].second);
  return a;
}

// Sets a header byte of texture `i` (in sorted order) of a pack file.
void patch_hdr_byte(Bytes &f, const DxpPackLayout &l, int i, int at, uint8_t v)
{
  // The layout's offsets count from the dump, which begins 16 bytes into the file, and a header
  // takes 32 bytes. Byte 22 of texture 1 is thus at 16 + hdrsOfs + 54.
  f[16 + l.hdrsOfs + 32 * i + at] = v;
}

// Keeps its job manager busy until opened.
struct GateJob : cpujobs::IJob
{
  // The test waits for started to know that the worker thread has picked the job up, and sets open
  // to let it go. Both are shared between two threads, hence atomic.
  std::atomic<bool> open{false}, started{false};
  void doJob() override
  {
    started = true;
    while (!open) sleep_msec(1);
  }
};

// Each test starts from a fresh fake driver and leaves no packs, jobs or textures behind. Packs
// are files in a temporary folder; textures taken through acquire are noted in held and given back
// at the end.
class TexPacks : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    zgs_tex_quality = 0;
    ddsx::hq_tex_priority = 0;
  }
  void TearDown() override
  {
    // Background work ends first. A job still running could otherwise read packs and textures
    // while the steps below take them apart.
    if (mgr >= 0)
    {
      cpujobs::destroy_virtual_job_manager(mgr, true);
      cpujobs::release_done_jobs();
      cpujobs::term(true, 5000);
    }
    texmgr_internal::reload_jobmgr_id = -1;
    ddsx_pack::interrupt_main_polls = 30;
    // A hook set by a test refers to that test's locals, which are already gone here, so it must
    // not run during the rest of the teardown.
    fake_d3d::on_ddsx_upload = nullptr;
    // One release for each entry, so an id acquired twice stands in the list twice. This goes
    // before the packs are shut down, as the textures come from their factories.
    for (TEXTUREID id : held) release_managed_tex(id);
    ddsx::set_decoder_workers_count(0);
    ddsx::shutdown_tex_pack2_data();
    ddsx::reset_lq_tex_list();
    ddsx::reset_mq_tex_list();
    while (vromfs_get_entries().size()) remove_vromfs(vromfs_get_entries()[0]);
    // The memory of the images is freed only after they have been unmounted above.
    for (auto *fs : images) tmpmem->free(fs);
    zgs_tex_quality = 0;
    ddsx_pack::dec_wait_limit_ms = 10000;
    EXPECT_EQ(fake_d3d::live_textures(), 0);
  }
  // Returns the full path, which is also the name to look the pack up by in entry.
  std::string pack(const std::string &name, const DxpPackWriter &w)
  {
    const std::string p = dir.file(name);
    std::string err;
    EXPECT_TRUE(w.write(p, DxpBroken::None, &err)) << err;
    return p;
  }
  BaseTexture *acquire(const char *name)
  {
    const TEXTUREID id = get_managed_texture_id(name, -1);
    EXPECT_NE(id, BAD_TEXTUREID) << name;
    // Noted so that TearDown gives the reference back. A test that releases it earlier has to
    // clear held as well.
    held.push_back(id);
    return acquire_managed_tex(id);
  }
  ddsx_pack::RegRec *entry(const std::string &path)
  {
    // Compares the exact spelling and gives null for a pack that is not registered. The result
    // points into the registry, so look the entry up again after a load or release that changes
    // the registry.
    for (auto &e : ddsx_pack::registry)
      if (e.name && path == e.name) return &e;
    return nullptr;
  }
  // Images hold names relative to the test's folder.
  void mount(VromfsWriter &w)
  {
    // A member and not a local, so that the characters handed to add_vromfs outlast the mount.
    mountPath = dir.withSlash();
    Bytes img = w.image();
    VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    ASSERT_NE(fs, nullptr);
    images.push_back(fs);
    add_vromfs(fs, false, mountPath.data());
  }

  int startJobManager()
  {
    cpujobs::init(2);
    // Stored in mgr, which is what makes TearDown destroy the manager.
    mgr = cpujobs::create_virtual_job_manager(256 << 10, 0, "texload");
    EXPECT_GE(mgr, 0);
    return mgr;
  }
  // A pack of n zlib textures "<prefix><i>*", all acquired.
  std::vector<BaseTexture *> acquiredPack(const std::string &prefix, int n)
  {
    DxpPackWriter w;
    for (int i = 0; i < n; i++) w.addDdsx(prefix + std::to_string(i) + "*", zlib_ddsx(4, 4, uint8_t(i)));
    const std::string p = pack(prefix + ".dxp.bin", w);
    EXPECT_TRUE(ddsx::load_tex_pack2(p.c_str()));
    std::vector<BaseTexture *> t;
    // These are stubs at this point: nothing is uploaded until a loading pass runs.
    for (int i = 0; i < n; i++) t.push_back(acquire((prefix + std::to_string(i) + "*").c_str()));
    return t;
  }

  TempDir dir;
  int mgr = -1;
  std::vector<TEXTUREID> held;
  std::vector<VirtualRomFsData *> images;
  std::string mountPath;
};
} // namespace

// ---- packs -----------------------------------------------------------------

TEST_F(TexPacks, LoadAgainByOtherSpellingAddsAReferenceAndReleasesCountDown)
{
  const std::string p = pack("a.dxp.bin", DxpPackWriter().addDdsx("one*", plain_ddsx(4, 4, 1, 1)));
  // Results seen in this test: 0 for a newly loaded pack, 2 for one more reference, 3 for a
  // release that leaves references, 1 for the last release, and 4 when there is no such pack.
  int r = -1;
  EXPECT_TRUE(ddsx::load_tex_pack2(p.c_str(), &r));
  EXPECT_EQ(r, 0);
  EXPECT_NE(get_managed_texture_id("one*", -1), BAD_TEXTUREID);
  std::string other = p;
  // The spelling differs in both slashes and letter case. The first character is kept, and the
  // last nine, "a.dxp.bin", are replaced by capitals. Both spellings must lead to one registry
  // entry.
  std::replace(other.begin() + 1, other.end(), '/', '\\');
  other.replace(other.size() - 9, 9, "A.DXP.BIN");
  EXPECT_TRUE(ddsx::load_tex_pack2(other.c_str(), &r));
  EXPECT_EQ(r, 2);
  EXPECT_TRUE(ddsx::release_tex_pack2(p.c_str(), &r));
  EXPECT_EQ(r, 3);
  EXPECT_NE(get_managed_texture_id("one*", -1), BAD_TEXTUREID);
  EXPECT_TRUE(ddsx::release_tex_pack2(p.c_str(), &r));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(get_managed_texture_id("one*", -1), BAD_TEXTUREID);
  EXPECT_FALSE(ddsx::release_tex_pack2(p.c_str(), &r));
  EXPECT_EQ(r, 4);
  EXPECT_FALSE(ddsx::release_tex_pack2("", &r));
  EXPECT_EQ(r, 4);
}

TEST_F(TexPacks, APackWhoseNamesAllConflictOrThatIsEmptyIsDiscarded)
{
  const std::string a =
      pack("a.dxp.bin", DxpPackWriter().addDdsx("x*", plain_ddsx(4, 4, 1, 1)).addDdsx("y*", plain_ddsx(4, 4, 1, 2)));
  const std::string b =
      pack("b.dxp.bin", DxpPackWriter().addDdsx("x*", plain_ddsx(4, 4, 1, 3)).addDdsx("y*", plain_ddsx(4, 4, 1, 4)));
  const std::string e = pack("e.dxp.bin", DxpPackWriter());
  int r = -1;
  ASSERT_TRUE(ddsx::load_tex_pack2(a.c_str(), &r));
  // Both names of the second pack belong to the first, and the third has no textures at all.
  // Loading either succeeds with result 1 and leaves no registry entry.
  LogRecorder log({LOAD});
  EXPECT_TRUE(ddsx::load_tex_pack2(b.c_str(), &r));
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(log.hasText("tex name[0] conflict: 'x*'"));
  EXPECT_EQ(entry(b), nullptr);
  EXPECT_TRUE(ddsx::load_tex_pack2(e.c_str(), &r));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ddsx_pack::registry.size(), 1);
  // The first pack still serves its names.
  const TEXTUREID x = get_managed_texture_id("x*", -1);
  // The name still leads to the first pack's factory, so the refused pack has taken nothing over.
  EXPECT_EQ(managed_tex_list_factory(x), entry(a)->pack->factory);
}

TEST_F(TexPacks, BadHeadersAndBadTablesAreRefusedWithResult4)
{
  DxpPackWriter w;
  w.addDdsx("a*", plain_ddsx(4, 4, 1, 1)).addDdsx("b*", plain_ddsx(4, 4, 1, 2));
  struct Case
  {
    DxpBroken broken;
    const char *line;
  } cases[] = {
      {DxpBroken::WrongLabel, "bad DXP header"},    {DxpBroken::WrongVersion, "bad DXP header"},
      {DxpBroken::UnsortedNames, "bad DXP tables"}, {DxpBroken::NamesPastDump, "bad DXP tables"},
      {DxpBroken::DataPastEnd, "bad DXP tables"},   {DxpBroken::CutFile, "bad DXP tables"},
  };
  for (const Case &c : cases)
  {
    const std::string p = dir.file("broken.dxp.bin");
    ASSERT_TRUE(w.write(p, c.broken));
    LogRecorder log({LOAD});
    int r = -1;
    EXPECT_FALSE(ddsx::load_tex_pack2(p.c_str(), &r)) << (int)c.broken;
    EXPECT_EQ(r, 4);
    // One line per refused file, and rfind with position 0 checks that it begins with the expected
    // text.
    ASSERT_EQ(log.lines().size(), 1u) << (int)c.broken;
    EXPECT_EQ(log.lines()[0].text.rfind(c.line, 0), 0u) << log.lines()[0].text;
    // The tables are checked before names are registered, so a refused pack leaves none behind.
    EXPECT_EQ(get_managed_texture_id("a*", -1), BAD_TEXTUREID);
  }
  int r = -1;
  EXPECT_FALSE(ddsx::load_tex_pack2(dir.file("missing.dxp.bin").c_str(), &r));
  EXPECT_EQ(r, 4);

  // Counts that disagree, and a name without its end.
  DxpPackLayout l;
  Bytes f = w.file(&l);
  Bytes counts = f;
  // The word at offset 20 of the dump is set to 1 while the pack holds two textures.
  put32(counts, 16 + 20, 1);
  Bytes unended = f;
  // Fills the dump from the second name to its end, so no terminating zero is left for that name.
  for (size_t i = 16 + l.nameOfs[1]; i < 16 + l.dumpSize; i++) unended[i] = 'z';
  for (const Bytes *b : {&counts, &unended})
  {
    const std::string p = dir.put("patched.dxp.bin", *b);
    LogRecorder log({LOAD});
    EXPECT_FALSE(ddsx::load_tex_pack2(p.c_str(), &r));
    EXPECT_EQ(r, 4);
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST_F(TexPacks, ConcurrentLoadsOfOnePathMakeOneEntry)
{
  const std::string p = pack("a.dxp.bin", DxpPackWriter().addDdsx("c*", plain_ddsx(4, 4, 1, 1)));
  // One slot per thread, so the results need no lock. Exactly one thread may create the entry, and
  // the other seven must find it and add their references, which gives 8.
  std::vector<int> res(8, -1);
  std::vector<std::thread> t;
  for (int i = 0; i < 8; i++) t.emplace_back([&, i] { ddsx::load_tex_pack2(p.c_str(), &res[i]); });
  for (auto &x : t) x.join();
  EXPECT_EQ(std::count(res.begin(), res.end(), 0), 1);
  EXPECT_EQ(std::count(res.begin(), res.end(), 2), 7);
  ASSERT_EQ(ddsx_pack::registry.size(), 1);
  EXPECT_EQ(ddsx_pack::registry[0].refCount, 8);
}

// ---- pairs -----------------------------------------------------------------

TEST_F(TexPacks, HighQualityPartsPairWithAMatchingBaseLoadedEarlier)
{
  const std::string base =
      pack("base.dxp.bin",
           DxpPackWriter().addDdsx("t2*", plain_ddsx(64, 64, 1, 1, 0, 2)).addDdsx("t3*", plain_ddsx(64, 64, 1, 1, 0, 3)));
  // The bases start at 64 x 64. The part of t2 declares two levels above its base and 256 >> 2 is
  // 64, so it fits.
  const std::string hq = pack("hq.dxp.bin", DxpPackWriter()
                                                .addHqPart("t2*", plain_ddsx(256, 256, 2, 5, ddsx::Header::FLG_HQ_PART))
                                                .addHqPart("t3*", plain_ddsx(256, 256, 3, 6, ddsx::Header::FLG_HQ_PART)));
  {
    LogRecorder log({LOAD});
    int r;
    // Loaded before its bases, the pack has nothing to pair with and is dropped with result 1.
    // That is why the same file can be loaded anew further down.
    ASSERT_TRUE(ddsx::load_tex_pack2(hq.c_str(), &r));
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(log.hasText("skip - no base found t2$hq* -1(0x0)") || !log.withFmt("skip - no base found %s %d(%p)").empty());
    EXPECT_EQ(log.withFmt("skip - no base found %s %d(%p)").size(), 2u);
  }
  // Set before the packs are loaded, because the priority is written into the part's properties
  // when it is paired.
  ddsx::hq_tex_priority = 2;
  LogRecorder log({LOGLEVEL_WARN});
  ASSERT_TRUE(ddsx::load_tex_pack2(base.c_str()));
  ASSERT_TRUE(ddsx::load_tex_pack2(hq.c_str()));
  DDSxTexturePack2 *b = entry(base)->pack, *h = entry(hq)->pack;
  const int bi = b->texNames.getNameId("t2*"), hi = h->texNames.getNameId("t2$hq*");
  // The link runs both ways: the base holds the part's factory and index, and the part's record
  // holds the id of the base texture.
  EXPECT_EQ(b->factory->texProps[bi].hqRef, h->factory);
  EXPECT_EQ(b->factory->texProps[bi].hqRefIdx, hi);
  EXPECT_EQ(h->texRec[hi].texId, get_managed_texture_id("t2*", 1));
  EXPECT_EQ(h->factory->texProps[hi].prio, 2);
  EXPECT_EQ(h->factory->texProps[hi].ldState, -1);
  EXPECT_EQ(h->factory->texProps[hi].flags & 0x80, 0x80);
  // 256 >> 3 is 32, not 64: skipped.
  const int b3 = b->texNames.getNameId("t3*"), h3 = h->texNames.getNameId("t3$hq*");
  EXPECT_EQ(b->factory->texProps[b3].hqRef, nullptr);
  EXPECT_EQ(h->texRec[h3].texId, -1);
  EXPECT_EQ(log.withFmt("skip - non-matching base %dx%d lev=%d/%d fmt=%X for %s (%s) %dx%d lev=%d fmt=%X").size(), 1u);

  // Releasing the part's pack undoes the pairing on the base side.
  ASSERT_TRUE(ddsx::release_tex_pack2(hq.c_str()));
  EXPECT_EQ(b->factory->texProps[bi].hqRef, nullptr);
  // The link is gone, but the base's header still says that two levels belong to a part.
  EXPECT_EQ(b->texHdr[bi].hqPartLevels, 2);
}

TEST_F(TexPacks, PatchModeTakesOverNamesAndRepairsParts)
{
  const std::string base = pack("base.dxp.bin", DxpPackWriter().addDdsx("p*", plain_ddsx(64, 64, 1, 1, 0, 2)));
  const std::string hq1 =
      pack("hq1.dxp.bin", DxpPackWriter().addHqPart("p*", plain_ddsx(256, 256, 2, 5, ddsx::Header::FLG_HQ_PART)));
  const std::string hq2 =
      pack("hq2.dxp.bin", DxpPackWriter().addHqPart("p*", plain_ddsx(256, 256, 2, 7, ddsx::Header::FLG_HQ_PART)));
  const std::string over = pack("over.dxp.bin", DxpPackWriter().addDdsx("q*", plain_ddsx(8, 8, 1, 9)));
  const std::string first = pack("first.dxp.bin", DxpPackWriter().addDdsx("q*", plain_ddsx(4, 4, 1, 8)));
  ASSERT_TRUE(ddsx::load_tex_pack2(base.c_str()));
  ASSERT_TRUE(ddsx::load_tex_pack2(hq1.c_str()));
  ASSERT_TRUE(ddsx::load_tex_pack2(first.c_str()));
  int r;
  // The last argument turns patch mode on. Without it a name that is already taken is skipped;
  // with it the newer pack wins and the load gives 0.
  ASSERT_TRUE(ddsx::load_tex_pack2(hq2.c_str(), &r, true));
  EXPECT_EQ(r, 0);
  DDSxTexturePack2 *b = entry(base)->pack, *h1 = entry(hq1)->pack, *h2 = entry(hq2)->pack;
  EXPECT_EQ(b->factory->texProps[0].hqRef, h2->factory);
  // The older part's record loses its id when the newer part takes its place, so the two do not
  // both claim the base.
  EXPECT_EQ(h1->texRec[0].texId, -1);
  EXPECT_NE(h2->texRec[0].texId, -1);

  ASSERT_TRUE(ddsx::load_tex_pack2(over.c_str(), &r, true));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(managed_tex_list_factory(get_managed_texture_id("q*", -1)), entry(over)->pack->factory);
  // The same holds for a plain texture: the record in the pack that lost the name goes to -1.
  EXPECT_EQ(entry(first)->pack->texRec[0].texId, -1);
}

// ---- cache -----------------------------------------------------------------

TEST_F(TexPacks, AHeaderCacheThatDiffersIsFatalUnlessConsistencyChecksAreOff)
{
  DxpPackWriter w;
  w.addDdsx("cached*", plain_ddsx(4, 4, 1, 1));
  const std::string p = pack("c.dxp.bin", w);
  Bytes cache = w.headerCache();
  // The one name's last character: the cache names "cachee*".
  DxpPackLayout l;
  w.file(&l);
  // Position 5 of "cached*" is the 'd'. Changing a letter in place keeps the length, so the
  // offsets in the cache still hold and the contents alone differ.
  cache[16 + l.nameOfs[0] + 5] = 'e';
  VromfsWriter img;
  // The cache is looked for under the pack's own path with "cache.bin" appended, so it is mounted
  // on the test's folder.
  img.add("c.dxp.bincache.bin", std::string(cache.begin(), cache.end()));
  mount(img);
  {
    FatalRecorder fatals;
    int r;
    ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str(), &r));
    EXPECT_EQ(r, 0);
    ASSERT_EQ(fatals.messages().size(), 1u);
    EXPECT_NE(fatals.messages()[0].find("inconsistent cache for " + p + " (dxp header differs)"), std::string::npos);
    // With checks on, the difference is reported and the load then goes by the pack file, so the
    // name from the file is registered.
    EXPECT_NE(get_managed_texture_id("cached*", -1), BAD_TEXTUREID);
    // Without this release the load below would just add a reference and not read any header.
    ddsx::release_tex_pack2(p.c_str());
  }
  ZarvoSettingsBlkHolder settings;
  zgs_settings_blk().addBlock("debug")->setBool("checkPacksConsistency", false);
  FatalRecorder fatals;
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  EXPECT_TRUE(fatals.empty());
  // With the check off the cache is taken at its word, and the name registered is the altered one.
  EXPECT_NE(get_managed_texture_id("cachee*", -1), BAD_TEXTUREID);
}

// ---- quality ---------------------------------------------------------------

TEST_F(TexPacks, QualityListsAndMipSkipsShapeTheCreatedTexture)
{
  // Base split in two with no high-quality pack: its skips lose the missing levels.
  DxpPackLayout l;
  DxpPackWriter w;
  w.addDdsx("m*", plain_ddsx(16, 16, 3, 1, 0, 2)).addDdsx("n*", plain_ddsx(4, 4, 1, 2));
  Bytes f = w.file(&l);
  patch_hdr_byte(f, l, 0, 22, 0x31); // mipSkipQ1 3, mipSkipQ2 1
  const std::string p = dir.put("q.dxp.bin", f);
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  DDSxTexturePack2 *pk = entry(p)->pack;
  const TEXTUREID n = get_managed_texture_id("n*", -1);

  acquire("m*");
  // The part's two levels are not there, so two are taken off the skips: 3 - 2 = 1 and 1 - 2 stops
  // at 0, which gives the first digits of s100.
  EXPECT_EQ(fake_d3d::calls_of("alloc_ddsx_tex").back().find("alloc_ddsx_tex(16x16 l3 hq0 s100"), 0u)
      << fake_d3d::calls_of("alloc_ddsx_tex").back();
  EXPECT_EQ(pk->factory->texProps[0].flags & 0x60, 0);

  struct Case
  {
    // The low five bits of the flags hold the quality chosen at creation. A name on both lists
    // gets 2, so the low-quality list outranks the medium one.
    bool mq, lq;
    int q;
  } cases[] = {{false, false, 0}, {true, false, 1}, {true, true, 2}};
  for (const Case &c : cases)
  {
    ddsx::reset_lq_tex_list(), ddsx::reset_mq_tex_list();
    if (c.mq) ddsx::add_texname_to_mq_tex_list(n);
    if (c.lq) ddsx::add_texname_to_lq_tex_list(n);
    ASSERT_NE(acquire_managed_tex(n), nullptr);
    EXPECT_EQ(pk->factory->texProps[1].flags & 0x1F, c.q);
    // The reference has to go before the next round: the quality is chosen when the texture is
    // created, and a texture still held would keep its old one.
    release_managed_tex(n);
  }
}

TEST_F(TexPacks, APairedPartIsWantedWhenTheSkipLeavesSomeOfIt)
{
  for (int skip : {1, 2})
  {
    // The second round writes the same file names again, so the packs from the first must be out
    // of the registry, or the load would just count up.
    ddsx::shutdown_tex_pack2_data();
    DxpPackLayout l;
    DxpPackWriter bw;
    bw.addDdsx("s*", plain_ddsx(16, 16, 5, 1, 0, 2));
    Bytes bf = bw.file(&l);
    // The high four bits hold the skip for quality 1, the quality set below before the texture is
    // acquired.
    patch_hdr_byte(bf, l, 0, 22, uint8_t(skip << 4));
    const std::string b = dir.put("b.dxp.bin", bf);
    const std::string h = pack("h.dxp.bin", DxpPackWriter().addHqPart("s*", plain_ddsx(64, 64, 2, 2, ddsx::Header::FLG_HQ_PART)));
    ASSERT_TRUE(ddsx::load_tex_pack2(b.c_str()));
    ASSERT_TRUE(ddsx::load_tex_pack2(h.c_str()));
    zgs_tex_quality = 1;
    const TEXTUREID id = get_managed_texture_id("s*", -1);
    ASSERT_NE(acquire_managed_tex(id), nullptr);
    // The part supplies the top two levels. A skip of 1 leaves one of them to load, so the part is
    // wanted; a skip of 2 leaves none.
    EXPECT_EQ(entry(b)->pack->factory->texProps[0].flags & 0x20, skip == 1 ? 0x20 : 0) << skip;
    // The texture is created at full size in both rounds, 64 x 64 with 5 + 2 = 7 levels. The skip
    // affects what is loaded, not what is allocated.
    EXPECT_EQ(fake_d3d::calls_of("alloc_ddsx_tex").back().find("alloc_ddsx_tex(64x64 l7"), 0u);
    release_managed_tex(id);
    zgs_tex_quality = 0;
  }
}

TEST_F(TexPacks, QualityChangesApplyNowOrQueueOnceWhileThePackIsBusy)
{
  const std::string p = pack("a.dxp.bin", DxpPackWriter().addDdsx("r*", plain_ddsx(4, 4, 1, 1)));
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  BaseTexture *t = acquire("r*");
  ASSERT_NE(t, nullptr);
  const TEXTUREID id = held.back();
  DDSxTexturePack2::Factory &f = *entry(p)->pack->factory;
  EXPECT_TRUE(f.changeTextureQuality(id, 5)); // not 0 or 1: no data
  EXPECT_EQ(fake_d3d::state(t)->reqQL, -1);

  std::atomic<int> step{0};
  // The lock is held by another thread, so the main thread finds it taken. step passes the turn: 1
  // says the lock is held, 2 asks to let it go.
  std::thread holder(
      [&]
      {
        f.texLock.lock();
        step = 1;
        while (step != 2) std::this_thread::yield();
        f.texLock.unlock();
      });
  while (step != 1) std::this_thread::yield();
  // False means the change was queued and not applied. The second request for the same texture
  // replaces the level of the first, so one entry remains, with level 0.
  EXPECT_FALSE(f.changeTextureQuality(id, 1));
  EXPECT_FALSE(f.changeTextureQuality(id, 0));
  EXPECT_EQ(f.requests.size(), 1);
  EXPECT_EQ(f.requests[0].level, 0);
  EXPECT_EQ(DDSxTexturePack2::Factory::cqrTotal.load(), 1);
  step = 2;
  // The holder must have let go of the lock before the queue is worked off.
  holder.join();
  f.processChangeQualityRequests();
  EXPECT_EQ(f.requests.size(), 0);
  EXPECT_EQ(DDSxTexturePack2::Factory::cqrTotal.load(), 0);
  // The level from the last request is what reaches the driver; the 1 asked for earlier is
  // dropped.
  EXPECT_EQ(fake_d3d::state(t)->reqQL, 0);
}

// ---- delayed loading -------------------------------------------------------

TEST_F(TexPacks, AcquiredTexturesAreStubsUntilTheLoaderFillsThemInFileOrder)
{
  DxpPackWriter w;
  for (int i = 0; i < 5; i++) w.addDdsx("d" + std::to_string(i) + "*", zlib_ddsx(8, 8, uint8_t(i * 40)));
  const std::string p = pack("d.dxp.bin", w);
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  std::vector<BaseTexture *> t;
  // Acquired out of order on purpose: the pass must sort its work by position in the file, as the
  // upload order below shows.
  for (int i : {3, 0, 4, 1, 2}) t.push_back(acquire(("d" + std::to_string(i) + "*").c_str()));
  for (TEXTUREID id : held) EXPECT_FALSE(check_managed_texture_loaded(id));
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 5);
  EXPECT_FALSE(ddsx::tex_pack2_perform_delayed_data_loading(1)); // nothing at priority 1
  fake_d3d::calls.clear();
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 0);
  std::vector<std::string> order;
  // "load_ddsx_tex_contents(" is 23 characters long, and the texture's name follows it.
  for (const std::string &c : fake_d3d::calls_of("load_ddsx_tex_contents")) order.push_back(c.substr(23, 3));
  EXPECT_EQ(order, (std::vector<std::string>{"d0*", "d1*", "d2*", "d3*", "d4*"}));
  for (TEXTUREID id : held) EXPECT_TRUE(check_managed_texture_loaded(id));
  Tab<char> data;
  ddsx::DDSxDataPublicHdr h;
  ASSERT_TRUE(ddsx::read_ddsx_contents("d3*", data, h));
  // t[0] is d3, the first one acquired. Reading the contents directly must give the same bytes
  // that the pass uploaded.
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), fake_d3d::uploaded(t[0]));
  EXPECT_EQ(h.w, 8);
}

TEST_F(TexPacks, NearRecordsShareAReadAreaAndFarOnesOpenAnother)
{
  DxpPackLayout l;
  DxpPackWriter w;
  // The textures get no data of their own. Their places in the file are written into the records
  // below, 24 bytes to a record, with the offset at 12 and the size at 16.
  for (const char *n : {"a*", "b*", "c*"}) w.add(n, 21, 4, 4, "");
  Bytes f = w.file(&l);
  const int ofs[] = {1000, 20000, 90000}, size[] = {500, 100, 10};
  for (int i = 0; i < 3; i++)
  {
    put32(f, 16 + l.recsOfs + 24 * i + 12, ofs[i]);
    put32(f, 16 + l.recsOfs + 24 * i + 16, size[i]);
  }
  // The file must reach the end of the last record, 90000 + 10, or the tables would be refused for
  // pointing past it.
  f.resize(90010);
  const std::string p = dir.put("areas.dxp.bin", f);
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  for (const char *n : {"c*", "a*", "b*"}) acquire(n);
  LogRecorder log({LOAD});
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  // The gap from 1500 to 20000 is read through, so the first two share one area. The gap from
  // 20100 to 90000 is too wide, so the third opens its own.
  EXPECT_EQ(ddsx_pack_areas(0), (std::vector<std::pair<int, int>>{{1000, 20100}, {90000, 90010}}));
  bool seen = false;
  // The data is 610 bytes, which shows as 0K, and the range from 1000 to 90010 is 89010 bytes,
  // which shows as 86K.
  for (const std::string &s : log.texts(LOAD)) seen |= s.find("(0K of 86K range in 2 areas)") != std::string::npos;
  EXPECT_TRUE(seen);
}

TEST_F(TexPacks, ARecordQueuedTwiceLoadsOnce)
{
  const std::string p = pack("a.dxp.bin", DxpPackWriter().addDdsx("twice*", zlib_ddsx(4, 4, 1)));
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  BaseTexture *t = acquire("twice*");
  DDSxTexturePack2::Factory &f = *entry(p)->pack->factory;
  {
    WinAutoLock l(f.texLock);
    // Puts the record into the queue a second time, under the factory's lock. Both entries must
    // leave the pending count, although there is one upload.
    f.toLoadAdd(0, 0);
  }
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 2);
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 0);
  EXPECT_EQ(fake_d3d::upload_count(t), 1);
}

TEST_F(TexPacks, CeaseStopsAPassBeforeItsNextTexture)
{
  DxpPackWriter w;
  for (int i = 0; i < 4; i++) w.addDdsx("c" + std::to_string(i) + "*", zlib_ddsx(4, 4, uint8_t(i)));
  const std::string p = pack("a.dxp.bin", w);
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  for (int i = 0; i < 4; i++) acquire(("c" + std::to_string(i) + "*").c_str());
  EXPECT_FALSE(ddsx::cease_delayed_data_loading(0)); // nothing runs
  int uploads = 0;
  // The hook runs inside the pass, which is the one moment when a cease request finds something to
  // stop. The texture being uploaded is finished, and the other three stay pending.
  fake_d3d::on_ddsx_upload = [&](BaseTexture *)
  {
    if (++uploads == 1)
    {
      EXPECT_TRUE(ddsx::cease_delayed_data_loading(0));
    }
  };
  LogRecorder log({LOAD});
  // An interrupted pass still returns true, so the pending count is what tells that work is left.
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 3);
  EXPECT_TRUE(log.hasText("performDelayedLoad(0) interrupted, pending=3"));
  fake_d3d::on_ddsx_upload = nullptr;
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  for (TEXTUREID id : held) EXPECT_TRUE(check_managed_texture_loaded(id));
}

TEST_F(TexPacks, AFailedUploadLeavesTheStubAndTheNextCallRetries)
{
  const std::string p = pack("a.dxp.bin", DxpPackWriter().addDdsx("f*", zlib_ddsx(4, 4, 1)));
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  BaseTexture *t = acquire("f*");
  fake_d3d::fail_next("load_ddsx_tex_contents");
  {
    LogRecorder log({LOGLEVEL_ERR});
    ddsx::tex_pack2_perform_delayed_data_loading(0);
    EXPECT_TRUE(log.hasText("error loading tex f*"));
  }
  EXPECT_FALSE(check_managed_texture_loaded(held[0]));
  // After the failure the load state is back at 0 and the texture counts as pending again, which
  // is what lets the next call pick it up. The failed attempt is not counted as an upload.
  EXPECT_EQ(entry(p)->pack->factory->texProps[0].ldState, 0);
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 1);
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  EXPECT_TRUE(check_managed_texture_loaded(held[0]));
  EXPECT_EQ(fake_d3d::upload_count(t), 1);
}

// ---- background loading --------------------------------------------------

TEST_F(TexPacks, LoadingJobsRunOnTheirManagerWithinTheirLimit)
{
  const int m = startJobManager();
  std::vector<BaseTexture *> t = acquiredPack("bg", 3);
  GateJob gate;
  ASSERT_TRUE(cpujobs::add_job(m, &gate, false, false));
  // Until the gate job runs, the manager could take the loading job at once, and the counts below
  // would depend on timing.
  ASSERT_TRUE(poll_until([&] { return gate.started.load(); }, 20000));
  ddsx::tex_pack2_perform_delayed_data_loading_async(0, m, false, 1);
  // The last argument is the limit on jobs for this priority. One is already queued, so this call
  // adds nothing to either count.
  ddsx::tex_pack2_perform_delayed_data_loading_async(0, m, false, 1); // at its limit: not queued
  EXPECT_EQ(ddsx_pack::async_jobs_of_manager(m), 1);
  EXPECT_EQ(ddsx_pack::async_jobs[0], 1);
  EXPECT_FALSE(ddsx_pack::should_start_load_prio(0)); // one is on its way
  {
    // A manager that does not run refuses the job; its counts are undone.
    LogRecorder log({LOGLEVEL_ERR});
    ddsx::tex_pack2_perform_delayed_data_loading_async(0, cpujobs::MAX_JOB_MGR_COUNT - 1, false, 1);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  EXPECT_EQ(ddsx_pack::async_jobs_of_manager(cpujobs::MAX_JOB_MGR_COUNT - 1), 0);
  EXPECT_EQ(ddsx_pack::async_jobs[0], 1);
  for (BaseTexture *x : t) EXPECT_EQ(fake_d3d::upload_count(x), 0);
  fake_d3d::calls.clear();
  gate.open = true;
  ASSERT_TRUE(poll_until([&] { return !cpujobs::is_job_manager_busy(m); }, 20000));
  // Finished jobs are released before the counts are read.
  cpujobs::release_done_jobs();
  EXPECT_EQ(ddsx_pack::async_jobs_of_manager(m), 0);
  EXPECT_EQ(ddsx_pack::async_jobs[0], 0);
  for (BaseTexture *x : t) EXPECT_EQ(fake_d3d::upload_count(x), 1);
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 0);
  // The job loads on a secondary graphics context.
  const std::vector<std::string> &c = fake_d3d::calls;
  const auto first = std::find_if(c.begin(), c.end(), [](const std::string &x) { return x.rfind("load_ddsx", 0) == 0; });
  const auto last = std::find_if(c.rbegin(), c.rend(), [](const std::string &x) { return x.rfind("load_ddsx", 0) == 0; });
  ASSERT_NE(first, c.end());
  // Command 19 must come before the first upload and 20 after the last. The second search runs
  // backwards from the end of the record, so it covers just the calls after the last upload.
  EXPECT_NE(std::find(c.begin(), first, "driver_command(19)"), first);
  EXPECT_NE(std::find(c.rbegin(), last, "driver_command(20)"), last);
}

TEST_F(TexPacks, InterruptingBackgroundLoadingDropsItsJobsAndWaitsForItsManager)
{
  // Makes the test's thread the main one, as the interruption behaves differently there.
  init_main_thread_id();
  const int m = startJobManager();
  texmgr_internal::reload_jobmgr_id = m;
  ddsx::set_decoder_workers_count(2);
  std::vector<BaseTexture *> t = acquiredPack("ir", 3);
  GateJob gate;
  ASSERT_TRUE(cpujobs::add_job(m, &gate, false, false));
  ASSERT_TRUE(poll_until([&] { return gate.started.load(); }, 20000));
  // The two jobs sit behind the closed gate, so they are still in the queue when the call below
  // interrupts background loading.
  ddsx::tex_pack2_perform_delayed_data_loading_async(1, m, false, 8);
  ddsx::tex_pack2_perform_delayed_data_loading_async(1, m, false, 8);
  EXPECT_EQ(ddsx_pack::async_jobs[1], 2);

  // The main thread gives up on the busy manager after a few polls and loads itself.
  ddsx_pack::interrupt_main_polls = 2;
  {
    LogRecorder log({LOGLEVEL_WARN});
    EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
    EXPECT_TRUE(log.hasText("failed to interrupt_texq_loading() from main thread"));
  }
  EXPECT_EQ(ddsx_pack::async_jobs[1], 0); // taken off the queue and released unrun
  EXPECT_EQ(ddsx_pack::async_jobs_of_manager(m), 0);
  EXPECT_FALSE(texmgr_internal::texq_load_disabled);
  // The main thread loaded the textures itself although the gate job was still occupying the
  // manager.
  for (BaseTexture *x : t) EXPECT_EQ(fake_d3d::upload_count(x), 1);

  // Any other thread waits for the manager's job to end.
  std::atomic<bool> done{false};
  std::thread other(
      [&]
      {
        ddsx::reload_active_textures(0);
        done = true;
      });
  // The flag shows that the other thread has begun to interrupt. It cannot finish while the gate
  // is closed, so done must still be false.
  ASSERT_TRUE(poll_until([&] { return texmgr_internal::texq_load_disabled.load(); }, 20000));
  EXPECT_FALSE(done);
  gate.open = true;
  other.join();
  EXPECT_FALSE(texmgr_internal::texq_load_disabled);
  // The reload puts the three loaded textures back into the queue without uploading them; the job
  // below does that and brings each to its second upload.
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 3);

  // A loading job of the reload manager itself interrupts without waiting for itself.
  ddsx::tex_pack2_perform_delayed_data_loading_async(0, m, false, 1);
  ASSERT_TRUE(poll_until([&] { return !cpujobs::is_job_manager_busy(m); }, 20000));
  cpujobs::release_done_jobs();
  for (BaseTexture *x : t) EXPECT_EQ(fake_d3d::upload_count(x), 2);
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 0);
}

TEST_F(TexPacks, ReleasingAPackThatABackgroundJobReadsWaitsForTheJob)
{
  const int m = startJobManager();
  texmgr_internal::reload_jobmgr_id = m;
  const std::string p = pack("rl.dxp.bin", DxpPackWriter().addDdsx("rl*", zlib_ddsx(4, 4, 1)));
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  // A background job holding the pack lock's read share, as a loading call does.
  struct Reader : GateJob
  {
    void doJob() override
    {
      // Taken before the base class reports started, so once the test sees started the lock is
      // certainly held. It is dropped when doJob returns.
      ddsx_pack::ReadLock lock;
      GateJob::doJob();
    }
  } reader;
  ASSERT_TRUE(cpujobs::add_job(m, &reader, false, false));
  ASSERT_TRUE(poll_until([&] { return reader.started.load(); }, 20000));
  std::atomic<int> res{-1};
  std::thread other(
      [&]
      {
        int r = -1;
        ddsx::release_tex_pack2(p.c_str(), &r);
        res = r;
      });
  ASSERT_TRUE(poll_until([&] { return texmgr_internal::texq_load_disabled.load(); }, 20000));
  // Still the starting value: the release has to wait, because dropping the pack now would take it
  // away from its reader.
  EXPECT_EQ(res, -1);
  reader.open = true;
  other.join();
  EXPECT_EQ(res, 1);
  EXPECT_FALSE(texmgr_internal::texq_load_disabled);
  EXPECT_EQ(ddsx_pack::registry.size(), 0);
}

namespace
{
// At file scope, since the hook captures nothing. The mutex is there because lock waits may be
// reported from several threads.
std::vector<std::string> lock_waits;
std::mutex lock_waits_mutex;
} // namespace

TEST_F(TexPacks, TheLoadersShareOfThePackLockGoesToTheLockProfiler)
{
  // The pack is loaded before the hook is set, so the list holds what the loading pass reports and
  // nothing from the setup.
  acquiredPack("pf", 1);
  lock_waits.clear();
  zarvo_profiler_reg_lock_time = [](const char *name, int kind, unsigned)
  {
    std::lock_guard<std::mutex> l(lock_waits_mutex);
    if (kind == 3) lock_waits.push_back(name);
  };
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  zarvo_profiler_reg_lock_time = nullptr;
  EXPECT_EQ(lock_waits, std::vector<std::string>{"tex_pack2_perform_delayed_data_loading"});
}

// ---- decoder workers -------------------------------------------------------

TEST_F(TexPacks, WorkerCountsAreClampedAndRebuildTheRing)
{
  // The columns are the count asked for, the previous count returned, the ring size and the job
  // count. One worker counts as none, as the next call returns 0. Three workers get 6 jobs in a
  // ring of 8, and 20 is cut to 8, which gives 16 and 16.
  struct Step
  {
    int n, prev, ring, jobs;
  } steps[] = {{1, 0, 0, 0}, {3, 0, 8, 6}, {3, 3, 8, 6}, {20, 3, 16, 16}, {0, 8, 0, 0}};
  for (const Step &s : steps)
  {
    EXPECT_EQ(ddsx::set_decoder_workers_count(s.n), s.prev) << s.n;
    EXPECT_EQ(ddsx_pack::decoder_ring_size(), s.ring) << s.n;
    EXPECT_EQ(ddsx_pack::decoder_job_count(), s.jobs) << s.n;
  }
}

TEST_F(TexPacks, APushIntoAFullRingWaitsThenDecodesOnTheLoader)
{
  ddsx_pack::set_decoder_ctx(4, false); // ring of 8, 8 jobs, nobody taking them
  ddsx::Header h = {};
  h.label = ddsx::Header::LABEL, h.w = h.h = 1, h.levels = 1, h.bitsPerPixel = 32;
  BaseTexture *tex = d3d::alloc_ddsx_tex(h, 0, 0, 0, "ring");
  int8_t ld[8] = {};
  std::vector<ddsx_pack::DecodeJob *> jobs;
  for (int i = 0; i < 8; i++)
  {
    ddsx_pack::DecodeJob *j = ddsx_pack::acquire_decode_job();
    ASSERT_NE(j, nullptr);
    // The data block goes along with the job; the test does not free it.
    j->tex = tex, j->hdr = &h, j->data = (char *)tmpmem->alloc(1), j->size = 0, j->name = "ring", j->packName = "p";
    j->ldState = &ld[i], j->ldStateHq = nullptr, j->texId = -1, j->ql = 0;
    jobs.push_back(j);
  }
  // A ring of 8 takes 7 jobs, so the eighth push is the one that finds it full.
  for (int i = 0; i < 7; i++) EXPECT_TRUE(ddsx_pack::push_decode_job(jobs[i]));
  // With no workers the ring cannot empty, so the push would wait for the whole limit. Zero makes
  // it give up at once, and TearDown restores the limit.
  ddsx_pack::dec_wait_limit_ms = 0;
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_FALSE(ddsx_pack::push_decode_job(jobs[7]));
  EXPECT_EQ(log.lines().size(), 1u);
  // The refused job was decoded on the calling thread, so its state has moved on, while the queued
  // ones are untouched.
  EXPECT_EQ(ld[7], 1);
  EXPECT_EQ(ld[0], 0);
  // The queued jobs still point at the texture and the states, so the decoders are shut down
  // first.
  ddsx_pack::shutdown_decoders();
  tex->destroy();
}

TEST_F(TexPacks, WorkersUploadTheSameBytesAsSerialDecoding)
{
  DxpPackWriter w;
  const int N = 120;
  // Numbers from 1000 up have equal length, so the order by name is the order by number. The seeds
  // i * 3 differ for all 120 even after wrapping at 256, so swapped textures would show.
  for (int i = 0; i < N; i++) w.addDdsx("w" + std::to_string(1000 + i) + "*", zlib_ddsx(16, 8, uint8_t(i * 3)));
  const std::string p = pack("w.dxp.bin", w);
  std::vector<std::vector<uint8_t>> serial;
  // The round without workers comes first and supplies the bytes that the others are compared
  // with.
  for (int workers : {0, 2, 5, 8})
  {
    ddsx::set_decoder_workers_count(workers);
    ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
    std::vector<BaseTexture *> t;
    for (int i = 0; i < N; i++) t.push_back(acquire(("w" + std::to_string(1000 + i) + "*").c_str()));
    EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
    std::vector<std::vector<uint8_t>> got;
    for (BaseTexture *x : t) got.push_back(fake_d3d::uploaded(x));
    for (TEXTUREID id : held) EXPECT_TRUE(check_managed_texture_loaded(id)) << workers;
    if (serial.empty())
      serial = got;
    else
      EXPECT_EQ(got, serial) << workers << " workers";
    // Each round needs textures that have not been loaded, so the references and then the pack are
    // given back. held is cleared so that TearDown does not release them again.
    for (TEXTUREID id : held) release_managed_tex(id);
    held.clear();
    ddsx::release_tex_pack2(p.c_str());
  }
}

TEST_F(TexPacks, EightWorkersTakeManyJobsWithoutLosingOne)
{
  ddsx::set_decoder_workers_count(8);
  DxpPackWriter w;
  // 500 textures against the 16 jobs and 16 ring places of eight workers: both are used over again
  // some thirty times in one pass.
  const int N = 500;
  for (int i = 0; i < N; i++) w.addDdsx("m" + std::to_string(10000 + i) + "*", zlib_ddsx(4, 4, uint8_t(i)));
  const std::string p = pack("m.dxp.bin", w);
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  std::vector<BaseTexture *> t;
  for (int i = 0; i < N; i++) t.push_back(acquire(("m" + std::to_string(10000 + i) + "*").c_str()));
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  int loaded = 0;
  for (BaseTexture *x : t) loaded += fake_d3d::upload_count(x);
  EXPECT_EQ(loaded, N);
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 0);
}

// ---- array textures --------------------------------------------------------

TEST_F(TexPacks, ArraySlicesComeFromPacksNamesAndFilesAndMustMatch)
{
  const std::string p = pack("arr.dxp.bin", DxpPackWriter()
                                                .addDdsx("s0*", plain_ddsx(4, 4, 2, 1))
                                                .addDdsx("s1*", plain_ddsx(4, 4, 3, 2))
                                                .addDdsx("s2*", plain_ddsx(4, 4, 1, 3))
                                                .addDdsx("cube*", plain_ddsx(4, 4, 1, 4, ddsx::Header::FLG_CUBE)));
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  const std::string file = dir.put("f.ddsx", plain_ddsx(4, 4, 2, 9));
  // The three slices are named in three ways: a pack texture, the same kind of name without its
  // star, and a file on disk.
  const char *ok[] = {"s0*", "s1", file.c_str()};
  const TEXTUREID id = add_managed_array_texture("arr:ok", make_slice(ok, 3));
  ASSERT_NE(id, BAD_TEXTUREID);
  held.push_back(id);
  BaseTexture *t = acquire_managed_tex(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->restype(), (int)RES3D_ARRTEX);
  // The first slice sets the size and level count of the whole array.
  EXPECT_EQ(fake_d3d::calls_of("alloc_ddsx_tex").back().find("alloc_ddsx_tex(4x4 l2"), 0u);
  EXPECT_EQ(fake_d3d::slice_data(t, 0), std::vector<uint8_t>(4 * 4 * 4 + 2 * 2 * 4, 1));
  // This source has three levels, one more than the array, and that is accepted: 64 + 16 + 4
  // bytes. The reverse, a slice with fewer levels, is the first refused case below.
  EXPECT_EQ(fake_d3d::slice_data(t, 1).size(), size_t(4 * 4 * 4 + 2 * 2 * 4 + 4));
  EXPECT_EQ(fake_d3d::slice_data(t, 2), std::vector<uint8_t>(4 * 4 * 4 + 2 * 2 * 4, 9));

  struct Case
  {
    const char *second;
    const char *fatal;
  } cases[] = {
      {"s2*", "add_managed_array_texture(arr:bad): r.hdr(s0*) {f=00000015 4x4 l=2,0} != r.hdr(s2*) {f=00000015 4x4 l=1;0}"},
      {"cube*", "add_managed_array_texture(arr:bad): hdr(cube*) bad flags=00000800"},
      {"nothing*", "add_managed_array_texture(arr:bad): failed to resolve nothing*"},
  };
  for (const Case &c : cases)
  {
    FatalRecorder fatals;
    const char *s[] = {"s0*", c.second};
    EXPECT_EQ(add_managed_array_texture("arr:bad", make_slice(s, 2)), BAD_TEXTUREID) << c.second;
    ASSERT_EQ(fatals.messages().size(), 1u) << c.second;
    EXPECT_NE(fatals.messages()[0].find(c.fatal), std::string::npos) << fatals.messages()[0];
  }
  FatalRecorder fatals;
  // The name belongs to a pack texture already, and an array does not take it over.
  EXPECT_EQ(add_managed_array_texture("s0*", make_slice(ok, 3)), BAD_TEXTUREID);
  EXPECT_NE(fatals.messages().at(0).find("trying to replace existing texID"), std::string::npos);
}

TEST_F(TexPacks, AnArraySliceWithAHighQualityPartGetsAllItsLevels)
{
  DdsxDesc hq;
  hq.w = hq.h = 64, hq.levels = 2, hq.flags = ddsx::Header::FLG_HQ_PART, hq.lowQualitySkip = 1;
  const std::string b = pack("b.dxp.bin", DxpPackWriter().addDdsx("h*", plain_ddsx(16, 16, 6, 1, 0, 2)));
  const std::string h =
      pack("h.dxp.bin",
           DxpPackWriter().addHqPart("h*", write_ddsx(hq, Bytes(ddsx_surface_size(hq, 0) + ddsx_surface_size(hq, 1), 7))));
  // The base goes first, as a part without its base is left out when its pack is loaded.
  ASSERT_TRUE(ddsx::load_tex_pack2(b.c_str()));
  ASSERT_TRUE(ddsx::load_tex_pack2(h.c_str()));
  const char *s[] = {"h*"};
  const TEXTUREID id = add_managed_array_texture("arr:hq", make_slice(s, 1));
  ASSERT_NE(id, BAD_TEXTUREID);
  held.push_back(id);
  BaseTexture *t = acquire_managed_tex(id);
  ASSERT_NE(t, nullptr);
  const std::string alloc = fake_d3d::calls_of("alloc_ddsx_tex").back();
  // Two levels from the part and six from the base make 8, starting at the part's 64 x 64.
  EXPECT_EQ(alloc.find("alloc_ddsx_tex(64x64 l8 hq0 s02"), 0u) << alloc;
  // The base levels first, then the high-quality part's.
  const std::vector<uint8_t> got = fake_d3d::slice_data(t, 0);
  // The base's levels take 1368 bytes and the part's 20480, together 21848. The first byte must
  // then be the base's fill and the last the part's.
  ASSERT_EQ(got.size(), size_t(16 * 16 * 4 + 8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4 + 4 + 4 + 64 * 64 * 4 + 32 * 32 * 4));
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got.back(), 7);
}

TEST_F(TexPacks, ADifferenceTextureWaitsForItsBasesCopy)
{
  const std::string b = pack("base.dxp.bin", DxpPackWriter().addDdsx("base*", plain_ddsx(4, 4, 1, 1)));
  const std::string d =
      pack("diff.dxp.bin", DxpPackWriter().addDdsx("diff*?Sbase", plain_ddsx(4, 4, 1, 2, ddsx::Header::FLG_NEED_PAIRED_BASETEX)));
  ASSERT_TRUE(ddsx::load_tex_pack2(b.c_str()));
  ASSERT_TRUE(ddsx::load_tex_pack2(d.c_str()));
  // The text after ?S names the base texture, without its star.
  BaseTexture *diff = acquire("diff*?Sbase");
  ASSERT_NE(diff, nullptr);
  const TEXTUREID base_id = get_managed_texture_id("base*", 1);
  BaseTexture *base = d3d::get_paired_basetex(diff);
  ASSERT_FALSE(d3d::is_paired_basetex_ref_invalid(base));
  EXPECT_EQ(get_managed_texture_refcount(base_id, 1), 1); // the difference texture's reference
  {
    LogRecorder log({LOGLEVEL_WARN});
    // The first pass cannot decode a difference without the base's bytes, so it puts the texture
    // back in the queue and the pending count stays at 1.
    ddsx::tex_pack2_perform_delayed_data_loading(0);
    EXPECT_TRUE(log.hasText("repost <diff*?Sbase> for later loading (paired basetex <base*> not ready yet)"));
  }
  EXPECT_EQ(fake_d3d::upload_count(diff), 0);
  EXPECT_EQ(texmgr_internal::get_pending_tex_prio(0), 1);
  const uint8_t copy[4] = {1, 2, 3, 4};
  // Giving the base its copy in system memory is what lets the second pass go through.
  fake_d3d::set_sysmem_copy(base, copy, 4);
  EXPECT_TRUE(ddsx::tex_pack2_perform_delayed_data_loading(0));
  EXPECT_EQ(fake_d3d::upload_count(diff), 1);
  // Loaded, the difference texture gives its base back.
  EXPECT_EQ(get_managed_texture_refcount(base_id, 1), 0);
}

TEST_F(TexPacks, WaitsOnOtherThreadsEndAtTheirLimitWithAnErrorLine)
{
  // A limit of zero turns each of these waits into an immediate timeout, so the test can reach the
  // error paths without delay.
  ddsx_pack::dec_wait_limit_ms = 0;
  ddsx_pack::set_decoder_ctx(2, false); // nobody takes jobs
  ddsx::Header h = {};
  h.label = ddsx::Header::LABEL, h.w = h.h = 1, h.levels = 1, h.bitsPerPixel = 32;
  h.flags = ddsx::Header::FLG_NEED_PAIRED_BASETEX;
  BaseTexture *base = d3d::alloc_ddsx_tex(h, 0, 0, 0, "base");
  BaseTexture *tex = d3d::alloc_ddsx_tex(h, 0, 0, 0, "diff", base);
  int8_t ld[2] = {};
  {
    LogRecorder log({LOGLEVEL_ERR});
    ddsx_pack::DecodeJob *j = ddsx_pack::acquire_decode_job();
    j->tex = tex, j->hdr = &h, j->data = (char *)tmpmem->alloc(1), j->size = 0, j->name = "diff", j->packName = "p";
    j->ldState = &ld[0], j->ldStateHq = nullptr, j->texId = -1, j->ql = 0;
    ASSERT_TRUE(ddsx_pack::push_decode_job(j));
    // The pushed job stays in the ring because there are no workers, so the wait for an idle
    // decoder cannot succeed.
    EXPECT_FALSE(ddsx_pack::wait_decoders_idle());
    EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{"DDSx decoder: queue not drained after 0 ms"});
  }
  {
    // A job waiting on a base that never gets its copy decodes anyway.
    LogRecorder log({LOGLEVEL_ERR});
    // This job is a local and not one from the pool, so its fields are set by hand, and doJob runs
    // on this thread.
    ddsx_pack::DecodeJob j;
    j.done = 0, j.tex = tex, j.hdr = &h, j.data = (char *)tmpmem->alloc(1), j.size = 0, j.name = "diff", j.packName = "p";
    j.ldState = &ld[1], j.ldStateHq = nullptr, j.texId = -1, j.ql = 0;
    j.doJob();
    EXPECT_EQ(ld[1], 1);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].text.rfind("'diff' decoding gave up waiting for basetex", 0), 0u);
  }
  ddsx_pack::shutdown_decoders();
  tex->destroy();
  base->destroy();

  // Shutdown leaves the packs to a pass that does not end.
  const std::string p = pack("a.dxp.bin", DxpPackWriter().addDdsx("sd*", plain_ddsx(4, 4, 1, 1)));
  ASSERT_TRUE(ddsx::load_tex_pack2(p.c_str()));
  const int keep = ddsx_pack::shutdown_wait_ms;
  ddsx_pack::shutdown_wait_ms = 0;
  // Stands in for a loading pass that is still running: shutdown goes by this count. It must be
  // lowered again before TearDown, whose own shutdown would otherwise leave the pack registered
  // too.
  interlocked_increment(ddsx_pack::passes_in_flight);
  {
    LogRecorder log({LOGLEVEL_ERR});
    ddsx::shutdown_tex_pack2_data();
    EXPECT_EQ(log.texts(LOGLEVEL_ERR),
              std::vector<std::string>{"shutdown_tex_pack2_data: 1 loading passes still running after 0 ms"});
  }
  // The pack stays registered, since a pass that is still running could be reading it.
  EXPECT_EQ(ddsx_pack::registry.size(), 1);
  interlocked_decrement(ddsx_pack::passes_in_flight);
  ddsx_pack::shutdown_wait_ms = keep;
}
