// The launcher's main function over the recording 3D driver with GUI
// effects on: its application properties name the shader dump with the
// effects' classes and, in "effects", a pack list; gui::init loads the packs,
// and an element of the scene with the "effects" behaviour shows the pack's
// effect. A counting effect class around a FlowPs stream sees what the
// behaviour does with its copy; the driver's calls show what was drawn.
#include "launcherCalls.h"

#include "app.h"

#include <launcherFolder.h>

#include <3d/drv3d.h>
#include <3d/picMgr.h>
#include <commonFx/baseEffect.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <shaders/shadersRestart.h>
#include <startup/globals.h>
#include <startup/settingsBlk.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <workCycle/workCycle.h>

#include "koPath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr unsigned EFFECT_CLASS = 0x88B7A117u, TEXTURE_CLASS = 0xFA2D34B4u;

// Hands everything to a FlowPs stream and counts what reaches it; `live`
// counts the copies made by clone, not the pack's template.
class CountedFx final : public BaseEffectObject
{
public:
  CountedFx(BaseEffectObject *flow, bool copy) : inner(flow), isCopy(copy) { live += copy; }
  ~CountedFx() override
  {
    delete inner;
    live -= isCopy;
  }
  CountedFx *clone() override
  {
    clones++;
    CountedFx *c = new CountedFx(inner->clone(), true);
    c->resId = resId;
    return c;
  }
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override
  {
    loads++;
    return inner->loadParamsData(data, len, cb);
  }
  void setParam(unsigned id, void *value) override { inner->setParam(id, value); }
  void *getParam(unsigned id, void *value) override { return inner->getParam(id, value); }
  void update(float dt) override
  {
    updates++;
    inner->update(dt);
  }
  // The driver calls made while the stages draw.
  void render(unsigned stage) override
  {
    const size_t from = fake_d3d::calls.size();
    stages.push_back(stage);
    inner->render(stage);
    spans.push_back({from, fake_d3d::calls.size()});
  }

  BaseEffectObject *inner;
  const bool isCopy;
  static int live, clones, loads, updates;
  static std::vector<unsigned> stages;
  static std::vector<std::pair<size_t, size_t>> spans;
};
int CountedFx::live = 0, CountedFx::clones = 0, CountedFx::loads = 0, CountedFx::updates = 0;
std::vector<unsigned> CountedFx::stages;
std::vector<std::pair<size_t, size_t>> CountedFx::spans;

// Made once the common classes are registered, which only gui::init does.
struct CountedFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override
  {
    ParamScriptFactory *flow = get_effect_scripts_pool()->getFactoryByName("FlowPs");
    return flow ? new CountedFx(static_cast<BaseEffectObject *>(flow->createObject()), false) : nullptr;
  }
  void destroyFactory() override {}
  const char *getClassName() override { return "CountedFx"; }
} counted_factory;

// A white stream of 20 particles drawn with the pack's texture (reference 0).
testsupport::Bytes stream_blob()
{
  testsupport::FlowPsBlobDesc d;
  d.curve = [](testsupport::FxBlobWriter &w, int) { w.constant(1); };
  d.particleCount = 20;
  d.lifeTime = 2;
  d.halfSize = 4;
  d.baseVelocity[0] = 10;
  d.textureRef = 0;
  return testsupport::flow_ps_blob(d);
}

const char SCRIPT[] = "function onApplicationStart(cfg) { return true }\n"
                      "function scriptWorkCycle() {}\n";

std::string folder_path;
int frames = 0;
// Seen in the fifth frame: the clones so far, the driver calls of the frame
// and the effect's stages and their spans in them.
int clones_seen = -1, live_seen = -1;
// Copies left once gui::shutdown has returned, and textures once the packs
// the run loaded have been dropped too.
int live_after_shutdown = -1, textures_left = -1;
void (*real_gui_shutdown)() = nullptr;
std::vector<std::string> frame_calls;
std::vector<unsigned> frame_stages;
std::vector<std::pair<size_t, size_t>> frame_spans;

