// The picture manager over the fake driver and the game's texture
// factories: shared and case-folded pictures, references and discarding,
// the fallbacks, and atlases described in BLK files and packed ".ta.bin"
// files written by the test kit.
#include <3d/picMgr.h>

#include <3d/createTexFactory.h>
#include <3d/drv3d.h>
#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/basePath.h>
#include <util/str.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>
#include <testSupport/texAtlasWriter.h>

#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/process.h>

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

using namespace testsupport;
namespace pm = PictureManager;

namespace
{
// The tests that look for the manager's ordinary messages, such as "can't find picture", record
// under this tag; tests about errors use LOGLEVEL_ERR as well or instead.
constexpr int PICM = zar_log_tag("PICM");

// Makes a whole .ddsx file in memory with four filler bytes per pixel, so ddsx(64, 32) passes 64 *
// 32 * 4 = 8192 bytes of 0x7f. The tests here look at sizes and names, not at pixels. Both sides
// must fit in 16 bits.
Bytes ddsx(int w, int h)
{
  DdsxDesc d;
  d.w = uint16_t(w), d.h = uint16_t(h);
  return write_ddsx(d, Bytes(size_t(w) * h * 4, 0x7f));
}

// Gives a test a reset fake driver, the game's factories and a temporary folder mounted as a base
// path. It does not call pm::init(), because the tests pass different settings and one of them
// makes calls before init.
class Pictures : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    register_common_game_tex_factories();
    // As the launcher runs: a missing or broken description is not fatal.
    DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = false;
    zd_add_base_path(dir.withSlash().c_str());
  }
  // Undoes the test in order of dependency: first the manager lets go of its pictures, then the
  // names leave the registry, then the default factory goes, and the leak check comes last.
  void TearDown() override
  {
    // Must come before the names are unregistered, since a record that is still referenced would
    // only be marked as removed. Some tests have already released the manager themselves, so this
    // has to work as a second call too.
    pm::release();
    DataBlock::fatalOnMissingFile = wasFatalMissing, DataBlock::fatalOnLoadFailed = wasFatalFailed;
    zd_remove_base_path(dir.withSlash().c_str());
    // The texture registry is shared by the whole process, so names loaded by the tests are
    // dropped here; a name that was not loaded gives BAD_TEXTUREID and is skipped. A test that
    // loads a new name has to extend this list or unregister the name itself, as the two-thread
    // test does with "slow/a".
    for (const char *n :
         {"ui/logo.ddsx", "ui/other.ddsx", "gui/missing", "ui/skin.ta.bin", "ui/atlas.ddsx", "common/atlas.ddsx", "atlas.ddsx",
          "ui/anim.ddsx", "ui/bad.ta.bin", "ui/cut.ta.bin", "tex/missing", "whiteTex", "ui/zero.ddsx"})
      if (TEXTUREID id = get_managed_texture_id(n); id != BAD_TEXTUREID) unregister_managed_tex(id);
    set_default_tex_factory(nullptr);
    // This factory object outlives the fixture, and an id left in it could name a record that was
    // just unregistered and whose index is used again.
    FileTextureFactory::self.missingTexId = BAD_TEXTUREID;
    EXPECT_EQ(fake_d3d::live_textures(), 0);
  }
  // Returns the filled descriptor, with picId -1 when nothing was found. A successful lookup takes
  // a reference; unless the test frees it, pm::release() in TearDown() ends it.
  pm::PicDesc get(const char *name)
  {
    pm::PicDesc d;
    pm::get_picture(name, d);
    return d;
  }

  TempDir dir;
  AssertRecorder asserts;
  // Read while the fixture is constructed, before SetUp() clears the switches, so TearDown() puts
  // back the values from before the test.
  const bool wasFatalMissing = DataBlock::fatalOnMissingFile, wasFatalFailed = DataBlock::fatalOnLoadFailed;
};

