// Textures from files over the fake driver: the DDSx, atlas and image
// factories, the file texture factory's substitute for missing files, the
// sampler state from metadata, reload callbacks and the texture id holder.
#include <3d/createTexFactory.h>
#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <3d/textureIDHolder.h>
#include <3d/textureMetaData.h>

#include <3d/baseTexture.h>
#include <image/jpegLoad.h>
#include <startup/globals.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/jpegWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>
#include <testSupport/tgaWriter.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// The texture registry and the file texture factory are global, so the fixture puts both back
// around each test. Names registered through add, or pushed into names by hand, are unregistered
// at the end.
class TexFactories : public ::testing::Test
{
protected:
  // FileTextureFactory::self outlives a test, so a substitute or a usage switch set by an earlier
  // one is undone here before the factories are registered.
  void SetUp() override
  {
    fake_d3d::reset();
    FileTextureFactory &f = FileTextureFactory::self;
    f.missingTexId = BAD_TEXTUREID, f.missingTex = nullptr, f.replaceBadTex = true, f.useMissingTex = true;
    register_common_tool_tex_factories();
    register_common_tool_tex_factories(); // a second call changes nothing
  }
  void TearDown() override
  {
    // Leave the registry as other tests expect it: no default factory, no
    // records of ours, no textures.
    for (const std::string &n : names)
      if (TEXTUREID id = get_managed_texture_id(n.c_str()); id != BAD_TEXTUREID) unregister_managed_tex(id);
    if (TEXTUREID id = get_managed_texture_id("tex/missing"); id != BAD_TEXTUREID) unregister_managed_tex(id);
    set_default_tex_factory(nullptr);
    FileTextureFactory::self.missingTexId = BAD_TEXTUREID;
    // Comes after the records are gone, so a texture still alive here was created and not
    // destroyed, or acquired and not released.
    EXPECT_EQ(fake_d3d::live_textures(), 0);
  }
  TEXTUREID add(const std::string &name)
  {
    names.push_back(name);
    return add_managed_texture(name.c_str());
  }
  // An uncompressed picture of four bytes per pixel, all 7: 4 x 2 needs 32 bytes.
  Bytes ddsx(int w, int h)
  {
    DdsxDesc d;
    d.w = (uint16_t)w, d.h = (uint16_t)h;
    return write_ddsx(d, Bytes(size_t(w) * h * 4, 7));
  }

  TempDir dir;
  std::vector<std::string> names;
};
} // namespace

TEST_F(TexFactories, MissingFilesShareOneSubstituteWithAReferenceEach)
{
  ASSERT_TRUE(write_tga(dir.file("sub.tga"), made_picture(2, 2)));
  const std::string sub = dir.file("sub.tga");
  set_missing_texture_name(sub.c_str(), true);
  // The substitute is registered by set_missing_texture_name and not through add, so its name is
  // noted by hand for TearDown.
  names.push_back(sub);
  const TEXTUREID sub_id = get_managed_texture_id(sub.c_str());
  ASSERT_NE(sub_id, BAD_TEXTUREID);
  EXPECT_EQ(FileTextureFactory::self.getReplaceBadTexId(), sub_id);

  LogRecorder log;
  const TEXTUREID a = add(dir.file("a.tga")), b = add(dir.file("b.jpg"));
  BaseTexture *ta = acquire_managed_tex(a), *tb = acquire_managed_tex(b);
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(ta, tb); // one substitute object
  // Two missing textures hand out the same object, and each holds its own reference on the
  // substitute's id. Releasing them takes the count from 2 to 1 to 0, and only the last step
  // destroys the texture.
  EXPECT_EQ(get_managed_texture_refcount(sub_id), 2);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (std::vector<std::string>{"missing texture '" + dir.file("a.tga") + "'",
                                                               "missing texture '" + dir.file("b.jpg") + "'"}));
  EXPECT_EQ(fake_d3d::live_textures(), 1);

  release_managed_tex(a);
  EXPECT_EQ(get_managed_texture_refcount(sub_id), 1);
  EXPECT_EQ(fake_d3d::live_textures(), 1); // not destroyed while b uses it
  release_managed_tex(b);
  EXPECT_EQ(get_managed_texture_refcount(sub_id), 0);
  EXPECT_EQ(fake_d3d::live_textures(), 0);

  set_missing_texture_name(sub.c_str(), false);
  // With false as the second argument the factory has no id to offer as a substitute, although the
  // same name is passed.
  EXPECT_EQ(FileTextureFactory::self.getReplaceBadTexId(), BAD_TEXTUREID);
}

