// The foreground element ("fgPict", "sliderButton"), the list element and
// the check box ("check", "radioButton") on the recording fake driver.
#include "reElemsEnv.h"

#include <zaGUI/reBase.h>
#include <zaGUI/reCheck.h>

#include <random>

using namespace zagui;

using ReFg = retest::ElemTest;

TEST_F(ReFg, ForegroundDrawsOverTheContentInItsOwnColour)
{
  const char *tex = texture("ui/fg.ddsx", 16, 8);
  Object *o = node({{PROPID_SIZE, "40,20"}, {PROPID_BG_COLOR, "#FF102030"}, {PROPID_FG_IMG, tex}});
  RendElemBaseFg *re = elem<RendElemBaseFg>(o, "fgPict");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->fgColor.u, 0u);
  // Draws the whole element, so a foreground quad would show up as a second line.
  EXPECT_EQ(drawLog(re, 100), "10,20 50,20 50,40 10,40 uv 0,0 0,0 #FF102030\n") << "no foreground-color: no foreground";

  // A plain texture covers the box with the whole texture; the opacity
  // scales the colour, which stays stored.
  o->finalProps.setProp(PROPID_FG_COLOR, "#FF804020");
  // Only update is run: it reads the new colour, while place and size stay from the layout in
  // elem().
  re->update(o);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,20 50,20 50,40 10,40 uv 0,0 1,1 #FF804020\n");
  EXPECT_EQ(ctx().params.texId, re->fgPic.texId);
  // Each channel is halved and rounded down: FF to 7F, 80 to 40, 40 to 20, 20 to 10.
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderFg), "10,20 50,20 50,40 10,40 uv 0,0 1,1 #7F402010\n");
  EXPECT_EQ(re->fgColor.u, 0xFF804020u);
  // Overwrites the laid-out height to get an empty box. The relayout further down restores 20 from
  // the style.
  re->size.y = 0;
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "");

  // "!" draws with the other blend mode and puts mode 1 back.
  o->finalProps.setProp(PROPID_FG_IMG, "!ui/fg.ddsx");
  relayout(o);
  EXPECT_TRUE(re->fgAltBlend);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,20 50,20 50,40 10,40 uv 0,0 1,1 #FF804020\n");
  EXPECT_EQ(ctx().params.blendMode, 1);

  IRenderElem *button = create_gui_rendelem(get_gui_rendelem_type("sliderButton"));
  EXPECT_TRUE(dynamic_cast<RendElemBaseFg *>(button));
  button->delRef();
}

TEST_F(ReFg, BordersModeAndGrowthOfTheForeground)
{
  const char *tex = texture("ui/fg.ddsx", 16, 8);
  Object *o = node({{PROPID_FG_IMG, tex}, {PROPID_FG_POS, "2"}, {PROPID_FG_REPEAT, "repeat-x"}, {PROPID_FG_COLOR, "#FFFFFFFF"}});
  RendElemBaseFg *re = elem<RendElemBaseFg>(o, "fgPict");
  EXPECT_EQ(re->fgDrawMode(), DRAW_REPEAT_X);
  EXPECT_EQ(re->fgBorders.left, 2);
  // Borders are also kept as shares of the 16 x 8 picture: 2 pixels are 0.125 of its width but
  // 0.25 of its height.
  EXPECT_FLOAT_EQ(re->fgTcBorderLt.x, 2.f / 16);
  EXPECT_FLOAT_EQ(re->fgTcBorderRb.y, 2.f / 8);
  EXPECT_EQ(re->bgDrawMode(), DRAW_STRETCH) << "the two modes live apart";
  o->finalProps.setProp(PROPID_BG_REPEAT, "no-repeat");
  // This update reads both repeat styles again, so a mix-up of the two stored modes would show
  // here.
  re->update(o);
  EXPECT_EQ(re->fgDrawMode(), DRAW_REPEAT_X);
  EXPECT_EQ(re->bgDrawMode(), DRAW_NO_REPEAT);
}

