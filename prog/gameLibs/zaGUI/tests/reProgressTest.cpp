// The progress element's fill and the progress behaviour that hands it
// over, and the sector element by angle, on the recording fake driver.
#include "reElemsEnv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/reProgress.h>
#include <zaGUI/reSector.h>

#include "progressBarBhv.h"

#include <testSupport/texAtlasWriter.h>

#include <algorithm>
#include <random>
#include <stdio.h>

using namespace zagui;

namespace
{
// The expected coordinates rest on the element being placed at (10, 20), so a box of 200,20 covers
// 10..210 by 20..40.
class ReFill : public retest::ElemTest
{
protected:
  // A progress bar of the given box with a 64 x 8 stretched foreground.
  RendElemProgress *bar(const char *size, const char *padding = nullptr)
  {
    const char *tex = texture("ui/fill.ddsx", 64, 8);
    Object *o = node({{PROPID_SIZE, size}, {PROPID_FG_IMG, tex}, {PROPID_FG_COLOR, "#FFFFFFFF"}});
    // Set before the element is created, so that its first layout already has the padding.
    if (padding) o->finalProps.setProp(PROPID_PADDING, padding);
    return elem<RendElemProgress>(o, "progress");
  }
  // Hands the fraction over as the behaviour would, then logs the background pass, where the fill
  // is drawn. A positive dir fills from the start, a negative one from the end.
  static std::string fill(RendElemProgress *re, float fx, float fy, int dir = 1)
  {
    Point2 f{fx, fy};
    EXPECT_TRUE(re->specDataIo(RE_OP_PROGRESS_FILL, &dir, &f));
    return drawLog(re, 100, &IRenderElem::renderBg);
  }
};
} // namespace

TEST_F(ReFill, FillCoversAFractionOfTheInnerBox)
{
  RendElemProgress *re = bar("200,20");
  ASSERT_TRUE(re);
  EXPECT_EQ(fill(re, 0.5f, 1), "10,20 110,20 110,40 10,40 uv 0,0 0.5,1 #FFFFFFFF\n") << "the left half of box and picture";
  // With dir -1 the fraction is where the fill begins: 0.25 * 200 = 50 pixels are skipped, so it
  // runs from 60 to 210 and the picture from 0.25. A y of 0 skips nothing.
  EXPECT_EQ(fill(re, 0.25f, 0, -1), "60,20 210,20 210,40 60,40 uv 0.25,0 1,1 #FFFFFFFF\n") << "from the end: the rest";
  EXPECT_EQ(fill(re, 0.25f, 1, -1), "") << "no height left";
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "") << "drawn under the children only";
  fill(re, 0.5f, 1);
  // Opacity scales all four channels: 255 * 50 / 100 is 127, or 7F.
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderBg), "10,20 110,20 110,40 10,40 uv 0,0 0.5,1 #7F7F7F7F\n");

  // Rounded to whole pixels: 12.5 up, 6.25 down.
  re->size = IPoint2{100, 20};
  // 12.5 pixels become 13, so the right edge is 10 + 13 = 23; below, 6.25 become 6. The twelve
  // characters compared are the quad's first two corners.
  EXPECT_EQ(fill(re, 0.125f, 1).substr(0, 12), "10,20 23,20 ");
  EXPECT_EQ(fill(re, 0.0625f, 1).substr(0, 12), "10,20 16,20 ");

  // Other ops answer false and change nothing.
  int dir = -1;
  Point2 f{0.9f, 0.9f};
  EXPECT_FALSE(re->specDataIo(17, &dir, &f));
  EXPECT_FALSE(re->specDataIo(RE_OP_PROGRESS_FILL, nullptr, &f));
  // Still the values of the last accepted call, made with the default dir of 1; neither 0.9 nor
  // the -1 got through.
  EXPECT_EQ(re->fill, (Point2{0.0625f, 1}));
  EXPECT_TRUE(re->fillFromStart);
}