TEST_F(TexFactories, UnloadableSubstituteGivesNullWithOneLine)
{
  LogRecorder log;
  const TEXTUREID a = add(dir.file("gone.tga"));
  EXPECT_EQ(acquire_managed_tex(a), nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{"missing texture '" + dir.file("gone.tga") + "'"});
  release_managed_tex(a);
  release_managed_tex(FileTextureFactory::self.missingTexId);

  // Without the substitute the file is simply missing.
  set_missing_texture_usage(false);
  const TEXTUREID b = add(dir.file("gone2.tga"));
  EXPECT_EQ(acquire_managed_tex(b), nullptr);
  EXPECT_TRUE(log.hasText("missing texture '" + dir.file("gone2.tga") + "'"));
  release_managed_tex(b);
}

TEST_F(TexFactories, ImagesBecomeOneLevelTexturesWithTheirPixels)
{
  const Picture pic = made_picture(8, 4, {.seed = 9});
  ASSERT_TRUE(write_jpeg(dir.file("p.jpg"), pic));
  ASSERT_TRUE(write_tga(dir.file("q.tga"), pic));
  // The same 8 x 4 picture is asked for in four spellings: a JPEG, the JPEG with a parameter, a
  // name without extension that has to find the TGA, and the TGA itself.
  for (const std::string &name : {dir.file("p.jpg"), dir.file("p.jpg") + "?P1", dir.file("q"), dir.file("q.tga")})
  {
    // Clears the call record, so the lock check below sees the calls of this name alone.
    fake_d3d::reset();
    BaseTexture *t = create_texture(name.c_str(), 0, 5, false);
    ASSERT_NE(t, nullptr) << name;
    const fake_d3d::TexState *st = fake_d3d::state(t);
    EXPECT_EQ(st->w, 8);
    EXPECT_EQ(st->levels, 1) << name;
    const bool jpg = name.find(".jpg") != std::string::npos;
    std::vector<uint8_t> want(8 * 4 * 4);
    if (jpg)
    {
      // JPEG loses detail, so the expected bytes come from the decoder and not from the source
      // picture. The caller owns the decoded block.
      TexImage32 *im = load_jpeg32(dir.file("p.jpg").c_str());
      memcpy(want.data(), im->getPixels(), want.size());
      memfree_anywhere(im);
    }
    else
      for (int i = 0; i < 32; i++)
        want[i * 4] = pic.rgba[i * 4 + 2], want[i * 4 + 1] = pic.rgba[i * 4 + 1], want[i * 4 + 2] = pic.rgba[i * 4],
                 want[i * 4 + 3] = pic.rgba[i * 4 + 3];
    EXPECT_EQ(fake_d3d::level_data(t, 0), want) << name;
    // Non-power-of-two JPEGs decode straight into the locked texture.
    const bool locked = !fake_d3d::calls_of((dir.file("p.jpg") + ".lockimg").c_str()).empty();
    // The picture has the same size for each name, so within this loop the ?P1 suffix alone brings
    // about the decode into locked memory.
    EXPECT_EQ(locked, name.find("?P1") != std::string::npos) << name;
    t->destroy();
  }
}

