// The multi-line edit element on the recording fake driver: word wrap with
// brackets and long words, line copies without their newlines, the content
// size, the cursor's line and place, hit tests of points and of the lines
// above and below, and the cursor line drawn.
#include "reElemsEnv.h"

#include <zaGUI/reMultiEdit.h>
#include <zaGUI/rendElemUtils.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
// The helpers expect an element that has already been created and laid out. A test that changes
// the object's properties has to lay out or update again before it reads the lines.
class ReMultiEdit : public retest::ElemTest
{
protected:
  static std::string lineTexts(const RendElemMultiEdit &re)
  {
    // Each line gets its own closing bar and a null text counts as empty, so an empty last line
    // still shows: "ab\ncd\n" gives "ab|cd||".
    std::string s;
    for (const auto &l : re.lines) s += std::string(l.text ? l.text : "") + "|";
    return s;
  }
  static void cursor(Object *o, int index)
  {
    // The op reads the index through a pointer, so it is copied to a 32-bit local first. The
    // relayout afterwards lets the tests read the cursor's new place.
    int32_t i = index;
    o->re->specDataIo(RE_OP_EDIT_SET_CURSOR, &i, nullptr);
    relayout(o);
  }
  // The point is passed in and the answer comes back in the same pt.x. An op that answers false
  // gives -1, whatever the point held.
  static int ask(IRenderElem *re, int cmd, IPoint2 pt = {0, 0}) { return re->specDataIo(cmd, nullptr, &pt) ? pt.x : -1; }
};
} // namespace

TEST_F(ReMultiEdit, WordsWrapWithTheirBracketsAndLongWordsStayWhole)
{
  // 60 pixels: twelve characters of 5.
  Object *o = node({{PROPID_SIZE, "60,100"}, {PROPID_TEXT, "aaaa bbbb cccc"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  ASSERT_TRUE(re);
  // Fourteen characters would need 70 pixels. The last break that fits is after the second space,
  // at byte 10, and that space stays on the line it ends.
  EXPECT_EQ(lineTexts(*re), "aaaa bbbb |cccc|");
  EXPECT_EQ(re->lines[0].bytes, 10);
  EXPECT_EQ(re->lines[0].x, 0) << "left by default";
  EXPECT_EQ(re->lines[1].x, 0);
  const int h = re->lines[0].h;
  // The trailing space counts: ten characters of 5 make 50, against 20 for "cccc".
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_X, 0), 50);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, 0), h + 2 + h + 2 + 2) << "lines, descent 2 and 2";

  // In order: a break falls before an opening bracket, not after it; a word of 80 pixels is not
  // cut, since it has no break inside; a final newline opens an empty line; two-byte letters are
  // kept whole; a comma allows a break after itself.
  struct
  {
    const char *text, *lines;
  } cases[] = {
      {"aaaa bb (cccc)", "aaaa bb |(cccc)|"},
      {"aaaaaaaaaaaaaaaa bb", "aaaaaaaaaaaaaaaa |bb|"},
      {"ab\ncd\n", "ab|cd||"},
      {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 bbbbbbbb", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 |bbbbbbbb|"},
      {"aaa,bbb,ccc,ddd", "aaa,bbb,ccc,|ddd|"},
  };
  for (const auto &c : cases)
  {
    o->finalProps.setProp(PROPID_TEXT, c.text);
    relayout(o);
    EXPECT_EQ(lineTexts(*re), c.lines) << c.text;
  }
  // Left from the last case: "aaa,bbb,ccc," is 12 characters and exactly 60 pixels, so a line as
  // wide as the box still fits.
  EXPECT_EQ(re->lines[0].bytes, 12);

  o->finalProps.setProp(PROPID_TEXT_ALIGN, "right");
  o->finalProps.setProp(PROPID_TEXT, "ab\ncd");
  relayout(o);
  EXPECT_EQ(re->lines[0].bytes, 3) << "with its newline";
  // "cd" is 10 pixels wide, so right alignment starts it at 60 - 10 = 50.
  EXPECT_EQ(re->lines[1].x, 50);

  o->finalProps.setProp(PROPID_TEXT, (const char *)nullptr);
  relayout(o);
  EXPECT_EQ(re->lines.size(), 0);
  // The default of -1 tells a stored 0 from a missing property: a layout without lines must still
  // write its size.
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, -1), 0);
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{30, 30}), 0) << "no lines: 0";
  // Without lines a step up is refused, unlike the hit test, which answers index 0.
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_UP), -1);
}