// The foreground box against its drawing step by step through draw_rect:
// random boxes, borders, modes, pictures and opacities over random
// renderer states leave the same quads and the same state.
TEST_F(ReFg, TheForegroundBoxMatchesItsStepwiseDrawing)
{
  const char *tex = texture("ui/fg.ddsx", 16, 8);
  // The seed is fixed, so a failing case number means the same box on the next run.
  std::mt19937 rng(11);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  Object *o = node({{PROPID_FG_COLOR, "#FF804020"}});
  RendElemBaseFg *re = elem<RendElemBaseFg>(o, "fgPict");
  ASSERT_TRUE(re);
  // The reference drawing. It takes the colour by value, so scaling it leaves the element's own
  // colour alone. All its returns come before the first renderer call: a box that draws nothing
  // must also leave texture, colour and blend mode untouched.
  auto stepwise = [&](E3DCOLOR c, int alpha)
  {
    if (!re->size.x || !re->size.y) return;
    Point2 tlt, trb;
    picture_corners(re->fgPic, tlt, trb);
    if (alpha != 100 && c.u) c = scale_color(c, alpha, 100);
    // Tested after the scaling, so opacity 0 ends here as well as a colour that was zero from the
    // start.
    if (!c.u) return;
    StdGuiRender::set_textures(re->fgPic.texId, BAD_TEXTUREID);
    StdGuiRender::set_color(c);
    StdGuiRender::set_alpha_blend(re->fgAltBlend ? 2 : 1);
    // The far corner is summed in 64 bits before it becomes a float. With x at 2147483647 and a
    // width of 40, an int sum would overflow.
    draw_rect(re->fgDrawMode(), Point2{(float)re->pos.x, (float)re->pos.y},
              Point2{(float)((int64_t)re->pos.x + re->size.x), (float)((int64_t)re->pos.y + re->size.y)}, re->fgBorders, &tlt,
              &trb, re->fgTcBorderRb, re->fgTcBorderLt, Point2{(float)re->size.x, (float)re->size.y}, re->fgPic.size);
    // Mode 1 is set whatever mode was active before, so a run that starts in mode 0 or 2 and draws
    // does not get its mode back.
    StdGuiRender::set_alpha_blend(1);
  };
  // Puts the renderer state in front of the quads, so one string comparison covers both. This part
  // holds no "#", which the count of drawn cases relies on.
  auto state = [&]
  {
    const StdGuiRender::LayerParams &p = ctx().params;
    std::string st = std::to_string(p.blendMode) + " " + std::to_string(p.texId) + " " + std::to_string(ctx().color.u) + " " +
                     std::to_string(ctx().dirty) + " " + std::to_string(ctx().modeTc[0]) + "\n";
    return st + quadLog();
  };
  // A null leaves the style unset, and entries listed twice come up twice as often. Some picks
  // collide on purpose: borders of 2 on both sides need 4 pixels, but one of the sizes is only 3
  // wide.
  const char *imgs[] = {nullptr, tex, "!ui/fg.ddsx"}, *fg_pos[] = {nullptr, "2", "1,2,3,4", "-3"};
  const char *repeat[] = {nullptr, nullptr, "stretch", "expand", "repeat", "no-repeat"};
  const char *sizes[] = {"40,20", "40,20", "0,20", "3,70"}, *colors[] = {"#FF804020", "#40102030", "#00000000"};
  const int alphas[] = {100, 100, 50, 0};
  int drawn = 0;
  for (int i = 0; i < 300; i++)
  {
    o->finalProps.setProp(PROPID_FG_IMG, imgs[pick(3)]);
    o->finalProps.setProp(PROPID_FG_POS, fg_pos[pick(4)]);
    o->finalProps.setProp(PROPID_FG_REPEAT, repeat[pick(6)]);
    o->finalProps.setProp(PROPID_SIZE, sizes[pick(4)]);
    o->finalProps.setProp(PROPID_FG_COLOR, colors[pick(3)]);
    relayout(o);
    // Moves the box after the layout, about one time in four, to -50..49 on both axes, so it can
    // start left of or above the screen.
    if (!pick(4)) re->pos = IPoint2{pick(100) - 50, pick(100) - 50};
    // About one case in eight sits at either end of int. The lowest value is written as a
    // subtraction because 2147483648 does not fit an int literal.
    if (!pick(8)) re->pos = IPoint2{pick(2) ? -2147483647 - 1 : 2147483647 - pick(40), -pick(50)};
    const int alpha = alphas[pick(4)], blend = pick(3);
    // Starts with either no texture or the foreground's own, so the draw is tested both with and
    // without a texture change.
    const TEXTUREID start_tex = pick(2) ? BAD_TEXTUREID : re->fgPic.texId;
    const E3DCOLOR col{(uint32_t)rng()};
    // Both runs set the same starting state; otherwise the second would begin with what the first
    // left behind. The flush empties the quad cache, so the log holds this run's quads alone.
    auto run = [&](bool model)
    {
      StdGuiRender::set_texture(start_tex);
      StdGuiRender::set_color(col);
      StdGuiRender::set_alpha_blend(blend);
      flush();
      model ? stepwise(re->fgColor, alpha) : re->renderFg(alpha);
      return state();
    };
    const std::string want = run(true);
    drawn += want.find('#') != std::string::npos;
    EXPECT_EQ(want, run(false)) << "case " << i << ", opacity " << alpha << ", mode " << re->fgDrawMode();
  }
  // Two empty drawings would match as well, so this guards against a test that compares nothing.
  // About 300 * 3/4 * 2/3 * 3/4 = 112 cases have a size, a colour and an opacity above zero.
  EXPECT_GT(drawn, 60) << "the cases reach drawn foregrounds";
}

