// The "effects" behaviour over a recording effect class served by a test
// resource factory: loading per name, the one-shot fx commands and the
// parameters they send, size changes, bursts, event 34 and detaching.
#include "guiTestEnv.h"

#include "../behaviours/effectsBhv.h"

#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <commonFx/baseEffect.h>
#include <gameRes/gameResHooks.h>
#include <gameRes/gameResources.h>
#include <math/mat44f.h>
#include <math/matrix.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <testSupport/bytes.h>
#include <testSupport/shaderDumpBuilder.h>

#include <string.h>
#include <strings.h>

#include <map>
#include <vector>

namespace
{
// The id decides what the untyped value pointer points to: a matrix for the two TM ids, a float
// for FX_LIFE, an int for FX_NUM_PARTS and a bool for FX_BURST and FX_FINISHED. The tests compare
// whole lists of these ids, so they must equal the ones the behaviour sends.
constexpr unsigned FX_TM = 0xF2642399u, FX_EMITTER_TM = 0x767A7D3Du, FX_BURST = 0x242EE7B9u, FX_FINISHED = 0x68918D2Eu,
                   FX_NUM_PARTS = 0x61F8DE0Au, FX_LIFE = 0xAD509D80u;

// One setParam call. Only the field that fits the id is filled; the others stay at identity, zero
// or false, so a test must look at the id before it trusts a value.
struct Sent
{
  unsigned id;
  TMatrix tm;
  float f;
  int i;
  bool b;
};

class RecordingFx final : public BaseEffectObject
{
public:
  RecordingFx *clone() override
  {
    // The clone starts blank instead of copying the template, so its log, its drawn list and its
    // finished flag hold only what happened to this instance.
    auto *c = new RecordingFx;
    clones++;
    return c;
  }
  bool loadParamsData(const char *, int, BaseParamScriptLoadCB *) override { return true; }
  void setParam(unsigned id, void *value) override
  {
    Sent s{id, TMatrix::IDENT, 0, 0, false};
    // The value is read only for ids whose type is known. Any other id is still logged, but its
    // pointer is never dereferenced. The value is copied because the log is read after the
    // caller's variable may be gone.
    if (id == FX_TM || id == FX_EMITTER_TM) s.tm = *(const TMatrix *)value;
    if (id == FX_LIFE) s.f = *(const float *)value;
    if (id == FX_NUM_PARTS) s.i = *(const int *)value;
    if (id == FX_BURST) s.b = *(const bool *)value;
    sent.push_back(s);
  }
  void *getParam(unsigned id, void *value) override
  {
    // Only the finished query is answered; null tells the caller that nothing was written to
    // value.
    if (id != FX_FINISHED) return nullptr;
    *(bool *)value = finished;
    return value;
  }
  void update(float) override { updates++; }
  // What the driver and the shader globals hold while a stage draws.
  struct Drawn
  {
    unsigned stage;
    TMatrix4 proj, view;
    TMatrix curView;
    int screenSpace;
  };
  void render(unsigned stage) override
  {
    // The lookup gives a negative id while no loaded dump declares the variable, as in the tests
    // that load none. Then -1 is recorded and the fast getter is not called with a bad index.
    const int var = VariableMap::getVariableId("render_in_screen_space");
    // Everything is copied at the moment of drawing, since the caller puts the frame's transforms
    // back before the test can look.
    drawn.push_back({stage, d3d::gettm_cref(TM_PROJ).toTMatrix4(), d3d::gettm_cref(TM_VIEW).toTMatrix4(), grs_cur_view.tm,
                     var < 0 ? -1 : ShaderGlobal::get_int_fast(var)});
  }
  std::vector<Drawn> drawn;
  std::vector<unsigned> ids() const
  {
    std::vector<unsigned> out;
    for (const Sent &s : sent) out.push_back(s.id);
    return out;
  }
  // Searches from the newest entry back, null if the id was never sent. The pointer leads into the
  // vector, so the next setParam or a clear makes it invalid.
  const Sent *last(unsigned id) const
  {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->id == id) return &*it;
    return nullptr;
  }
  std::vector<Sent> sent;
  bool finished = false;
  int updates = 0;
  static int clones;
};
int RecordingFx::clones = 0;

