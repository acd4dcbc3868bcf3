// Object drawing and hit testing, with elements that record what they draw
// and, inside a frame, draw their box into the standard GUI context on the
// recording fake driver.
#include "guiTestEnv.h"

#include <gui/guiShader.h>
#include <gui/guiVertex.h>
#include <gui/stdGuiRender.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/nullGuiMaterial.h>

#include <math.h>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
// The shared log that elements and hooks append to in the order they are called. SetUp empties it,
// and a test that draws again clears it first.
std::vector<std::string> drawn;

// Each pass logs the element's name and the pass, and the background adds its alpha. A box goes to
// the GUI context only while a frame is started, so tests of order alone can draw without one.
struct RecElem final : IRenderElem
{
  explicit RecElem(const char *n) : name(n) {}
  void renderBg(int a) override
  {
    drawn.push_back(name + ".bg" + std::to_string(a));
    if (StdGuiRender::is_render_started()) StdGuiRender::render_box(pos.x, pos.y, pos.x + size.x, pos.y + size.y);
  }
  void renderText(int) override { drawn.push_back(name + ".text"); }
  void renderFg(int) override { drawn.push_back(name + ".fg"); }
  std::string name;
};

// The result decides what follows: true stands in for the object's own drawing, false lets it go
// on after the hook.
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

// Joins the numeric message type and the text, so one string comparison checks both.
struct ErrLog final : ObjScene::IErrorHandler
{
  void onMessage(const char *text, ObjScene::MessageType t) override { msgs.push_back(std::to_string(t) + ":" + text); }
  std::vector<std::string> msgs;
};

