// Texture metadata: the code grammar of names, encoding back, the settings
// block form and the driver constants.
#include <3d/baseTexture.h>
#include <3d/textureMetaData.h>
#include <ioSys/dataBlock.h>
#include <util/str.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

using testsupport::LogRecorder;

namespace
{
// The fields as one comparable text.
std::string fields(const TextureMetaData &m)
{
  // The raw stored numbers go in, so every expected text also pins the numeric code of each mode.
  // The buffer holds 200 bytes and snprintf cuts anything longer, so keep the base names in the
  // tables short, or two different names could compare equal.
  char buf[200];
  snprintf(buf, sizeof(buf), "a%d%d%d q%d%d%d n%d/%d fl%x b%08x l%d f%d m%d u%d s%s", (int)m.addrU, (int)m.addrV, (int)m.addrW,
           (int)m.hqMip, (int)m.mqMip, (int)m.lqMip, (int)m.aniFunc, (int)m.anisotropy, (int)m.flags, m.borderColor,
           (int)m.lodBias, (int)m.texFilterMode, (int)m.mipFilterMode, (int)m.stubTexIdx, m.baseTexName ? m.baseTexName : "-");
  return buf;
}
// What decode, read and write treat as unset: the mip levels start at 0, 1, 2, and the anisotropy
// at function 1 with operand 1.
const std::string defaults = "a000 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-";
} // namespace

TEST(TextureMetaData, GrammarTable)
{
  struct Case
  {
    const char *name;
    const char *base; // null: the suffix is refused
    // An accepted name must match all the fields, so a code that disturbs a neighbouring field
    // fails too.
    std::string want; // the fields, or the error line
  };
  // Missing letters or numbers are filled from the last one given: Acw stores 2, 0, 0. A mip level
  // never ends up below the one before it, so Q0-2 gives 0, 2, 2 and Q2-1-0 gives 2, 2, 2. U17
  // comes back as 1, with no error logged.
  const Case cases[] = {
      {"tex/a.dds?Ac", "tex/a.dds", "a222 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?ac", "a", "a222 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Acw", "a", "a200 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Acmo", "a", "a214 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Ab", "a", "a333 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?B0a0B0c0D", "a", "a000 q012 n1/1 fl6 b0a0b0c0d l0 f0 m0 u0 s-"},
      {"a?Fp", "a", "a000 q012 n1/1 fl6 b00000000 l0 f4 m0 u0 s-"},
      {"a?fb", "a", "a000 q012 n1/1 fl6 b00000000 l0 f2 m0 u0 s-"},
      {"a?Ml", "a", "a000 q012 n1/1 fl6 b00000000 l0 f0 m5 u0 s-"},
      {"a?Mn", "a", "a000 q012 n1/1 fl6 b00000000 l0 f0 m3 u0 s-"},
      {"a?L-250", "a", "a000 q012 n1/1 fl6 b00000000 l-250 f0 m0 u0 s-"},
      {"a?L+7Ac", "a", "a222 q012 n1/1 fl6 b00000000 l7 f0 m0 u0 s-"},
      {"a?Ni4", "a", "a000 q012 n0/4 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Na16", "a", "a000 q012 n3/16 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Nm32", "a", "a000 q012 n1/32 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Q3", "a", "a000 q333 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Q0-2", "a", "a000 q022 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?Q2-1-0", "a", "a000 q222 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?U07", "a", "a000 q012 n1/1 fl6 b00000000 l0 f0 m0 u7 s-"},
      {"a?U17", "a", "a000 q012 n1/1 fl6 b00000000 l0 f0 m0 u1 s-"},
      {"a?T0Z0P1X1", "a", "a000 q012 n1/1 fl9 b00000000 l0 f0 m0 u0 s-"},
      {"a?P1P0", "a", "a000 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      {"a?AcSbase?AwFp", "a", "a222 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 sbase?AwFp"},
      {"a?S", "a", defaults},
      {"?Ac", "", "a222 q012 n1/1 fl6 b00000000 l0 f0 m0 u0 s-"},
      // Errors: positions count from the '?'.
      {"a?AC", nullptr, "invalid file string <?AC> at 2"},
      {"a?Ax", nullptr, "invalid file string <?Ax> at 2"},
      {"a?Fl", nullptr, "invalid file string <?Fl> at 2"},
      {"a?Ms", nullptr, "invalid file string <?Ms> at 2"},
      {"a?Mb", nullptr, "invalid file string <?Mb> at 2"},
      {"a?Fx", nullptr, "invalid file string <?Fx> at 2"},
      {"a?Nx2", nullptr, "invalid file string <?Nx2> at 2"},
      {"a?Nd0", nullptr, "invalid file string <?Nd0> at 4"},
      {"a?N33", nullptr, "invalid file string <?N33> at 2"},
      {"a?Nm33", nullptr, "invalid file string <?Nm33> at 5"},
      {"a?B1234567", nullptr, "invalid file string <?B1234567> at 2"},
      {"a?T2", nullptr, "invalid file string <?T2> at 2"},
      {"a?AcK", nullptr, "invalid file string <?AcK> at 3"},
      {"a?Ac-", nullptr, "invalid file string <?Ac-> at 3"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case, since the error list is compared as a whole: a refused
    // suffix must log exactly one line.
    LogRecorder log;
    TextureMetaData m;
    // Declared beside base and alive through the checks, because the returned name may have its
    // text in this string.
    String out;
    const char *base = m.decode(c.name, &out);
    if (!c.base)
    {
      EXPECT_EQ(base, nullptr);
      EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{c.want});
      continue;
    }
    // A failed ASSERT leaves the whole test, so the cases after it don't run.
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base, c.base);
    EXPECT_EQ(fields(m), c.want);
    EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty());
  }
}

