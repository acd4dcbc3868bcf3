// The foreground element ("fgPict", "sliderButton"), the list element and
// the check box ("check", "radioButton") on the recording fake driver.
#include "reElemsEnv.h"

#include <zaGUI/reCheck.h>

using namespace zagui;

using ReFg = retest::ElemTest;

TEST_F(ReFg, ForegroundDrawsOverTheContentInItsOwnColour)
{
  const char *tex = texture("ui/fg.ddsx", 16, 8);
  Object *o = node({{PROPID_SIZE, "40,20"}, {PROPID_BG_COLOR, "#FF102030"}, {PROPID_FG_IMG, tex}});
  RendElemBaseFg *re = elem<RendElemBaseFg>(o, "fgPict");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->fgColor.u, 0u);
  EXPECT_EQ(drawLog(re, 100), "10,20 50,20 50,40 10,40 uv 0,0 0,0 #FF102030\n")
      << "no foreground-color: no foreground";

  // A plain texture covers the box with the whole texture; the opacity
  // scales the colour, which stays stored.
  o->finalProps.setProp(PROPID_FG_COLOR, "#FF804020");
  re->update(o);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,20 50,20 50,40 10,40 uv 0,0 1,1 #FF804020\n");
  EXPECT_EQ(ctx().params.texId, re->fgPic.texId);
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderFg), "10,20 50,20 50,40 10,40 uv 0,0 1,1 #7F402010\n");
  EXPECT_EQ(re->fgColor.u, 0xFF804020u);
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
  EXPECT_FLOAT_EQ(re->fgTcBorderLt.x, 2.f / 16);
  EXPECT_FLOAT_EQ(re->fgTcBorderRb.y, 2.f / 8);
  EXPECT_EQ(re->bgDrawMode(), DRAW_STRETCH) << "the two modes live apart";
  o->finalProps.setProp(PROPID_BG_REPEAT, "no-repeat");
  re->update(o);
  EXPECT_EQ(re->fgDrawMode(), DRAW_REPEAT_X);
  EXPECT_EQ(re->bgDrawMode(), DRAW_NO_REPEAT);
}

TEST_F(ReFg, BlendOfBothColours)
{
  Object *o = node({{PROPID_BG_COLOR, "#00000000"}, {PROPID_FG_COLOR, "#FF00FF00"}});
  RendElemBaseFg *re = elem<RendElemBaseFg>(o, "fgPict");
  void *a = re->getBlendBuffer();
  o->stProps.setProp(PROPID_BG_COLOR, (long)0xFF204060u);
  o->stProps.setProp(PROPID_FG_COLOR, (long)0x00000000u);
  re->update(o);
  void *b = re->getBlendBuffer();
  re->blendBuffers(o, a, b, 1.f);
  EXPECT_EQ(re->bgColor.u, 0xFF204060u);
  EXPECT_EQ(re->fgColor.u, 0u);
  re->blendBuffers(o, a, b, 0.5f);
  EXPECT_EQ(re->fgColor.u, 0x80008000u);
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_FG_COLOR, 0), 0x80008000u);
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_BG_COLOR, 0), 0x7F102030u);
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
  o->finalProps.setProp(PROPID_TEXT, "Check captio");
  RendElemCheck *re = elem<RendElemCheck>(o, "check");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->size, (IPoint2{84, 24}));
  EXPECT_STREQ(re->text, "Check captio");
  // Left-aligned by default, right of the picture column, centred in height.
  EXPECT_EQ(re->textOfs.x, 24);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_ALIGN, -1), TEXT_ALIGN_LEFT);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "10,20 34,20 34,44 10,44 uv 0,0 1,1 #FFFFFFFF\n");
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,24 26,24 26,40 10,40 uv 0,0 1,1 #FF00FF00\n");

  // A given size smaller than the pictures draws them at that size.
  o->finalProps.setProp(PROPID_SIZE, "20,16");
  relayout(o);
  EXPECT_EQ(re->size, (IPoint2{20, 16}));
  EXPECT_EQ(re->bgPic.size, (Point2{20, 16}));
  EXPECT_EQ(re->fgPic.size, (Point2{16, 16}));
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "10,20 30,20 30,36 10,36 uv 0,0 1,1 #FFFFFFFF\n");

  IRenderElem *radio = create_gui_rendelem(get_gui_rendelem_type("radioButton"));
  EXPECT_TRUE(dynamic_cast<RendElemCheck *>(radio));
  radio->delRef();
}

TEST_F(ReFg, CheckCaptionUnderAnOpacity)
{
  Object *o = node({{PROPID_COLOR, "#FF804020"},
                    {PROPID_TEXT_SHADE, "outline"},
                    {PROPID_TEXT_SHADE_COLOR, "#FF402010"},
                    {PROPID_TEXT, "ab"}});
  RendElemCheck *re = elem<RendElemCheck>(o, "check");
  EXPECT_EQ(re->size, (IPoint2{10, 12}));
  re->renderText(50);
  EXPECT_EQ(ctx().color.u, 0x7F402010u);
  EXPECT_EQ(ctx().params.fontFxType, TEXT_SHADE_OUTLINE);
  EXPECT_EQ(ctx().params.fontFxColor.u, 0xFF402010u) << "the shade keeps its colour";
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, re->pos.x + re->textOfs.x + 10);
  o->finalProps.setProp(PROPID_COLOR, "#00000000");
  re->update(o);
  ctx().goto_xy(0, 0);
  re->renderText(100);
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, 0) << "no colour: no caption";
}

TEST_F(ReFg, CheckCaptionIsShortenedBesideThePictures)
{
  const char *box = texture("ui/box.ddsx", 20, 20);
  Object *o = node({{PROPID_BG_IMG, box}, {PROPID_SIZE, "60,20"}, {PROPID_STR_PARE, "yes"}, {PROPID_TEXT, "abcdefghijkl"}});
  RendElemCheck *re = elem<RendElemCheck>(o, "check");
  // 40 pixels beside the picture, "..." 15 of them: five characters stay.
  EXPECT_STREQ(re->text, "abcde...");
  EXPECT_STREQ(o->props.getProp(PROPID_PARED_TEXT), "abcde...");
}
