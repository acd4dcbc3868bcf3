// Pictures and textures held by render elements: plain managed textures and
// picture-manager entries by name prefix, one reference whatever the number
// of updates, background loads that keep their owner alive, font textures
// and the frames of animated pictures, over the fake driver and image files
// written by the test kit.
#include "guiTestEnv.h"

#include <zaGUI/propNames.h>
#include <zaGUI/rendElemUtils.h>

#include <3d/createTexFactory.h>
#include <3d/fileTexFactory.h>
#include <3d/picMgr.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/cpuJobs.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <string>
#include <vector>

using namespace zagui;
using namespace testsupport;
namespace pm = PictureManager;

namespace
{
// Four bytes a pixel, all alike: 32 by 16 makes 2048 bytes. The tests look at sizes and
// references, not at the picture's content.
Bytes ddsx(int w, int h)
{
  DdsxDesc d;
  d.w = uint16_t(w), d.h = uint16_t(h);
  return write_ddsx(d, Bytes(size_t(w) * h * 4, 0x7f));
}

// Counts the size notifications, which is how the tests see that a late load has reported to its
// owner.
struct Owner final : IRenderElem
{
  int sizeChanges = 0;
  void onTexSizeChange() override { sizeChanges++; }
};

class RePictures : public guitest::GuiTest
{
protected:
  // The files and the base path are in place before the picture manager starts, and missing or
  // broken data blocks are made non-fatal until TearDown puts the flags back.
  void SetUp() override
  {
    GuiTest::SetUp();
    fake_d3d::reset();
    register_common_game_tex_factories();
    DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = false;
    zd_add_base_path(dir.withSlash().c_str());
    dir.put("ui/a.ddsx", ddsx(32, 16));
    dir.put("ui/b.ddsx", ddsx(8, 8));
    // Frame i is 4 + i wide and 20 - i high, from 4x20 to 8x16, so the widest and the tallest
    // frame differ and a maximum has to be taken on each axis.
    for (int i = 0; i < 5; i++) dir.put("ui/f" + std::to_string(i) + ".ddsx", ddsx(4 + i, 20 - i));
    pm::init(nullptr);
    // The owner is a member and not a heap object: this reference keeps its count from reaching 0
    // when a load gives its own back. TearDown expects exactly this one to be left.
    owner.addRef();
  }
  void TearDown() override
  {
    pm::discard_unused_picture();
    pm::release();
    DataBlock::fatalOnMissingFile = wasFatalMissing, DataBlock::fatalOnLoadFailed = wasFatalFailed;
    zd_remove_base_path(dir.withSlash().c_str());
    // Managed textures are registered by name for the whole process; any left by a test would
    // still be found by the next one.
    for (const char *n : {"ui/a.ddsx", "ui/b.ddsx", "ui/f0.ddsx", "ui/f1.ddsx", "ui/f2.ddsx", "ui/f3.ddsx", "ui/f4.ddsx"})
      if (TEXTUREID id = get_managed_texture_id(n); id != BAD_TEXTUREID) unregister_managed_tex(id);
    set_default_tex_factory(nullptr);
    EXPECT_EQ(owner.getRefCount(), 1);
    GuiTest::TearDown();
  }

