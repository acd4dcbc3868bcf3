// The scene's cursor: cursors named in a settings block (first definition
// wins, "normal" the default), the lock of a forced choice, the size
// multiplier, drawing at the hot spot and the last positions, over managed
// textures written as image files.
#include "reElemsEnv.h"

#include <zaGUI/mousePointer.h>
#include <zaGUI/objScene.h>
#include <zaGUI/rendElemUtils.h>

#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>

#include <testSupport/assertRecorder.h>

#include <string>

using zagui::MousePointer;
using zagui::ObjScene;

namespace
{
// Writes three cursor images of different sizes, so the size reported by the pointer tells which
// image is in use.
class Cursor : public retest::ElemTest
{
protected:
  void SetUp() override
  {
    ElemTest::SetUp();
    texture("ui/arrow.ddsx", 16, 24);
    texture("ui/hand.ddsx", 20, 20);
    texture("ui/normal.ddsx", 10, 10);
  }
  static DataBlock block(const char *text)
  {
    DataBlock blk;
    EXPECT_TRUE(blk.loadText(text, (int)strlen(text)));
    return blk;
  }
  // Returns the number of cursors the scene accepted, which can be lower than the number of blocks
  // in the text.
  int load(const char *text)
  {
    DataBlock blk = block(text);
    return scene->loadCursorData(&blk);
  }
};

// Mixes usable entries with ones that must be skipped: a second "hand", a texture that does not
// exist and a block without a path.
const char *const SET = "arrow{ path:t=\"ui/arrow.ddsx\"\n nullPos:ip2=3,5\n}\n"
                        "normal{ path:t=\"ui/normal.ddsx\" }\n"
                        "hand{ path:t=\"ui/hand.ddsx\"\n nullPos:ip2=5,5\n}\n"
                        "hand{ path:t=\"ui/arrow.ddsx\" }\n"
                        "broken{ path:t=\"ui/missing.ddsx\" }\n"
                        "nopath{ nullPos:ip2=1,1\n}\n";
} // namespace

TEST_F(Cursor, NamesFromTheSettingsBlock)
{
  EXPECT_FALSE(scene->setCursor("normal", false)); // no pointer yet
  EXPECT_FALSE(scene->isShowCursor());
  EXPECT_EQ(scene->loadCursorData(nullptr), 0);

  // Only arrow, normal and the first hand count.
  EXPECT_EQ(load(SET), 3);
  MousePointer &mp = *scene->mousePointer;
  EXPECT_EQ(mp.getCursorCount(), 3);
  EXPECT_EQ(mp.getDefault(), mp.findName("normal"));
  EXPECT_EQ(mp.findName("broken"), -1);
  EXPECT_EQ(mp.findName("Hand"), -1); // names keep their case
  ASSERT_TRUE(scene->setCursor("hand", false));
  EXPECT_EQ(mp.getSize(), (IPoint2{20, 20})); // the first "hand" wins
  EXPECT_EQ(mp.getHotSpot(), (IPoint2{5, 5}));
  // A null name asks for the default cursor. The failed calls after it, with an unknown name or an
  // index outside 0 to 2, must leave that choice in place.
  EXPECT_TRUE(scene->setCursor(nullptr, false));
  EXPECT_EQ(mp.getCurrent(), mp.findName("normal"));
  EXPECT_FALSE(scene->setCursor("nothere", false));
  EXPECT_FALSE(scene->setCursor(3, false));
  EXPECT_FALSE(scene->setCursor(-1, false));
  EXPECT_EQ(mp.getCurrent(), mp.findName("normal"));

  // An index-only cursor; without "normal" the default is the first name.
  EXPECT_TRUE(mp.addCursor("ui/hand.ddsx", IPoint2{1, 1}));
  EXPECT_FALSE(mp.addCursor(nullptr, IPoint2{}));
  // The cursor without a name still takes an index, raising the count from 3 to 4, while the null
  // path adds nothing.
  EXPECT_EQ(mp.getCursorCount(), 4);
  MousePointer other;
  DataBlock one = block("arrow{ path:t=\"ui/arrow.ddsx\" }");
  EXPECT_EQ(other.loadData(&one), 1);
  EXPECT_EQ(other.getDefault(), 0);
  EXPECT_FALSE(other.setCursor(nullptr, false));
}

TEST_F(Cursor, AForcedChoiceStaysUntilTheDefault)
{
  load(SET);
  EXPECT_TRUE(scene->setCursor("hand", true));
  EXPECT_FALSE(scene->setCursor("arrow", false));
  // The default is refused too when it is not forced, so an ordinary request cannot break the
  // lock.
  EXPECT_FALSE(scene->setCursor("normal", false));
  EXPECT_EQ(scene->mousePointer->getCurrent(), scene->mousePointer->findName("hand"));
  EXPECT_TRUE(scene->setCursor("arrow", true)); // force replaces force
  EXPECT_TRUE(scene->mousePointer->isLocked());
  EXPECT_TRUE(scene->setCursor("normal", true)); // the default unlocks
  EXPECT_FALSE(scene->mousePointer->isLocked());
  EXPECT_TRUE(scene->setCursor("arrow", false));
}

