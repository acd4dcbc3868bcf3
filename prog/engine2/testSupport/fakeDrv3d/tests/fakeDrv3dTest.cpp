// The recording fake driver: its in-memory textures and the call log the
// tests above the driver read.
#include <testSupport/fakeDrv3d.h>

#include <3d/drv3d.h>

#include <gtest/gtest.h>

#include <string.h>

using Calls = std::vector<std::string>;

// Checks the fake driver through the same d3d and texture calls that real code makes, then
// compares the log, the stored state and the pixels with what those calls should leave. The tests
// share global state, namely the call log, the recording switch and the count of live textures.
// Each one therefore starts with reset and destroys the textures it made.
TEST(FakeDrv3d, RecordsCallsInOrderAndFailsTheChosenOne)
{
  fake_d3d::reset();
  // Room for an image header of 4 bytes and 2x2 pixels of 4 bytes each, 20 in all, with the pixels
  // starting at byte 4.
  alignas(4) unsigned char img_mem[4 + 2 * 2 * 4];
  TexImage32 *img = (TexImage32 *)img_mem;
  img->w = img->h = 2;
  for (int i = 0; i < 16; i++) img_mem[4 + i] = (unsigned char)i;

  // Sizes of 0 take the image's 2x2, and 0 levels means the full chain: 2x2 and 1x1.
  BaseTexture *t = d3d::create_tex(img, 0, 0, 0x400, 0, "tex/a");
  ASSERT_NE(t, nullptr);
  Texture *tx = static_cast<Texture *>(t);
  EXPECT_EQ(t->level_count(), 2);
  EXPECT_EQ(fake_d3d::level_data(t, 0), std::vector<uint8_t>(img_mem + 4, img_mem + 20));
  t->texaddru(TEXADDR_CLAMP);
  t->texfilter(TEXFILTER_POINT);
  t->setTexId(6);
  d3d::settex(0, t);
  EXPECT_TRUE(d3d::set_tex(2, 1, t, true));
  EXPECT_FALSE(d3d::set_tex(3, 1, t, true));
  EXPECT_FALSE(d3d::set_rwtex(1, 0, t, 0, 0));

  TextureInfo ti;
  ASSERT_TRUE(tx->getinfo(ti, 1));
  EXPECT_EQ(ti.w, 1);
  EXPECT_EQ(ti.cflg, 0x400u);
  void *p = nullptr;
  int stride = 0;
  // The failure is used up by one call, so the same lock succeeds on the next line.
  fake_d3d::fail_next("lockimg");
  EXPECT_FALSE(tx->lockimg(&p, stride, 0, LOCK_WRITE));
  ASSERT_TRUE(tx->lockimg(&p, stride, 0, LOCK_WRITE));
  void *q = nullptr;
  int q_stride = 0;
  EXPECT_FALSE(tx->lockimg(&q, q_stride, 1, LOCK_WRITE)); // one lock at a time
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(stride, 8);
  // Written through the locked pointer, this must show up in level_data below.
  memset(p, 0xAB, 4);
  EXPECT_TRUE(tx->unlockimg());
  EXPECT_EQ(fake_d3d::level_data(t, 0)[0], 0xAB);

  const fake_d3d::TexState *st = fake_d3d::state(t);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->addrU, TEXADDR_CLAMP);
  // texaddru changes U alone, so V must still have the default.
  EXPECT_EQ(st->addrV, TEXADDR_WRAP);
  EXPECT_EQ(st->texId, 6);
  EXPECT_EQ(fake_d3d::live_textures(), 1);
  t->destroy();
  EXPECT_EQ(fake_d3d::live_textures(), 0);

  // Accessors such as level_data, state and level_count leave no line, so only driver calls appear
  // here.
  EXPECT_EQ(fake_d3d::calls,
            (Calls{"create_tex(img 2x2, 0, 0, 0x400, 0, tex/a) -> tex/a", "tex/a.texaddru(3)", "tex/a.texfilter(1)",
                   "tex/a.setTexId(6)", "settex(0, tex/a)", "set_tex(2, 1, tex/a, 1)", "set_tex(3, 1, tex/a, 1)",
                   "set_rwtex(1, 0, tex/a, 0, 0)", "tex/a.getinfo(1)", "tex/a.lockimg(0, 0x2) -> fail", "tex/a.lockimg(0, 0x2)",
                   "tex/a.lockimg(1, 0x2)", "tex/a.unlockimg()", "tex/a.destroy()"}));
  fake_d3d::fail_next("create_tex");
  EXPECT_EQ(d3d::create_tex(nullptr, 4, 4, 0, 1, nullptr), nullptr);
  fake_d3d::reset();
  EXPECT_TRUE(fake_d3d::calls.empty());
}

