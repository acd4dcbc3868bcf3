// The scene dump: the log forms by mode and the BLK file.
#include "guiSceneFixture.h"

#include <zaGUI/renderElem.h>

#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <kernel/log.h>
#include <osApiWrappers/basePath.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Loads a small tree, a box with a leaf inside, runs gui::dump on it and reads back what came out:
// log lines through dumpLines, or the written BLK file through dumpBlk.
class GuiDump : public guitest::GuiScene
{
protected:
  void SetUp() override
  {
    GuiScene::SetUp();
    load("box { id:t=\"box\"; _onShow:t=\"s\"; text:t=\"hello\"; leaf { id:t=\"leaf\" } }\n");
    box = gui::findElement("box");
    // Known bits make the printed list predictable: 0x405 is 1024 + 4 + 1, so bits 0, 2 and 10 are
    // listed, while user_bits of 0 gives an empty list.
    box->stProps.bits = 0x405;
    box->stProps.user_bits = 0;
  }
  std::vector<std::string> dumpLines(int mode)
  {
    // The recorder lives only for this call, so the lines of one dump never mix with those of
    // another.
    testsupport::LogRecorder log({LOGLEVEL_DEBUG});
    gui::dump(mode);
    return log.texts(LOGLEVEL_DEBUG);
  }
  static bool has(const std::vector<std::string> &lines, const std::string &text)
  {
    for (const std::string &l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // gui::dump(mode) in a fresh current folder, and the file it wrote.
  void dumpBlk(int mode, DataBlock &got)
  {
    // Declared first and so destroyed last, after the current folder has been set back below.
    testsupport::TempDir dir;
    zd_add_base_path(""); // as the launcher runs: relative names from the current folder
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.file("").c_str()), 0);
    testsupport::FatalRecorder fatals;
    testsupport::LogRecorder log({LOGLEVEL_ERR});
    gui::dump(mode);
    // Recorded errors are added as plain failures, which do not return, so the steps that restore
    // the folder still run.
    for (const std::string &m : fatals.messages()) ADD_FAILURE() << m;
    for (const std::string &m : log.texts(LOGLEVEL_ERR)) ADD_FAILURE() << m;
    // The file must be read before the folder changes back, as its name is relative. The result is
    // checked only afterwards: a failed assertion returns at once and would leave later tests in
    // the temporary folder.
    const bool loaded = got.load("zagui-dump.blk");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(loaded);
  }
  zagui::Object *box = nullptr;
};

TEST_F(GuiDump, FullModeListsPropertiesAndBitNumbers)
{
  const std::vector<std::string> lines = dumpLines(0);
  // Guards front() and back() below, which must not be called on an empty list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  EXPECT_EQ(lines.back(), "~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
  EXPECT_TRUE(has(lines, "|->----- props ---------"));
  EXPECT_TRUE(has(lines, "|->-- Final Props ------"));
  EXPECT_TRUE(has(lines, "| [text] = 'hello'"));
  EXPECT_TRUE(has(lines, "| [bits]      = '0x00000405' [0, 2, 10]"));
  EXPECT_TRUE(has(lines, "| [user_bits] = '0x00000000' []"));
  // The box is the root's first child, one level in; its leaf two levels in.
  EXPECT_TRUE(has(lines, "  +["));
  EXPECT_TRUE(has(lines, "][#0][1]: 'box'"));
}

// Mode 101 keeps the id and the handler property but leaves out the text, the bits and the
// behaviours. Mode 5 prints the objects alone, without the tree's "+[" marks.
TEST_F(GuiDump, FilterAndObjectOnlyModes)
{
  const std::vector<std::string> filtered = dumpLines(101);
  EXPECT_TRUE(has(filtered, "| [id] = 'box'"));
  EXPECT_TRUE(has(filtered, "| [_onShow] = 's'"));
  EXPECT_FALSE(has(filtered, "[text]"));
  EXPECT_FALSE(has(filtered, "[bits]"));
  EXPECT_FALSE(has(filtered, "[bhv#"));

  const std::vector<std::string> plain = dumpLines(5);
  EXPECT_TRUE(has(plain, "][#0][1]: 'box'"));
  EXPECT_FALSE(has(plain, "+["));
  EXPECT_FALSE(has(plain, "props"));
}

