// Render elements: what they copy from their material, dynamic variant
// choice, programs made on first use, texture references, and the driver
// calls of a draw through setStates and render.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"
#include "shMatTestDump.h"

#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <util/fastIntList.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using namespace shtest;
using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// Opcode numbers for op1 and op2, which pack them into instruction words. They have to match the
// numbers the state code interpreter uses.
enum
{
  GET_TEX = 11,
  GET_REAL = 10,
  GET_VEC = 9,
  FSH_CONST = 15,
  TEXTURE = 16,
  CULL = 37,
};

// The fixture loads a sample dump, registers two textures and keeps one material, from which tests
// take their element. Derived fixtures pass another Shape to run different state code on the same
// classes.
class Elements : public ::testing::Test
{
protected:
  explicit Elements(Shape s = material_shape()) : shape(std::move(s)) {}
  void SetUp() override
  {
    fake_d3d::reset();
    dump = std::make_unique<LoadedDump>(shape);
    texA = d3d::create_tex(nullptr, 8, 4, 0, 1, "texA");
    texB = d3d::create_tex(nullptr, 2, 2, 0, 1, "texB");
    idA = register_managed_tex("a.dds", texA);
    idB = register_managed_tex("b.dds", texB);
    // The level global picks the dynamic variant: below 0.5 it is 0, from 0.5 it is 1, and 2.0
    // falls into key 2, which has no drawable code. It is looked up by name, so the dump must be
    // loaded first.
    setLevel(0.1f); // dynamic variant 0
  }
  void TearDown() override
  {
    // Tests that release the material themselves set mat to null first. Otherwise it goes before
    // the textures and the dump, because its element holds texture references and points at the
    // dump's code.
    if (mat) mat->delRef();
    unregister_managed_tex(idA);
    unregister_managed_tex(idB);
    texA->destroy();
    texB->destroy();
    dump.reset();
    close_vdecl();
    shaders_internal::close_registries();
  }
  // ASSERT_TRUE leaves only this helper, so a test goes on after a failed set.
  void setLevel(float v) { ASSERT_TRUE(ShaderGlobal::set_real(VariableMap::getVariableId("level"), v)); }
  // Makes a material with slots 0 and 1 filled and slot 2 left unset. The one reference taken here
  // is returned by TearDown through mat, so a second call needs the first material released
  // beforehand.
  ScriptedShaderMaterial *material()
  {
    MaterialData d;
    d.className = str_dup("tex_quad", strmem);
    d.textures[0] = idA;
    d.textures[1] = idB;
    mat = (ScriptedShaderMaterial *)new_shader_material(d);
    mat->addRef();
    return mat;
  }
  ScriptedShaderElement *element()
  {
    // The true argument makes the element take its texture references at once, and "test" is the
    // name its warnings print.
    ScriptedShaderElement *e = (ScriptedShaderElement *)material()->make_elem(true, "test");
    // An ASSERT macro cannot be used in a function that returns a value.
    EXPECT_TRUE(e);
    return e;
  }

  Shape shape;
  std::unique_ptr<LoadedDump> dump;
  BaseTexture *texA = nullptr, *texB = nullptr;
  TEXTUREID idA = -1, idB = -1;
  ScriptedShaderMaterial *mat = nullptr;
};

Shape with_programs(std::vector<int> draw, std::vector<int> block)
{
  Shape s = material_shape();
  // Passes name their programs by index: the draw code becomes 0 and the block code 1.
  s.stcode = {std::move(draw), std::move(block)};
  return s;
}

class ElementDraws : public Elements
{
protected:
  // The draw code binds the diffuse texture to slot 0 and sends tint as pixel constant 2. Scale is
  // loaded into register 8 but used by no later op, so it leaves no trace among the driver calls.
  // The block code only sets culling.
  ElementDraws()
      : Elements(with_programs({(int)op2(GET_TEX, 4, OFS_DIFFUSE), (int)op2(TEXTURE, 0, 4), (int)op2(GET_REAL, 8, OFS_SCALE),
                                (int)op2(GET_VEC, 12, OFS_TINT), (int)op2(FSH_CONST, 2, 12)},
                               {(int)op1(CULL, 1)}))
  {
  }
};
} // namespace