class RenderTest : public guitest::GuiTest
{
protected:
  void SetUp() override
  {
    GuiTest::SetUp();
    drawn.clear();
    fake_d3d::reset();
    // Set before init_render, so that materials asked for from there on come from this factory and
    // need no shaders.
    StdGuiRender::gui_material_by_name = testsupport::NullGuiMaterial::make;
    StdGuiRender::init_render();
  }
  void TearDown() override
  {
    // A failed assertion leaves a test with its frame still open, and some tests do not end
    // theirs, so it is ended here before the renderer closes.
    if (StdGuiRender::is_render_started()) StdGuiRender::end_render();
    StdGuiRender::close_render();
    StdGuiRender::gui_material_by_name = StdGuiRender::gui_material_from_shaders;
    GuiTest::TearDown();
  }
  // Quad q of the context's cache as its first and third corners, in pixels.
  static std::vector<float> quad(int q)
  {
    // A quad takes four vertices, stored in quarter pixels. Corners 0 and 2 are opposite in
    // drawing order, so for a turned box the first may lie to the right of the second. Read this
    // before a flush.
    const GuiVertex *v = (const GuiVertex *)StdGuiRender::get_stdgui_context()->qCache + q * 4;
    return {v[0].px / 4.f, v[0].py / 4.f, v[2].px / 4.f, v[2].py / 4.f};
  }
  static int cached_quads() { return StdGuiRender::get_stdgui_context()->qCacheUsed; }
  Object *box(Object *parent, const char *name, int x, int y, int w, int h)
  {
    Object *o = add(parent);
    o->re = new (uimem) RecElem(name);
    // The pointer is assigned directly, so the reference that the object holds has to be counted
    // by hand.
    o->re->addRef();
    o->re->pos = IPoint2{x, y};
    o->re->size = IPoint2{w, h};
    return o;
  }
  void draw(Object *o, int stage = 0)
  {
    Tab<Object *> popups(tmpmem);
    o->render(popups, stage);
    // Copied out because the list passed to render lives no longer than this call.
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
  // Children come between their parent's text and foreground. The 60 set as text wins over the 80
  // held as a number, and the child logs 100, so transparency is not passed down.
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
  // The object's own hit test ignores this bit; it is the parent's search that skips the object.
  EXPECT_TRUE(none->hitTest(10, 10));
  EXPECT_EQ(p->getObjUnderPos(10, 10), nullptr);
  // Flips both bits at once: none goes off, hidden goes on, and hidden fails the object's own hit
  // test.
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
  // The popup is put on the list with its subtree undrawn. The last-stage object is neither drawn
  // nor listed.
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
  // The hook gets the object's alpha of 70, and since it returns true neither the object nor its
  // child is drawn.
  EXPECT_EQ(drawn, std::vector<std::string>{"hook70"});
  EXPECT_EQ(scene->getRendObjs().size(), 1);

  // Emptied so that the count below covers the second draw alone.
  scene->clearRendObjs();
  drawn.clear();
  HookBhv declines(false);
  // The first hook has to go, or it would still take over the drawing.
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
  // The blend element is drawn first, with alpha 0 as there is no fade left to show, and is then
  // dropped, so the next draw logs the main element alone.
  EXPECT_EQ(drawn, (std::vector<std::string>{"re2.bg0", "re2.text", "re2.fg", "o.bg100", "o.text", "o.fg"}));
  EXPECT_EQ(o->re2, nullptr);
  drawn.clear();
  draw(o);
  EXPECT_EQ(drawn.size(), 3u);
}

TEST_F(RenderTest, SubtreeDrawsItsQuadsIntoTheStandardContext)
{
  Object *p = box(nullptr, "p", 0, 0, 100, 100);
  box(p, "a", 10, 10, 20, 20);
  Object *hidden = box(p, "h", 50, 50, 10, 10);
  hidden->stProps.bits |= ObjStProps::BIT_HIDDEN;
  box(p, "b", 40, 20, 30, 10);
  StdGuiRender::start_render();
  draw(p);
  // Four boxes were made, but the hidden one adds no quad.
  ASSERT_EQ(cached_quads(), 3);
  EXPECT_EQ(quad(0), (std::vector<float>{0, 0, 100, 100}));
  EXPECT_EQ(quad(1), (std::vector<float>{10, 10, 30, 30}));
  EXPECT_EQ(quad(2), (std::vector<float>{40, 20, 70, 30}));
  // Cleared so that the calls checked below are those of the flush.
  fake_d3d::calls.clear();
  StdGuiRender::flush_data();
  StdGuiRender::end_render();
  // Three quads, six triangles, in one draw.
  EXPECT_EQ(fake_d3d::calls_of("drawind("), std::vector<std::string>{"drawind(4, 0, 999999, 0, 6, 0, 0)"});
}

TEST_F(RenderTest, RotatedBoxIsDrawnTurnedAndHitWhereItIsOnScreen)
{
  Object *root = box(nullptr, "root", 0, 0, 300, 300);
  Object *o = box(root, "o", 100, 100, 40, 20);
  o->rotationCs = 0;
  // The centre is an offset from the box's corner: (100 + 20, 100 + 10).
  o->rotCentreX = 20, o->rotCentreY = 10;
  o->rotAngle = (float)(M_PI / 2);
  // Turned back about the same point: on screen it stands upright again.
  Object *c = box(o, "c", 110, 105, 10, 4);
  // 1 measures the centre from the parent's box, so both turns share the point (120, 110) and
  // cancel out. With 0 it would be measured from this box.
  c->rotationCs = 1;
  c->rotCentreX = 20, c->rotCentreY = 10;
  c->rotAngle = (float)(-M_PI / 2);
  box(root, "after", 200, 200, 10, 10);
  StdGuiRender::start_render();
  draw(root);
  ASSERT_EQ(cached_quads(), 4);
  // A quarter turn about (120, 110): (100, 100) lands on (130, 90), (140, 120) on (110, 130).
  EXPECT_EQ(quad(1), (std::vector<float>{130, 90, 110, 130}));
  EXPECT_EQ(quad(2), (std::vector<float>{110, 105, 120, 109}));
  EXPECT_EQ(quad(3), (std::vector<float>{200, 200, 210, 210})); // the transform is back
  // The draw leaves each turned object the index of its view transform, in drawing order; -1 means
  // that none is current afterwards.
  EXPECT_EQ(o->viewTmIdx, 0);
  EXPECT_EQ(c->viewTmIdx, 1);
  EXPECT_EQ(scene->getCurViewTmIdx(), -1);
  EXPECT_TRUE(o->hitTest(125, 95));   // inside the turned box only
  EXPECT_FALSE(o->hitTest(135, 105)); // inside the unturned box only
  // Tested in screen space after both turns. With the parent's turn alone the box would stand
  // upright and narrow.
  EXPECT_TRUE(c->hitTest(112, 107));
  EXPECT_FALSE(c->hitTest(107, 112));
  EXPECT_EQ(root->getObjUnderPos(125, 95), o);
  float tm[2][3];
  GuiVertex::getViewTm(tm, true);
  // The vertex transform must be back at identity, or later quads would be turned too.
  EXPECT_EQ(std::vector<float>(&tm[0][0], &tm[0][0] + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
}

TEST_F(RenderTest, RotationAboutAMissingAncestor)
{
  Object *o = box(nullptr, "o", 100, 100, 40, 20);
  o->rotationCs = 2; // the root has no parent: the base is (0, 0)
  o->rotCentreX = 30, o->rotCentreY = 40;
  o->rotAngle = (float)M_PI;
  // No frame is started: drawing the object is enough for the hit tests to see the turn. A half
  // turn maps x to 60 - x and y to 80 - y.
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
  // Unlike render, this form finishes an object's foreground before its children. The shift of 5
  // and -5 must be gone from the child afterwards.
  o->renderObjOffset(0, 5, -5, false);
  EXPECT_EQ(drawn, (std::vector<std::string>{"o.bg100", "o.text", "o.fg", "c.bg100", "c.text", "c.fg"}));
  EXPECT_EQ(c->re->pos, (IPoint2{12, 12}));
}

TEST_F(RenderTest, ElementCreationReportsTypesWithoutElements)
{
  ErrLog log;
  scene->setErrorHandler(&log);
  // A type name that no factory makes.
  IRenderElemFactory::addReNameId("unmadeType");
  Object *o = add();
  o->props.setProp(PROPID_RE_TYPE, "unmadeType");
  o->finalProps.setProp(PROPID_RE_TYPE, "unmadeType");
  o->stProps.bits |= ObjStProps::BIT_RE_PENDING;
  o->renderCreate();
  EXPECT_EQ(o->re, nullptr);
  // The pending bit is cleared even when creation fails.
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_RE_PENDING));
  ASSERT_EQ(log.msgs.size(), 1u);
  EXPECT_EQ(log.msgs[0], "2:not 're' created: unmadeType | " + std::to_string(IRenderElemFactory::getReNameId("unmadeType")));
  // The second try changes finalProps alone, so that is where the type is read from.
  o->finalProps.setProp(PROPID_RE_TYPE, "Transparent");
  o->renderCreate();
  ASSERT_NE(o->re, nullptr);
  EXPECT_EQ(o->re->type, IRenderElemFactory::getReNameId("Transparent"));
  // The log is a local, so the scene must let go of it before the test returns.
  scene->setErrorHandler(nullptr);
}

TEST_F(RenderTest, ObjectUnderPointPrefersLaterChildren)
{
  Object *p = box(nullptr, "p", 0, 0, 100, 100);
  Object *a = box(p, "a", 0, 0, 50, 50);
  Object *b = box(p, "b", 25, 25, 50, 50);
  Object *deep = box(a, "deep", 0, 0, 10, 10);
  // Both boxes cover (30, 30), and the later child lies on top. At (5, 5) a grandchild wins over
  // its parent.
  EXPECT_EQ(p->getObjUnderPos(30, 30), b);
  EXPECT_EQ(p->getObjUnderPos(5, 5), deep);
  // The point is inside the object that is searched, but no child covers it, and the object does
  // not return itself.
  EXPECT_EQ(p->getObjUnderPos(90, 90), nullptr);
  b->stProps.bits |= ObjStProps::BIT_DISABLED;
  EXPECT_EQ(p->getObjUnderPos(30, 30), a);
  p->modalDisableCount = 1;
  // A modal count on the parent shuts out its whole subtree, even the enabled child found just
  // before.
  EXPECT_EQ(p->getObjUnderPos(30, 30), nullptr);
}

TEST_F(RenderTest, TouchMarginAndHitAreas)
{
  Object *o = box(nullptr, "o", 100, 100, 20, 20);
  scene->touchMargin = 10;
  // The margin of 10 moves the left edge from 100 to 90, so 91 hits and 89 misses. The plain hit
  // test ignores the margin.
  EXPECT_TRUE(o->touchIncHitTest(91, 110));
  EXPECT_FALSE(o->touchIncHitTest(89, 110));
  EXPECT_FALSE(o->hitTest(91, 110));

  struct Area final : guitest::BhvStub
  {
    Area() : BhvStub(BHV_EV_HIT_AREA) {}
    bool onCmd(Object *, int cmd, int, void *data) override
    {
      // The point comes as two ints behind the data pointer, read only once the command matches.
      const int *pt = (const int *)data;
      return cmd == BHV_EV_HIT_AREA && pt[0] == 7 && pt[1] == 8;
    }
  } area;
  guitest::attach(o, &area);
  EXPECT_TRUE(o->pointInObj(7, 8, false));
  EXPECT_FALSE(o->pointInObj(9, 8, false));
  // With the last argument true only the behaviour's area counts; with false the box counts as
  // well.
  EXPECT_FALSE(o->pointInObj(105, 105, true));
  EXPECT_TRUE(o->pointInObj(105, 105, false));
  EXPECT_EQ(o->getScreenPos(), (IPoint2{100, 100}));
  // An object without an element has no position and reports (-1, -1).
  EXPECT_EQ(add()->getScreenPos(), (IPoint2{-1, -1}));
}

TEST_F(RenderTest, ContentSizeTakesPaddingsOff)
{
  Object *o = box(nullptr, "o", 0, 0, 100, 30);
  o->re->padding.left = 10, o->re->padding.right = 15;
  // 100 - 10 - 15: getSize gives the width left for content, while the size field keeps the full
  // box.
  EXPECT_EQ(o->re->getSize().x, 75);
}
} // namespace