TEST(TextureMetaData, NameWithoutSuffixAndDefaults)
{
  TextureMetaData m;
  // Starts from fields that are not the defaults, so the next decode has to reset them rather than
  // just leave them alone.
  m.decode("x?AcNi4");
  const char *name = "tex/plain.dds";
  EXPECT_EQ(m.decode(name), name); // the very same pointer, defaults again
  EXPECT_EQ(fields(m), defaults);
  EXPECT_EQ(m.encode(name), name);
  EXPECT_EQ(TextureMetaData::decodeFileName(name), name);
  EXPECT_STREQ(TextureMetaData::decodeFileName("tex/b.dds?Ac"), "tex/b.dds");
}

TEST(TextureMetaData, EncodeGivesTheCodesBack)
{
  struct Case
  {
    const char *suffix, *encoded;
  };
  // The text may differ from the input as long as the fields agree. The codes come out in a fixed
  // order, so Ab moves behind B and L, and U3 becomes U03. Q3 sets all three levels to 3 and is
  // written out in full, while Q2-2 stands for 2, 2, 2 with the last level, equal to its default,
  // left out.
  const Case cases[] = {
      {"?FpAcNi4", "n?FpAcNi4"},
      {"?Acw", "n?Acw"},
      {"?Accw", "n?Accw"},
      {"?Awwc", "n?Awwc"},
      {"?Q3", "n?Q3-3-3"},
      {"?Q0-2", "n?Q0-2"},
      {"?Q0-1-3", "n?Q0-1-3"},
      {"?Q2-2", "n?Q2-2"},
      {"?Ab B00ff00ff", nullptr}, // a blank is no code
      {"?AbB00ff00ffL-3", "n?B00ff00ffL-3Ab"},
      {"?MnU3T0Z0P1X1Sbase/x", "n?MnU03T0Z0P1X1Sbase/x"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.suffix);
    LogRecorder log;
    TextureMetaData m;
    bool ok = m.decodeData(c.suffix, true);
    if (!c.encoded)
    {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    String out;
    EXPECT_STREQ(m.encode("n", &out), c.encoded);
    // And the encoded name decodes to the same fields.
    TextureMetaData back;
    ASSERT_TRUE(back.decodeData(out.str(), true));
    EXPECT_EQ(fields(back), fields(m));
  }

  TextureMetaData bad;
  // The grammar accepts Nm32 and refuses Nm33, so 40 has no code. Encode then returns null instead
  // of clamping the value.
  bad.anisotropy = 40;
  EXPECT_EQ(bad.encode("n"), nullptr);
}

TEST(TextureMetaData, BaseTexName)
{
  LogRecorder log;
  const char *n = "a.dds?AcQ1-2SFpbase";
  // Compares addresses: the result points into the argument itself. The S is at index 12, so the
  // base name starts at 13, and the Fp after it belongs to the name.
  EXPECT_EQ(TextureMetaData::decodeBaseTexName(n), n + 13);
  EXPECT_EQ(TextureMetaData::decodeBaseTexName("a.dds?Ac"), nullptr);
  EXPECT_EQ(TextureMetaData::decodeBaseTexName("a.dds"), nullptr);
  EXPECT_EQ(TextureMetaData::decodeBaseTexName(nullptr), nullptr);
  // No validity check here, and no F/M exclusions: Fl passes.
  const char *fl = "a?FlNd0Sb";
  EXPECT_EQ(TextureMetaData::decodeBaseTexName(fl), fl + 8);
  EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty());
  EXPECT_EQ(TextureMetaData::decodeBaseTexName("ab?AcKSb"), nullptr);
  // Here the whole name is quoted and the position counts from its start, so K is at 5. In decode
  // the same K, after ?Ac, is reported at 3.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{"invalid file string <ab?AcKSb> at 5"});
}