TEST_F(Elements, CopiesItsMaterialsValues)
{
  ScriptedShaderMaterial *m = material();
  ASSERT_TRUE(m->set_real_param(VariableMap::getVariableId("scale"), 3.5f));
  ScriptedShaderElement *e = (ScriptedShaderElement *)m->make_elem(true, "test");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->getRefCount(), 1); // the material's
  // The same pointer is read again after the parameter changes below, which shows that the
  // element's copy is updated in place.
  const uint8_t *vd = e->getVarData();
  EXPECT_EQ(*(const int *)(vd + OFS_DIFFUSE), idA); // the static initialisation's slot 0
  EXPECT_EQ(*(const int *)(vd + OFS_SECOND), idB);
  EXPECT_EQ(*(const float *)(vd + OFS_SCALE), 3.5f);
  EXPECT_EQ(*(const float *)(vd + OFS_TINT + 12), 1.f);
  // Two texture slots, referenced once each by make_elem(true).
  EXPECT_EQ(get_managed_texture_refcount(idA), 1);
  EXPECT_EQ(get_managed_texture_refcount(idB), 1);
  // A second make_elem returns the existing element and takes no further texture references.
  EXPECT_EQ(m->make_elem(true, "again"), e);
  EXPECT_EQ(get_managed_texture_refcount(idA), 1);

  // One record per dynamic variant: 1 pass, then 2; all not made yet.
  GenSlice<const ScriptedShaderElement::PassId> r0 = e->passIdsOf(0), r1 = e->passIdsOf(1);
  EXPECT_EQ(r0[0].id, -2);
  EXPECT_EQ(r0[0].pr, -2);
  // An id of -1 closes the list of a variant, while -2 marks a pass still to be made.
  EXPECT_EQ(r0[1].id, -1);
  EXPECT_EQ(r1[1].pr, -2);
  EXPECT_EQ(r1[2].id, -1);

  // A parameter change reaches the element.
  ASSERT_TRUE(m->set_real_param(VariableMap::getVariableId("scale"), 1.25f));
  EXPECT_EQ(*(const float *)(vd + OFS_SCALE), 1.25f);
  ASSERT_TRUE(m->set_texture_param(VariableMap::getVariableId("second_tex"), idA));
  EXPECT_EQ(*(const int *)(vd + OFS_SECOND), idA);
  // The changed slot returns its reference to idB but takes none for idA, so idA still counts 1
  // below although both slots now hold it.
  EXPECT_EQ(get_managed_texture_refcount(idB), 0); // the cached one was given back

  FastIntList used;
  e->gatherUsedTex(used);
  // Two slots hold idA, but the list names it once.
  EXPECT_EQ(used.size(), 1);
  EXPECT_TRUE(e->hasTexture(idA));
  EXPECT_FALSE(e->hasTexture(idB));
  // Replacing a texture by itself reports success because a slot holds it, and leaves the count as
  // it was. The call for idB fails because no slot holds it any more.
  EXPECT_TRUE(e->replaceTexture(idA, idA));
  EXPECT_EQ(get_managed_texture_refcount(idA), 1);
  EXPECT_FALSE(e->replaceTexture(idB, idA));
  EXPECT_TRUE(e->replaceTexture(idA, idB));
  EXPECT_EQ(get_managed_texture_refcount(idA), 0);
  EXPECT_FALSE(e->hasTexture(idA));
  e->acquireTexRefs();
  EXPECT_EQ(get_managed_texture_refcount(idB), 2); // both slots hold it, a reference each
  e->releaseTexRefs();
  EXPECT_EQ(get_managed_texture_refcount(idB), 0);
}

TEST_F(Elements, DynamicVariantFollowsTheGlobal)
{
  ScriptedShaderElement *e = element();
  // A start value that no variant has shows that the key is written.
  unsigned key = 99;
  EXPECT_EQ(e->selectDynamicVariant(key), 0);
  EXPECT_EQ(key, 0u);
  setLevel(0.5f); // equal to a threshold: the next index
  EXPECT_EQ(e->selectDynamicVariant(key), 1);
  EXPECT_EQ(key, 1u);

  // Key 2 is deliberately empty: no drawing, no message.
  setLevel(2.f);
  // The recorders must exist before the calls, as they catch only what is reported while they
  // live.
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN, LOGLEVEL_DEBUG});
  FatalRecorder fatals;
  fake_d3d::calls.clear();
  EXPECT_EQ(e->selectDynamicVariant(key), -1);
  EXPECT_FALSE(e->setStates(0, true));
  e->render(0, 4, -1, 2);
  EXPECT_TRUE(fake_d3d::calls.empty());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(fatals.empty());
}

