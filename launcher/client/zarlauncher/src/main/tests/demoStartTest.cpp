// The launcher's main function on the demo image, without a display: the
// application layer, the script machine and the GUI host for real over the
// recording 3D driver (no window, no input drivers, no Steam). The demo's
// script and markup load without errors, its first job asks for the packs
// and fails against services that are down, and the screen is laid out in
// the boxes the windowed road probes, its second language's texts measured
// as they are drawn.
#include "launcherCalls.h"

#include "app.h"
#include "guiHost.h"

#include <demoImage.h>
#include <demoScreen.h>
#include <fakeServices.h>
#include <launcherFolder.h>

#include <3d/picMgr.h>
#include <gui/guiFonts.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/dbgStr.h>
#include <shaders/shadersRestart.h>
#include <startup/globals.h>
#include <startup/settingsBlk.h>
#include <testSupport/logRecorder.h>
#include <workCycle/workCycle.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>

#include "koPath.h"

#include <gtest/gtest.h>

#include <map>
#include <string.h>
#include <time.h>

namespace
{
double seconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

const char STATUS_SHOWN[] = "Ошибка: Сервис манифеста не ответил";
const char CAPTION[] = "Лаунчер Torvex";

std::string folder_path;
double started = 0;
bool status_seen = false, news_seen = false;
// What the scene laid out, read while it stands.
std::map<std::string, demo_screen::Box> boxes;
int title_text_width = -1, title_measured = -2;

const char *final_text(zagui::Object *o)
{
  return o ? o->finalProps.getProp(zagui::PROPID_TEXT) : nullptr;
}

void read_scene()
{
  for (const char *id : {"title", "status", "progressTrack", "progressFill", "speeds", "news", "moreNewsLink", "version", "play",
                         "check", "pause", "settings", "exit"})
    if (zagui::Object *o = gui::findElement(id); o && o->re)
      boxes[id] = {o->re->pos.x, o->re->pos.y, o->re->size.x, o->re->size.y};
  zagui::Object *title = gui::findElement("title");
  int w = -1;
  if (title && title->stProps.getPropEx(zagui::PROPID_TEXT_SIZE_X, w)) title_text_width = w;
  StdGuiFontContext ctx;
  if (title && final_text(title) && StdGuiRender::get_font_context(ctx, StdGuiRender::get_font_id("title"), 0))
    title_measured = int(StdGuiRender::get_str_bbox(final_text(title), -1, ctx).width().x);
}

void cycle()
{
  zarvo_work_cycle();
  const char *status = final_text(gui::findElement("status"));
  if (status && strcmp(status, STATUS_SHOWN) == 0 && !status_seen)
  {
    status_seen = true;
    read_scene();
  }
  // The page's line goes in front of the "loading" line, which hides.
  if (zagui::Object *news = gui::findElement("news"); news && news->child.size() == 2)
    news_seen = strcmp(final_text(news->child[0]) ? final_text(news->child[0]) : "", "Версия 2.0 вышла") == 0 &&
                news->child[1]->stProps.testBits(zagui::ObjStProps::BIT_HIDDEN | zagui::ObjStProps::BIT_NONE);
  if ((status_seen && news_seen) || seconds() - started > 60) app::exit_requested = true;
}
} // namespace