TEST(TextureMetaData, BlockRoundTrip)
{
  const char *suffixes[] = {
      "?AcwBff0000ffL-7Q1-2-3Nd4FbMlU5T0Z0P1X1Sbase", "?AbMpFnL1500", "?AmmcNa2", "?Aoc", "?Ni16Mn", "?L-1", "?L999"};
  for (const char *s : suffixes)
  {
    SCOPED_TRACE(s);
    TextureMetaData m;
    ASSERT_TRUE(m.decodeData(s, true));
    DataBlock blk;
    m.write(blk);
    TextureMetaData back;
    back.read(blk, nullptr);
    EXPECT_EQ(fields(back), fields(m));
  }
  TextureMetaData d;
  DataBlock blk;
  // Gives write something to remove; without it a count of zero would not show that the block is
  // cleared.
  blk.setInt("stale", 1);
  d.write(blk);
  EXPECT_EQ(blk.paramCount(), 0); // defaults write nothing (and clear the block)
}

TEST(TextureMetaData, BlockReadWithSubBlockAndBadWords)
{
  DataBlock blk;
  blk.setStr("addr", "Clamp");
  blk.setInt("anisotropy", 4);
  blk.setStr("texFilterMode", "linear");
  // The sub-block is laid over the outer values: addr sets all three axes to 2, then addrV changes
  // only the middle one to 1. The outer anisotropy of 4 stays and is joined by the function from
  // here.
  DataBlock *sub = blk.addNewBlock("tex/a");
  sub->setStr("addrV", "mirror");
  sub->setStr("aniFunc", "DIV");
  sub->setStr("mipFilterMode", "best");
  // The field counts in thousandths, so 0.25 reads as 250.
  sub->setReal("lodBias", 0.25f);
  // Lifts the middle level from its default 1 to 2 as well, as in the suffix form.
  sub->setInt("hqMip", 2);
  sub->setInt("stubTexIdx", 0x13);

  LogRecorder log;
  TextureMetaData m;
  m.read(blk, "tex/a");
  EXPECT_EQ(fields(m), "a212 q222 n2/4 fl6 b00000000 l250 f0 m0 u3 s-");
  EXPECT_TRUE(log.hasText("invalid filtering mode <linear> for tex"));
  EXPECT_TRUE(log.hasText("invalid filtering mode <best> for mip"));

  log.clear();
  DataBlock b2;
  b2.setStr("addrU", "sideways");
  b2.setStr("aniFunc", "pow");
  b2.setInt("anisotropy", 0);
  // Replaces the pow set above, so the read sees div with an operand of 0. That pair is reported
  // as invalid, yet the function stays in the fields.
  b2.setStr("aniFunc", "div");
  m.read(b2, "absent");
  EXPECT_TRUE(log.hasText("invalid addressing mode <sideways>"));
  EXPECT_TRUE(log.hasText("invalid TextureMetaData read from datablock"));
  EXPECT_EQ(m.aniFunc, (unsigned)TextureMetaData::AFUNC_DIV);

  log.clear();
  DataBlock b3;
  b3.setStr("aniFunc", "pow");
  // The object still holds div from the read before, so getting AFUNC_MIN shows that an unknown
  // word does not keep the old value.
  m.read(b3, nullptr);
  EXPECT_TRUE(log.hasText("invalid anisotropic function <pow>"));
  EXPECT_EQ(m.aniFunc, (unsigned)TextureMetaData::AFUNC_MIN);

  log.clear();
  DataBlock out;
  out.setInt("kept", 1);
  m.anisotropy = 0, m.aniFunc = TextureMetaData::AFUNC_DIV;
  m.write(out);
  EXPECT_TRUE(log.hasText("cannot write invalid TextureMetaData to datablock"));
  // An invalid object is refused before the block is touched, unlike a valid write, which clears
  // it first.
  EXPECT_EQ(out.getInt("kept", 0), 1);
}