TEST_F(Pictures, AFileIsOnePictureWhateverTheCase)
{
  dir.put("ui/logo.ddsx", ddsx(64, 32));
  pm::init(nullptr);
  int a = -1, b = -1;
  TEXTUREID ta = BAD_TEXTUREID, tb = BAD_TEXTUREID;
  Point2 size{0, 0};
  // The outputs after the texture id are optional, and here the size alone is asked for. A true
  // result does not mean that a picture was found, which is why the id is checked separately.
  EXPECT_TRUE(pm::get_picture_ex("ui/logo.ddsx", a, ta, nullptr, nullptr, &size));
  ASSERT_GE(a, 0);
  EXPECT_NE(ta, BAD_TEXTUREID);
  EXPECT_EQ(size.x, 64);
  EXPECT_EQ(size.y, 32);
  EXPECT_EQ(pm::get_picture_ref_count(a), 2); // the manager's and ours
  EXPECT_TRUE(pm::get_picture_ex("UI/Logo.DDSX", b, tb));
  EXPECT_EQ(b, a);
  EXPECT_EQ(tb, ta);
  EXPECT_EQ(pm::get_picture_ref_count(a), 3);

  // By name, no reference is taken.
  Point2 texSize, uvSize;
  ASSERT_TRUE(pm::get_picture_size("ui/logo.ddsx", texSize, uvSize));
  EXPECT_EQ(texSize.x, 64);
  EXPECT_EQ(uvSize.x, 1);
  EXPECT_EQ(pm::get_picture_ref_count(a), 3);

  // add_picture of a live name adds the references it promises.
  EXPECT_EQ(pm::add_picture(nullptr, "ui/logo.ddsx", true), a);
  // From 3 to 5: with the last argument true, the call adds two references to a live picture,
  // where a lookup adds one.
  EXPECT_EQ(pm::get_picture_ref_count(a), 5);
  EXPECT_TRUE(asserts.empty());
}

// Giving back the caller's reference does not free a picture. It stays until
// discard_unused_picture(), and after that its id can go to another name.
TEST_F(Pictures, FreedPicturesGoAtTheNextDiscardAndTheirIdIsReused)
{
  dir.put("ui/logo.ddsx", ddsx(8, 8));
  dir.put("ui/other.ddsx", ddsx(4, 4));
  pm::init(nullptr);
  const pm::PicDesc d = get("ui/logo.ddsx");
  ASSERT_GE(d.picId, 0);
  EXPECT_EQ(fake_d3d::live_textures(), 1);
  pm::free_picture(d.picId);
  Point2 uv0, uv1;
  EXPECT_EQ(pm::get_picture_data(d.picId, uv0, uv1), d.texId); // the manager still holds it
  EXPECT_EQ(uv1.x, 1);
  pm::discard_unused_picture();
  EXPECT_EQ(pm::get_picture_data(d.picId, uv0, uv1), BAD_TEXTUREID);
  EXPECT_EQ(pm::get_picture_pix_size(d.picId).x, 0);
  EXPECT_EQ(fake_d3d::live_textures(), 0);
  const pm::PicDesc e = get("ui/other.ddsx");
  // The id alone cannot tell a reused slot from a stale one, so the width is checked as well: 4
  // belongs to the new file, 8 was the old one's.
  EXPECT_EQ(e.picId, d.picId);
  EXPECT_EQ(pm::get_picture_pix_size(e.picId).x, 4);
}

