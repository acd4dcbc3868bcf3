// The dynamic texture atlas (margins, ageing, re-added keys) and its staging
// pages, over the fake driver with a driven frame counter.
#include <3d/dynAtlas.h>

#include <startup/globals.h>
#include <testSupport/fakeDrv3d.h>

#include <gtest/gtest.h>

namespace
{
struct FrameGuard
{
  unsigned was = zarvo_frame_no;
  ~FrameGuard() { zarvo_frame_no = was; }
};

void make(DynamicAtlasTex &a, int w, int h)
{
  a.size = {w, h};
  a.invSize = {1.f / w, 1.f / h};
  a.packer.Init(w, h);
}

TEST(DynamicAtlasTex, MarginSurroundsTheItem)
{
  FrameGuard fg;
  DynamicAtlasTex a;
  make(a, 64, 64);
  DynamicAtlasTex::ItemData *it = a.addItem(3, 4, 13, 24, 77);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->w, 10);
  EXPECT_EQ(it->h, 20);
  EXPECT_EQ(it->x, 1);
  EXPECT_EQ(it->y, 1);
  EXPECT_EQ(it->ox, 3);
  EXPECT_EQ(it->oy, 4);
  EXPECT_EQ(a.packer.getUsedArea(), 12 * 22);
  EXPECT_FLOAT_EQ(it->uLeft, 1.f / 64);
  EXPECT_FLOAT_EQ(it->vBottom, 21.f / 64);
  EXPECT_EQ(a.findItem(77), it);
  EXPECT_EQ(a.findItem(78), nullptr);

  // Oversize: refused even with room for nothing else to give back.
  DynamicAtlasTex b;
  make(b, 24, 12);
  EXPECT_EQ(b.addItem(0, 0, 30, 30, 1), nullptr);
}

TEST(DynamicAtlasTex, ItemsUnusedForMoreThanThreeFramesMakeRoom)
{
  FrameGuard fg;
  zarvo_frame_no = 100;
  DynamicAtlasTex a;
  make(a, 24, 12); // two 10 x 10 items with their margins
  ASSERT_NE(a.addItem(0, 0, 10, 10, 1), nullptr);
  ASSERT_NE(a.addItem(0, 0, 10, 10, 2), nullptr);
  for (int f = 1; f <= 3; f++)
  {
    zarvo_frame_no = 100 + f;
    ASSERT_NE(a.findItem(1), nullptr);
    EXPECT_EQ(a.addItem(0, 0, 10, 10, 3), nullptr) << "item 2 idle for " << f << " frames is kept";
  }
  zarvo_frame_no = 104;
  ASSERT_NE(a.findItem(1), nullptr);
  DynamicAtlasTex::ItemData *c = a.addItem(0, 0, 10, 10, 3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a.findItem(2), nullptr);
  EXPECT_NE(a.findItem(1), nullptr);
  EXPECT_EQ(a.liveItemCount(), 2);
}

TEST(DynamicAtlasTex, KeepHookAndReAddedKeys)
{
  FrameGuard fg;
  zarvo_frame_no = 10;
  DynamicAtlasTex a;
  make(a, 24, 12);
  ASSERT_NE(a.addItem(0, 0, 10, 10, 5), nullptr);
  // The same key again: the first item's space goes back at once.
  ASSERT_NE(a.addItem(0, 0, 10, 10, 5), nullptr);
  EXPECT_EQ(a.liveItemCount(), 1);
  EXPECT_EQ(a.packer.getUsedArea(), 12 * 12);
  ASSERT_NE(a.addItem(0, 0, 10, 10, 6), nullptr);

  a.keepItem = [](uint32_t key, void *) { return key == 5; };
  zarvo_frame_no = 20;
  EXPECT_NE(a.addItem(0, 0, 10, 10, 7), nullptr); // 6 goes, 5 is kept
  EXPECT_NE(a.findItem(5), nullptr);
  EXPECT_EQ(a.findItem(6), nullptr);
}

TEST(DynamicAtlasTexUpdater, PagesUpToThreeThenNone)
{
  FrameGuard fg;
  fake_d3d::reset();
  zarvo_frame_no = 50;
  {
    DynamicAtlasTexUpdater u;
    u.texSz = {16, 16};
    u.fmt = 0;
    u.bytesPerPixel = 4;
    BaseTexture *page = nullptr;
    int x = -1, y = -1;
    ASSERT_TRUE(u.alloc(10, 10, page, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(fake_d3d::state(page)->flags, 0x10300u);
    // Each failing call adds one page, up to three; then none is made.
    for (int n = 2; n <= 4; n++)
    {
      EXPECT_FALSE(u.alloc(32, 32, page, x, y));
      EXPECT_EQ(u.sysTexCount, n < 3 ? n : 3);
    }
    EXPECT_EQ(fake_d3d::calls_of("create_tex").size(), 3u);

    // Pages idle for 3 frames are wiped and used again.
    ASSERT_TRUE(u.alloc(16, 6, page, x, y));
    zarvo_frame_no = 53;
    ASSERT_TRUE(u.alloc(16, 16, page, x, y));
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(fake_d3d::calls_of("upd-sysTex.lockimg").empty());
    u.releasePages();
    EXPECT_EQ(u.sysTexCount, 0);
  }
  EXPECT_EQ(fake_d3d::live_textures(), 0);
}
} // namespace