TEST_F(ReFill, PaddingCutsThePictureAgainstTheWholeBox)
{
  RendElemProgress *re = bar("120,40", "10");
  // The inner box is 100 x 20 at (20, 30), and half of it is 50 wide. The picture is measured
  // against the whole box: 50 / 120 and 20 / 40. The first is logged as 0.416504, which is 1706 /
  // 4096, the precision a vertex keeps.
  EXPECT_EQ(fill(re, 0.5f, 1), "20,30 70,30 70,50 20,50 uv 0,0 0.416504,0.5 #FFFFFFFF\n");
}

TEST_F(ReFill, NothingBeforeTheFirstFillAndWithoutAColour)
{
  RendElemProgress *re = bar("200,20");
  Object *o = scene->getRoot()->child.back();
  // A new element starts with an empty fill, so a bar draws nothing until a value has been handed
  // over.
  EXPECT_EQ(re->fill, (Point2{0, 0}));
  std::string none = drawLog(re, 100, &IRenderElem::renderBg);
  EXPECT_EQ(none, "") << "nothing covered";
  // A foreground colour of 0 switches the picture off, although the image property is still set;
  // the fill then shows the background colour with no texture coordinates.
  o->finalProps.setProp(PROPID_FG_COLOR, "#00000000");
  o->finalProps.setProp(PROPID_BG_COLOR, "#FF112233");
  re->update(o);
  EXPECT_EQ(fill(re, 1, 1), "10,20 210,20 210,40 10,40 uv 0,0 0,0 #FF112233\n") << "the background alone";
}

TEST_F(ReFill, TheBehaviourHandsTheValueOver)
{
  RendElemProgress *re = bar("200,20");
  Object *o = scene->getRoot()->child.back();
  guitest::attach(o, &progressBarBhv_obj);
  o->finalProps.setProp(PROPID_MIN, "0");
  o->finalProps.setProp(PROPID_MAX, "4");
  // Values outside the limits are held to 0 and 1. Flows 0x08 and 0x20 put the fraction in y,
  // counted from the other end: 3 of 4 gives 1 - 0.75 = 0.25. Equal limits give no fraction but an
  // empty fill with fromStart false, and a maximum of "0.5" behaves the same way.
  struct Case
  {
    const char *min, *max;
    int value;
    long flow;
    Point2 fill;
    bool fromStart;
  } cases[] = {
      {"0", "4", 3, 0, {0.75f, 1}, true}, {"0", "4", 9, 0, {1, 1}, true},        {"0", "4", -2, 0, {0, 1}, true},
      {"4", "4", 3, 0, {0, 0}, false},    {"0", "4", 3, 0x08, {1, 0.25f}, true}, {"0", "4", 1, 0x20, {1, 0.75f}, true},
      {"0", "0.5", 0, 0, {0, 0}, false},  {"0", "0.5", 0, 0x08, {0, 1}, false},
  };
  for (const Case &c : cases)
  {
    o->finalProps.setProp(PROPID_MIN, c.min);
    o->finalProps.setProp(PROPID_MAX, c.max);
    o->stProps.setProp(PROPID_FLOW, c.flow);
    // Limits and flow have to be in place first, because the fill is read right after this call
    // with no update between. Neighbouring cases repeat the value 3, so an unchanged value must
    // still be handed over.
    set_value_int(o, c.value);
    EXPECT_EQ(re->fill, c.fill) << c.min << ".." << c.max << " " << c.value << " flow " << c.flow;
    EXPECT_EQ(re->fillFromStart, c.fromStart) << c.min << ".." << c.max;
  }
  int v = 0;
  EXPECT_TRUE(get_value_int(o, v));
  EXPECT_EQ(v, 0);
  set_value_str(o, "2");
  EXPECT_STREQ(o->finalProps.getProp(PROPID_VALUE), "2");
  o->bhv.clear();
  // The common mask has to follow each change of the behaviour list.
  o->updateBhvCommonMask();
}

// --- the sector ---------------------------------------------------------------------------------