TEST_F(ReMultiEdit, KerningAloneLaysOutAgain)
{
  Object *o = node({{PROPID_SIZE, "60,100"}, {PROPID_TEXT, "aaaa bbbb cccc"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  // The address is kept, not the characters, so the check below also notices a layout that was
  // remade with equal text.
  const char *before = re->lines[0].text;
  EXPECT_FALSE(re->updateData(o));
  EXPECT_EQ(re->lines[0].text, before) << "nothing new: the layout stays";
  o->finalProps.setProp(PROPID_FONT_KERNING, "3");
  re->update(o);
  re->updateData(o);
  // The element remembers the font its lines were laid out with. A kerning that differs from it is
  // enough for a new layout, though text and box are the same.
  EXPECT_EQ(re->layoutFont.kerning, 3);
  EXPECT_NE(lineTexts(*re), "aaaa bbbb |cccc|") << "wider characters break earlier";
}

TEST_F(ReMultiEdit, CursorHitsAndLineSteps)
{
  Object *o = node({{PROPID_SIZE, "60,100"}, {PROPID_PADDING, "0"}, {PROPID_TEXT, "aaaa bbbb cccc"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  const int h = re->lines[0].h;
  cursor(o, 12);
  // Line two starts at byte 10, so index 12 is two characters in: x is 2 * 5 = 10. At a line's
  // start x is 1 and not 0, as the next checks show.
  EXPECT_EQ(re->cursorPt, (IPoint2{10, 2 + h + 2}));
  EXPECT_EQ(re->cursorH, h);
  cursor(o, 10);
  EXPECT_EQ(re->cursorPt, (IPoint2{1, 2 + h + 2})) << "the end of a wrapped line is the next one's start";
  cursor(o, 0);
  EXPECT_EQ(re->cursorPt, (IPoint2{1, 2}));

  // Points: element at (10, 20).
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 10, 20 + 3}), 2) << "a right edge: after the character";
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 12, 20 + 3}), 2) << "inside: before it";
  // The first line is 50 pixels wide, so x 59 lies beyond it and gives 0 + 10 bytes.
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 59, 20 + 3}), 10) << "past the line: its start + bytes";
  // The second line's top is at h + 4, so h + 5 is inside it. An x of 7 falls in its second
  // character, which gives 10 + 1.
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 7, 20 + h + 5}), 11);
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 7, 20 + 90}), 11) << "below every line: the last";
  // The same height as the check above, but x is 0 within the element: the left edge itself is no
  // hit.
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10, 20 + 90}), -1);

  cursor(o, 12);
  // The step keeps x, not the byte offset: x 10 on the first line is after two characters, index
  // 2.
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_UP), 2);
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_DOWN), 12) << "no line below: the last line at the same x";
  cursor(o, 2);
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_DOWN), 12);
  // A missing argument is refused, not read.
  EXPECT_FALSE(re->specDataIo(RE_OP_EDIT_SET_CURSOR, nullptr, nullptr));
  EXPECT_FALSE(re->specDataIo(RE_OP_EDIT_LINE_UP, nullptr, nullptr));

  // The cursor line, only while shown.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderText), "");
  o->stProps.bits |= OBJ_BIT_CURSOR_SHOWN;
  // The shown bit takes effect through updateData; setting it alone is not relied on here.
  re->updateData(o);
  // A line one pixel wide around x 10 + 10 = 20, from y 20 + 2 down by the line height of 10.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderText), "19.5,22 20.5,22 20.5,32 19.5,32 uv 0,0 0,0 #FF000000\n");
}