TEST_F(ReFg, BlendOfBothColours)
{
  Object *o = node({{PROPID_BG_COLOR, "#00000000"}, {PROPID_FG_COLOR, "#FF00FF00"}});
  RendElemBaseFg *re = elem<RendElemBaseFg>(o, "fgPict");
  // A buffer holds the colours of the moment it is taken, so this one must come before the state
  // colours change and the next one after the update.
  void *a = re->getBlendBuffer();
  o->stProps.setProp(PROPID_BG_COLOR, (long)0xFF204060u);
  o->stProps.setProp(PROPID_FG_COLOR, (long)0x00000000u);
  re->update(o);
  void *b = re->getBlendBuffer();
  re->blendBuffers(o, a, b, 1.f);
  EXPECT_EQ(re->bgColor.u, 0xFF204060u);
  EXPECT_EQ(re->fgColor.u, 0u);
  re->blendBuffers(o, a, b, 0.5f);
  // The step of 127.5 loses its fraction: 255 - 127 = 0x80 on the way down, while the background
  // going up gets 0 + 127 = 0x7F.
  EXPECT_EQ(re->fgColor.u, 0x80008000u);
  // The blend is written to the state properties too, not just to the element. The cast keeps the
  // low 32 bits, as a colour with a high alpha may come back negative where long has 32 bits.
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_FG_COLOR, 0), 0x80008000u);
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_BG_COLOR, 0), 0x7F102030u);
  // The caller owns both buffers and gives them back through the element that made them.
  re->delBlendBuffer(a);
  re->delBlendBuffer(b);
}

TEST_F(ReFg, ListsClipUntilStyled)
{
  for (const char *t : {"select", "SlideListBox"})
  {
    IRenderElem *re = create_gui_rendelem(get_gui_rendelem_type(t));
    ASSERT_TRUE(re) << t;
    EXPECT_EQ(re->flags, 0x433u) << t;
    EXPECT_TRUE(dynamic_cast<RendElemBaseFg *>(re)) << t;
    Object *o = node({});
    // Attached by hand instead of through elem(), which would have run update before the initial
    // flags were checked. The object now holds the reference.
    o->re = re;
    re->update(o);
    EXPECT_EQ(re->flags & IRenderElem::FLAG_OVERFLOW_HIDDEN, 0u) << "no overflow: no clip";
  }
}

// --- the check box ---------------------------------------------------------------------------