TEST_F(TexFactories, DdsxFilesAtlasesAndNamesWithoutExtension)
{
  dir.put("t.ddsx", ddsx(4, 2));
  dir.put("d.dds", ddsx(2, 2));
  Bytes atlas = {0x00, 0x54, 0x41, 0x2E, 3, 0, 0, 0, 'a', 'b', 'c'};
  const Bytes body = ddsx(16, 8);
  atlas.insert(atlas.end(), body.begin(), body.end());
  dir.put("a.ta.bin", atlas);
  Bytes bad = atlas;
  // The second atlas differs from the good one in this single byte, which is enough to have it
  // refused.
  bad[1] = 0x55;
  dir.put("b.ta.bin", bad);
  dir.put("classic.dds", std::string("DDS ") + std::string(124, '\0'));

  // The expected width also tells which file was opened, as the good files have different widths.
  // With w = 0 a null texture is expected and call is not looked at.
  struct Case
  {
    std::string name;
    int w; // 0: null
    const char *call;
  } cases[] = {
      {dir.file("t.ddsx"), 4, "create_ddsx_tex"},
      {dir.file("t"), 4, "create_ddsx_tex"}, // ".ddsx" is tried first
      {dir.file("d.dds"), 2, "create_dds_tex"},
      {dir.file("a.ta.bin"), 16, "create_ddsx_tex"},
      {dir.file("b.ta.bin"), 0, nullptr},
      {dir.file("classic.dds"), 0, nullptr}, // not DDSx data: the driver refuses it         {dir.file("none.ddsx"), 0, nullptr},
  };
  for (const Case &c : cases)
  {
    fake_d3d::reset();
    BaseTexture *t = create_texture(c.name.c_str(), 0, 0, false);
    if (!c.w)
    {
      EXPECT_EQ(t, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(fake_d3d::state(t)->w, c.w) << c.name;
    EXPECT_EQ(fake_d3d::calls_of(c.call).size(), 1u) << c.name;
    t->destroy();
  }

  // A DDSx texture inside another stream, behind its size word.
  Bytes framed = {0, 0, 0, 0};
  framed.insert(framed.end(), body.begin(), body.end());
  BytesLoad in(framed);
  BaseTexture *t = ddstexture::load(in, 0, ddstexture::QUALITY_HIGH, 0, 0, false, false, nullptr, "framed");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(fake_d3d::state(t)->w, 16);
  t->destroy();
}

TEST_F(TexFactories, RefusedNamesAndFatalErrors)
{
  LogRecorder log;
  // Such a name is refused before the driver is reached: one error line and an empty call record.
  const std::string long_name = dir.file(std::string(600, 'x') + ".jpg");
  fake_d3d::reset();
  EXPECT_EQ(create_texture(long_name.c_str(), 0, 0, false), nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  EXPECT_TRUE(fake_d3d::calls.empty());

  // Passing true as the last argument makes a failure fatal. The recorder catches the message and
  // lets execution go on, so the null result can be checked as well.
  FatalRecorder fatal;
  EXPECT_EQ(create_texture(dir.file("nothing.tga").c_str(), 0, 0, true), nullptr);
  EXPECT_EQ(create_texture("x.tga?Q!", 0, 0, true), nullptr);
  EXPECT_EQ(fatal.messages(),
            (std::vector<std::string>{"can't create tex: " + dir.file("nothing.tga"), "invalid file string: x.tga?Q!"}));
}

TEST_F(TexFactories, SamplerStateFromMetadata)
{
  BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, "s");
  TextureMetaData tmd;
  tmd.addrU = TextureMetaData::ADDR_CLAMP;
  tmd.anisotropy = 4, tmd.aniFunc = TextureMetaData::AFUNC_MIN;
  tmd.lodBias = 500;
  // A global that other tests read too, so its value is put back below.
  const int saved = zgs_tex_anisotropy;
  zgs_tex_anisotropy = 8;
  // Drops the creation call, so the count of address calls starts at nothing.
  fake_d3d::calls.clear();
  apply_gen_tex_props(t, tmd, false);
  EXPECT_TRUE(fake_d3d::calls_of("s.texaddru").empty()); // neither forced nor override
  // AFUNC_MIN takes the smaller of the global 8 and the texture's 4.
  EXPECT_EQ(fake_d3d::state(t)->anisotropy, 4);
  // The bias is given in thousandths: 500 becomes 0.5.
  EXPECT_FLOAT_EQ(fake_d3d::state(t)->lod, 0.5f);
  // With true the address mode is applied as well. The count of one then covers both calls,
  // because the first made none.
  apply_gen_tex_props(t, tmd, true);
  EXPECT_EQ(fake_d3d::state(t)->addrU, tmd.d3dTexAddrU());
  EXPECT_EQ(fake_d3d::calls_of("s.texaddru").size(), 1u);
  zgs_tex_anisotropy = saved;
  t->destroy();
}

TEST_F(TexFactories, ReloadCallbacksRestoreFromTheFile)
{
  fake_d3d::accept_reload_callbacks = true;
  ASSERT_TRUE(write_tga(dir.file("r.tga"), made_picture(4, 4, {.seed = 1})));
  BaseTexture *t = create_texture(dir.file("r.tga").c_str(), 0, 1, false);
  ASSERT_NE(t, nullptr);
  // Copied out before the reload, which writes over the texture's contents in place.
  const std::vector<uint8_t> first = fake_d3d::level_data(t, 0);
  ASSERT_TRUE(write_tga(dir.file("r.tga"), made_picture(4, 4, {.seed = 2})));
  ASSERT_TRUE(fake_d3d::reload_texture(t));
  EXPECT_NE(fake_d3d::level_data(t, 0), first);
  // Another size is dropped; a missing file says so.
  ASSERT_TRUE(write_tga(dir.file("r.tga"), made_picture(8, 8)));
  // The file is now 8 x 8 and the texture 4 x 4. The contents from the second picture must come
  // through this reload, and the one without a file, unchanged.
  const std::vector<uint8_t> second = fake_d3d::level_data(t, 0);
  LogRecorder log;
  fake_d3d::reload_texture(t);
  EXPECT_EQ(fake_d3d::level_data(t, 0), second);
  remove(dir.file("r.tga").c_str());
  fake_d3d::reload_texture(t);
  EXPECT_TRUE(log.hasText("cannot restore texture, file is missing: " + dir.file("r.tga")));
  t->destroy();

  // A JPEG of another size is refused by the decoder's allocator, with a line.
  ASSERT_TRUE(write_jpeg(dir.file("j.jpg"), made_picture(4, 4)));
  t = create_texture(dir.file("j.jpg").c_str(), 0, 1, false);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(write_jpeg(dir.file("j.jpg"), made_picture(8, 4)));
  fake_d3d::reload_texture(t);
  EXPECT_TRUE(log.hasText("cannot reload texture 4x4 != 8x4 from " + dir.file("j.jpg")));
  t->destroy();

  dir.put("t.ddsx", ddsx(4, 4));
  t = create_texture(dir.file("t.ddsx").c_str(), 0, 1, false);
  ASSERT_NE(t, nullptr);
  fake_d3d::calls.clear();
  ASSERT_TRUE(fake_d3d::reload_texture(t));
  // A DDSx texture is restored by loading the contents again into the existing texture object,
  // once.
  EXPECT_EQ(fake_d3d::calls_of("load_ddsx_tex_contents").size(), 1u);
  t->destroy();
}

TEST_F(TexFactories, TextureIdHolderRegistersAndReleases)
{
  std::vector<std::string> hook_calls;
  // The hook lambdas capture nothing, so they reach the local list through this static pointer.
  static std::vector<std::string> *rec;
  rec = &hook_calls;
  const TextureIDHolderHooks saved = texture_id_holder_hooks;
  texture_id_holder_hooks.getVariableId = [](const char *n) { return strcmp(n, "holder/a") == 0 ? 7 : -1; };
  texture_id_holder_hooks.resetFromVars = [](TEXTUREID id) { rec->push_back("reset " + std::to_string(id)); };
  texture_id_holder_hooks.setTexture = [](int v, TEXTUREID id)
  { rec->push_back("set " + std::to_string(v) + " " + std::to_string(id)); };
  {
    // The holder lives in an inner block so that its destructor runs while the hooks are still in
    // place and before the last lookup.
    TextureIDHolder h;
    h.set(d3d::create_tex(nullptr, 2, 2, 0, 1, "ha"), "holder/a");
    const TEXTUREID id = h.getId();
    EXPECT_EQ(get_managed_texture_id("holder/a"), id);
    EXPECT_EQ(h.getVarId(), 7);
    h.setVar();
    // A second set replaces the first texture completely: its record goes, its variables are reset
    // and the object is destroyed. The hook knows no variable for the new name, hence -1.
    h.set(d3d::create_tex(nullptr, 2, 2, 0, 1, "hb"), "holder/b");
    EXPECT_EQ(fake_d3d::live_textures(), 1); // the first was destroyed
    EXPECT_EQ(get_managed_texture_id("holder/a"), BAD_TEXTUREID);
    EXPECT_EQ(h.getVarId(), -1);
    // One set from the single setVar, then one reset when the first texture is replaced, both with
    // the first id.
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"set 7 " + std::to_string(id), "reset " + std::to_string(id)}));
  } // the holder's end releases the second
  EXPECT_EQ(get_managed_texture_id("holder/b"), BAD_TEXTUREID);
  // Putting the hooks back also ends the use of rec, whose list goes away with this function.
  texture_id_holder_hooks = saved;
}