// Serves one template under the name "sparks" and counts what is asked.
struct TestFxFactory final : GameResourceFactory
{
  unsigned getResClassId() override { return 0x88B7A117u; }
  const char *getResClassName() override { return "TestFx"; }
  bool isResLoaded(int) override { return true; }
  // The hook in SetUp hands the template out through the same two casts, which keeps the addresses
  // comparable. Change both together.
  bool checkResPtr(GameResource *res) override { return res == (GameResource *)(BaseParamScript *)&tmpl; }
  GameResource *getGameResource(int) override { return nullptr; }
  bool addRefGameResource(GameResource *) override { return true; }
  void releaseGameResource(int) override {}
  // A foreign pointer stops at the check and is not counted; for the template the incremented
  // count is nonzero and so converts to true.
  bool releaseGameResource(GameResource *res) override { return checkResPtr(res) && ++releases; }
  bool freeUnusedResources(bool, bool) override { return false; }
  void createRealGameResource(int, IGenLoad &) override {}
  void createGameResource(int, int, const int *, int) override {}
  void reset() override {}
  RecordingFx tmpl;
  int lookups = 0, releases = 0;
};
// The hook lambdas capture nothing, so they reach the current fixture's factory through this
// pointer. SetUp must set it before a hook can run.
TestFxFactory *factory = nullptr;

class EffectsBhvTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    scene = guitest::host_select_scene(nullptr);
    scene->createEmptyScene();
    f = std::make_unique<TestFxFactory>();
    factory = f.get();
    add_factory(factory);
    gamereshooks::resolve_res_handle = [](GameResHandle h, unsigned, int &id)
    {
      // Case is ignored here too, so "Sparks" would load if asked for. That the behaviour keeps
      // its clone therefore shows in the lookup count, not in a failed load.
      id = strcasecmp((const char *)h, "sparks") == 0 ? 1 : -1;
      return true;
    };
    gamereshooks::on_get_game_resource = [](int id, const gamereshooks::FactoryList &, GameResource *&out)
    {
      factory->lookups++;
      out = id == 1 ? (GameResource *)(BaseParamScript *)&factory->tmpl : nullptr;
      return true;
    };
    RecordingFx::clones = 0;
    obj = scene->createObject(scene->getRoot(), 0, 0);
    scene->addObject(scene->getRoot(), obj, -1);
    // Position (100, 50) and size 40 x 20. The expected emitter matrix and the centre (120, 60) in
    // the drawing test follow from these numbers.
    guitest::give_elem(obj, 100, 50, 40, 20);
  }
  void TearDown() override
  {
    // The behaviour object is shared by all tests, so the record has to go while its object still
    // exists. The hooks and the factory are unhooked before the fixture's members, and the factory
    // with them, are destroyed.
    zagui::effectsBhv_obj.onDetach(obj);
    gamereshooks::resolve_res_handle = nullptr;
    gamereshooks::on_get_game_resource = nullptr;
    remove_factory(factory);
    delete scene;
  }
  // The property on both sets, as styles leave it.
  void set(const char *name, const char *text)
  {
    const int id = zagui::add_prop_name_id(name);
    obj->props.setProp(id, text);
    obj->finalProps.setProp(id, text);
  }
  const char *get(const zagui::ObjDynProps &set, const char *name) { return set.getProp(zagui::get_prop_name_id(name)); }
  zagui::EffectsBhv::EffectEnt *ent() { return zagui::effectsBhv_obj.entityOf(obj); }
  // Null both without a record and with a record that holds no effect; tests that need to tell
  // these apart ask ent() as well.
  RecordingFx *fx() { return ent() ? static_cast<RecordingFx *>(ent()->effect) : nullptr; }
  void check() { zagui::effectsBhv_obj.checkProperty(obj); }

  zagui::ObjScene *scene = nullptr;
  zagui::Object *obj = nullptr;
  std::unique_ptr<TestFxFactory> f;
};

// Takes twelve numbers, column by column with three rows each, the last column being the
// translation: column 3, row 1 is number 3 * 3 + 1 = 10, counted from 0.
void expect_tm(const TMatrix &m, std::initializer_list<float> cols)
{
  const float *want = cols.begin();
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++) EXPECT_NEAR(m.m[c][r], want[c * 3 + r], 1e-5f) << "col " << c << " row " << r;
}

TEST_F(EffectsBhvTest, LoadsOneCloneAndKeepsItForTheSameNameInAnyCase)
{
  check();
  EXPECT_EQ(ent(), nullptr) << "no fx, no record";
  set("fx", "sparks");
  check();
  ASSERT_NE(fx(), nullptr);
  EXPECT_EQ(RecordingFx::clones, 1);
  EXPECT_EQ(factory->releases, 1);
  // The comparison is exact in order and repeats, so a load that sent the emitter matrix only once
  // would fail here.
  EXPECT_EQ(fx()->ids(), (std::vector<unsigned>{FX_TM, FX_EMITTER_TM, FX_EMITTER_TM}));
  // The emitter takes the element's size.
  expect_tm(fx()->last(FX_EMITTER_TM)->tm, {40, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0});

  RecordingFx *first = fx();
  set("fx", "Sparks");
  check();
  EXPECT_EQ(fx(), first);
  EXPECT_EQ(factory->lookups, 1);

  set("fx", "unknown");
  check();
  EXPECT_EQ(fx(), nullptr) << "an unknown effect leaves the record without one";
  set("fxOffset", "1");
  check();
  EXPECT_EQ(get(obj->finalProps, "fxOffset"), nullptr) << "commands are consumed without an effect too";
  set("fx", "");
  check();
  EXPECT_NE(ent(), nullptr) << "the record stays until detached";
}