TEST_F(Elements, MissingDynamicVariantReportedOnce)
{
  // This material is not kept in mat, so the test must release it itself.
  ShaderMaterial *m = new_shader_material_by_name("golden");
  ASSERT_TRUE(m);
  m->addRef();
  ScriptedShaderElement *e = (ScriptedShaderElement *)m->make_elem(false, nullptr);
  ASSERT_TRUE(e);
  // Here key 2 is missing and not marked as empty, so the selection fails with -1 and a fatal
  // message. The second selection fails the same way without reporting again.
  setLevel(2.f); // key 2: no code
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_DEBUG});
  FatalRecorder fatals;
  unsigned key;
  EXPECT_EQ(e->selectDynamicVariant(key), -1);
  EXPECT_EQ(e->selectDynamicVariant(key), -1);
  ASSERT_EQ(fatals.messages().size(), 1u);
  const std::string msg = fatals.messages()[0];
  EXPECT_NE(msg.find(".dynamic variant 2 not found (shader golden/0)\n\nnormalized dynvariant:\n  level=2 \n\nin one of "
                     "normalized statvariants:\n  \n\n\nCheck for assumes/validVariants or render code conditions"),
            std::string::npos)
      << msg;
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  int headers = 0;
  // The class description spans several messages, so only those that begin with its header are
  // counted.
  for (const std::string &t : log.texts(LOGLEVEL_DEBUG)) headers += t.rfind("--- shader[", 0) == 0;
  EXPECT_EQ(headers, 1);
  m->delRef();
}

// A pass makes its programs on its first draw and stores them in its PassId. Later draws reuse
// them, and while the state block applied last is still the current one, only the program is set.
TEST_F(ElementDraws, SetStatesMakesProgramsOnceAndRunsTheCode)
{
  ScriptedShaderElement *e = element();
  fake_d3d::calls.clear();
  ASSERT_TRUE(e->setStates(0, true));
  // Handles are given in order of creation: vertex shader 0, pixel shader 1, declaration 2. The
  // program links these three as 3. The block code's setcull comes before the texture and
  // constants of the draw code.
  EXPECT_EQ(fake_d3d::calls, (Lines{
                                 "create_vertex_shader(code) -> 0",
                                 "driver_command(41)",
                                 "create_pixel_shader(code) -> 1",
                                 "driver_command(42)",
                                 "create_vdecl(20000000 40020000 40010007 ffffffff) -> 2",
                                 "create_program(0, 1, 2) -> 3",
                                 "set_program(3)",
                                 "setcull(1)",
                                 "set_tex(1, 0, texA, 1)",
                                 "set_ps_const(2, 1: 1 1 1 1)",
                             }));
  EXPECT_EQ(e->passIdsOf(0)[0].pr, 3);
  // The id changes from -2 to that of the state block made by this draw.
  EXPECT_GE(e->passIdsOf(0)[0].id, 0x10000);

  // Made once; the block applied last is not applied again.
  fake_d3d::calls.clear();
  ASSERT_TRUE(e->setStates(0, false));
  EXPECT_EQ(fake_d3d::calls, (Lines{"set_program(3)"}));
  // The memory of the last block is shared by all elements, so after it is dropped the block is
  // applied in full again. The programs stay made.
  ShaderElement::invalidate_cached_state_block();
  fake_d3d::calls.clear();
  // With a start index of 6 the draw is indexed: 0, 4, 6, 2 and 1 reach drawind in the same order.
  e->render(0, 4, 6, 2, 1);
  EXPECT_EQ(fake_d3d::calls, (Lines{"set_program(3)", "setcull(1)", "set_tex(1, 0, texA, 1)", "set_ps_const(2, 1: 1 1 1 1)",
                                    "drawind(4, 0, 4, 6, 2, 1, 0)"}));
  EXPECT_EQ(get_managed_texture_refcount(idA), 1); // acquired once, at make_elem
}