TEST_F(GuiDump, NoSceneSaysSo)
{
  // Only the global pointer is cleared; the fixture's own pointer keeps the scene alive and
  // restores it below. The check between is an EXPECT, so a failure cannot skip the restoring
  // line.
  gui::scene = nullptr;
  EXPECT_TRUE(has(dumpLines(0), " root object does not exist"));
  gui::scene = scene.get();
}

TEST_F(GuiDump, BlkFileHoldsTheTree)
{
  DataBlock got;
  // An assertion inside dumpBlk returns only from that helper, so the test has to stop here itself
  // if one failed.
  ASSERT_NO_FATAL_FAILURE(dumpBlk(3, got));
  const DataBlock *b = got.getBlockByName("box");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->getStr("id", ""), "box");
  EXPECT_STREQ(b->getStr("text", ""), "hello");
  EXPECT_STREQ(b->getStr("_onShow", ""), "s");
  // The default of -1 tells a stored 0 from a missing parameter.
  EXPECT_EQ(b->getInt("modalCounter", -1), 0);
  EXPECT_EQ(b->findParam("tag"), -1) << "the tag names the block";
  const DataBlock *leaf = b->getBlockByName("leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_STREQ(leaf->getStr("id", ""), "leaf");
}

// Under the cursor: only the branches that lead to an object whose render
// element holds the cursor's last position.
TEST_F(GuiDump, CursorBlkFileKeepsOnlyTheBranchesUnderTheCursor)
{
  // The hit box lies at 300, 200, far outside its 10 by 10 parent. A point inside it is therefore
  // not inside the panel, which can appear in the dump only as the way to its child.
  load("panel { id:t=\"panel\"; position:t=\"absolute\"; pos:t=\"0, 0\"; size:t=\"10, 10\"; background-color:t=\"#FF000000\"\n"
       "  hit { id:t=\"hit\"; position:t=\"absolute\"; pos:t=\"300, 200\"; size:t=\"50, 40\"; background-color:t=\"#FFFFFFFF\" } "
       "}\n"
       "miss { id:t=\"miss\"; position:t=\"absolute\"; pos:t=\"600, 500\"; size:t=\"20, 20\"; background-color:t=\"#FFFFFFFF\" "
       "}\n");
  // Styles and layout must be done before the render element's position is read below.
  scene->applyCss(true);
  scene->recalc();
  zagui::Object *hit = gui::findElement("hit");
  ASSERT_TRUE(hit && hit->re);
  // Drawing the cursor is what records its last position for the dump. The point is taken from the
  // laid out position, and 5 pixels in is well within the 50 by 40 box.
  scene->renderCursor(IPoint2{hit->re->pos.x + 5, hit->re->pos.y + 5});
  ASSERT_EQ(zagui::ObjScene::getLastCursorPos(), (IPoint2{hit->re->pos.x + 5, hit->re->pos.y + 5}));

  DataBlock got;
  ASSERT_NO_FATAL_FAILURE(dumpBlk(13, got));
  const DataBlock *panel = got.getBlockByName("panel");
  ASSERT_NE(panel, nullptr) << "the way to the object under the cursor";
  EXPECT_EQ(panel->findParam("id"), -1) << "the panel itself is not under the cursor";
  ASSERT_NE(panel->getBlockByName("hit"), nullptr);
  EXPECT_STREQ(panel->getBlockByName("hit")->getStr("id", ""), "hit");
  EXPECT_EQ(got.getBlockByName("miss"), nullptr);
  EXPECT_EQ(got.getBlockByName("box"), nullptr);
}
} // namespace