bool is_draw(const std::string &call)
{
  return call.rfind("draw(", 0) == 0 || call.rfind("drawind(", 0) == 0;
}

void cycle()
{
  if (d3d::is_inited() && ++frames == 5)
  {
    fake_d3d::calls.clear();
    CountedFx::stages.clear();
    CountedFx::spans.clear();
    zarvo_work_cycle();
    frame_calls = fake_d3d::calls;
    frame_stages = CountedFx::stages;
    frame_spans = CountedFx::spans;
    clones_seen = CountedFx::clones;
    live_seen = CountedFx::live;
  }
  else
    zarvo_work_cycle();
  if (frames >= 8) app::exit_requested = true;
}

// The launcher run on a folder with the packs and an image whose settings end
// with `effects`, for eight frames.
class GuiEffects : public ::testing::Test
{
protected:
  void SetUp() override
  {
    default_crt_init_kernel_lib();
    settingsHolder = std::make_unique<ZarvoSettingsBlkHolder>();
    default_crt_init_core_lib();
    app::exit_requested = false;
    frames = 0;
    clones_seen = live_seen = live_after_shutdown = textures_left = -1;
    frame_calls.clear();
    frame_stages.clear();
    frame_spans.clear();
    CountedFx::live = CountedFx::clones = CountedFx::loads = CountedFx::updates = 0;
  }

  int run(const std::string &effects)
  {
    launchertest::LauncherFolder folder;
    folder_path = folder.path();
    // The effect and its texture's record in a resource pack, the texture in
    // a texture pack, both named by the list.
    testsupport::Bytes pixels(4 * 4 * 4, 0xFF);
    testsupport::DdsxDesc tex;
    tex.w = tex.h = 4;
    testsupport::DxpPackWriter textures;
    textures.addDdsx("spark*", testsupport::write_ddsx(tex, pixels));
    std::string err;
    EXPECT_TRUE(textures.check(&err)) << err;
    folder.dir.put("fx/sparks.dxp.bin", textures.file());
    testsupport::GrpPackWriter pack;
    pack.addRes("spark", TEXTURE_CLASS, testsupport::string_of(testsupport::tex_record_named("spark*")));
    pack.addRes("fx/sparks", EFFECT_CLASS, testsupport::string_of(testsupport::fx_record("CountedFx", stream_blob())), {"spark"});
    folder.dir.put("fx/sparks.grp", pack.file());
    folder.put("fx/packs.blk", testsupport::res_pack_list({"sparks.dxp.bin"}, {"sparks.grp"}));

    const bool imaged = folder.putWindowImage(
        {{"script.nut", SCRIPT},
         {"version.txt", "7.1.2\n"},
         {"app_properties.blk", std::string(launchertest::LauncherFolder::WINDOW_PROPERTIES) + effects},
         {"gui.blk", "root {\n  before { id:t=\"before\" }\n"
                     "  spark { id:t=\"spark\"; behaviour:t=\"effects\"; fx:t=\"FX/Sparks\" }\n  after { id:t=\"after\" }\n}\n"},
         {"css.css", "before, spark, after { position: absolute; width: 40; height: 20; background-color: #606060; }\n"
                     "before { pos: 10, 10; } spark { pos: 100, 50; } after { pos: 10, 100; }\n"}},
        &err, true);
    EXPECT_TRUE(imaged) << err;
    EXPECT_TRUE(register_effect_factory(&counted_factory));
    if (!imaged) return -1;

    launcher_main::Calls &c = launcher_main::calls();
    c.enable_crash_reports = [] { return true; };
    c.shutdown_crash_reports = [] {};
    c.exe_path = [] { return KoPath::combine(KoPath(folder_path), "zarlauncher"); };
    c.execute = [](const char *, const std::vector<std::string> &, const char *) { return true; };
    c.steam_init = [](int) {};
    c.steam_update = [] {};
    c.steam_shutdown = [] {};
    // The program's devices but the input drivers, which need a display.
    c.start_devices = [](bool, const char *shaders)
    {
      PictureManager::init(nullptr);
      startup_shaders(shaders, 255);
      startup_game(0x3fffffff);
    };
    c.work_cycle = &cycle;
    // What the run loaded goes while the driver still runs, so that a later
    // run in this process starts clean.
    real_gui_shutdown = c.gui_shutdown;
    c.gui_shutdown = []
    {
      real_gui_shutdown();
      live_after_shutdown = CountedFx::live;
      restore_gameres_packs_to_set_point();
      textures_left = fake_d3d::live_textures();
    };

    std::vector<std::string> argv = {"zarlauncher", "-dontrunstartapp"};
    std::vector<char *> ptrs;
    for (std::string &a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    zgs_argc = int(argv.size());
    zgs_argv = ptrs.data();

    EXPECT_TRUE(set_gameres_packs_restore_point());
    const int code = ZarvoWinMain(0, false);
    zgs_argc = 0;
    zgs_argv = nullptr;
    launcher_main::reset_calls();
    launchertest::unmount_launcher_image();
    return code;
  }

  std::unique_ptr<ZarvoSettingsBlkHolder> settingsHolder;
  // The image has no fonts, which these tests do not need.
  const std::string NO_FONTS = "BLK not found: 'dorovi/fonts.blk'";
};
} // namespace