namespace
{
// A font of uneven advances (one of them negative, one nought), with
// U+00E9 and U+4E2D beside ASCII, so that wrapping depends on every glyph.
class WrapSameness : public ReMultiEdit
{
protected:
  void SetUp() override
  {
    ReMultiEdit::SetUp();
    testsupport::FontDumpFont f = testsupport::cell_font("uneven", 5, 5, 10, 2);
    // Advances run from 1 to 9: 'a' is 97, 97 * 7 % 9 is 4, so it gets 5. The space, 32, is
    // outside the loop and keeps the cell font's advance.
    for (int c = 33; c < 127; c++) f.glyphs[f.glyphIdx8[c]].dx = (int16_t)(1 + c * 7 % 9);
    // With a negative advance a longer prefix can be narrower than a shorter one, so code that
    // assumes widths only grow would fail these tests.
    f.glyphs[f.glyphIdx8[(unsigned char)'~']].dx = -2;
    f.glyphs[f.glyphIdx8[(unsigned char)'|']].dx = 0;
    auto add_glyph = [&f](testsupport::FontDumpRange &r, int low, int16_t dx)
    {
      // A copy and not a reference, because the push_back below may move the vector's storage.
      testsupport::FontDumpGlyph g = f.glyphs.back();
      g.dx = dx;
      // Slots opened between the old end and the new glyph hold 0xFFFF. Zero would not do, as it
      // is the index of a real glyph.
      if ((int)r.tab.size() <= low - r.first) r.tab.resize(low - r.first + 1, 0xFFFF);
      // The index is taken before the push, so it is the place the new glyph is about to get.
      r.tab[low - r.first] = (uint16_t)f.glyphs.size();
      f.glyphs.push_back(g);
    };
    add_glyph(f.ranges[0], 0xE9, 7);
    // The 8-bit table is separate from the range's table and has to name the same glyph.
    f.glyphIdx8[0xE9] = f.ranges[0].tab[0xE9 - 32];
    testsupport::FontDumpRange cjk;
    cjk.hi = 0x4E, cjk.first = 0x2D;
    add_glyph(cjk, 0x2D, 11);
    // The range is copied into the font, so its glyph has to be added first.
    f.ranges.push_back(cjk);
    StdGuiRender::close_fonts();
    testsupport::FontDumpWriter w;
    w.fonts = {f};
    ASSERT_TRUE(w.saveTo(dir.file("u.720.bin")));
    const std::string text = "fontbins{f:t=\"" + dir.file("u") + "\"}";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    StdGuiRender::init_fonts(blk);
    // Exactly one font, so that index 0 in the tests below is the uneven one.
    ASSERT_EQ(StdGuiRender::fonts().size(), 1u);
  }

  uint32_t seed = 77;
  // Gives 0 to n - 1; n must not be 0. The fixed seed repeats the same texts on each run: from 77
  // the first draw is 51365, and 51365 % 40 = 5 parts for the first text.
  int next(int n)
  {
    seed = seed * 1103515245 + 12345;
    return (int)(seed >> 16) % n;
  }
  // Words, long words, brackets, newlines, multi-byte letters and now and
  // then a cut or stray UTF-8 sequence.
  std::string randomText()
  {
    // The first 19 entries are well formed and the last 5 are cut, stray or invalid sequences.
    // randomText picks by these two counts, so a new entry must go in the right group and change
    // them.
    static const char *const bits[] = {" ",
                                       " ",
                                       ",",
                                       ".",
                                       "(",
                                       ")",
                                       "[",
                                       "]",
                                       "{",
                                       "}",
                                       "!",
                                       "?",
                                       ";",
                                       "\n",
                                       "~",
                                       "|",
                                       "\xC3\xA9",
                                       "\xE4\xB8\xAD",
                                       "\xF0\x9F\x98\x80",
                                       "\xC3",
                                       "\xE4\xB8",
                                       "\x80",
                                       "\xFF",
                                       "\xED\xA0\x80"};
    std::string t;
    const int parts = next(40);
    for (int p = 0; p < parts; p++)
    {
      // Six in ten parts are words, and k of 0 allows up to 30 characters. A malformed sequence
      // needs k of 9 and then next(4) of 0, one part in forty.
      const int k = next(10);
      if (k < 6)
        for (int n = next(k == 0 ? 30 : 8) + 1; n > 0; n--) t += (char)(next(3) ? 'a' + next(26) : '!' + next(94));
      else if (k < 9 || next(4))
        t += bits[next(19)];
      else
        t += bits[19 + next(5)];
    }
    return t;
  }

  // The wrap as it was: the whole prefix measured at every character.
  static std::vector<int> referenceLines(const char *text, int wrap_w, const FontAttr &fa)
  {
    std::vector<int> out;
    auto is_cont = [](char c) { return (unsigned char)c >= 0x80 && (unsigned char)c <= 0xBF; };
    const int n = (int)strlen(text);
    // brk is the latest allowed break; brk equal to start means the line has none yet.
    int start = 0, brk = 0;
    for (int i = 0; i < n; i++)
    {
      if (i > start && text[i - 1] == '\n')
      {
        out.push_back(i - start);
        start = brk = i;
      }
      // No width is taken right after a continuation byte, so a two-byte letter is measured once,
      // after its lead byte.
      if (i <= start || is_cont(text[i - 1])) continue;
      // Without a break past the start the line runs on, which keeps long words whole.
      if (brk > start && get_text_width(i - start, text + start, fa) > wrap_w)
      {
        out.push_back(brk - start);
        start = brk;
        // The loop's increment brings i back to brk, so the new line is scanned from its first
        // byte.
        i = brk - 1;
        continue;
      }
      // A space or closing mark stays on this line, while an opening bracket moves to the next,
      // hence i - 1.
      if (strchr(" ,.!;?)]}", text[i - 1]))
        brk = i;
      else if (strchr("([{", text[i - 1]))
        brk = i - 1;
    }
    if (n > start)
    {
      out.push_back(n - start);
      if (text[n - 1] == '\n') out.push_back(0);
    }
    return out;
  }
};
} // namespace