TEST(DemoStart, TheDemoImagesScriptAndMarkupRunWithoutErrorsAndLayTheScreenOutWhereItIsProbed)
{
  default_crt_init_kernel_lib();
  ZarvoSettingsBlkHolder settingsHolder;
  default_crt_init_core_lib();

  launchertest::LauncherFolder folder;
  folder_path = folder.path();
  demo_image::Sources src;
  src.demoDir = ZARVO_LAUNCHER_DEMO_DIR;
  src.resDir = ZARVO_LAUNCHER_RES_DIR;
  testsupport::Bytes image;
  std::string err;
  ASSERT_TRUE(demo_image::image_bytes(src, image, &err)) << err;
  folder.dir.put("launcher.vromfs.bin", image);
  // Nothing listens on port 9: the first job fails at once. The news come
  // from the kit's listener over TLS, its CA named for its host.
  launchertest::FakeServices news(folder.path());
  news.newsReply("/news", 200, "newsItem { text:t=\"Версия 2.0 вышла\" }\n");
  folder.put("certs/news.pem", news.caPem());
  const std::string down = "http://127.0.0.1:9";
  std::string services = launchertest::LauncherFolder::servicesBlock(
      down + "/koitem/get_kop.php", down + "/koitem/get_version.php", down + "/launcher/cdn_conf.php", 9);
  services.insert(services.rfind('}'), "  caCertificate{ host:t=\"127.0.0.1\"; file:t=\"certs/news.pem\"; }\n");
  folder.put("config.blk", "language:t=\"Russian\"\nlauncher{}\nnewsUrl:t=\"" + news.newsUrl("/news") + "\"\n" + services);

  launcher_main::Calls &c = launcher_main::calls();
  c.enable_crash_reports = [] { return true; };
  c.shutdown_crash_reports = [] {};
  c.exe_path = [] { return KoPath::combine(KoPath(folder_path), "zarlauncher"); };
  c.execute = [](const char *, const std::vector<std::string> &, const char *) { return false; };
  c.steam_init = [](int) {};
  c.steam_update = [] {};
  c.steam_shutdown = [] {};
  // The program's devices but the input drivers, which need a display.
  c.start_devices = [](bool, const char *shaders)
  {
    PictureManager::init(nullptr);
    startup_shaders(shaders, 255);
    startup_game(0x3fffffff); // every procedure
  };
  c.work_cycle = &cycle;

  std::vector<std::string> argv = {"zarlauncher", "-dontrunstartapp"};
  std::vector<char *> ptrs;
  for (std::string &a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  zgs_argc = int(argv.size());
  zgs_argv = ptrs.data();

  testsupport::LogRecorder log;
  set_debug_console_handle(stderr);
  started = seconds();
  const int code = ZarvoWinMain(0, false);
  set_debug_console_handle(nullptr);
  zgs_argc = 0;
  zgs_argv = nullptr;
  launcher_main::reset_calls();
  launchertest::unmount_launcher_image();

  EXPECT_EQ(code, 0);
  // Without a keyboard driver no key has a name: the scene reports each of
  // the buttons' hot keys, and nothing else.
  std::vector<std::string> errors;
  for (const std::string &e : log.texts(LOGLEVEL_ERR))
    if (e.rfind("[GUI/E] unrecognized hotkey: ", 0) != 0) errors.push_back(e);
  EXPECT_EQ(errors, std::vector<std::string>{});
  for (const char *bad :
       {"Init script machine failed", "Script function onApplicationStart() failed", "Error: failed to load CSS",
        "Error: GUI skin file not found: gui.blk", "Error: failed to create datablock from GUI skin file"})
    EXPECT_FALSE(log.hasText(bad)) << bad;
  EXPECT_TRUE(log.hasText("demo: closing")) << "the script's close handler";
  EXPECT_TRUE(status_seen) << "the status line never showed the failed job";
  EXPECT_TRUE(news_seen) << "the news page never reached its box";
  EXPECT_EQ(news.count("/news"), 1u);
  for (const char *pack : {"data", "maps", "res"})
    EXPECT_TRUE(folder.exists(std::string("games/demo/content/") + pack + ".rq2")) << pack;

  const std::map<std::string, demo_screen::Box> expected = {
      {"title", demo_screen::TITLE},       {"status", demo_screen::STATUS}, {"progressTrack", demo_screen::PROGRESS},
      {"speeds", demo_screen::SPEEDS},     {"news", demo_screen::NEWS},     {"version", demo_screen::VERSION},
      {"play", demo_screen::PLAY},         {"check", demo_screen::CHECK},   {"pause", demo_screen::PAUSE},
      {"settings", demo_screen::SETTINGS}, {"exit", demo_screen::EXIT}};
  for (const auto &e : expected)
  {
    auto it = boxes.find(e.first);
    ASSERT_NE(it, boxes.end()) << e.first;
    const demo_screen::Box &a = it->second, &b = e.second;
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h)
        << e.first << " at " << a.x << "," << a.y << " " << a.w << "x" << a.h << ", probed at " << b.x << "," << b.y << " " << b.w
        << "x" << b.h;
  }
  // The failed job left no progress: the fill is empty where the track starts.
  ASSERT_NE(boxes.find("progressFill"), boxes.end());
  EXPECT_EQ(boxes["progressFill"].x, demo_screen::PROGRESS.x);
  EXPECT_EQ(boxes["progressFill"].y, demo_screen::PROGRESS.y);
  EXPECT_EQ(boxes["progressFill"].w, 0);
  EXPECT_GT(title_measured, 100) << CAPTION;
  EXPECT_EQ(title_text_width, title_measured) << "the caption is laid out as wide as it is drawn";
}
