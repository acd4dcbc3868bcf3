// Object drawing and hit testing, with elements that record what they draw.
#include "guiTestEnv.h"

#include <math.h>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
std::vector<std::string> drawn;

struct RecElem final : IRenderElem
{
  explicit RecElem(const char *n) : name(n) {}
  void renderBg(int a) override { drawn.push_back(name + ".bg" + std::to_string(a)); }
  void renderText(int) override { drawn.push_back(name + ".text"); }
  void renderFg(int) override { drawn.push_back(name + ".fg"); }
  std::string name;
};

struct HookBhv final : guitest::BhvStub
{
  explicit HookBhv(bool r) : BhvStub(BHV_EV_RENDER), result(r) {}
  bool render(Object *, int alpha, Tab<Object *> &) override
  {
    drawn.push_back("hook" + std::to_string(alpha));
    return result;
  }
  bool result;
};

struct ErrLog final : ObjScene::IErrorHandler
{
  void onMessage(ObjScene::MessageType t, const char *text) override { msgs.push_back(std::to_string(t) + ":" + text); }
  std::vector<std::string> msgs;
};

class RenderTest : public guitest::GuiTest
{
protected:
  void SetUp() override
  {
    GuiTest::SetUp();
    drawn.clear();
    gui_reset_view_tm();
  }
  Object *box(Object *parent, const char *name, int x, int y, int w, int h)
  {
    Object *o = add(parent);
    o->re = new (uimem) RecElem(name);
    o->re->addRef();
    o->re->pos = IPoint2{x, y};
    o->re->size = IPoint2{w, h};
    return o;
  }
  void draw(Object *o, int stage = 0)
  {
    Tab<Object *> popups(tmpmem);
    o->render(popups, stage);
    lastPopups.assign(popups.begin(), popups.end());
  }
  std::vector<Object *> lastPopups;
};

TEST_F(RenderTest, SubtreeOrderAndTransparency)
{
  Object *a = box(nullptr, "a", 0, 0, 100, 100);
  box(a, "b", 10, 10, 20, 20);
  a->finalProps.setProp(PROPID_TRANSP, "60");
  a->stProps.setProp(PROPID_TRANSP_NOW_RE_1, 80);
  draw(a);
  EXPECT_EQ(drawn, (std::vector<std::string>{"a.bg60", "a.text", "b.bg100", "b.text", "b.fg", "a.fg"}));
  EXPECT_EQ(scene->getRendObjs().size(), 2);
}

TEST_F(RenderTest, DisplayNoneAndHide)
{
  Object *p = box(nullptr, "p", 0, 0, 100, 100);
  Object *none = box(p, "none", 0, 0, 50, 50);
  none->stProps.bits |= ObjStProps::BIT_NONE;
  draw(p);
  EXPECT_EQ(drawn, (std::vector<std::string>{"p.bg100", "p.text", "p.fg"}));
  EXPECT_TRUE(none->hitTest(10, 10));
  EXPECT_EQ(p->getObjUnderPos(10, 10), nullptr);
  none->stProps.bits ^= ObjStProps::BIT_NONE | ObjStProps::BIT_HIDDEN;
  EXPECT_FALSE(none->hitTest(10, 10));
}

TEST_F(RenderTest, PopupsAreCollectedThenDrawnInTheirStage)
{
  Object *p = box(nullptr, "p", 0, 0, 100, 100);
  Object *pop = box(p, "pop", 0, 0, 10, 10);
  box(pop, "inner", 0, 0, 5, 5);
  pop->stProps.bits |= ObjStProps::BIT_POPUP;
  Object *last = box(p, "last", 0, 0, 5, 5);
  last->stProps.bits |= ObjStProps::BIT_LAST_STAGE_ONLY;
  draw(p);
  EXPECT_EQ(lastPopups, std::vector<Object *>{pop});
  EXPECT_EQ(drawn, (std::vector<std::string>{"p.bg100", "p.text", "p.fg"}));
  drawn.clear();
  draw(pop, Object::POPUP_STAGE_POPUPS);
  EXPECT_EQ(drawn, (std::vector<std::string>{"pop.bg100", "pop.text", "inner.bg100", "inner.text", "inner.fg", "pop.fg"}));
  drawn.clear();
  draw(last, Object::POPUP_STAGE_LAST);
  EXPECT_EQ(drawn.size(), 3u);
}

TEST_F(RenderTest, BehaviourHooks)
{
  Object *o = box(nullptr, "o", 0, 0, 10, 10);
  box(o, "c", 0, 0, 5, 5);
  HookBhv takes(true);
  guitest::attach(o, &takes);
  o->finalProps.setProp(PROPID_TRANSP, "70");
  draw(o);
  EXPECT_EQ(drawn, std::vector<std::string>{"hook70"});
  EXPECT_EQ(scene->getRendObjs().size(), 1);

  scene->clearRendObjs();
  drawn.clear();
  HookBhv declines(false);
  o->bhv.clear();
  guitest::attach(o, &declines);
  draw(o);
  EXPECT_EQ(drawn, (std::vector<std::string>{"hook70", "o.bg70", "o.text", "c.bg100", "c.text", "c.fg", "o.fg"}));
  // Only the element's own entries remain, not the hook's.
  EXPECT_EQ(scene->getRendObjs().size(), 2);
}

TEST_F(RenderTest, BlendElementFadesOutAndGoes)
{
  Object *o = box(nullptr, "o", 5, 6, 10, 10);
  o->re2 = new (uimem) RecElem("re2");
  o->re2->addRef();
  draw(o);
  EXPECT_EQ(drawn, (std::vector<std::string>{"re2.bg0", "re2.text", "re2.fg", "o.bg100", "o.text", "o.fg"}));
  EXPECT_EQ(o->re2, nullptr);
  drawn.clear();
  draw(o);
  EXPECT_EQ(drawn.size(), 3u);
}