TEST(FakeDrv3d, LogsNothingWhileRecordingIsOff)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  d3d::setview(1, 2, 3, 4, 0, 1);
  d3d::clearview(1, E3DCOLOR{}, 0, 0);
  d3d::set_program(3);
  EXPECT_TRUE(fake_d3d::calls.empty());
  int x = 0, y = 0, w = 0, h = 0;
  float zn = 0, zf = 0;
  // Called while recording is still off, so it adds no line to the log checked below.
  d3d::getview(x, y, w, h, zn, zf); // the state still follows the calls
  EXPECT_EQ(w, 3);
  // The switch is global, so it has to be on again before later tests read the log.
  fake_d3d::recording = true;
  d3d::setview(0, 0, 8, 8, 0, 1);
  EXPECT_EQ(fake_d3d::calls, (Calls{"setview(0, 0, 8, 8, 0, 1)"}));
  fake_d3d::reset();
}

TEST(FakeDrv3d, CopiesRegionsPairsBasesAndKeepsSysmemCopies)
{
  fake_d3d::reset();
  BaseTexture *src = d3d::create_tex(nullptr, 4, 4, 0, 1, nullptr);
  BaseTexture *dst = d3d::create_tex(nullptr, 4, 4, 0, 1, nullptr);
  void *p;
  int stride;
  static_cast<Texture *>(src)->lockimg(&p, stride, 0, LOCK_WRITE);
  // Each byte holds its own offset, so a copied value tells where it came from.
  for (int i = 0; i < 64; i++) ((uint8_t *)p)[i] = (uint8_t)i;
  static_cast<Texture *>(src)->unlockimg();
  EXPECT_TRUE(dst->updateSubRegion(src, 0, 1, 1, 0, 2, 2, 1, 0, 0, 0, 0));
  EXPECT_FALSE(dst->updateSubRegion(src, 0, 3, 3, 0, 2, 2, 1, 0, 0, 0, 0)); // outside the source
  std::vector<uint8_t> d = fake_d3d::level_data(dst, 0);
  // Pixel (1, 1) lies at (1 * 4 + 1) * 4 = 20.
  EXPECT_EQ(d[0], 20);  // source pixel (1, 1)
  // Byte 16 starts the second row of the target; its source is (2 * 4 + 1) * 4 = 36.
  EXPECT_EQ(d[16], 36); // source pixel (1, 2) on the second row

  BaseTexture *diff = fake_d3d::create_paired_tex(4, 4, 1, "diff", src);
  EXPECT_EQ(d3d::get_paired_basetex(diff), src);
  // Dropping the base must leave the marker and not null, or the next update would be ignored.
  d3d::update_paired_basetex(diff, nullptr);
  BaseTexture *marker = d3d::get_paired_basetex(diff);
  EXPECT_TRUE(marker && (uintptr_t)marker < 256);
  d3d::update_paired_basetex(diff, dst);
  EXPECT_EQ(d3d::get_paired_basetex(diff), dst);
  d3d::update_paired_basetex(src, dst); // made without a base: unchanged
  EXPECT_EQ(d3d::get_paired_basetex(src), nullptr);

  EXPECT_TRUE(fake_d3d::sysmem_copy(src).empty());
  const char bytes[] = "DDSx";
  fake_d3d::set_sysmem_copy(src, bytes, 4);
  EXPECT_EQ(fake_d3d::sysmem_copy(src), std::vector<uint8_t>(bytes, bytes + 4));
  // The pairing owns nothing, so dst can go before diff, which still refers to it.
  for (BaseTexture *t : {src, dst, diff}) t->destroy();
  EXPECT_EQ(fake_d3d::live_textures(), 0);
}
