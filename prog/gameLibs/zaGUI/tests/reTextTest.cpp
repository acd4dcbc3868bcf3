// The text render element on the recording fake driver: what update reads
// (font, scale, angle, colours, shade, kerning, pare mode), the text and its
// content size, shortening that stays stable across layout passes, the
// aligned offset, drawing under an opacity, and the blend of its state.
#include "reTestEnv.h"

#include <zaGUI/reText.h>

#include <gui/fontBinDump.h>
#include <gui/guiFonts.h>

#include <string.h>

#include <random>

using namespace zagui;

namespace
{
long bits(float f)
{
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return (long)u;
}

class ReText : public retest::ReTest
{
protected:
  RendElemText *elem(Object *o)
  {
    RendElemText *re = new (uimem) RendElemText;
    re->addRef();
    o->re = re;
    re->update(o);
    re->updateData(o);
    re->updatePos(IPoint2{10, 20}, o, -1, -1);
    return re;
  }
  // One layout pass as the scene runs it; whether anything changed.
  static bool pass(Object *o)
  {
    bool changed = o->re->updateData(o);
    return o->re->updatePos(IPoint2{10, 20}, o, -1, -1) || changed;
  }
  static const char *pared(Object *o) { return o->props.getProp(PROPID_PARED_TEXT); }
};

TEST_F(ReText, UpdateReadsFontScaleAngleColoursAndShade)
{
  Object *o = node({{PROPID_FONT, "second"},
                    {PROPID_FONT_HT, "24"},
                    {PROPID_FONT_ANGLE, "30"},
                    {PROPID_COLOR, "#FF112233"},
                    {PROPID_TEXT_SHADE, "glow:10"},
                    {PROPID_TEXT_SHADE_X, "3"},
                    {PROPID_TEXT_SHADE_COLOR, "#80FFFFFF"},
                    {PROPID_FONT_KERNING, "2"}});
  o->stProps.setProp(PROPID_TEXT_SHADE_Y, 4);
  RendElemText *re = elem(o);
  EXPECT_EQ(re->fontAttr.font, 1);
  EXPECT_FLOAT_EQ(re->fontAttr.scale, 2.f) << "24 over a line spacing of 12";
  EXPECT_FLOAT_EQ(re->fontAttr.angle, 30.f);
  EXPECT_EQ(re->fontAttr.kerning, 2);
  EXPECT_EQ(re->textColor.u, 0xFF112233u);
  EXPECT_EQ(re->shadeType, TEXT_SHADE_GLOW);
  EXPECT_EQ(re->shadeFactor, 10);
  EXPECT_EQ(re->shadeX, 3);
  EXPECT_EQ(re->shadeY, 4);
  EXPECT_EQ(re->shadeColor.u, 0x80FFFFFFu);

  // Numbers win over texts; a font-ht that does not parse leaves font-scale.
  o->stProps.setProp(PROPID_FONT_ANGLE, bits(0.25f));
  o->finalProps.setProp(PROPID_FONT_HT, "abc(");
  o->finalProps.setProp(PROPID_FONT_SCALE, "0.5");
  o->finalProps.setProp(PROPID_FONT, "no-such-font");
  o->finalProps.setProp(PROPID_COLOR, "112233");
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "128");
  re->update(o);
  EXPECT_EQ(re->fontAttr.font, 0);
  EXPECT_FLOAT_EQ(re->fontAttr.scale, 0.5f);
  EXPECT_FLOAT_EQ(re->fontAttr.angle, 0.25f);
  EXPECT_EQ(re->textColor.u, 0x80000000u) << "no #: opaque black, scaled";
  o->stProps.setProp(PROPID_FONT_HT, bits(1.5f));
  re->update(o);
  EXPECT_FLOAT_EQ(re->fontAttr.scale, 1.5f);
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "0");
  re->update(o);
  EXPECT_EQ(re->textColor.u, 0u);
}

TEST_F(ReText, AnEmptyTextIsNoText)
{
  Object *o = node({{PROPID_TEXT, "AB"}});
  RendElemText *re = elem(o);
  ASSERT_NE(re->text, nullptr);
  EXPECT_STREQ(re->text, "AB");
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_X, -1), 10);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, -1), 12);
  EXPECT_FALSE(re->updateData(o)) << "the same text is no change";
  o->finalProps.setProp(PROPID_TEXT, "");
  EXPECT_TRUE(re->updateData(o));
  EXPECT_EQ(re->text, nullptr);
  o->finalProps.setProp(PROPID_TEXT, (const char *)nullptr);
  EXPECT_FALSE(re->updateData(o));
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_X, -1), -1);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, -1), -1);
  ctx().goto_xy(0, 0);
  re->renderText(100);
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, 0);
}