// One texture is added with a null name and one with an empty name; the two must not end up as one
// picture.
TEST_F(Pictures, TextureObjectsWithoutANameGetAManagedIdOfTheirOwn)
{
  pm::init(nullptr);
  BaseTexture *a = d3d::create_tex(nullptr, 16, 8, TEXFMT_A8R8G8B8, 1, "a"), *b = d3d::create_tex(nullptr, 4, 4, 0, 1, "b");
  ASSERT_TRUE(a && b);
  const int pa = pm::add_picture(a, nullptr, false), pb = pm::add_picture(b, "", false);
  ASSERT_GE(pa, 0);
  ASSERT_GE(pb, 0);
  EXPECT_NE(pa, pb);
  Point2 uv0, uv1;
  const TEXTUREID ta = pm::get_picture_data(pa, uv0, uv1), tb = pm::get_picture_data(pb, uv0, uv1);
  ASSERT_NE(ta, BAD_TEXTUREID);
  ASSERT_NE(tb, BAD_TEXTUREID);
  EXPECT_NE(ta, tb);
  EXPECT_EQ(uv1.x, 1);
  // What a drawing of the picture binds is the texture itself.
  EXPECT_EQ(acquire_managed_tex(ta), a);
  // Balances the acquire inside the check above. Without it the record would still be referenced
  // after its picture is gone.
  release_managed_tex(ta);
  EXPECT_EQ(pm::get_picture_pix_size(pa).x, 16);
  EXPECT_STRNE(get_managed_texture_name(ta), get_managed_texture_name(tb));
  // The generated names go with the pictures; the textures stay their owner's.
  pm::free_picture(pa);
  pm::free_picture(pb);
  pm::discard_unused_picture();
  EXPECT_EQ(get_managed_texture_name(ta), nullptr);
  EXPECT_EQ(get_managed_texture_name(tb), nullptr);
  EXPECT_EQ(fake_d3d::live_textures(), 2);
  a->destroy();
  b->destroy();
}

TEST_F(Pictures, BadIdsAndCallsBeforeInitChangeNothing)
{
  dir.put("ui/logo.ddsx", ddsx(8, 8));
  pm::free_picture(0);
  pm::discard_unused_picture();
  // Any start value other than -1 would do: it shows that the call writes the output even when it
  // finds nothing.
  int id = 5;
  TEXTUREID t = BAD_TEXTUREID;
  EXPECT_TRUE(pm::get_picture_ex("ui/logo.ddsx", id, t));
  EXPECT_EQ(id, -1);
  EXPECT_EQ(pm::add_picture(nullptr, "ui/logo.ddsx", false), -1);

  pm::init(nullptr);
  const pm::PicDesc d = get("ui/logo.ddsx");
  // Three ways to miss: a negative id, the neighbour of the live one, and 1048576, far beyond the
  // few pictures made here.
  for (int bad : {-1, d.picId + 1, 1 << 20})
  {
    pm::free_picture(bad);
    Point2 uv0{9, 9}, uv1{9, 9}, ts, us;
    EXPECT_EQ(pm::get_picture_data(bad, uv0, uv1), BAD_TEXTUREID);
    EXPECT_EQ(uv0.x, 9); // outputs untouched
    EXPECT_FALSE(pm::get_picture_size(bad, ts, us));
    EXPECT_EQ(pm::get_picture_pix_size(bad).y, 0);
  }
  EXPECT_EQ(pm::get_picture_ref_count(d.picId), 2);
}

TEST_F(Pictures, NotFoundFallsBackToGuiMissingWhenItExists)
{
  pm::init(nullptr);
  {
    LogRecorder log({PICM});
    const pm::PicDesc d = get("");
    EXPECT_EQ(d.picId, -1);
    EXPECT_TRUE(log.hasText("can't find picture ''!"));
    ASSERT_EQ(asserts.conds().size(), 1u);
    EXPECT_EQ(asserts.reports()[0], "0 | [PICMAN] can't find picture ''!");
  }
  asserts.clear();
  // The file appears after init() and after a failed lookup, so the manager must not remember that
  // there was no fallback.
  dir.put("gui/missing.ddsx", ddsx(2, 2));
  const pm::PicDesc d = get("nothing#here");
  EXPECT_GE(d.picId, 0);
  EXPECT_STREQ(get_managed_texture_name(d.texId), "gui/missing");
  EXPECT_TRUE(asserts.empty());
}