TEST_F(GuiEffects, ThePackListOfTheSettingsIsLoadedAndAnElementsEffectClonedOnceDrawnAndReleased)
{
  testsupport::LogRecorder log;
  EXPECT_EQ(run("effects { res:t=\"fx/packs.blk\"; frameBlk:t=\"!frame\"; sceneBlk:t=\"!scene\" }\n"), 0);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{NO_FONTS});
  ASSERT_EQ(frames, 8);
  // Found in the pack (its name in another case), loaded once, one copy for
  // the element, kept across frames.
  EXPECT_EQ(CountedFx::loads, 1);
  EXPECT_EQ(clones_seen, 1);
  EXPECT_EQ(live_seen, 1);
  EXPECT_EQ(CountedFx::clones, 1);
  EXPECT_GE(CountedFx::updates, 4);
  // Drawn in its three stages inside the frame, the stream's particles with
  // draws of their own and the texture pack's texture, between the GUI's
  // draws of the boxes before and after.
  ASSERT_EQ(frame_stages, (std::vector<unsigned>{0, 1, 2}));
  int fxDraws = 0;
  bool packTexture = false;
  for (const auto &span : frame_spans)
    for (size_t i = span.first; i < span.second; i++)
    {
      fxDraws += is_draw(frame_calls[i]);
      packTexture = packTexture || frame_calls[i] == "set_tex(1, 0, spark*, 1)";
    }
  EXPECT_GT(fxDraws, 0) << "the stream drew nothing";
  EXPECT_TRUE(packTexture) << "the stream was not drawn with the pack's texture";
  int before = 0, after = 0;
  for (size_t i = 0; i < frame_spans.front().first; i++) before += is_draw(frame_calls[i]);
  for (size_t i = frame_spans.back().second; i < frame_calls.size(); i++) after += is_draw(frame_calls[i]);
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  // The host's shutdown destroyed the copy and stopped the renderer, whose
  // materials held the texture: with the packs dropped nothing is left.
  EXPECT_EQ(live_after_shutdown, 0);
  EXPECT_EQ(textures_left, 0);
}

// The renderer starts, but the list cannot be opened: one error line, no
// effect found, the launcher runs on.
TEST_F(GuiEffects, AMissingPackListLeavesTheEffectsInert)
{
  testsupport::LogRecorder log;
  EXPECT_EQ(run("effects { res:t=\"fx/none.blk\" }\n"), 0);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR),
            (std::vector<std::string>{NO_FONTS,
                                      "effects: cannot open the resource pack list \"fx/none.blk\", GUI effects stay inert"}));
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(CountedFx::loads, 0);
  EXPECT_EQ(CountedFx::clones, 0);
  EXPECT_TRUE(frame_stages.empty());
}
