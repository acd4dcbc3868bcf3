// The animated-picture element on the recording fake driver: frames from a
// "#" image list, the frame that a driven clock selects (also after hours),
// the frame size as the element's size, defaults, the colour factor left
// out, and frames that do not load.
#include "reElemsEnv.h"

#include <zaGUI/reAnimated.h>

#include <3d/picMgr.h>

#include <testSupport/drivenClock.h>

#include <string>

using namespace zagui;

namespace
{
class ReAnimated : public retest::ElemTest
{
protected:
  void frames(int n)
  {
    for (int i = 0; i < n; i++) texture(("ui/a" + std::to_string(i) + ".ddsx").c_str(), 12, 7);
  }
};
} // namespace

TEST_F(ReAnimated, FramesFollowTheClockAndSizeTheElement)
{
  testsupport::DrivenClock clock;
  frames(10);
  Object *o = node({{PROPID_BG_IMG, "#ui/a%d.ddsx"},
                    {PROPID_BG_ANIM_FRAMES, "10"},
                    {PROPID_BG_ANIM_FPS, "5"},
                    {PROPID_BG_COLOR, "#FF808080"},
                    {PROPID_COLOR_FACTOR, "0"}});
  auto *re = elem<RendElemAnimated>(o, "animated");
  ASSERT_TRUE(re);
  ASSERT_EQ(re->animPic.size(), 10);
  EXPECT_EQ(re->getBlendBuffer(), nullptr);
  EXPECT_EQ(re->size, (IPoint2{12, 7})) << "no size: the frame's";
  EXPECT_EQ(re->bgColor.u, 0xFF808080u) << "color-factor is not read";

  auto shown = [&]
  {
    drawLog(re, 100, &IRenderElem::renderBg);
    for (int i = 0; i < re->animPic.size(); i++)
      if (re->animPic[i] == re->bgPic.picId) return i;
    return -1;
  };
  EXPECT_EQ(shown(), 0);
  testsupport::DrivenClock::advanceMs(1400);
  EXPECT_EQ(shown(), 7);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "10,20 22,20 22,27 10,27 uv 0,0 1,1 #FF808080\n");
  testsupport::DrivenClock::advanceMs(600);
  EXPECT_EQ(shown(), 0);
  // Ten hours on: 36000 s at 5 frames a second is a whole number of rounds, plus 0.2 s.
  testsupport::DrivenClock::advanceMs(int64_t(10) * 3600 * 1000 + 200);
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(re->frameAt(int64_t(10) * 3600 * 1000000 + 1400000), 7);

  o->finalProps.setProp(PROPID_SIZE, "30,20");
  relayout(o);
  EXPECT_EQ(re->size, (IPoint2{30, 20})) << "a given size stays";
}

TEST_F(ReAnimated, DefaultsAndFramesThatDoNotLoad)
{
  frames(3);
  Object *o = node({{PROPID_BG_IMG, "#ui/a%d.ddsx"}});
  auto *re = elem<RendElemAnimated>(o, "animated");
  EXPECT_EQ(re->frames, 24);
  EXPECT_EQ(re->fps, 24);
  ASSERT_EQ(re->animPic.size(), 24);
  // Only three of the 24 frame files exist: every index stays inside the tables.
  for (int64_t us : {int64_t(0), int64_t(999999), int64_t(1000000), int64_t(123456789)})
  {
    int f = re->frameAt(us);
    EXPECT_TRUE(f >= 0 && f < re->animPic.size()) << us;
  }
  EXPECT_EQ(re->frameAt(1000000), 0) << "24 frames at 24 a second: one round a second";
  EXPECT_EQ(re->frameAt(500000), 12);

  o->finalProps.setProp(PROPID_BG_ANIM_FRAMES, "2");
  re->update(o);
  EXPECT_EQ(re->animPic.size(), 2) << "fewer frames release the rest";
  o->finalProps.setProp(PROPID_BG_IMG, "ui/a0.ddsx");
  re->update(o);
  EXPECT_EQ(re->animPic.size(), 0) << "no \"#\": no frames";
  EXPECT_EQ(re->frameAt(1000000), 0);
}