TEST_F(Pictures, OverlongNamesAreRefused)
{
  pm::init(nullptr);
  LogRecorder log({LOGLEVEL_ERR});
  const std::string longName(600, 'a');
  // The long part stands alone, before the '#' and after it, giving names of 600, 602 and 608
  // characters. Each must be refused with one error.
  for (const std::string &n : {longName, longName + "#x", "ui/skin#" + longName})
  {
    const pm::PicDesc d = get(n.c_str());
    EXPECT_EQ(d.picId, -1) << n.size();
  }
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 3u);
  // Nothing was cut to a shorter name and registered.
  EXPECT_EQ(get_managed_texture_id(longName.substr(0, 515).c_str()), BAD_TEXTUREID);
}

// --- asynchronous loads ------------------------------------------------------

// The load job's debug sleep (7 ms) is where the test holds the job: it
// signals that it got there and waits for the gate.
std::atomic<bool> job_parked{false}, job_gate{false};
// Installed through set_sleep_source(). Only the length that the tests put into debugAsyncSleep is
// held; other callers still get a real sleep. Once a job is parked here, the test has to open the
// gate or the job never ends.
void held_sleep(int ms)
{
  if (ms != 7)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  job_parked = true;
  while (!job_gate) std::this_thread::yield();
}

// Collects what on_done() was told, one object per request. The callback gets a raw pointer to it,
// so it must outlive the load. The start value -2 keeps "not called" apart from the -1 of a
// missing picture.
struct Done
{
  std::atomic<int> calls{0};
  int picId = -2;
  TEXTUREID texId = BAD_TEXTUREID;
  Point2 uv1 = {0, 0};
};
// The counter is raised last, so a thread that sees calls at 1 also sees the ids and the uv
// written before it.
void on_done(int pic_id, TEXTUREID tex_id, const Point2 *, const Point2 *uv1, const Point2 *, void *arg)
{
  Done &d = *(Done *)arg;
  d.picId = pic_id, d.texId = tex_id;
  if (uv1) d.uv1 = *uv1;
  d.calls++;
}

// Follows one load from request to callback: the caller gets the stub at once, the job is held in
// its sleep, and the gate then lets it finish and report the real picture.
TEST_F(Pictures, AsyncLoadAnswersTheStubThenCallsBack)
{
  dir.put("ui/logo.ddsx", ddsx(8, 8));
  dir.put("whiteTex.ddsx", ddsx(1, 1));
  cpujobs::init(2);
  const int mgr = cpujobs::create_virtual_job_manager(256 << 10, 0, "picm");
  ASSERT_GE(mgr, 0);
  set_sleep_source(held_sleep);
  // Both flags are globals and keep their values from an earlier test; a gate left open would let
  // the job run straight through.
  job_parked = job_gate = false;
  DataBlock s;
  s.setInt("asyncLoadJobMgr", mgr);
  s.setInt("debugAsyncSleep", 7);
  pm::init(&s);

  const pm::PicDesc stub = get("whiteTex");
  Done done;
  int id = -1;
  TEXTUREID tex = BAD_TEXTUREID;
  Point2 uv1{0, 0};
  // The false result says that the answer is provisional: id and tex hold the stub, and on_done()
  // follows with the real picture.
  EXPECT_FALSE(pm::get_picture_ex("ui/logo.ddsx", id, tex, nullptr, &uv1, nullptr, on_done, &done));
  EXPECT_EQ(id, stub.picId);
  EXPECT_EQ(tex, stub.texId);
  ASSERT_TRUE(poll_until([] { return job_parked.load(); }));

  // While the job runs, the same name answers the stub at once, with no job.
  Done second;
  EXPECT_TRUE(pm::get_picture_ex("ui/logo.ddsx", id, tex, nullptr, nullptr, nullptr, on_done, &second));
  EXPECT_EQ(id, stub.picId);

  job_gate = true;
  ASSERT_TRUE(poll_until(
      [&]
      {
        cpujobs::release_done_jobs();
        return done.calls.load() == 1;
      }));
  EXPECT_NE(done.picId, stub.picId);
  EXPECT_STREQ(get_managed_texture_name(done.texId), "ui/logo.ddsx");
  EXPECT_EQ(done.uv1.x, 1);
  EXPECT_EQ(second.calls.load(), 0);
  EXPECT_EQ(pm::get_picture_ref_count(done.picId), 2); // the cache and the callback's receiver
  // The manager's own reference, the one from get() and one for each of the two get_picture_ex()
  // answers: 1 + 1 + 2 = 4.
  EXPECT_EQ(pm::get_picture_ref_count(stub.picId), 4);

  // Comes before the job manager is destroyed, because release() waits for load jobs that still
  // run there.
  pm::release();
  set_sleep_source(nullptr);
  cpujobs::destroy_virtual_job_manager(mgr, true);
  cpujobs::release_done_jobs();
  cpujobs::term(true, 5000);
  EXPECT_TRUE(asserts.empty());
}