  TempDir dir;
  Owner owner;
  AssertRecorder asserts;
  // Read when the fixture is constructed, before SetUp changes the flags.
  const bool wasFatalMissing = DataBlock::fatalOnMissingFile, wasFatalFailed = DataBlock::fatalOnLoadFailed;
};

TEST_F(RePictures, APlainTextureIsHeldOnceWhateverTheUpdates)
{
  PictureDescLight pic;
  // Starts as true so that the false below must have been written by the call.
  bool alt = true;
  EXPECT_TRUE(update_texture_by_name("ui/a.ddsx", pic, &alt));
  EXPECT_FALSE(alt);
  ASSERT_NE(pic.texId, BAD_TEXTUREID);
  EXPECT_EQ(pic.picId, -1);
  EXPECT_EQ(pic.size, (Point2{32, 16}));
  // The result tells whether the texture changed; the same name gives false and takes no second
  // reference.
  EXPECT_FALSE(update_texture_by_name("ui/a.ddsx", pic, &alt));
  EXPECT_EQ(get_managed_texture_refcount(pic.texId), 1);
  // Spelt otherwise, the name still resolves to the texture held.
  EXPECT_FALSE(update_texture_by_name("UI/A.ddsx", pic, &alt));
  EXPECT_EQ(get_managed_texture_refcount(pic.texId), 1);

  // "#" without a second "#" is still a managed texture; "!" asks for the other blend.
  TEXTUREID a = pic.texId;
  // The result is false although the blend flag flips: it speaks of the texture only, and the name
  // after the prefix is the one already held.
  EXPECT_FALSE(update_texture_by_name("#!ui/a.ddsx", pic, &alt));
  EXPECT_TRUE(alt);
  EXPECT_EQ(pic.picId, -1);
  EXPECT_EQ(get_managed_texture_refcount(a), 1);

  // Another name gives back the first: unused, it is unregistered.
  EXPECT_TRUE(update_texture_by_name("ui/b.ddsx", pic, nullptr));
  EXPECT_EQ(get_managed_texture_id("ui/a.ddsx"), BAD_TEXTUREID);
  EXPECT_EQ(pic.size, (Point2{8, 8}));
  // A null name drops the texture and zeroes the size, yet returns false.
  EXPECT_FALSE(update_texture_by_name(nullptr, pic, nullptr));
  EXPECT_EQ(pic.texId, BAD_TEXTUREID);
  EXPECT_EQ(pic.size, (Point2{0, 0}));
  EXPECT_EQ(fake_d3d::live_textures(), 0);

  // Freeing a pair that holds nothing leaves both ids as they were.
  TEXTUREID none = BAD_TEXTUREID;
  int none_pic = -1;
  free_texture(none, none_pic);
  EXPECT_EQ(none, BAD_TEXTUREID);
  EXPECT_EQ(none_pic, -1);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(RePictures, BackgroundPicturesNeedAnOwnerAndKeepItAlive)
{
  // Without an owner "@" is ignored: a plain texture.
  PictureDescLight plain;
  EXPECT_TRUE(update_texture_by_name("@ui/a.ddsx", plain, nullptr));
  EXPECT_EQ(plain.picId, -1);
  free_texture(plain);

  PictureDescLight pic(&owner);
  EXPECT_TRUE(update_texture_by_name("@ui/a.ddsx", pic, nullptr));
  ASSERT_NE(pic.picId, -1);
  EXPECT_EQ(pic.size, (Point2{32, 16}));
  EXPECT_EQ(owner.getRefCount(), 1) << "a load complete at once gives the owner back";
  // Compared with later counts rather than with a fixed number, since the manager holds references
  // of its own.
  int refs = pm::get_picture_ref_count(pic.picId);
  EXPECT_FALSE(update_texture_by_name("@ui/a.ddsx", pic, nullptr));
  EXPECT_EQ(pm::get_picture_ref_count(pic.picId), refs);
  // Saved because free_texture resets the id in the descriptor; only the descriptor's reference
  // goes.
  int id = pic.picId;
  free_texture(pic);
  EXPECT_EQ(pic.picId, -1);
  EXPECT_EQ(pm::get_picture_ref_count(id), refs - 1);

  // Through a property set, absent and present.
  ObjDynProps props(scene->getStrTable());
  EXPECT_FALSE(update_texture(PROPID_BG_IMG, props, pic, nullptr));
  props.setProp(PROPID_BG_IMG, "@ui/b.ddsx");
  EXPECT_TRUE(update_texture(PROPID_BG_IMG, props, pic, nullptr));
  EXPECT_EQ(pic.size, (Point2{8, 8}));
  free_texture(pic);
}

TEST_F(RePictures, ABackgroundLoadHoldsItsOwnerUntilThePictureArrives)
{
  dir.put("whiteTex.ddsx", ddsx(1, 1));
  // The manager started by SetUp is restarted, because the job manager comes from the settings
  // given to init. With it the load runs as a job and does not finish inside the update call.
  pm::release();
  cpujobs::init(2);
  const int mgr = cpujobs::create_virtual_job_manager(256 << 10, 0, "re-pic");
  ASSERT_GE(mgr, 0);
  DataBlock s;
  s.setInt("asyncLoadJobMgr", mgr);
  pm::init(&s);
  {
    PictureDescLight pic(&owner);
    EXPECT_TRUE(update_texture_by_name("@ui/a.ddsx", pic, nullptr));
    // One reference is the fixture's, the other belongs to the pending load.
    EXPECT_EQ(owner.getRefCount(), 2) << "the stub is shown meanwhile";
    // Finished jobs are released from this thread in each round, until the owner has been notified
    // exactly once.
    ASSERT_TRUE(testsupport::poll_until(
        [&]
        {
          cpujobs::release_done_jobs();
          return owner.sizeChanges == 1;
        }));
    EXPECT_EQ(owner.getRefCount(), 1);
    EXPECT_EQ(pic.size, (Point2{32, 16}));
    EXPECT_STREQ(get_managed_texture_name(pic.texId), "ui/a.ddsx");
    EXPECT_EQ(pm::get_picture_ref_count(pic.picId), 2) << "the manager's and the descriptor's";
    free_texture(pic);
  }
  // The picture manager goes before the job manager it loads through, and the job system last. It
  // is then started again because TearDown releases it.
  pm::release();
  cpujobs::destroy_virtual_job_manager(mgr, true);
  cpujobs::release_done_jobs();
  cpujobs::term(true, 5000);
  pm::init(nullptr);
  // TearDown's list does not name this texture, so it is unregistered here.
  if (TEXTUREID id = get_managed_texture_id("whiteTex"); id != BAD_TEXTUREID) unregister_managed_tex(id);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(RePictures, FontTexturesArePlainTexturesOnly)
{
  TEXTUREID ft = BAD_TEXTUREID;
  // The "!" is dropped from the name, so the plain spelling below finds the same texture and adds
  // no reference.
  update_font_tex("!ui/a.ddsx", ft);
  ASSERT_NE(ft, BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_refcount(ft), 1);
  update_font_tex("ui/a.ddsx", ft);
  EXPECT_EQ(get_managed_texture_refcount(ft), 1);
  // A name with two "#" is a picture entry: the assertion fires and the texture held before stays,
  // with its one reference.
  update_font_tex("#atlas#entry", ft);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"pic.picId == BAD_PICTUREID"}) << "a picture is refused";
  asserts.clear();
  EXPECT_EQ(get_managed_texture_refcount(ft), 1);
  update_font_tex(nullptr, ft);
  EXPECT_EQ(ft, BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_id("ui/a.ddsx"), BAD_TEXTUREID);
}

TEST_F(RePictures, AnimationFramesFollowTheFrameCount)
{
  ObjDynProps props(scene->getStrTable());
  // The frame index takes the place of "%d": five frames read ui/f0.ddsx to ui/f4.ddsx.
  props.setProp(PROPID_BG_IMG, "#ui/f%d.ddsx");
  props.setProp(PROPID_BG_ANIM_FRAMES, "5");
  props.setProp(PROPID_BG_ANIM_FPS, "12");
  Tab<int> tex(tmpmem), pics(tmpmem);
  int frames = 0, fps = 0;
  Point2 mx;
  EXPECT_TRUE(update_anim_texture(PROPID_BG_IMG, PROPID_BG_ANIM_FRAMES, PROPID_BG_ANIM_FPS, frames, fps, tex, pics, props, &mx));
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(fps, 12);
  ASSERT_EQ(pics.size(), 5);
  // Width 8 comes from frame 4 and height 20 from frame 0.
  EXPECT_EQ(mx, (Point2{8, 20}));
  std::vector<int> refs;
  for (int p : pics) refs.push_back(pm::get_picture_ref_count(p));
  // Kept aside because the next update shortens the array, and the dropped frame's count is
  // checked after that.
  int last = pics[4];

  props.setProp(PROPID_BG_ANIM_FRAMES, "3");
  EXPECT_TRUE(update_anim_texture(PROPID_BG_IMG, PROPID_BG_ANIM_FRAMES, PROPID_BG_ANIM_FPS, frames, fps, tex, pics, props, &mx));
  EXPECT_EQ(tex.size(), 3);
  EXPECT_EQ(pics.size(), 3);
  EXPECT_EQ(pm::get_picture_ref_count(pics[0]), refs[0]) << "an unchanged frame keeps one reference";
  EXPECT_EQ(pm::get_picture_ref_count(last), refs[4] - 1);
  // Frames 0 to 2 remain, 4x20, 5x19 and 6x18, so only the width shrinks.
  EXPECT_EQ(mx, (Point2{6, 20}));

  // An image text without "#": no frames at all.
  props.setProp(PROPID_BG_IMG, "ui/f%d.ddsx");
  EXPECT_FALSE(update_anim_texture(PROPID_BG_IMG, PROPID_BG_ANIM_FRAMES, PROPID_BG_ANIM_FPS, frames, fps, tex, pics, props, &mx));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(fps, 0);
  EXPECT_EQ(pics.size(), 0);
  EXPECT_EQ(mx, (Point2{0, 0}));

  // The name is never a format of its own: "%s" stays text, the index goes in once.
  props.setProp(PROPID_BG_IMG, "#ui/f%s%d%d%n.ddsx");
  props.setProp(PROPID_BG_ANIM_FRAMES, "1");
  // The maximum size is optional, so null is passed for it. The result is not checked; the point
  // is that odd format letters in a name do no harm and one entry comes out.
  update_anim_texture(PROPID_BG_IMG, PROPID_BG_ANIM_FRAMES, PROPID_BG_ANIM_FPS, frames, fps, tex, pics, props, nullptr);
  ASSERT_EQ(pics.size(), 1);
  // The arrays hold bare ids that nothing frees on leaving the scope, so the reference is given
  // back by hand; -1 marks a frame without a picture.
  for (int p : pics)
    if (p != -1) pm::free_picture(p);
}

// A web cache that reports its textures later.
struct LateWebcache final : IWebcacheTexFactory
{
  // Points to a flag outside the object, since it is read after the factory has been deleted.
  bool *gone;
  void (*cb)(void *) = nullptr;
  void *arg = nullptr;
  int requests = 0;
  explicit LateWebcache(bool *g) : gone(g) {}
  ~LateWebcache() override
  {
    TextureFactory::onTexFactoryDeleted(this);
    *gone = true;
  }
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
  // Only stores the callback, so the test decides when the load reports. A request counts as
  // pending only if it came with a callback.
  void request(TEXTUREID, bool &pending, void (*c)(void *), void *a) override
  {
    requests++;
    pending = c != nullptr;
    cb = c, arg = a;
  }
};

TEST_F(RePictures, AWebCacheLoadKeepsItsOwnerUntilItReports)
{
  bool gone = false;
  LateWebcache *wc = new LateWebcache(&gone);
  // Only its address is compared; it is never used as a real backend here.
  int backend = 0;
  set_webcache_tex_factory_internal(wc, (datacache::Backend *)&backend);
  EXPECT_EQ(get_webcache_internal(), (datacache::Backend *)&backend);
  {
    PictureDescLight pic(&owner);
    EXPECT_TRUE(update_texture_by_name("ui/a.ddsx", pic, nullptr));
    EXPECT_EQ(wc->requests, 1);
    ASSERT_NE(wc->cb, nullptr);
    EXPECT_EQ(owner.getRefCount(), 2);
    ASSERT_NE(pic.texId, BAD_TEXTUREID) << "the default factory makes the texture meanwhile";
    // Called by hand in place of a finished download: it gives back the owner's reference and
    // notifies it once.
    wc->cb(wc->arg);
    EXPECT_EQ(owner.getRefCount(), 1);
    EXPECT_EQ(owner.sizeChanges, 1);
    EXPECT_EQ(pic.size, (Point2{32, 16}));
    free_texture(pic);
  }
  // Without an owner nothing waits.
  PictureDescLight lone;
  // cb still held the callback of the first request, so null afterwards shows that this request
  // came without one.
  update_texture_by_name("ui/b.ddsx", lone, nullptr);
  EXPECT_EQ(wc->cb, nullptr);
  free_texture(lone);

  // Deletes the factory, so wc must not be used from here on; only the flag tells that it went.
  destroy_webcache();
  EXPECT_TRUE(gone);
  EXPECT_EQ(get_webcache_internal(), nullptr);
  EXPECT_TRUE(asserts.empty());
}
} // namespace