TEST_F(RenderTest, RotatedBoxIsHitWhereItIsOnScreen)
{
  Object *o = box(nullptr, "o", 100, 100, 40, 20);
  o->rotationCs = 0;
  o->rotCentreX = 20, o->rotCentreY = 10;
  o->rotAngle = (float)(M_PI / 2);
  draw(o);
  EXPECT_EQ(o->viewTmIdx, 0);
  EXPECT_EQ(scene->getCurViewTmIdx(), -1); // put back after the draw
  EXPECT_TRUE(o->hitTest(125, 95));        // inside the turned box only
  EXPECT_FALSE(o->hitTest(135, 105));      // inside the unturned box only
  float tm[2][3];
  gui_get_view_tm(tm);
  EXPECT_FLOAT_EQ(tm[0][0], 1);
  EXPECT_FLOAT_EQ(tm[0][2], 0);
}

TEST_F(RenderTest, RotationAboutAMissingAncestor)
{
  Object *o = box(nullptr, "o", 100, 100, 40, 20);
  o->rotationCs = 2; // the root has no parent: the base is (0, 0)
  o->rotCentreX = 30, o->rotCentreY = 40;
  o->rotAngle = (float)M_PI;
  draw(o);
  // Turned half round (30, 40): the box lands on (-80..-40, -40..-20).
  EXPECT_TRUE(o->hitTest(-50, -30));
  EXPECT_FALSE(o->hitTest(110, 110));
}

TEST_F(RenderTest, OffsetDrawMovesTheSubtreeAndPutsItBack)
{
  Object *o = box(nullptr, "o", 10, 10, 10, 10);
  Object *c = box(o, "c", 12, 12, 2, 2);
  o->stProps.bits |= ObjStProps::BIT_HIDDEN; // not tested by this form
  o->renderObjOffset(0, 5, -5, false);
  EXPECT_EQ(drawn, (std::vector<std::string>{"o.bg100", "o.text", "o.fg", "c.bg100", "c.text", "c.fg"}));
  EXPECT_EQ(c->re->pos, (IPoint2{12, 12}));
}

TEST_F(RenderTest, ElementCreationReportsTypesWithoutElements)
{
  ErrLog log;
  scene->setErrorHandler(&log);
  Object *o = add();
  o->props.setProp(PROPID_RE_TYPE, "text");
  o->finalProps.setProp(PROPID_RE_TYPE, "text");
  o->stProps.bits |= ObjStProps::BIT_RE_PENDING;
  o->renderCreate();
  EXPECT_EQ(o->re, nullptr);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_RE_PENDING));
  ASSERT_EQ(log.msgs.size(), 1u);
  EXPECT_EQ(log.msgs[0], "3:not 're' created: text | " + std::to_string(IRenderElemFactory::getReNameId("text")));
  o->finalProps.setProp(PROPID_RE_TYPE, "Transparent");
  o->renderCreate();
  ASSERT_NE(o->re, nullptr);
  EXPECT_EQ(o->re->type, IRenderElemFactory::getReNameId("Transparent"));
  scene->setErrorHandler(nullptr);
}

TEST_F(RenderTest, ObjectUnderPointPrefersLaterChildren)
{
  Object *p = box(nullptr, "p", 0, 0, 100, 100);
  Object *a = box(p, "a", 0, 0, 50, 50);
  Object *b = box(p, "b", 25, 25, 50, 50);
  Object *deep = box(a, "deep", 0, 0, 10, 10);
  EXPECT_EQ(p->getObjUnderPos(30, 30), b);
  EXPECT_EQ(p->getObjUnderPos(5, 5), deep);
  EXPECT_EQ(p->getObjUnderPos(90, 90), nullptr);
  b->stProps.bits |= ObjStProps::BIT_DISABLED;
  EXPECT_EQ(p->getObjUnderPos(30, 30), a);
  p->modalDisableCount = 1;
  EXPECT_EQ(p->getObjUnderPos(30, 30), nullptr);
}

TEST_F(RenderTest, TouchMarginAndHitAreas)
{
  Object *o = box(nullptr, "o", 100, 100, 20, 20);
  scene->touchMargin = 10;
  EXPECT_TRUE(o->touchIncHitTest(91, 110));
  EXPECT_FALSE(o->touchIncHitTest(89, 110));
  EXPECT_FALSE(o->hitTest(91, 110));

  struct Area final : guitest::BhvStub
  {
    Area() : BhvStub(BHV_EV_HIT_AREA) {}
    bool onCmd(Object *, int cmd, int, void *data) override
    {
      const int *pt = (const int *)data;
      return cmd == BHV_EV_HIT_AREA && pt[0] == 7 && pt[1] == 8;
    }
  } area;
  guitest::attach(o, &area);
  EXPECT_TRUE(o->pointInObj(7, 8, false));
  EXPECT_FALSE(o->pointInObj(9, 8, false));
  EXPECT_FALSE(o->pointInObj(105, 105, true));
  EXPECT_TRUE(o->pointInObj(105, 105, false));
  EXPECT_EQ(o->getScreenPos(), (IPoint2{100, 100}));
  EXPECT_EQ(add()->getScreenPos(), (IPoint2{-1, -1}));
}

TEST_F(RenderTest, ContentSizeTakesPaddingsOff)
{
  Object *o = box(nullptr, "o", 0, 0, 100, 30);
  o->re->padding.left = 10, o->re->padding.right = 15;
  EXPECT_EQ(o->re->getSize().x, 75);
}
} // namespace