TEST_F(Cursor, SizeMultiplierRoundsAndKeepsAPixel)
{
  load(SET);
  scene->setCursor("arrow", false);
  struct
  {
    float mul;
    // The arrow is 16 by 24 with its hot spot at (3, 5). At 0.5 the hot spot is 1.5 and 2.5,
    // rounded to 2 and 3. At 0.01 the size would round to 0 and is held at 1, whereas the hot spot
    // may become 0. The last row returns to the exact original, so every multiplier applies to the
    // unscaled values and not to the previous result.
    IPoint2 size, hot;
  } rows[] = {
      {1.5f, {24, 36}, {5, 8}},                                                    // 4.5 and 7.5 round up
      {0.5f, {8, 12}, {2, 3}},  {2.f, {32, 48}, {6, 10}}, {0.01f, {1, 1}, {0, 0}}, // never vanishes
      {1.f, {16, 24}, {3, 5}},
  };
  for (const auto &r : rows)
  {
    scene->setCursorSizeMul(r.mul);
    EXPECT_EQ(scene->mousePointer->getSize(), r.size) << r.mul;
    EXPECT_EQ(scene->mousePointer->getHotSpot(), r.hot) << r.mul;
  }
  // The lock survives a new multiplier.
  scene->setCursor("hand", true);
  scene->setCursorSizeMul(2.f);
  EXPECT_TRUE(scene->mousePointer->isLocked());
  EXPECT_EQ(scene->mousePointer->getSize(), (IPoint2{40, 40}));
}

TEST_F(Cursor, DrawsAtTheHotSpotOnlyWhileShownAndActive)
{
  load(SET);
  scene->setCursor("arrow", false);
  flush();
  scene->renderCursor(100, 50);
  std::vector<retest::Quad> q = quads();
  ASSERT_EQ(q.size(), 1u);
  // The quad is shifted back by the hot spot: left is 100 - 3 = 97 and top is 50 - 5 = 45. Adding
  // the 16 by 24 image gives right 113 and bottom 69.
  EXPECT_EQ(q[0].l, 97);
  EXPECT_EQ(q[0].t, 45);
  EXPECT_EQ(q[0].r, 113);
  EXPECT_EQ(q[0].b, 69);
  EXPECT_EQ(q[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(ObjScene::getLastCursorPos(), (IPoint2{100, 50}));
  EXPECT_EQ(ObjScene::getLastCursorPosRC(), (IPoint2{90, 30})); // the root sits at (10, 20)

  flush();
  scene->showCursor(false);
  EXPECT_FALSE(scene->isShowCursor());
  scene->renderCursor(120, 60);
  EXPECT_TRUE(quads().empty());
  // Hiding the cursor stops the drawing but not the tracking of its position, unlike hiding the
  // whole scene below.
  EXPECT_EQ(ObjScene::getLastCursorPos(), (IPoint2{120, 60}));

  scene->showCursor(true);
  scene->hide();
  scene->renderCursor(200, 200);
  EXPECT_TRUE(quads().empty());
  EXPECT_EQ(ObjScene::getLastCursorPos(), (IPoint2{120, 60})); // a hidden scene records nothing
}

TEST_F(Cursor, PatternSizeMultiplierRange)
{
  testsupport::AssertRecorder asserts;
  ObjScene::setPatternSizeMul(2.f);
  EXPECT_EQ(zagui::patternSizeMul, 2.f);
  // Both limits are exclusive, so exactly 10 already fails the assertion. The recorder catches it,
  // and the earlier value must stay.
  ObjScene::setPatternSizeMul(10.f);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"mul > 0.1 && mul < 10"});
  EXPECT_EQ(zagui::patternSizeMul, 2.f);
  // The multiplier is global, so it is put back to 1 for the tests that follow.
  ObjScene::setPatternSizeMul(1.f);
}

TEST_F(Cursor, ChangesToDrawAreAgainstWhatTheLastFrameDrew)
{
  load(SET);
  scene->setCursor("arrow", false);
  const IPoint2 at{100, 50}, moved{101, 50};
  // Draws one complete frame. A null cursor stands for a pointer outside the window, so the cursor
  // step is left out.
  auto frame = [&](const IPoint2 *cursor)
  {
    scene->beforeRender();
    scene->render();
    if (cursor) scene->renderCursor(*cursor);
  };
  EXPECT_TRUE(scene->hasChangesToDraw(nullptr)) << "nothing drawn yet";
  frame(&at);
  EXPECT_FALSE(scene->hasChangesToDraw(&at));
  EXPECT_TRUE(scene->hasChangesToDraw(&moved));
  EXPECT_TRUE(scene->hasChangesToDraw(nullptr)) << "the pointer left the window";
  // The pointer's look: another cursor, hidden.
  scene->setCursor("hand", false);
  // Asking does not use up the change. Only the frame drawn next makes the new look the one to
  // compare against.
  EXPECT_TRUE(scene->hasChangesToDraw(&at));
  frame(&at);
  scene->showCursor(false);
  EXPECT_TRUE(scene->hasChangesToDraw(&at));
  frame(&at);
  EXPECT_FALSE(scene->hasChangesToDraw(&at));
  // A marked change, a noted one, and one noted while drawing (the next frame's).
  scene->markChanged();
  EXPECT_TRUE(scene->hasChangesToDraw(&at));
  frame(&at);
  EXPECT_FALSE(scene->hasChangesToDraw(&at));
  zagui::note_draw_change();
  EXPECT_TRUE(scene->hasChangesToDraw(&at));
  scene->render();
  // Noted after render but before the cursor is drawn. Finishing the current frame must not clear
  // it, or a change that this frame did not show would be lost.
  zagui::note_draw_change();
  scene->renderCursor(at);
  EXPECT_TRUE(scene->hasChangesToDraw(&at));
  frame(&at);
  EXPECT_FALSE(scene->hasChangesToDraw(&at));
  // Hidden: its empty frame once, then nothing it marks shows.
  scene->hide();
  // The last frame showed the scene, so one more is needed to remove it. After that empty frame,
  // neither a marked change nor a moved pointer asks for another.
  EXPECT_TRUE(scene->hasChangesToDraw(nullptr));
  frame(nullptr);
  EXPECT_FALSE(scene->hasChangesToDraw(nullptr));
  scene->markChanged();
  EXPECT_FALSE(scene->hasChangesToDraw(&moved));
}