TEST_F(ReText, ContentSizeGrowsByTextAndPaddings)
{
  Object *o = node({{PROPID_TEXT, "AAAAAAAAAA"}, {PROPID_PADDING, "4"}});
  RendElemText *re = elem(o);
  EXPECT_EQ(re->size, (IPoint2{68, 22})) << "50 + 4 + 4 + 10 by 12 + 4 + 4 + 2";
  o->finalProps.setProp(PROPID_MAX_WIDTH, "60");
  o->finalProps.setProp(PROPID_MIN_HEIGHT, "30");
  re->updateData(o);
  EXPECT_EQ(re->size, (IPoint2{60, 30}));
  o->finalProps.setProp(PROPID_MAX_WIDTH, (const char *)nullptr);
  o->finalProps.setProp(PROPID_MIN_WIDTH, "80");
  re->updateData(o);
  EXPECT_EQ(re->size.x, 80);
  o->finalProps.setProp(PROPID_SIZE, "40,10");
  re->updateData(o);
  EXPECT_EQ(re->size, (IPoint2{80, 30})) << "a given size, within the limits, does not grow";
  o->finalProps.setProp(PROPID_MIN_WIDTH, (const char *)nullptr);
  o->finalProps.setProp(PROPID_MIN_HEIGHT, (const char *)nullptr);
  re->updateData(o);
  EXPECT_EQ(re->size, (IPoint2{40, 10}));
}

// A font scale from a text that is no scale at all (a colour reads as about
// 4.3e9): the measured sizes and the descent stop at the limit, so that the
// content size and the placement are plain sums (the sanitizer stops the
// test at an overflow) and the element still draws.
TEST_F(ReText, AHugeFontScaleHoldsTheTextSizesAtTheLimit)
{
  const int L = TEXT_PX_MAX;
  struct Case
  {
    std::initializer_list<std::pair<int, const char *>> props;
    IPoint2 textSize, size;
  } cases[] = {
      {{{PROPID_FONT_SCALE, "#FF445566"}}, {L, 2 * L}, {L + 10, 2 * L + 2}},
      {{{PROPID_FONT_HT, "#FF445566"}}, {L, 2 * L}, {L + 10, 2 * L + 2}},
      // Negative sizes end at the absent minimum, -1.
      {{{PROPID_FONT_SCALE, "-#FF445566"}}, {-L, -2 * L}, {-1, -1}},
      {{{PROPID_FONT_SCALE, "-#FF445566"}, {PROPID_WIDTH, "-99999999999999999999"}}, {-L, -2 * L}, {-1, -1}},
      {{{PROPID_FONT_SCALE, "#FF445566"}, {PROPID_SIZE, "30,20"}, {PROPID_STR_PARE, "yes"}}, {L, 2 * L}, {30, 20}},
  };
  for (const Case &c : cases)
  {
    Object *o = node({{PROPID_TEXT, "AB"}, {PROPID_BG_COLOR, "#FFFFFFFF"}, {PROPID_TEXT_ALIGN, "right"}});
    for (const auto &p : c.props) o->finalProps.setProp(p.first, p.second);
    SCOPED_TRACE(c.props.begin()->second);
    RendElemText *re = elem(o);
    EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_X, 0), c.textSize.x);
    EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, 0), c.textSize.y);
    EXPECT_EQ(re->size, c.size);
    pass(o);
    re->render(100);
  }
}