TEST_F(EffectsBhvTest, PlacementCommands)
{
  set("fx", "sparks");
  check();
  // Components left out stay neutral: "90" turns about x alone, "2" scales x and leaves y and z at
  // 1, "10" moves along x alone.
  struct Case
  {
    const char *prop, *text;
    std::initializer_list<float> tm;
  } cases[] = {
      {"fxRot", "90", {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0}},
      {"fxRot", "0, 0, 90", {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"fxScale", "2", {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"fxOffset", "10", {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.prop) + " " + c.text);
    // Each case starts from identity, so the expected matrix shows one command and not its product
    // with the earlier rows.
    ent()->rotation = ent()->scale = ent()->offset = TMatrix::IDENT;
    set(c.prop, c.text);
    check();
    expect_tm(ent()->effectTm, c.tm);
    // A command left in props would be copied into finalProps by a later style pass and run again,
    // hence the check on both sets.
    EXPECT_EQ(get(obj->props, c.prop), nullptr);
    EXPECT_EQ(get(obj->finalProps, c.prop), nullptr);
  }
}

TEST_F(EffectsBhvTest, ParametersAndSizeChanges)
{
  set("fx", "sparks");
  check();
  fx()->sent.clear();
  set("fxLifeTime", "2.5");
  set("fxNumParts", "6.5");
  check();
  EXPECT_EQ(fx()->ids(), (std::vector<unsigned>{FX_LIFE, FX_NUM_PARTS}));
  EXPECT_FLOAT_EQ(fx()->last(FX_LIFE)->f, 2.5f);
  // 6.5 arrives as 7, so the text is not simply truncated to an integer.
  EXPECT_EQ(fx()->last(FX_NUM_PARTS)->i, 7);
  fx()->sent.clear();
  check();
  EXPECT_TRUE(fx()->sent.empty()) << "consumed commands are not sent again";
  // Only the width changes, from 40 to 80, and exactly one emitter matrix must follow, without a
  // new FX_TM.
  guitest::give_elem(obj, 100, 50, 80, 20);
  check();
  ASSERT_EQ(fx()->ids(), std::vector<unsigned>{FX_EMITTER_TM});
  expect_tm(fx()->last(FX_EMITTER_TM)->tm, {80, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0});
}

TEST_F(EffectsBhvTest, BurstWaitsThenIsDone)
{
  set("fx", "sparks");
  check();
  set("fxBurst", "yes");
  check();
  EXPECT_STREQ(get(obj->props, "fxBurstStatus"), "waits");
  EXPECT_STREQ(get(obj->finalProps, "fxBurstStatus"), "waits");
  EXPECT_TRUE(fx()->last(FX_BURST)->b);
  Tab<zagui::Object *> popups;
  // Rendering is what polls the effect: this pass finds it unfinished and keeps "waits", the next
  // one finds it finished and writes "done". Each pass also updates the effect once.
  zagui::effectsBhv_obj.render(obj, 255, popups);
  EXPECT_STREQ(get(obj->finalProps, "fxBurstStatus"), "waits");
  fx()->finished = true;
  zagui::effectsBhv_obj.render(obj, 255, popups);
  EXPECT_STREQ(get(obj->props, "fxBurstStatus"), "done");
  EXPECT_EQ(fx()->updates, 2);
  set("fxBurst", "no");
  check();
  // The status becomes an empty string and is not removed; a null would fail this comparison.
  EXPECT_STREQ(get(obj->finalProps, "fxBurstStatus"), "");
}

// Drawn centred in a pixel space of the target (y up) with the screen-space
// switch on, and every transform the frame had given back afterwards.
TEST_F(EffectsBhvTest, DrawsInScreenSpaceAndRestoresTheFrame)
{
  testsupport::Bytes dump;
  testsupport::ShaderDumpBuilder builder;
  // The dump declares the variable, so the effect can record the switch as 0 or 1 instead of -1.
  ASSERT_TRUE(builder.build("kind:t=\"dump\"\nmaxRegSize:i=32\n"
                            "global { name:t=\"render_in_screen_space\"; type:t=\"int\"; value:i=0; }\n",
                            dump))
      << builder.error();
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
  set("fx", "sparks");
  check();
  ASSERT_NE(fx(), nullptr);

  TMatrix view = TMatrix::IDENT, curView = TMatrix::IDENT;
  // The 5, 7 and 3 differ from identity, so a frame merely reset to identity afterwards would not
  // pass as restored.
  view.m[3][0] = 5;
  curView.m[3][1] = 7;
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[0][0] = 3;
  d3d::settm(TM_VIEW, view);
  d3d::settm(TM_PROJ, &proj);
  const CurViewRecord saved = grs_cur_view;
  grs_cur_view.tm = curView;
  Tab<zagui::Object *> popups;
  zagui::effectsBhv_obj.render(obj, 255, popups);

  // The element at (100, 50), 40 x 20: its centre (120, 60) on the fake's 1280 x 720 target.
  ASSERT_EQ(fx()->drawn.size(), 3u);
  for (unsigned st = 0; st < 3; st++)
  {
    const RecordingFx::Drawn &d = fx()->drawn[st];
    EXPECT_EQ(d.stage, st);
    EXPECT_EQ(d.screenSpace, 1);
    // Pixels are measured from the middle of the target: 640 to the right gives 640 * 2 / 1280 =
    // 1, the edge of clip space.
    EXPECT_FLOAT_EQ(d.proj.m[0][0], 2.f / 1280);
    EXPECT_FLOAT_EQ(d.proj.m[1][1], 2.f / 720);
    EXPECT_FLOAT_EQ(d.proj.m[2][2], 0.0001f);
    EXPECT_FLOAT_EQ(d.proj.m[3][2], -0.000001f);
    EXPECT_FLOAT_EQ(d.view.m[3][0], 0.f);
    EXPECT_FLOAT_EQ(d.curView.m[3][1], 0.f);
  }
  // The centre (120, 60) lies 520 left of the middle and, with y pointing up, 300 above it.
  expect_tm(fx()->last(FX_TM)->tm, {1, 0, 0, 0, 1, 0, 0, 0, 1, 120 - 640, 360 - 60, 1});
  EXPECT_EQ(ShaderGlobal::get_int_fast(VariableMap::getVariableId("render_in_screen_space")), 0);
  EXPECT_FLOAT_EQ(d3d::gettm_cref(TM_VIEW).toTMatrix4().m[3][0], 5.f);
  EXPECT_FLOAT_EQ(d3d::gettm_cref(TM_PROJ).toTMatrix4().m[0][0], 3.f);
  EXPECT_FLOAT_EQ(grs_cur_view.tm.m[3][1], 7.f);
  // The view record and the driver's transforms are global and outlive the scene, so they are
  // reset for the tests that follow.
  grs_cur_view = saved;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &TMatrix4::IDENT);
  zagui::effectsBhv_obj.onDetach(obj);
  shaderbindump::shBinDump.clear();
}

TEST_F(EffectsBhvTest, ProgressSizesTheObject)
{
  // The two floats become the width and height factors, printed with six decimals. Event 33 with
  // the same data is answered with 0.
  float f2[2] = {0.5f, 1.0f};
  EXPECT_EQ(zagui::effectsBhv_obj.receiveEvent(obj, 34, nullptr, f2, zagui::INITIALIZER_INPUT), 2);
  EXPECT_STREQ(obj->props.getProp(zagui::PROPID_WIDTH), "0.500000*pw");
  EXPECT_STREQ(obj->props.getProp(zagui::PROPID_HEIGHT), "1.000000*ph");
  EXPECT_EQ(zagui::effectsBhv_obj.receiveEvent(obj, 33, nullptr, f2, zagui::INITIALIZER_INPUT), 0);
}

TEST_F(EffectsBhvTest, DetachFreesTheRecordAndItsSlot)
{
  // The count is taken relative to this value because the behaviour object is shared between
  // tests.
  const int before = zagui::effectsBhv_obj.entityCount();
  set("fx", "sparks");
  check();
  EXPECT_EQ(zagui::effectsBhv_obj.entityCount(), before + 1);
  zagui::effectsBhv_obj.onDetach(obj);
  EXPECT_EQ(zagui::effectsBhv_obj.entityCount(), before);
  EXPECT_EQ(ent(), nullptr);
  zagui::effectsBhv_obj.onDetach(obj); // nothing left to free
  EXPECT_EQ(zagui::effectsBhv_obj.entityCount(), before);
}
} // namespace