TEST_F(ReFg, CheckSizesFromPicturesAndCaption)
{
  const char *box = texture("ui/box.ddsx", 24, 24), *mark = texture("ui/mark.ddsx", 16, 16);
  // Twelve characters of 5 pixels: a caption 60 wide, 12 high.
  Object *o = node({{PROPID_BG_IMG, box},
                    {PROPID_BG_COLOR, "#FFFFFFFF"},
                    {PROPID_FG_IMG, mark},
                    {PROPID_FG_COLOR, "#FF00FF00"},
                    {PROPID_COLOR, "#FFFF0000"},
                    {PROPID_TEXT, "Check caption"}});
  // Drops the last letter: the text above has 13 characters and would be 65 pixels wide.
  o->finalProps.setProp(PROPID_TEXT, "Check captio");
  RendElemCheck *re = elem<RendElemCheck>(o, "check");
  ASSERT_TRUE(re);
  // The width is the 24 of the wider picture plus the 60 of the caption. The height is the larger
  // of 24 and 12.
  EXPECT_EQ(re->size, (IPoint2{84, 24}));
  EXPECT_STREQ(re->text, "Check captio");
  // Left-aligned by default, right of the picture column, centred in height.
  EXPECT_EQ(re->textOfs.x, 24);
  // The default is stored as a state property; -1 would mean that nothing was written.
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_ALIGN, -1), TEXT_ALIGN_LEFT);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "10,20 34,20 34,44 10,44 uv 0,0 1,1 #FFFFFFFF\n");
  // The smaller mark is centred in height only: 20 + (24 - 16) / 2 = 24. Across, it starts at the
  // left edge of the box, like the background.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,24 26,24 26,40 10,40 uv 0,0 1,1 #FF00FF00\n");

  // A given size smaller than the pictures draws them at that size.
  o->finalProps.setProp(PROPID_SIZE, "20,16");
  relayout(o);
  EXPECT_EQ(re->size, (IPoint2{20, 16}));
  // The 24 x 24 background shrinks on each axis by itself and loses its square shape. The 16 x 16
  // mark already fits 20 x 16 and stays as it is.
  EXPECT_EQ(re->bgPic.size, (Point2{20, 16}));
  EXPECT_EQ(re->fgPic.size, (Point2{16, 16}));
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "10,20 30,20 30,36 10,36 uv 0,0 1,1 #FFFFFFFF\n");

  IRenderElem *radio = create_gui_rendelem(get_gui_rendelem_type("radioButton"));
  EXPECT_TRUE(dynamic_cast<RendElemCheck *>(radio));
  radio->delRef();
}

TEST_F(ReFg, CheckCaptionUnderAnOpacity)
{
  Object *o = node(
      {{PROPID_COLOR, "#FF804020"}, {PROPID_TEXT_SHADE, "outline"}, {PROPID_TEXT_SHADE_COLOR, "#FF402010"}, {PROPID_TEXT, "ab"}});
  RendElemCheck *re = elem<RendElemCheck>(o, "check");
  // Without pictures no column is reserved, so the size is the caption alone: two characters of 5
  // pixels, 12 high.
  EXPECT_EQ(re->size, (IPoint2{10, 12}));
  re->renderText(50);
  EXPECT_EQ(ctx().color.u, 0x7F402010u);
  EXPECT_EQ(ctx().params.fontFxType, TEXT_SHADE_OUTLINE);
  EXPECT_EQ(ctx().params.fontFxColor.u, 0xFF402010u) << "the shade keeps its colour";
  // The pen ends 10 pixels past the start of the text, which shows that both characters were
  // drawn.
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, re->pos.x + re->textOfs.x + 10);
  o->finalProps.setProp(PROPID_COLOR, "#00000000");
  re->update(o);
  // Moves the pen away first, because the position left by the previous draw would otherwise hide
  // whether this one did anything.
  ctx().goto_xy(0, 0);
  re->renderText(100);
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, 0) << "no colour: no caption";
}

TEST_F(ReFg, CheckCaptionIsShortenedBesideThePictures)
{
  const char *box = texture("ui/box.ddsx", 20, 20);
  // The caption is 60 pixels wide and would just fill the box by itself; the picture's 20 pixels
  // are what forces the cut.
  Object *o = node({{PROPID_BG_IMG, box}, {PROPID_SIZE, "60,20"}, {PROPID_STR_PARE, "yes"}, {PROPID_TEXT, "abcdefghijkl"}});
  RendElemCheck *re = elem<RendElemCheck>(o, "check");
  // 40 pixels beside the picture, "..." 15 of them: five characters stay.
  EXPECT_STREQ(re->text, "abcde...");
  // The shortened text is also written to the object's own properties, next to the full one, which
  // stays under its own key.
  EXPECT_STREQ(o->props.getProp(PROPID_PARED_TEXT), "abcde...");
}