TEST_F(ReText, PareTextShortensStablyAndWideningRestoresTheText)
{
  Object *o = node({{PROPID_TEXT, "ABCDEFGHIJ"}, {PROPID_SIZE, "30,20"}, {PROPID_STR_PARE, "yes"}});
  RendElemText *re = elem(o);
  EXPECT_TRUE(re->flags & RendElemBase::FLAG_PARE_TEXT);
  EXPECT_EQ(o->stProps.getProp(PROPID_3POINT_SIZE, -1), 15);
  ASSERT_NE(pared(o), nullptr);
  EXPECT_STREQ(pared(o), "ABC...");
  EXPECT_STREQ(re->text, "ABC...");
  const char *kept = pared(o);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_FALSE(pass(o)) << "pass " << i;
    EXPECT_EQ(pared(o), kept);
    EXPECT_STREQ(re->text, "ABC...");
  }

  // Wider than the whole text: the shortening goes, the text comes back.
  o->finalProps.setProp(PROPID_SIZE, "100,20");
  pass(o);
  EXPECT_EQ(pared(o), nullptr);
  EXPECT_TRUE(pass(o));
  EXPECT_STREQ(re->text, "ABCDEFGHIJ");
  EXPECT_FALSE(pass(o));

  // The width of "..." follows the font.
  o->finalProps.setProp(PROPID_FONT_SCALE, "2");
  re->update(o);
  EXPECT_EQ(o->stProps.getProp(PROPID_3POINT_SIZE, -1), 30);
  o->finalProps.setProp(PROPID_STR_PARE, "no");
  re->update(o);
  EXPECT_FALSE(re->flags & RendElemBase::FLAG_PARE_TEXT);
  EXPECT_EQ(o->stProps.getProp(PROPID_3POINT_SIZE, -1), -1);
  // Taking the keyword away drops the mode as "no" does.
  o->finalProps.setProp(PROPID_STR_PARE, "yes");
  re->update(o);
  ASSERT_TRUE(re->flags & RendElemBase::FLAG_PARE_TEXT);
  o->finalProps.setProp(PROPID_STR_PARE, nullptr);
  re->update(o);
  EXPECT_FALSE(re->flags & RendElemBase::FLAG_PARE_TEXT);
}

// A shortened text on the object is the source of a sizing only while the
// mode is on: the mode set or dropped by an update, with nothing written
// since the last sizing, changes which text the next one takes.
TEST_F(ReText, TheShortenedTextCountsOnlyInTheMode)
{
  Object *o = node({{PROPID_TEXT, "ABCDEFGHIJ"}, {PROPID_SIZE, "100,20"}});
  RendElemText *re = elem(o);
  o->props.setProp(PROPID_PARED_TEXT, "ABC...");
  o->finalProps.setProp(PROPID_STR_PARE, "yes");
  re->updateData(o);
  EXPECT_STREQ(re->text, "ABCDEFGHIJ") << "the mode is not on yet";
  re->update(o);
  ASSERT_TRUE(re->flags & RendElemBase::FLAG_PARE_TEXT);
  re->updateData(o);
  EXPECT_STREQ(re->text, "ABC...");
  re->flags &= ~RendElemBase::FLAG_PARE_TEXT;
  re->updateData(o);
  EXPECT_STREQ(re->text, "ABCDEFGHIJ");
}

TEST_F(ReText, TheOffsetFollowsTheAlignment)
{
  Object *o = node({{PROPID_TEXT, "AB"}, {PROPID_SIZE, "100,30"}, {PROPID_PADDING, "2"}, {PROPID_TEXT_ALIGN, "RIGHT"}});
  RendElemText *re = elem(o);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_ALIGN, -1), TEXT_ALIGN_RIGHT);
  // Box 96 x 26, text 10 x 10, descent 2.
  EXPECT_EQ(re->textOfs, (IPoint2{88, 19}));
  o->finalProps.setProp(PROPID_TEXT_ALIGN, "middle");
  re->updateData(o);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_ALIGN, -1), TEXT_ALIGN_NONE);
  EXPECT_TRUE(re->updatePos(IPoint2{10, 20}, o, -1, -1));
  EXPECT_EQ(re->textOfs, (IPoint2{45, 19}));
  EXPECT_FALSE(re->updatePos(IPoint2{10, 20}, o, -1, -1));
}

