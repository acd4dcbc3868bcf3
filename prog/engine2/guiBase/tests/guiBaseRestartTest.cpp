// The "GUIbase" restart procedure over the test kit's GUI dump on the fake
// driver: fonts from a font list file and the standard renderer start, stop
// and restart with the other restart procedures.
#include <gui/guiBaseRestart.h>

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>

#include <kernel/log.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/guiShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>
#include <util/restartProc.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

using namespace StdGuiRender;
using Lines = std::vector<std::string>;

namespace
{
class GuiBase : public testing::Test
{
protected:
  testsupport::TempDir dir;
  testsupport::Bytes dump;

  void SetUp() override
  {
    fake_d3d::reset();
    std::string err;
    ASSERT_TRUE(testsupport::build_gui_shader_dump(dump, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
  }
  void TearDown() override
  {
    // Stopped and out of the list, so that no other test starts it.
    shutdown_game(0x3FFFFFFF | RESTART_REMOVE_SHUT_DOWN);
    close_vdecl();
    shaderbindump::shBinDump.clear();
  }

  // A font list file naming one font file (at the fake's height, 720) with one font.
  std::string fontList(const std::string &base, const char *font_name)
  {
    testsupport::FontDumpWriter w;
    testsupport::DdsxDesc d;
    d.w = d.h = 4;
    w.textures = {testsupport::write_ddsx(d, testsupport::Bytes(64, 0x40))};
    w.fonts = {testsupport::simple_font(font_name, {7, 8})};
    EXPECT_TRUE(w.saveTo(dir.file(base + ".720.bin")));
    const std::string list = dir.file(base + "_fonts.blk");
    const std::string text = "fontbins{ f:t=\"" + dir.file(base) + "\" }\n";
    FILE *f = fopen(list.c_str(), "wb");
    EXPECT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size());
    if (f) fclose(f);
    return list;
  }

  // Records and replays a box: the renderer is usable.
  static void drawAFrame()
  {
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    render_box(0, 0, 10, 10);
    flush_data();
    fake_d3d::calls.clear();
    end_render();
    EXPECT_EQ(fake_d3d::calls_of("drawind(").size(), 1u);
  }

  static std::string loadedFonts()
  {
    std::string s;
    for (int i = 0; get_font_name(i); i++) s += std::string(s.empty() ? "" : ",") + get_font_name(i);
    return s;
  }
};
} // namespace

// Start, two restarts as the work cycle runs them (shut-down, then start-up
// with the same flags) and a last shut-down: each start has the fonts and a
// working renderer, each stop leaves neither, and nothing is logged.
TEST_F(GuiBase, RestartsTwiceCleanly)
{
  testsupport::LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  startup_gui_base(fontList("a", "Sans").c_str());
  startup_game(0x3FFFFFFF);
  for (int round = 0; round < 3; round++)
  {
    SCOPED_TRACE(round);
    ASSERT_NE(get_stdgui_context(), nullptr);
    EXPECT_EQ(loadedFonts(), "Sans");
    drawAFrame();
    if (round == 2) break;
    set_restart_flags(0x80000000 | 0x321);
    const int flags = is_restart_required(0xBFFFFFFF);
    ASSERT_TRUE(flags & 0x80000000);
    shutdown_game(flags & 0x7FFFFFFF);
    EXPECT_EQ(get_stdgui_context(), nullptr);
    EXPECT_EQ(loadedFonts(), "");
    startup_game(flags & 0x7FFFFFFF);
  }
  shutdown_game(0x3FFFFFFF);
  EXPECT_EQ(get_stdgui_context(), nullptr);
  EXPECT_EQ(loadedFonts(), "");
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), Lines{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), Lines{});
}

// The name is the procedure's own copy; a new one replaces it for the next
// start-up, an empty one starts the renderer without fonts. Flags that miss
// 0x321 leave it stopped.
TEST_F(GuiBase, TheFontListNameIsCopiedAndReplacedAndFlagsChooseTheStart)
{
  std::string a = fontList("a", "Sans");
  const std::string b = fontList("b", "Mono");
  startup_gui_base(a.c_str());
  a.assign(a.size(), 'x'); // the caller's text goes away
  startup_game(0x4 | 0x2 | 0x80);
  EXPECT_EQ(get_stdgui_context(), nullptr) << "none of its flags";
  startup_game(0x100);
  ASSERT_NE(get_stdgui_context(), nullptr);
  EXPECT_EQ(loadedFonts(), "Sans");

  struct Case
  {
    const char *name;
    const char *fonts;
  } cases[] = {{b.c_str(), "Mono"}, {"", ""}, {nullptr, ""}, {b.c_str(), "Mono"}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name ? c.name : "null");
    startup_gui_base(c.name);
    shutdown_game(0x3FFFFFFF);
    startup_game(0x3FFFFFFF);
    ASSERT_NE(get_stdgui_context(), nullptr);
    EXPECT_EQ(loadedFonts(), c.fonts);
    drawAFrame();
  }
}