TEST_F(ElementDraws, PassWithoutVertexProgramTakesThePrevious)
{
  ScriptedShaderElement *e = element();
  setLevel(1.f); // two passes
  fake_d3d::calls.clear();
  // One render call sets states and draws once for each pass of the variant.
  e->render(0, 4, -1, 2);
  const Lines programs = fake_d3d::calls_of("create_program");
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0], "create_program(0, 1, 2) -> 3");
  // The second pass makes only pixel shader 4 and links it with vertex shader 0 and declaration 2,
  // which gives program 5.
  EXPECT_EQ(programs[1], "create_program(0, 4, 2) -> 5"); // vertex program of pass 0, pixel program 1 of its own
  EXPECT_EQ(fake_d3d::calls_of("draw("), (Lines{"draw(4, 0, 2, 0)", "draw(4, 0, 2, 0)"}));
  // Both passes share their block program: one block.
  EXPECT_EQ(e->passIdsOf(1)[0].id, e->passIdsOf(1)[1].id);

  // A new declaration makes the programs again.
  const unsigned long extra[] = {0x40040004ul};
  // A program is linked with its declaration, so changing the declaration puts the pass records of
  // both variants back to -2.
  e->setVdeclWithAppendix(GenSlice<const unsigned long>(extra, 1));
  EXPECT_EQ(e->passIdsOf(1)[0].pr, -2);
  EXPECT_EQ(e->passIdsOf(0)[0].pr, -2);
  const int vd = e->getEffectiveVDecl();
  e->setVdeclWithAppendix(GenSlice<const unsigned long>(extra, 1));
  // The same appendix again gives the same declaration handle.
  EXPECT_EQ(e->getEffectiveVDecl(), vd);

  e->setStage(2);
  // Rebuilding keeps the stage and the extended declaration but forgets the programs of the
  // passes.
  e->recreateElem(e->getCode(), *mat);
  EXPECT_EQ(e->getStage(), 2);
  EXPECT_EQ(e->getEffectiveVDecl(), vd);
  EXPECT_EQ(e->passIdsOf(1)[1].pr, -2);
}

TEST_F(ElementDraws, RenderElementBindsAndDraws)
{
  ScriptedShaderElement *e = element();
  // Room for four vertices of 20 bytes, matching stride and numVert below.
  Vbuffer *vb = d3d::create_vb(80, 0, "quad");
  Ibuffer *ib = d3d::create_ib(12, 0);
  dynrender::RElem r;
  r.shElem = e;
  r.vb = vb;
  r.ib = ib;
  // Asking for the declaration makes it before the shaders, so it gets handle 0 here and not 2;
  // the program still comes out as 3.
  r.vDecl = e->getEffectiveVDecl();
  r.stride = 20;
  r.numVert = 4;
  r.numPrim = 2;
  fake_d3d::calls.clear();
  r.render(true, 3);
  // The prefix picks up setind, setvdecl and set_program alike, in the order they were called.
  Lines sets = fake_d3d::calls_of("set");
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0].rfind("setind(ib#", 0), 0u); // buffers are numbered across the run
  EXPECT_EQ(sets[0].substr(sets[0].size() - 4), ", 3)");
  // The index buffer's number is not fixed, so its line is checked by its beginning and end and
  // left out of the exact comparison.
  sets.erase(sets.begin());
  EXPECT_EQ(sets, (Lines{"setvdecl(0)", "setvsrc_ex(0, quad, 0, 20)", "set_program(3)", "setcull(1)", "set_tex(1, 0, texA, 1)",
                         "set_ps_const(2, 1: 1 1 1 1)"}));
  EXPECT_EQ(fake_d3d::calls.back(), "drawind(4, 0, 4, 0, 2, 3, 0)");
  fake_d3d::calls.clear();
  r.render(false);
  EXPECT_EQ(fake_d3d::calls.back(), "draw(4, 0, 2, 0)");

  AssertRecorder asserts;
  r.vb = nullptr;
  fake_d3d::calls.clear();
  // Without a vertex buffer the element asserts and returns before it binds anything.
  r.render();
  EXPECT_EQ(asserts.conds(), (Lines{"vb"}));
  EXPECT_TRUE(fake_d3d::calls.empty());
  vb->destroy();
  ib->destroy();
}