namespace
{
class ReSector : public retest::ElemTest
{
protected:
  RendElemSector *sector(const char *a1, const char *a2, const char *size = "100,100")
  {
    const char *tex = texture("ui/dial.ddsx", 32, 32);
    Object *o = node({{PROPID_SIZE, size}, {PROPID_BG_IMG, tex}, {PROPID_BG_COLOR, "#FFFFFFFF"}});
    // A null angle leaves the property absent, which is a different case from "0".
    if (a1) o->finalProps.setProp(PROPID_ANGLE_1, a1);
    if (a2) o->finalProps.setProp(PROPID_ANGLE_2, a2);
    return elem<RendElemSector>(o, "sector");
  }
};
} // namespace

// The stored angle is the property less 90, kept within -90..270. 450 becomes 90 and then 0; -45
// becomes 315 and then 225. Both ends of the range remain, so 0 and 360 stay apart and a full turn
// can be told from an empty sector. An absent angle is stored as 180.
TEST_F(ReSector, AnglesAreStoredTurnedAndNormalised)
{
  struct Case
  {
    const char *value;
    int stored;
  } cases[] = {{nullptr, 180}, {"0", -90}, {"90", 0}, {"360", 270}, {"720", 270}, {"-360", -90}, {"450", 0}, {"-45", 225}};
  for (const Case &c : cases)
  {
    RendElemSector *re = sector(c.value, c.value);
    EXPECT_EQ(re->startAngle, c.stored) << (c.value ? c.value : "absent");
    EXPECT_EQ(re->endAngle, c.stored) << (c.value ? c.value : "absent");
  }
  IRenderElem *fresh = create_gui_rendelem(get_gui_rendelem_type("sector"));
  EXPECT_EQ(fresh->pos, (IPoint2{0, 0}));
  fresh->delRef();
}

