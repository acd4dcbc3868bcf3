// The demo launcher's image as the launcher reads it: every listed file
// found through the file manager, the GUI shader classes in the dump the GL
// driver's name finds, and the fonts loaded from "fonts.blk" measuring texts
// of both languages as FreeType lays them out.
#include <demoImage.h>

#include <app.h>
#include <fileManager.h>
#include <launcherFolder.h>

#include <gui/guiFonts.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <shaders/shaderBinDump.h>
#include <testSupport/fontDumpWriter.h>
#include <util/unicodeConv.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <memory>
#include <sstream>

namespace
{
std::string read_source(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string stream_text(MemGeneralLoadCB *s)
{
  return s ? std::string((const char *)s->data(), s->size()) : std::string("<none>");
}

// The pen advance of `text` in DejaVu Sans at `pix_ht` pixels, whole pixels per glyph.
int freetype_advance(const std::u32string &text, int pix_ht)
{
  FT_Library lib;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, testsupport::DEJAVU_SANS_TTF, 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, pix_ht);
  int x = 0;
  for (char32_t c : text)
  {
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT), 0);
    x += int(face->glyph->advance.x >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return x;
}

class DemoImage : public ::testing::Test
{
protected:
  void SetUp() override
  {
    src.demoDir = ZARVO_LAUNCHER_DEMO_DIR;
    src.resDir = ZARVO_LAUNCHER_RES_DIR;
    src.version = "4.5.6";
    testsupport::Bytes image;
    std::string err;
    ASSERT_TRUE(demo_image::image_bytes(src, image, &err)) << err;
    folder.dir.put("launcher.vromfs.bin", image);
    files = std::make_unique<FileManager>("launcher.vromfs.bin");
    app::file_manager = files.get();
  }
  // The file manager leaves its image mounted for the process.
  void TearDown() override
  {
    app::file_manager = nullptr;
    files.reset();
    launchertest::unmount_launcher_image();
  }

  demo_image::Sources src;
  launchertest::LauncherFolder folder;
  std::unique_ptr<FileManager> files;
};
} // namespace

TEST_F(DemoImage, MountsWithEveryListedFile)
{
  for (const std::string &name : demo_image::demo_files())
    EXPECT_EQ(stream_text(files->getFileHandle(name.c_str())), read_source(src.demoDir + "/" + name)) << name;
  for (const char *page : {"webui.html", "launcher-status.html"})
    EXPECT_EQ(stream_text(files->getFileHandle(page)), read_source(src.resDir + "/" + page)) << page;
  EXPECT_EQ(stream_text(files->getFileHandle("version.txt")), "4.5.6\n");
  for (const char *name : {demo_image::SHADER_DUMP_NAME, demo_image::NORMAL_FONT, demo_image::TITLE_FONT, demo_image::ATLAS})
    EXPECT_GT(vromfs_get_file_data(name).size(), 16) << name;

  // Every block file of the image reads as a block.
  for (const char *name : {"gui.blk", "app_properties.blk", "fonts.blk"})
  {
    DataBlock blk;
    EXPECT_TRUE(blk.loadFromStream(*files->getFileHandle(name), name)) << name;
    EXPECT_GT(blk.blockCount() + blk.paramCount(), 0) << name;
  }
}

TEST_F(DemoImage, AMissingSourceIsNamed)
{
  demo_image::Sources bad = src;
  bad.demoDir += "/absent";
  std::vector<testsupport::VromfsFile> out;
  std::string err;
  EXPECT_FALSE(demo_image::image_files(bad, out, &err));
  EXPECT_NE(err.find("/absent/script.nut"), std::string::npos) << err;
}

TEST_F(DemoImage, TheDumpFoundForTheApplicationsShadersHasEveryGuiClass)
{
  DataBlock props;
  ASSERT_TRUE(props.loadFromStream(*files->getFileHandle("app_properties.blk"), "app_properties.blk"));
  ScriptedShadersBinDump dump;
  // ps20, the lowest level the GL driver offers.
  ASSERT_TRUE(load_shaders_bindump(props.getStr("shaders", ""), 4, dump)) << "no dump for " << props.getStr("shaders", "");
  // The standard GUI shader and the inscriptions' blur pass.
  for (const char *cls : {"gui_default", "gui_blur_gui"}) EXPECT_NE(dump.findShaderClass(cls), nullptr) << cls;
  dump.clear();
}

TEST_F(DemoImage, FontsLoadAndMeasureTextsOfBothLanguagesAsFreeTypeLaysThemOut)
{
  DataBlock blk;
  ASSERT_TRUE(blk.load("dorovi/fonts.blk"));
  StdGuiRender::init_fonts(blk);
  const bool utf8 = StdGuiRender::is_utf8_mode();
  StdGuiRender::enable_font_utf8_mode(true);
  const struct
  {
    const char *font;
    int pixHt;
    const char *text;
  } cases[] = {
      {"title", 30, "Torvex Launcher"},
      {"title", 30, "Лаунчер Torvex"},
      {"normal", 18, "Error: The manifest service failed"},
      {"normal", 18, "Версия игры: не установлена"},
      // Beyond ASCII and Cyrillic: what the demo's script and texts show.
      {"normal", 18, "ETA: ∞"},
      {"normal", 18, "Загрузка новостей…"},
      {"normal", 18, "Все новости →"},
  };
  for (const auto &c : cases)
  {
    const int id = StdGuiRender::get_font_id(c.font);
    ASSERT_GE(id, 0) << c.font;
    StdGuiFontContext ctx;
    ASSERT_TRUE(StdGuiRender::get_font_context(ctx, id, 0));
    wchar_t wide[128];
    const int n = utf8_to_wcs_ex(c.text, (int)strlen(c.text), wide, 128);
    const std::u32string text(wide, wide + n);
    EXPECT_EQ(int(StdGuiRender::get_str_bbox(c.text, -1, ctx, 1.f).width().x), freetype_advance(text, c.pixHt)) << c.text;
  }
  StdGuiRender::enable_font_utf8_mode(utf8);
  StdGuiRender::close_fonts();
}