// A stuck job holds release up for its limit only: counted in its own sleeps
// (which the test makes instant), then named in the log.
void instant_sleep(int ms)
{
  // The load job's sleep is still held at the gate, while a sleep of 10 ms returns at once. A
  // limit of 5000 ms counted in such steps is 500 calls that take no real time.
  if (ms == 7)
    held_sleep(ms);
  else if (ms != 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(Pictures, ReleaseGivesUpOnAStuckJob)
{
  dir.put("ui/logo.ddsx", ddsx(8, 8));
  dir.put("whiteTex.ddsx", ddsx(1, 1));
  cpujobs::init(2);
  const int mgr = cpujobs::create_virtual_job_manager(256 << 10, 0, "picm");
  ASSERT_GE(mgr, 0);
  set_sleep_source(instant_sleep);
  job_parked = job_gate = false;
  DataBlock s;
  s.setInt("asyncLoadJobMgr", mgr);
  s.setInt("debugAsyncSleep", 7);
  pm::init(&s);
  Done done;
  int id = -1;
  TEXTUREID tex = BAD_TEXTUREID;
  EXPECT_FALSE(pm::get_picture_ex("ui/logo.ddsx", id, tex, nullptr, nullptr, nullptr, on_done, &done));
  // The job has to be inside its held sleep before release() is called, so that exactly one is
  // surely running when release() counts.
  ASSERT_TRUE(poll_until([] { return job_parked.load(); }));
  {
    LogRecorder log({LOGLEVEL_ERR});
    pm::release();
    EXPECT_TRUE(log.hasText("PictureManager::release: 1 picture load jobs still running after 5000 ms"));
  }
  // The job finishes against the emptied tables and still reports.
  job_gate = true;
  ASSERT_TRUE(poll_until(
      [&]
      {
        cpujobs::release_done_jobs();
        return done.calls.load() == 1;
      }));
  set_sleep_source(nullptr);
  cpujobs::destroy_virtual_job_manager(mgr, true);
  cpujobs::release_done_jobs();
  cpujobs::term(true, 5000);
}

// A texture that loads with the lock left: a second request for the same
// name waits for it and shares its record and picture.
struct SlowFactory final : TextureFactory
{
  // made counts the creations; entered and gate hold a creation open, as job_parked and job_gate
  // do for a job.
  std::atomic<int> made{0};
  std::atomic<bool> entered{false}, gate{false};
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override
  {
    made++;
    entered = true;
    while (!gate) std::this_thread::yield();
    return d3d::create_tex(nullptr, 4, 4, 0, 1, "slow");
  }
  void releaseTexture(BaseTexture *t, TEXTUREID) override { t->destroy(); }
};

// Thread ta is held inside the factory while tb asks for the same name in another case. tb has to
// wait for that load instead of starting its own.
TEST_F(Pictures, OneNameLoadedFromTwoThreadsIsOnePicture)
{
  pm::init(nullptr);
  SlowFactory slow;
  set_default_tex_factory(&slow);
  int a = -1, b = -1;
  std::atomic<bool> bDone{false};
  std::thread ta(
      [&]
      {
        TEXTUREID t;
        pm::get_picture_ex("slow/a", a, t);
      });
  ASSERT_TRUE(poll_until([&] { return slow.entered.load(); }));
  std::thread tb(
      [&]
      {
        TEXTUREID t;
        pm::get_picture_ex("SLOW/A", b, t);
        bDone = true;
      });
  // Gives tb time to reach the wait. A slow tb cannot make the next check fail, as bDone is then
  // still false.
  for (int i = 0; i < 1000; i++) std::this_thread::yield();
  EXPECT_FALSE(bDone.load());
  slow.gate = true;
  // a and b are plain ints written by the threads, so they are read only after both joins.
  ta.join();
  tb.join();
  EXPECT_GE(a, 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(slow.made.load(), 1);
  EXPECT_EQ(pm::get_picture_ref_count(a), 3);
  EXPECT_EQ(fake_d3d::live_textures(), 1);
  // Not left to TearDown(), because slow is a local object: its texture must go back through
  // releaseTexture() while the factory still exists.
  pm::release();
  if (TEXTUREID id = get_managed_texture_id("slow/a"); id != BAD_TEXTUREID) unregister_managed_tex(id);
  set_default_tex_factory(nullptr); // before the factory goes
}

// --- atlases ----------------------------------------------------------------

TEST_F(Pictures, PackedAtlasIsReadBeforeItsBlk)
{
  // Both descriptions have a "btn", but at different places, so the uv tells which was read: the
  // left edge is 0 in the packed file and 32 / 64 = 0.5 in the BLK. The texture name in the packed
  // description does not count, as the texture is in the same file.
  AtlasTex t{"ignored.ddsx", 64, 64, {{"btn", 0, 0, 32, 16}}};
  dir.put("ui/skin.ta.bin", ta_bin_bytes(atlas_blk({t}), ddsx(64, 64)));
  AtlasTex other{"atlas.ddsx", 64, 64, {{"btn", 32, 0, 32, 16}}};
  dir.put("ui/skin.blk", atlas_blk({other}));
  pm::init(nullptr);
  const pm::PicDesc d = get("ui/skin#btn");
  ASSERT_GE(d.picId, 0);
  EXPECT_STREQ(get_managed_texture_name(d.texId), "ui/skin.ta.bin");
  EXPECT_FLOAT_EQ(d.uv0.x, 0);
  EXPECT_FLOAT_EQ(d.uv1.x, 0.5f);
  EXPECT_FLOAT_EQ(d.uv1.y, 0.25f);
  EXPECT_EQ(pm::get_picture_pix_size(d.picId).x, 32);

  DataBlock blk;
  String texName;
  ASSERT_TRUE(pm::load_tex_atlas_data("ui/skin", blk, texName));
  EXPECT_STREQ(texName.str(), "ui/skin.ta.bin");
  ASSERT_NE(blk.getBlockByName("tex"), nullptr);
  EXPECT_EQ(blk.getBlockByName("tex")->getReal("wd", 0), 64);
}

// A name with a leading slash starts at the root. Otherwise the folder of the atlas goes in front,
// and an atlas outside any folder adds nothing.
TEST_F(Pictures, AtlasTextureNamesResolveAgainstTheAtlasFolder)
{
  struct Case
  {
    const char *atlas, *texValue, *expected;
  } cases[] = {
      {"ui/a", "/common/atlas.ddsx", "common/atlas.ddsx"},
      {"ui/b", "atlas.ddsx", "ui/atlas.ddsx"},
      {"c", "atlas.ddsx", "atlas.ddsx"},
  };
  pm::init(nullptr);
  for (const Case &c : cases)
  {
    dir.put(std::string(c.atlas) + ".blk", atlas_blk({AtlasTex{c.texValue, 16, 16, {{"p", 0, 0, 8, 8}}}}));
    dir.put(c.expected, ddsx(16, 16));
    const pm::PicDesc d = get((std::string(c.atlas) + "#p").c_str());
    ASSERT_GE(d.picId, 0) << c.atlas;
    EXPECT_STREQ(get_managed_texture_name(d.texId), c.expected);
    DataBlock blk;
    String texName;
    ASSERT_TRUE(pm::load_tex_atlas_data(c.atlas, blk, texName));
    EXPECT_STREQ(texName.str(), c.expected);
  }
}

// With the data block's fatal switches on, as outside the launcher, an atlas
// without a description is reported and found nowhere; the program goes on.
TEST_F(Pictures, AMissingAtlasIsReportedNotFatal)
{
  // Switched on by hand because SetUp() turned them off. A loader that let a missing file go
  // through as fatal would show up in the fatals recorder.
  DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = true;
  dir.put("ui/here.blk", atlas_blk({AtlasTex{"atlas.ddsx", 16, 16, {{"p", 0, 0, 8, 8}}}}));
  dir.put("ui/atlas.ddsx", ddsx(16, 16));
  pm::init(nullptr);
  FatalRecorder fatals;
  LogRecorder log({PICM});
  EXPECT_EQ(get("ui/none#p").picId, -1);
  EXPECT_TRUE(log.hasText("cannot load blk file 'ui/none' (try to load texture 'p')"));
  DataBlock blk;
  String texName;
  EXPECT_FALSE(pm::load_tex_atlas_data("ui/none", blk, texName));
  EXPECT_TRUE(log.hasText("cannot load blk file 'ui/none.blk'"));
  EXPECT_GE(get("ui/here#p").picId, 0) << "a description that is there still loads";
  EXPECT_TRUE(fatals.empty()) << ::testing::PrintToString(fatals.messages());
  asserts.clear();
}

TEST_F(Pictures, AtlasEntriesStripesMirrorsAndBadBlocks)
{
  AtlasEntry noName{"", 0, 0, 4, 4};
  AtlasEntry noCount{"walk", 0, 0, 16, 16, 0, true, 0, 0};
  // "run" is a stripe of 3 frames numbered from 1, which makes run1 to run3. "flip" is mirrored
  // left to right and "both" in both directions. "off" starts at x = 64, just past the right edge.
  // The bad entries come fifth and sixth, and the messages checked below show that reading goes on
  // past a bad one.
  AtlasTex t{"anim.ddsx",
             64,
             32,
             {
                 {"run", 0, 0, 16, 16, 0, true, 3, 1},
                 {"flip", 0, 16, 16, 16, 1},
                 {"both", 16, 16, 16, 16, 3},
                 {"off", 64, 0, 8, 8},
                 noName,
                 noCount,
             }};
  // A texture block without a size makes no pictures and keeps no texture.
  AtlasTex zero{"zero.ddsx", 0, 16, {{"z", 0, 0, 4, 4}}};
  dir.put("ui/zero.ddsx", ddsx(16, 16));
  dir.put("ui/anim.blk", atlas_blk({t, zero}));
  dir.put("ui/anim.ddsx", ddsx(64, 32));
  pm::init(nullptr);
  LogRecorder log({PICM});
  // Frame k starts at (k - 1) * 16 / 64 and is 16 / 64 = 0.25 wide; its height is 16 / 32 = 0.5.
  const float xs[] = {0, 0.25f, 0.5f};
  for (int k = 1; k <= 3; k++)
  {
    const pm::PicDesc d = get(("ui/anim#run" + std::to_string(k)).c_str());
    ASSERT_GE(d.picId, 0) << k;
    EXPECT_FLOAT_EQ(d.uv0.x, xs[k - 1]);
    EXPECT_FLOAT_EQ(d.uv1.x, xs[k - 1] + 0.25f);
    EXPECT_FLOAT_EQ(d.uv1.y, 0.5f);
  }
  const pm::PicDesc flip = get("ui/anim#flip");
  // Mirroring swaps the uv corners. "flip" covers x from 0 to 16 of 64, so uv0.x is 0.25 and uv1.x
  // is 0, while y keeps its order.
  EXPECT_FLOAT_EQ(flip.uv0.x, 0.25f);
  EXPECT_FLOAT_EQ(flip.uv1.x, 0);
  EXPECT_FLOAT_EQ(flip.uv0.y, 0.5f);
  const pm::PicDesc both = get("ui/anim#both");
  EXPECT_FLOAT_EQ(both.uv0.x, 0.5f);
  EXPECT_FLOAT_EQ(both.uv0.y, 1);
  EXPECT_FLOAT_EQ(both.uv1.y, 0.5f);
  const pm::PicDesc off = get("ui/anim#off");
  // An entry wholly outside the texture still gives a picture, but with an empty uv rectangle.
  ASSERT_GE(off.picId, 0);
  EXPECT_EQ(off.uv0.x, 0);
  EXPECT_EQ(off.uv1.x, 0);
  EXPECT_EQ(off.uv1.y, 0);
  // The whole atlas was made at the first lookup, and bad blocks were logged and skipped.
  EXPECT_EQ(log.withFmt("cannot load blk file '%s' (try to load texture '%s')").size(), 0u);
  EXPECT_TRUE(log.hasText("invalid name for picture #5 in 'tex' #1 in 'ui/anim'"));
  EXPECT_TRUE(log.hasText("invalid count for picture #6 in 'tex' #1 in 'ui/anim'"));
  EXPECT_TRUE(log.hasText("zero texture size in 'tex' #2 in 'ui/anim'"));
  // ui/zero.ddsx does exist, so a count of 2 would mean that the block without a size had kept its
  // texture.
  EXPECT_EQ(fake_d3d::live_textures(), 1);
  // Every entry shares the one texture.
  EXPECT_EQ(flip.texId, off.texId);

  const pm::PicDesc none = get("ui/anim#nope");
  EXPECT_EQ(none.picId, -1);
  EXPECT_TRUE(log.hasText("can't find picture 'ui/anim#nope'!"));
}

TEST_F(Pictures, BrokenPackedAtlasesMakeNoPictures)
{
  const std::string desc = atlas_blk({AtlasTex{"x", 16, 16, {{"p", 0, 0, 8, 8}}}});
  dir.put("ui/bad.ta.bin", ta_bin_bytes(desc, ddsx(16, 16), TaBinBroken::WrongMagic));
  dir.put("ui/cut.ta.bin", ta_bin_bytes(desc, ddsx(16, 16), TaBinBroken::DescPastEnd));
  pm::init(nullptr);
  {
    LogRecorder log({PICM, LOGLEVEL_ERR});
    EXPECT_EQ(get("ui/bad#p").picId, -1);
    // The log tells the two kinds of damage apart: a wrong magic gives no message about a blk
    // file, a description running past the end does.
    EXPECT_EQ(log.withFmt("cannot load blk file '%s' (try to load texture '%s')").size(), 0u);
  }
  LogRecorder log({PICM, LOGLEVEL_ERR});
  EXPECT_EQ(get("ui/cut#p").picId, -1);
  EXPECT_TRUE(log.hasText("cannot load blk file 'ui/cut' (try to load texture 'p')"));
  DataBlock blk;
  String texName;
  EXPECT_FALSE(pm::load_tex_atlas_data("ui/bad", blk, texName));
  EXPECT_FALSE(pm::load_tex_atlas_data("ui/cut", blk, texName));
}
} // namespace