TEST_F(Elements, RebuiltInPlaceOnAReloadedDump)
{
  dump.reset();
  // The flag must be set before the material is made, since the room for more variables is taken
  // at creation.
  shaders_internal::shader_reload_allowed = true; // materials take room for a class with more variables
  dump = std::make_unique<LoadedDump>(shape);
  // The globals came afresh with the reloaded dump, so the level has to be set once more.
  setLevel(0.1f);
  ScriptedShaderElement *e = element();
  ASSERT_TRUE(mat->set_real_param(VariableMap::getVariableId("scale"), 6.f));
  e->setStage(2);
  mat->addRef(); // a second owner
  // Kept only to compare addresses once the material has moved to the new class.
  const ShaderClass *old_class = mat->getProps().sclass;

  // The same classes with one more variable in "tex_quad"; the old image stays readable meanwhile.
  Shape next = material_shape();
  // The new variable goes to the end, so the five existing ones keep their indices and with them
  // their values.
  next.classDescs[1].vars.push_back({"extra", 1, {5}});
  std::vector<uint8_t> image = build(next);
  ASSERT_TRUE(shBinDump.loadData(image.data(), (int)image.size(), true));
  ASSERT_TRUE(ShaderGlobal::set_real(VariableMap::getVariableId("level"), 0.1f));
  LogRecorder log({LOGLEVEL_ERR});
  mat->recreateMat();
  // The change from five to six variables is logged as an error, yet the rebuild is carried
  // through.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (Lines{"tex_quad: props.sclass->localVars.v.count()=6 != 5=props.stvar.count()"}));
  EXPECT_NE(mat->getProps().sclass, old_class);
  EXPECT_EQ(mat->getProps().sclass, shBinDump.findShaderClass("tex_quad"));
  EXPECT_EQ(mat->getProps().stvar.size(), 6);
  float scale = 0;
  EXPECT_TRUE(mat->getRealVariable(VariableMap::getVariableId("scale"), scale));
  EXPECT_EQ(scale, 6.f); // kept by index
  EXPECT_EQ(mat->getRefCount(), 2);
  // The element is the same object, rebuilt on the new code, keeping its stage.
  EXPECT_EQ(mat->getElem(), e);
  EXPECT_EQ(&e->getCode(), &shBinDump.findShaderClass("tex_quad")->code[0]);
  EXPECT_EQ(e->getStage(), 2);
  EXPECT_EQ(*(const float *)(e->getVarData() + OFS_SCALE), 6.f);
  // Both references are returned here, and the null pointer keeps TearDown from releasing the
  // material again.
  mat->delRef();
  mat->delRef();
  mat = nullptr;
  shaders_internal::shader_reload_allowed = false;
  // The dump was loaded from the local image, so it is cleared while that image still exists.
  shBinDump.clear();
}

TEST_F(Elements, DiffuseMipmapsDebugTextures)
{
  ScriptedShaderElement *e = element(); // texture slot 0 holds texA (8 x 4)
  BaseTexture *other = d3d::create_tex(nullptr, 8, 4, 0, 1, "other");
  const TEXTUREID other_id = register_managed_tex("other.dds", other);
  MaterialData d;
  d.className = str_dup("tex_quad", strmem);
  d.textures[0] = other_id;
  ShaderMaterial *second = new_shader_material(d);
  second->addRef();

  LogRecorder log({LOGLEVEL_DEBUG});
  // Switching the mode on swaps the diffuse texture of materials that already exist, and their
  // elements follow.
  enable_diffuse_mipmaps_debug(true);
  const TEXTUREID dbg = mat->getProps().stvar[0].texId;
  EXPECT_NE(dbg, idA);
  EXPECT_STREQ(get_managed_texture_name(dbg), "*mipdbg@8x4");
  EXPECT_EQ(((ScriptedShaderMaterial *)second)->getProps().stvar[0].texId, dbg); // the same size shares one
  EXPECT_EQ(*(const int *)(e->getVarData() + OFS_DIFFUSE), dbg);                 // the element was told
  BaseTexture *t = acquire_managed_tex(dbg);
  ASSERT_TRUE(t);
  // One colour per mip level in ARGB order, from red to yellow. The chain 8x4, 4x2, 2x1, 1x1 uses
  // the first four.
  const uint32_t colors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};
  for (int level = 0; level < 4; level++) // 8x4 down to 1x1
  {
    const std::vector<uint8_t> px = fake_d3d::level_data(t, level);
    ASSERT_GE(px.size(), 4u) << level;
    // The first and last texel stand for the whole level; memcpy reads them without relying on the
    // alignment of the bytes.
    uint32_t first, last;
    memcpy(&first, px.data(), 4);
    memcpy(&last, px.data() + px.size() - 4, 4);
    EXPECT_EQ(first, colors[level]) << level;
    EXPECT_EQ(last, colors[level]) << level;
  }
  // Returns the reference taken by acquire_managed_tex before the mode is switched off and the
  // debug texture is dropped.
  release_managed_tex(dbg);

  enable_diffuse_mipmaps_debug(false);
  EXPECT_EQ(mat->getProps().stvar[0].texId, idA);
  EXPECT_EQ(*(const int *)(e->getVarData() + OFS_DIFFUSE), idA);
  EXPECT_EQ(get_managed_texture_name(dbg), nullptr);
  EXPECT_TRUE(log.hasText("diffuse_mipmaps_debug_enabled=1"));
  EXPECT_TRUE(log.hasText("releasing 1 used debug mipmap textures"));
  second->delRef();
  unregister_managed_tex(other_id);
  other->destroy();
}