// A quad is logged as the renderer keeps it: the centre first, then the
// sector's far side before its near side (a triangle repeats its corner).
TEST_F(ReSector, SectorsByAngle)
{
  // Angle 0 points up and grows clockwise. In the 100,50 box 45 degrees still meets the corner,
  // since angles are stretched with the box. From 270 to 90 the sector passes the top and comes
  // out as two quads. From 300 to 330 it contains the corner at 315, so the quad has four distinct
  // points. Equal angles draw nothing.
  struct Case
  {
    const char *a1, *a2, *size, *log;
  } cases[] = {
      {"0", "360", "100,100", "10,20 110,20 110,120 10,120 uv 0,0 1,1 #FFFFFFFF\n"},
      {"0", "90", "100,100", "60,20 110,20 110,70 60,70 uv 0.5,0 1,0.5 #FFFFFFFF\n"},
      {"0", "45", "100,100", "60,70 110,20 110,20 60,20 uv 0.5,0.5 1,0 #FFFFFFFF\n"},
      {"0", "45", "100,50", "60,45 110,20 110,20 60,20 uv 0.5,0.5 1,0 #FFFFFFFF\n"},
      {"270", "90", "100,100",
       "60,20 110,20 110,70 60,70 uv 0.5,0 1,0.5 #FFFFFFFF\n"
       "10,20 60,20 60,70 10,70 uv 0,0 0.5,0.5 #FFFFFFFF\n"},
      {"300", "330", "100,100", "60,70 31.25,20 10,20 10,41.25 uv 0.5,0.5 0,0 #FFFFFFFF\n"},
      {"0", "0", "100,100", ""},
      {nullptr, nullptr, "100,100", ""},
      {"45", "135", "100,100",
       "60,70 110,70 110,70 110,20 uv 0.5,0.5 1,0.5 #FFFFFFFF\n"
       "60,70 110,120 110,120 110,70 uv 0.5,0.5 1,1 #FFFFFFFF\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(drawLog(sector(c.a1, c.a2, c.size), 100, &IRenderElem::renderBg), c.log)
        << (c.a1 ? c.a1 : "-") << " " << (c.a2 ? c.a2 : "-") << " " << c.size;
}

// Past the table's turn either way the direct form answers; the table's
// edges and both sides of them are in the range.
TEST(ReSectorTangent, TheTableGivesTheDirectValues)
{
  // Exact equality, not nearness: reading the table must not move a vertex by even one bit.
  for (int a = -400; a <= 400; a++) EXPECT_EQ(RendElemSector::tangent((short)a), RendElemSector::tangentDirect((short)a)) << a;
}

namespace
{
// The sector's background as plainly as it reads, one quadrant routine for
// all four: what the element's drawing is held to.
void model_quadrant(const RendElemSector &re, int q, int from, int to, Point2 tc, Point2 c, Point2 t_lt, Point2 t_size)
{
  // Quadrants run clockwise from the top right. corner is the box corner of each, end_at the
  // middle of the box side where it ends, both as fractions of the box.
  static const float corner[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  static const float end_at[4][2] = {{1, 0.5f}, {0.5f, 1}, {0, 0.5f}, {0.5f, 0}};
  // Quadrant 0 spans the stored angles -90..0, and m, halfway, is the direction of its corner.
  const int s = -90 + 90 * q, e = s + 90, m = s + 45;
  if (from > e && to > e) return;
  const Point2 lt{(float)re.pos.x, (float)re.pos.y}, sz{(float)re.size.x, (float)re.size.y};
  // A fraction of 0.5 takes the given centre instead of computing it. The centre comes from an
  // integer half, so in a box 101 wide it lies at 50, and 50.5 would leave a gap between quads.
  auto at = [&](const float f[2]) {
    return Point2{f[0] == 0.5f ? c.x : lt.x + f[0] * sz.x, f[1] == 0.5f ? c.y : lt.y + f[1] * sz.y};
  };
  auto t_at = [&](const float f[2]) { return Point2{t_lt.x + f[0] * t_size.x, t_lt.y + f[1] * t_size.y}; };
  Point2 k = at(corner[q]), tk = t_at(corner[q]);
  // A quadrant covered whole is a plain rectangle between centre and corner. The minimum and
  // maximum put its edges in order, as the corner may lie on either side of the centre.
  if (from <= s && to >= e)
  {
    StdGuiRender::render_rect_t(gui_fmin(c.x, k.x), gui_fmin(c.y, k.y), gui_fmax(c.x, k.x), gui_fmax(c.y, k.y),
                                Point2{gui_fmin(tc.x, tk.x), gui_fmin(tc.y, tk.y)},
                                Point2{gui_fmax(tc.x, tk.x), gui_fmax(tc.y, tk.y)});
    return;
  }
  Point2 p1 = c, t1 = tc, p2 = c, t2 = tc;
  // One tangent serves both the position and the texture point, so the picture is cut along the
  // same line as the shape.
  double kf = RendElemSector::tangentDirect((short)from);
  RendElemSector::calcQuadPoint((short)from, kf, c, lt, sz, p1);
  RendElemSector::calcQuadPoint((short)from, kf, tc, t_lt, t_size, t1);
  if (q == 0 ? to >= 0 : to > e)
    p2 = at(end_at[q]), t2 = t_at(end_at[q]);
  else
  {
    double kt = RendElemSector::tangentDirect((short)to);
    RendElemSector::calcQuadPoint((short)to, kt, c, lt, sz, p2);
    RendElemSector::calcQuadPoint((short)to, kt, tc, t_lt, t_size, t2);
  }
  // The corner is a vertex of its own only when it lies strictly between the two angles. Otherwise
  // p2 is repeated and the quad becomes a triangle.
  bool round_corner = from < m && m < to;
  StdGuiRender::render_quad(c, p1, round_corner ? k : p2, p2, tc, t1, round_corner ? tk : t2, t2);
}

void model_sector(const RendElemSector &re, int alpha)
{
  if (!re.size.x || !re.size.y) return;
  Point2 t0{0, 0}, t1{1, 1};
  if (re.bgPic.picId != PictureManager::BAD_PICTUREID) PictureManager::get_picture_data(re.bgPic.picId, t0, t1);
  E3DCOLOR col = re.bgColor;
  if (alpha != 100) StdGuiRender::set_alpha_blend(1), col = scale_color(col, alpha, 100);
  // Tested after the scaling, so a faint colour that opacity brings down to 0 draws nothing
  // either.
  if (!col.u) return;
  StdGuiRender::set_color(col);
  StdGuiRender::set_textures(re.bgPic.texId, BAD_TEXTUREID);
  StdGuiRender::set_alpha_blend(re.altBlend ? 2 : 1);
  const int start = re.startAngle, end = re.endAngle;
  // Only -90 to 270 differs by 360. The sums are made in 64 bits so that position plus size cannot
  // overflow an int.
  if (end - start == 360)
    StdGuiRender::render_rect_t((float)re.pos.x, (float)re.pos.y, (float)((int64_t)re.pos.x + re.size.x),
                                (float)((int64_t)re.pos.y + re.size.y), t0, t1);
  else
  {
    Point2 c{(float)((int64_t)re.pos.x + re.size.x / 2), (float)((int64_t)re.pos.y + re.size.y / 2)};
    Point2 tc{(t0.x + t1.x) * 0.5f, (t0.y + t1.y) * 0.5f}, ts = t1 - t0;
    for (int q = 0; q < 4; q++)
    {
      const int s = -90 + 90 * q, e = s + 90;
      auto part = [&](int from, int to) { model_quadrant(re, q, from, to, tc, c, t0, ts); };
      if (end >= start)
      {
        // Plain order: the sector is clipped to each quadrant it overlaps, and merely touching an
        // edge does not count.
        if (start < e && end > s) part(std::max(start, s), std::min(end, e));
      }
      else if (s < start && start < e && s < end && end < e)
        part(s, end), part(start, e);
      else if (start < e)
        part(std::max(start, s), e);
      else if (end > s)
        part(s, std::min(end, e));
    }
  }
  StdGuiRender::set_alpha_blend(1);
}
} // namespace

// Random angles, boxes, places and opacities: the element draws what the
// plain routine above draws, quad for quad.
TEST_F(ReSector, DrawsAsThePlainQuadrantRoutine)
{
  std::mt19937 rng(20261220);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RendElemSector *re = sector("0", "0");
  ASSERT_TRUE(re);
  Object *o = scene->getRoot()->child.back();
  int drawn = 0;
  for (int i = 0; i < 1500; i++)
  {
    char a1[16], a2[16], size[32];
    snprintf(a1, sizeof(a1), "%d", pick(-400, 800));
    snprintf(a2, sizeof(a2), "%d", pick(-400, 800));
    // One box in five has no width, which must draw nothing.
    snprintf(size, sizeof(size), "%d,%d", pick(0, 4) ? pick(1, 900) : 0, pick(1, 700));
    o->finalProps.setProp(PROPID_ANGLE_1, a1);
    o->finalProps.setProp(PROPID_ANGLE_2, a2);
    o->finalProps.setProp(PROPID_SIZE, size);
    relayout(o);
    // Set after the relayout, which places the element itself.
    re->pos = IPoint2{pick(-300, 900), pick(-300, 900)};
    const int alpha = pick(0, 2) ? 100 : pick(0, 100);
    std::string got = drawLog(re, alpha, &IRenderElem::renderBg);
    // Empties the quads of the element's own draw, so that the log read next holds the model's
    // alone.
    flush();
    model_sector(*re, alpha);
    EXPECT_EQ(got, quadLog()) << a1 << " " << a2 << " " << size << " at " << re->pos.x << "," << re->pos.y << " alpha " << alpha;
    drawn += !got.empty();
  }
  EXPECT_GT(drawn, 700);
}

// One element drawn again and again while one of its inputs at a time
// changes (or none): every draw sends the renderer, vertex for vertex and
// bit for bit, what the plain routine sends for the element as it is now.
// The atlas pictures share corners pairwise, so that each corner of the
// picture is the one change between some two of them.
TEST_F(ReSector, RedrawsAsThePlainRoutineWhateverChanged)
{
  texture("ui/dialAtlas.ddsx", 16, 16);
  using testsupport::AtlasTex;
  // p and q share the corner (0, 0), while p and r share the corner (8, 8), as r is 4 + 4 by 2 +
  // 6. Going from p to either one moves a single corner.
  dir.put("ui/dials.blk", testsupport::atlas_blk(
                              {AtlasTex{"dialAtlas.ddsx", 16, 16, {{"p", 0, 0, 8, 8}, {"q", 0, 0, 16, 12}, {"r", 4, 2, 4, 6}}}}));
  const char *pictures[] = {"#ui/dials#p", "#ui/dials#q", "#ui/dials#r", "ui/dial.ddsx"};
  RendElemSector *re = sector("30", "300");
  ASSERT_TRUE(re);
  Object *o = scene->getRoot()->child.back();
  std::mt19937 rng(20261221);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The raw bytes of the queued vertices, four to a quad. Unlike the text log they show every
  // field and bit, but they must be read before a flush empties the cache.
  auto vertices = []
  { return std::string((const char *)ctx().qCache, (const char *)ctx().qCache + ctx().qCacheUsed * 4 * sizeof(GuiVertex)); };
  auto set_angle = [&](int id)
  {
    char a[16];
    snprintf(a, sizeof(a), "%d", pick(-400, 800));
    o->finalProps.setProp(id, a);
    // The angles are read again by updateData, while a new picture below needs update.
    re->updateData(o);
  };
  int pictured = 0, drawn = 0;
  for (int i = 0; i < 3000; i++)
  {
    switch (pick(0, 7))
    {
      case 0:
        // Nothing changes, so anything the element kept from its last draw must still be right.
        break;
      case 1:
        re->pos.x = pick(-100, 500);
        break;
      case 2:
        re->pos.y = pick(-100, 400);
        break;
      case 3:
        re->size.x = pick(1, 400);
        break;
      case 4:
        re->size.y = pick(1, 400);
        break;
      case 5:
        set_angle(PROPID_ANGLE_1);
        break;
      case 6:
        set_angle(PROPID_ANGLE_2);
        break;
      default:
        o->finalProps.setProp(PROPID_BG_IMG, pictures[pick(0, 3)]);
        re->update(o);
        break;
    }
    const int alpha = pick(0, 3) ? 100 : pick(1, 100);
    flush();
    re->renderBg(alpha);
    const std::string got = vertices();
    flush();
    model_sector(*re, alpha);
    // Stops at the first difference, since each step builds on the state the earlier ones left.
    ASSERT_EQ(got, vertices()) << "step " << i << ": " << re->startAngle << " " << re->endAngle << " " << re->size.x << "x"
                               << re->size.y << " at " << re->pos.x << "," << re->pos.y << " picture " << re->bgPic.picId;
    pictured += re->bgPic.picId != PictureManager::BAD_PICTUREID;
    drawn += !got.empty();
  }
  // These counts guard the test itself: too few pictures or drawn sectors would let the comparison
  // pass on little evidence.
  EXPECT_GT(pictured, 1500);
  EXPECT_GT(drawn, 2000);
}

TEST_F(ReSector, OpacityAndZeroColour)
{
  RendElemSector *re = sector("0", "90");
  Object *o = scene->getRoot()->child.back();
  o->finalProps.setProp(PROPID_BG_COLOR, "#FF804020");
  o->finalProps.setProp(PROPID_BORDER, "yes");
  o->finalProps.setProp(PROPID_BORDER_COLOR, "#FF0000FF");
  re->update(o);
  std::string half = drawLog(re, 50, &IRenderElem::renderBg);
  // Searched for within the log, because the frame adds quads of its own. Half of FF, 80, 40 and
  // 20 is 7F, 40, 20 and 10.
  EXPECT_NE(half.find("60,20 110,20 110,70 60,70 uv 0.5,0 1,0.5 #7F402010\n"), std::string::npos) << half;
  // Opacity is applied to a copy; the element's own colour must not fade from draw to draw.
  EXPECT_EQ(re->bgColor.u, 0xFF804020u);
  o->finalProps.setProp(PROPID_BG_COLOR, (const char *)nullptr);
  re->update(o);
  std::string frame = drawLog(re, 100, &IRenderElem::renderBg);
  // Each quad is one log line, so the four are the sides of the frame. A background colour of 0
  // drops the sector but not its border.
  EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 4) << "the frame without a sector:\n" << frame;
}