TEST_F(WrapSameness, PrefixWidthsMatchWholeMeasurementAtEveryByte)
{
  struct
  {
    bool utf8;
    int kerning, ctxKerning;
    float scale;
  } modes[] = {{true, 0, 0, 1.f}, {true, 2, 0, 1.f}, {true, 0, -1, 1.37f}, {false, 0, 0, 1.f}, {false, 3, 0, 0.61f}};
  for (const auto &m : modes)
  {
    StdGuiRender::enable_font_utf8_mode(m.utf8);
    StdGuiRender::set_kerning(m.ctxKerning);
    FontAttr fa;
    fa.font = 0, fa.kerning = m.kerning, fa.scale = m.scale;
    for (int k = 0; k < 150; k++)
    {
      const std::string t = randomText();
      PrefixWidth pw(t.c_str(), fa);
      // Both ends are included, and so are bytes inside a multi-byte letter: the running width
      // must agree even where a sequence is cut.
      for (int b = 0; b <= (int)t.size(); b++)
        ASSERT_EQ(pw.width(b), get_text_width(b, t.c_str(), fa))
            << "utf8 " << m.utf8 << " kerning " << m.kerning << " at " << b << " of \"" << t << "\"";
      // Again after a reset, from a later start.
      const int from = (int)t.size() / 2;
      pw.reset(t.c_str() + from);
      // Steps of 1 to 3 bytes make the width catch up over several bytes at once. The halfway
      // start may itself fall inside a letter.
      for (int b = 0; b <= (int)t.size() - from; b += 1 + next(3))
        ASSERT_EQ(pw.width(b), get_text_width(b, t.c_str() + from, fa)) << b << " of \"" << t.substr(from) << "\"";
    }
  }
  StdGuiRender::set_kerning(0);
  FontAttr none;
  none.font = 5;
  PrefixWidth pw("abc", none);
  EXPECT_EQ(pw.width(3), 0) << "no such font";
}

TEST_F(WrapSameness, LinesBreakWhereWholePrefixMeasurementBreaksThem)
{
  Object *o = node({{PROPID_SIZE, "60,400"}, {PROPID_TEXT, "a"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  ASSERT_TRUE(re);
  int checked = 0;
  for (bool utf8 : {true, false})
    for (const char *kerning : {"0", "2"})
      for (int k = 0; k < 200; k++)
      {
        StdGuiRender::enable_font_utf8_mode(utf8);
        const std::string t = randomText();
        const int w = 8 + next(120);
        o->finalProps.setProp(PROPID_SIZE, (std::to_string(w) + ",400").c_str());
        o->finalProps.setProp(PROPID_FONT_KERNING, kerning);
        o->finalProps.setProp(PROPID_TEXT, t.c_str());
        // The UTF-8 mode is not a property of the object, so the element could keep its old lines.
        // A font that matches no real one forces a new layout.
        re->layoutFont = FontAttr{-2};
        relayout(o);
        if (t.empty()) continue;
        std::vector<int> got;
        int widest = 0;
        for (const auto &l : re->lines)
        {
          got.push_back(l.bytes);
          widest = std::max(widest, (int)l.w);
          // An empty line has the width of "A", not 0, and that width also counts towards the
          // widest.
          EXPECT_EQ(l.w, get_text_size(l.text && *l.text ? l.text : "A", re->fontAttr, false).x);
        }
        ASSERT_EQ(got, referenceLines(t.c_str(), w, re->fontAttr))
            << "utf8 " << utf8 << " kerning " << kerning << " width " << w << " \"" << t << "\"";
        EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_X, 0), widest);
        checked += got.size() > 1;
      }
  // Of 800 texts more than half must give several lines, or the comparison would prove little
  // about wrapping.
  EXPECT_GT(checked, 400) << "most texts wrap";
}