namespace
{
enum
{
  RWTEX = 62,
  CS_CONST = 63,
  OFS_INIT_SET = 96, // texture slots of the code's own initialisation
  OFS_INIT_UNSET = 112,
};

Shape with_init_textures()
{
  Shape s = material_shape();
  // The initialisation code is pairs of a destination offset and an op word, with opcode 16 in the
  // low byte and the texture slot above it. For slot 2 the word is 16 | 512 = 528. The material
  // fills only slots 0 and 1, so the second pair meets an unset texture.
  s.classDescs[1].codes[0].initCode = {OFS_INIT_SET, 16 | 0 << 8, OFS_INIT_UNSET, 16 | 2 << 8};
  return s;
}

class ElementTextures : public Elements
{
protected:
  ElementTextures() : Elements(with_init_textures()) {}
  void SetUp() override
  {
    Elements::SetUp();
    // The substitute the file factory names, with a texture behind it.
    texSub = d3d::create_tex(nullptr, 1, 1, 0, 1, "texSub");
    idSub = register_managed_tex("tex/missing", texSub);
  }
  void TearDown() override
  {
    // The factory is shared by all tests, so its settings are put back here.
    FileTextureFactory::self.replaceBadTex = true;
    FileTextureFactory::self.missingTexId = BAD_TEXTUREID;
    if (mat) mat->delRef();
    // The material goes before the substitute its element may reference, and the null keeps the
    // base TearDown from releasing it twice.
    mat = nullptr;
    unregister_managed_tex(idSub);
    texSub->destroy();
    Elements::TearDown();
  }
  BaseTexture *texSub = nullptr;
  TEXTUREID idSub = BAD_TEXTUREID;
};

// Variant 0 (level below 0.5) is a compute pass, variant 1 a drawing one.
Shape compute_shape()
{
  Shape s = with_programs(
      {(int)op2(GET_TEX, 4, OFS_DIFFUSE), (int)op2(RWTEX, 2, 4), (int)op2(GET_VEC, 12, OFS_TINT), (int)op2(CS_CONST, 3, 12)}, {});
  // A pass lists vertex program, pixel or compute program, draw code and block code, with 0xFFFF
  // for none. Both variants use program 0, so whichever runs first decides what kind of program it
  // becomes.
  s.classDescs[1].codes[0].passes = {{{0xFFFF, 0, 0, 0xFFFF}}, {{0, 0, 0xFFFF, 0xFFFF}}};
  return s;
}

class ElementCompute : public Elements
{
protected:
  ElementCompute() : Elements(compute_shape()) {}
  void TearDown() override
  {
    // The switch belongs to the fake driver, not to the element, and would otherwise stay on for
    // later tests.
    fake_d3d::compute = false;
    Elements::TearDown();
  }
};
} // namespace