TEST(TextureMetaData, DriverConstantsAndAnisotropy)
{
  const int addr[] = {TEXADDR_WRAP, TEXADDR_MIRROR, TEXADDR_CLAMP, TEXADDR_BORDER, TEXADDR_MIRRORONCE};
  for (unsigned i = 0; i < 5; i++) EXPECT_EQ(TextureMetaData::d3dTexAddr(i), addr[i]);
  // Indexed by the stored mode. Fp stores 4, which maps to 1 for the texture filter; mode 5 is a
  // mip mode, so the texture filter falls back to 0.
  const int tex_f[] = {0, 2, 3, 4, 1, 0}, mip_f[] = {0, 0, 0, 1, 2, TEXMIPMAP_LINEAR};
  TextureMetaData m;
  for (unsigned i = 0; i < 6; i++)
  {
    m.texFilterMode = i, m.mipFilterMode = i;
    EXPECT_EQ(m.d3dTexFilter(), tex_f[i]) << i;
    EXPECT_EQ(m.d3dMipFilter(), mip_f[i]) << i;
  }
  struct
  {
    // Function 0 takes the smaller of operand and setting, 1 multiplies them, 2 divides the
    // setting by the operand in whole numbers (5 / 2 gives 2), and 3 ignores the setting.
    int func, operand, setting, want;
  } an[] = {{0, 4, 8, 4}, {0, 4, 2, 2}, {1, 2, 3, 6}, {2, 2, 5, 2}, {3, 7, 1, 7}};
  for (auto &c : an)
  {
    m.aniFunc = c.func, m.anisotropy = c.operand;
    EXPECT_EQ(m.calcAnisotropy(c.setting), c.want);
  }
}

TEST(TextureMetaData, CallsWithoutOutStringKeepPerThreadText)
{
  TextureMetaData m;
  // Held across the worker's decode: with one buffer for all threads, the worker's name would
  // overwrite this text.
  const char *mine = m.decode("main/a.dds?Ac");
  std::string other;
  std::thread(
      [&]
      {
        TextureMetaData t;
        // Copied into a std::string inside the worker, as its per-thread text can't be relied on
        // once the thread ends. The join comes before other is read.
        other = t.decode("worker/b.dds?Aw");
      })
      .join();
  EXPECT_STREQ(mine, "main/a.dds");
  EXPECT_EQ(other, "worker/b.dds");
}