// The offset kept from the last placement against align_text of the
// element's state after random changes of each thing it reads: the text,
// the box, each padding (an automatic box keeps its size when only the
// paddings move), the alignment and the font's descent.
TEST_F(ReText, TheKeptOffsetMatchesAFreshAlignmentAfterEachChange)
{
  std::mt19937 rng(5);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  Object *o = node({{PROPID_TEXT, "AB"}});
  RendElemText *re = elem(o);
  ZarvoFontBinDump *font = StdGuiRender::get_font(0);
  ASSERT_TRUE(font);
  const int descent = font->descent;
  const char *texts[] = {"AB", "hello", "A"}, *sizes[] = {nullptr, nullptr, "100,30", "40,12", "8,8"};
  const char *aligns[] = {nullptr, "left", "center", "right"}, *pads[] = {nullptr, "2", "0", "5"};
  const int side_ids[] = {PROPID_PADDING_LEFT, PROPID_PADDING_TOP, PROPID_PADDING_RIGHT, PROPID_PADDING_BOTTOM};
  for (int i = 0; i < 400; i++)
  {
    switch (pick(5))
    {
      case 0:
        o->finalProps.setProp(PROPID_TEXT, texts[pick(3)]);
        break;
      case 1:
        o->finalProps.setProp(PROPID_SIZE, sizes[pick(5)]);
        break;
      case 2:
        o->finalProps.setProp(PROPID_TEXT_ALIGN, aligns[pick(4)]);
        break;
      case 3:
        o->finalProps.setProp(side_ids[pick(4)], pads[pick(4)]);
        break;
      default:
        font->descent = descent + pick(4);
        break;
    }
    re->update(o);
    pass(o);
    const FontAttr &fa = re->fontAttr;
    const IPoint2 ts = get_text_size(re->text, fa, false);
    const int align = (int)o->stProps.getProp(PROPID_TEXT_ALIGN, TEXT_ALIGN_NONE);
    const IPoint2 want =
        align_text((TextAlignType)align, Point2{(float)ts.x, (float)ts.y}, re->getSize(), re, get_text_descent(fa));
    ASSERT_EQ(re->textOfs, want) << "step " << i << ", size " << re->size.x << "x" << re->size.y << ", padding "
                                 << re->padding.left << "," << re->padding.top << ", descent " << font->descent;
  }
  font->descent = descent;
}

TEST_F(ReText, DrawingScalesColoursByOpacityAndSkipsZero)
{
  Object *o =
      node({{PROPID_TEXT, "AB"}, {PROPID_COLOR, "#FF204060"}, {PROPID_TEXT_SHADE, "outline"}, {PROPID_TEXT_ALIGN, "left"}});
  RendElemText *re = elem(o);
  re->renderText(50);
  EXPECT_EQ(ctx().color.u, 0x7F102030u);
  EXPECT_EQ(ctx().params.fontFxType, TEXT_SHADE_OUTLINE);
  EXPECT_EQ(ctx().params.fontFxColor.u, 0x7F000000u);
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, re->pos.x + re->textOfs.x + 10);

  o->stProps.setProp(PROPID_COLOR, 0x01010101);
  o->finalProps.setProp(PROPID_TEXT_SHADE, (const char *)nullptr);
  re->update(o);
  ctx().goto_xy(0, 0);
  re->renderText(50);
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, 0) << "a colour that scales to 0 draws nothing";
  EXPECT_EQ(ctx().params.fontFxType, TEXT_SHADE_OUTLINE) << "not even the shade";
}

TEST_F(ReText, BlendInterpolatesEveryByteAndMirrorsIt)
{
  Object *o = node({{PROPID_COLOR, "#00000000"}, {PROPID_TEXT_SHADE_COLOR, "#00000000"}, {PROPID_BG_COLOR, "#00000000"}});
  RendElemText *re = elem(o);
  void *a = re->getBlendBuffer();
  for (int id : {PROPID_COLOR, PROPID_TEXT_SHADE_COLOR, PROPID_BG_COLOR}) o->finalProps.setProp(id, "#FFFFFFFF");
  o->finalProps.setProp(PROPID_TEXT_SHADE_X, "9");
  o->finalProps.setProp(PROPID_FONT_SCALE, "3");
  re->update(o);
  void *b = re->getBlendBuffer();
  re->blendBuffers(o, a, b, 0.5f);
  EXPECT_EQ(re->textColor.u, 0x7F7F7F7Fu);
  EXPECT_EQ(re->shadeColor.u, 0x7F7F7F7Fu);
  EXPECT_EQ(re->bgColor.u, 0x7F7F7F7Fu);
  EXPECT_EQ(re->shadeX, 5);
  EXPECT_FLOAT_EQ(re->fontAttr.scale, 2.f);
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_COLOR, 0), 0x7F7F7F7Fu);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SHADE_X, 0), 5);
  EXPECT_FLOAT_EQ(o->stProps.getPropFloat(PROPID_FONT_SCALE, 0), 2.f);
  re->delBlendBuffer(a);
  re->delBlendBuffer(b);
}
} // namespace