TEST_F(ElementTextures, UnsetTextureTakesTheSubstituteWithAWarning)
{
  const TEXTUREID sub = FileTextureFactory::self.getReplaceBadTexId();
  ASSERT_EQ(sub, idSub);
  LogRecorder log({LOGLEVEL_WARN});
  ScriptedShaderElement *e = element();
  EXPECT_EQ(*(const int *)(e->getVarData() + OFS_INIT_SET), idA);
  EXPECT_EQ(*(const int *)(e->getVarData() + OFS_INIT_UNSET), sub);
  // The message names the empty slot, the class and the name given to make_elem.
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), (Lines{"texture[2] not set for shader 'tex_quad' (test)"}));
  EXPECT_EQ(get_managed_texture_refcount(idSub), 1);

  // Without a substitute the slot stays empty, silently.
  FileTextureFactory::self.replaceBadTex = false;
  // The substitute is chosen when an element is made, so a new material is needed to see the
  // changed setting.
  mat->delRef();
  mat = nullptr;
  log.clear();
  e = element();
  EXPECT_EQ(*(const int *)(e->getVarData() + OFS_INIT_UNSET), BAD_TEXTUREID);
  // An empty slot holds BAD_TEXTUREID like any other id, so the search finds it.
  EXPECT_TRUE(e->hasTexture(BAD_TEXTUREID));
  EXPECT_TRUE(log.empty());
}

TEST_F(ElementCompute, DispatchRunsTheCodeThenUnbindsItsTextures)
{
  ScriptedShaderElement *e = element();
  fake_d3d::compute = true;
  fake_d3d::calls.clear();
  EXPECT_TRUE(e->dispatchCompute(4, 2, 1));
  EXPECT_EQ(fake_d3d::calls, (Lines{"create_program_cs(code) -> 0", "set_program(0)", "set_rwtex(1, 5, texA, 0, 0)",
                                    "set_cs_const(3, 1)", "dispatch(4, 2, 1)", "set_rwtex(0, 5, null, 0, 0)"}));
  // The program is made once.
  fake_d3d::calls.clear();
  EXPECT_TRUE(e->dispatchComputeIndirect(nullptr, 16));
  EXPECT_EQ(fake_d3d::calls, (Lines{"set_program(0)", "set_rwtex(1, 5, texA, 0, 0)", "set_cs_const(3, 1)",
                                    "dispatch_indirect(null, 16)", "set_rwtex(0, 5, null, 0, 0)"}));
  // The bit 0x10000000 marks a compute program in the table shared with pixel shaders;
  // get_compute_prg gives the bare handle 0.
  EXPECT_EQ(shBinDump.fshId[0], 0x10000000);
  EXPECT_EQ(get_compute_prg(0), 0);
}

// The three blocks build on each other: the failed creation leaves the table entry empty, and the
// drawing pass later fills it with a pixel shader.
TEST_F(ElementCompute, RefusedWithoutComputeOrOnADrawingPass)
{
  ScriptedShaderElement *e = element();
  {
    // The driver has no compute programs.
    FatalRecorder fatals;
    fake_d3d::calls.clear();
    EXPECT_FALSE(e->dispatchCompute(1, 1, 1));
    ASSERT_EQ(fatals.messages().size(), 1u);
    // Only the beginning is compared, because the driver's own error text follows.
    EXPECT_EQ(fatals.messages()[0].rfind("Cant create CS program #0\nDriver3d error:\n", 0), 0u) << fatals.messages()[0];
    EXPECT_TRUE(fake_d3d::calls_of("dispatch").empty());
    // A failed creation stores nothing, so the program can still be made later.
    EXPECT_EQ(shBinDump.fshId[0], -1);
  }
  fake_d3d::compute = true;
  {
    // A pass with a vertex program is no compute pass.
    AssertRecorder asserts;
    setLevel(1.f);
    EXPECT_FALSE(e->dispatchCompute(1, 1, 1));
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].msg, "Unexpected vpr=0 in compute shader");
  }
  {
    // Its pixel shader now holds blob 0: not a compute program.
    ASSERT_TRUE(e->setStates(0, false));
    // Back to the compute variant, whose program 0 is now taken by a shader without the compute
    // bit.
    setLevel(0.1f);
    AssertRecorder asserts;
    fake_d3d::calls.clear();
    EXPECT_FALSE(e->dispatchCompute(1, 1, 1));
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].cond, "shBinDump().fshId[i] & 0x10000000");
    EXPECT_TRUE(fake_d3d::calls_of("dispatch").empty());
  }
}
