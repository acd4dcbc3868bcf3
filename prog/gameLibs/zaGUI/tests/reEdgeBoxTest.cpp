// Every element kind on a box at the end of int: the layout saturates sizes
// and positions there, and drawing, hit tests and the offset object walk
// must not wrap their sums.
#include "reElemsEnv.h"

#include <zaGUI/object.h>
#include <zaGUI/reBase.h>
#include <zaGUI/reEdit.h>
#include <zaGUI/reProgress.h>
#include <zaGUI/reTable.h>
#include <zaGUI/reTextArea.h>

#include <math.h>

using namespace zagui;

using ReEdgeBox = retest::ElemTest;

TEST_F(ReEdgeBox, ElementsAtTheEndOfIntDrawAndHitTest)
{
  const int MAX = 2147483647;
  const char *tex = texture("ui/edge.ddsx", 16, 16);
  struct Case
  {
    const char *reType;
    std::initializer_list<std::pair<int, const char *>> props;
  } cases[] = {
      {"progress", {{PROPID_FG_COLOR, "#FF00FF00"}, {PROPID_PADDING, "2"}}},
      {"tabs", {{PROPID_FG_COLOR, "#FF00FF00"}, {PROPID_BORDER, "yes"}, {PROPID_BORDER_COLOR, "#FF0000FF"}}},
      {"rotation", {{PROPID_BG_ROTATION, "30"}, {PROPID_TEXT, "ab"}}},
      {"rotationFg", {{PROPID_FG_COLOR, "#FF00FF00"}, {PROPID_FG_IMG, tex}, {PROPID_PADDING, "2"}}},
      {"sector", {{PROPID_ANGLE_1, "0"}, {PROPID_ANGLE_2, "90"}}},
      {"check", {{PROPID_FG_COLOR, "#FF00FF00"}, {PROPID_FG_IMG, tex}, {PROPID_TEXT, "ab"}}},
      {"edit", {{PROPID_TEXT, "abc"}}},
      {"multiEdit", {{PROPID_TEXT, "ab\ncd"}, {PROPID_PADDING, "2"}}},
      {"TextArea", {{PROPID_TEXT, "ab\ncd"}, {PROPID_PADDING, "2"}}},
      {"table", {{PROPID_BORDER, "yes"}, {PROPID_BORDER_COLOR, "#FF0000FF"}, {PROPID_PADDING, "2"}}},
      {"animated", {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reType);
    Object *o = node(c.props);
    o->finalProps.setProp(PROPID_BG_COLOR, "#FF804020");
    o->finalProps.setProp(PROPID_COLOR, "#FFFFFFFF");
    const bool animated = !strcmp(c.reType, "animated");
    // A colour read as a number: the size saturates at the end of int.
    if (!animated) o->finalProps.setProp(PROPID_SIZE, "#FF445566,#FF445566");
    if (!strcmp(c.reType, "tabs")) o->stProps.setProp(PROPID_TABPOS, (3 << 16) | 4);
    IRenderElem *re = elem(o, c.reType);
    ASSERT_TRUE(re);
    if (RendElemEdit *e = dynamic_cast<RendElemEdit *>(re))
    {
      e->cursorVisible = true;
      int32_t at = 2;
      re->specDataIo(RE_OP_EDIT_SET_CURSOR, &at, nullptr);
    }
    if (!strcmp(c.reType, "progress"))
    {
      int32_t fromEnd = 0;
      Point2 fill{0.5f, 0.5f};
      ASSERT_TRUE(re->specDataIo(RE_OP_PROGRESS_FILL, &fromEnd, &fill));
    }
    if (!strcmp(c.reType, "table"))
    {
      IPoint2 cols[] = {{30, 4}, {50, 0}}, rows[] = {{10, 2}, {12, 0}};
      TableLines tc = {cols, 2}, tr = {rows, 2};
      re->specDataIo(0, &tc, nullptr);
      re->specDataIo(1, &tr, nullptr);
    }
    const IPoint2 at{MAX - 10, MAX - 10};
    relayout(o, at);
    if (animated)
    {
      // Frames that big only come from a picture sized by style texts.
      static_cast<RendElemBase *>(re)->bgPic.size = Point2{3e9f, 3e9f};
      re->updateData(o);
    }
    if (!strcmp(c.reType, "TextArea"))
    {
      // Two lines of one run: the pen steps down from the top edge.
      Tab<RendElemTextArea::TextLines *> lines(uimem);
      for (const char *t : {"ab", "cd"})
      {
        RendElemTextArea::TextLines *l = RendElemTextArea::new_line();
        l->height = 10, l->descent = 2;
        RendElemTextArea::Run *r = RendElemTextArea::new_run();
        r->text = str_dup(t, strmem);
        r->font.font = 0;
        r->width = 10;
        l->srcLen = 2;
        l->runs.push_back(r);
        lines.push_back(l);
      }
      ASSERT_TRUE(re->specDataIo(RE_OP_TA_SET_LINES, &lines, o));
    }
    EXPECT_EQ(re->size, (IPoint2{MAX, MAX}));
    EXPECT_EQ(re->pos, at);

    drawLog(re, 100);
    drawLog(re, 50);
    EXPECT_FALSE(re->testViewPort()) << "past the screen";
    EXPECT_FALSE(re->squareCrossObj(MAX - 5, MAX - 5, 3));
    re->pointInObj(MAX - 5, MAX - 5);
    re->pointInObj(MAX, MAX);
    if (!strcmp(c.reType, "edit"))
    {
      int32_t x = MAX - 2;
      if (re->specDataIo(RE_OP_EDIT_HIT_TEST, nullptr, &x))
      {
        EXPECT_TRUE(x >= 0 && x <= 3) << x;
      }
      x = MAX;
      ASSERT_TRUE(re->specDataIo(RE_OP_EDIT_HIT_TEST, nullptr, &x));
      EXPECT_EQ(x, 0) << "the text starts further out";
    }
    else if (!strcmp(c.reType, "multiEdit"))
    {
      IPoint2 pt{MAX - 2, MAX - 2};
      re->specDataIo(RE_OP_EDIT_HIT_TEST, nullptr, &pt);
      re->specDataIo(RE_OP_EDIT_LINE_DOWN, nullptr, &pt);
      re->specDataIo(RE_OP_EDIT_LINE_UP, nullptr, &pt);
    }
    // The object walk moves the box further out and puts it back.
    o->renderObjOffset(0, 20, 20, false);
    EXPECT_EQ(re->pos, at);

    // An ordinary box on the same element still draws on screen.
    o->finalProps.setProp(PROPID_SIZE, "30,20");
    if (animated) static_cast<RendElemBase *>(re)->bgPic.size = Point2{30, 20};
    relayout(o);
    EXPECT_EQ(re->size, (IPoint2{30, 20}));
    EXPECT_TRUE(re->testViewPort());
    EXPECT_NE(drawLog(re, 100), "");
  }
}
