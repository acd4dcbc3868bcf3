// The elements' memo of what update and updateData read: long-lived text
// and box elements, updated every step through their memo, against fresh
// elements of the same objects after random writes of every kind that can
// reach the sets (stores, removals, numeric writes, state bits, copies,
// merges, the style pass, a pool rebuild, the colour format). Both must
// show the same fields, draw the same quads and leave the same properties.
#include "reElemsEnv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/reText.h>

#include <functional>
#include <random>

using namespace zagui;

namespace
{
class ReMemo : public retest::ElemTest
{
protected:
  struct Item
  {
    Object *o;
    const char *type;
    IRenderElem *memo;
  };
  std::vector<Item> items;

  void SetUp() override
  {
    ElemTest::SetUp();
    texture("ui/a.ddsx", 32, 16);
    texture("ui/b.ddsx", 8, 8);
    Object *parent = add();
    parent->finalProps.setProp(PROPID_SIZE, "400,300");
    items.push_back({parent, "root", nullptr});
    for (const char *type : {"text", "root", "text", "root", "text"}) items.push_back({add(parent), type, nullptr});
    for (Item &it : items)
    {
      // The style pass keeps an element of the type the sets name.
      it.o->props.setProp(PROPID_RE_TYPE, it.type);
      it.o->finalProps.setProp(PROPID_RE_TYPE, it.type);
      it.memo = create_gui_rendelem(get_gui_rendelem_type(it.type));
      ASSERT_TRUE(it.memo);
      it.o->re = it.memo;
      it.memo->afterCreate(it.o);
    }
  }
  void TearDown() override
  {
    set_color_format(false);
    ElemTest::TearDown();
  }

  static void frame(IRenderElem *re, Object *o)
  {
    re->update(o);
    re->updateData(o);
    re->updatePos(IPoint2{10, 20}, o, -1, -1);
  }

  // Every field an update, a sizing or a placement gives.
  static std::string fields(const IRenderElem *re)
  {
    char buf[512];
    std::string s;
    snprintf(buf, sizeof(buf), "pos %d,%d size %d,%d flags %x m %d,%d,%d,%d p %d,%d,%d,%d\n", re->pos.x, re->pos.y, re->size.x,
             re->size.y, re->flags, re->margin.left, re->margin.top, re->margin.right, re->margin.bottom, re->padding.left,
             re->padding.top, re->padding.right, re->padding.bottom);
    s += buf;
    if (const RendElemBase *b = dynamic_cast<const RendElemBase *>(re))
    {
      snprintf(
          buf, sizeof(buf),
          "bg %08X border %08X focus %08X cf %d alt %d pic %d,%d %gx%g bgb %d,%d,%d,%d tc %g,%g %g,%g vz %d,%d %d,%d fp %d\n",
          b->bgColor.u, b->borderColor.u, b->focusColor.u, b->colorFactor, b->altBlend, (int)b->bgPic.texId, b->bgPic.picId,
          b->bgPic.size.x, b->bgPic.size.y, b->bgBorders.left, b->bgBorders.top, b->bgBorders.right, b->bgBorders.bottom,
          b->tcBorderLt.x, b->tcBorderLt.y, b->tcBorderRb.x, b->tcBorderRb.y, b->vzLt.x, b->vzLt.y, b->vzSize.x, b->vzSize.y,
          b->focusPadding);
      s += buf;
    }
    if (const RendElemText *t = dynamic_cast<const RendElemText *>(re))
    {
      snprintf(buf, sizeof(buf), "text '%s' ofs %d,%d color %08X shade %d %d,%d f%d %08X font %d k%d s%g a%g tex %d %d,%d,%d\n",
               t->text ? t->text : "(null)", t->textOfs.x, t->textOfs.y, t->textColor.u, t->shadeType, t->shadeX, t->shadeY,
               t->shadeFactor, t->shadeColor.u, t->fontAttr.font, t->fontAttr.kerning, t->fontAttr.scale, t->fontAttr.angle,
               (int)t->fontTex, t->fontTexSu, t->fontTexSv, t->fontTexOv);
      s += buf;
    }
    return s;
  }
  // The object's numeric and own string properties, which the elements write.
  static std::string written(const Object *o)
  {
    std::string s;
    for (int i = 0; i < o->stProps.count(); i++)
      s += std::to_string(o->stProps.entries[i].id) + "=" + std::to_string(o->stProps.entries[i].value) + " ";
    for (int i = 0; i < o->props.count(); i++) s += std::to_string(o->props.entry(i).id) + "='" + o->props.entry(i).text + "' ";
    return s;
  }

  // What an element draws from one renderer state: a texture change empties
  // the quad cache, so what it keeps depends on the texture set before.
  static std::string draw(IRenderElem *re)
  {
    StdGuiRender::set_textures(BAD_TEXTUREID, BAD_TEXTUREID);
    StdGuiRender::set_alpha_blend(1);
    return drawLog(re, 100);
  }

  struct Seen
  {
    std::string fields, quads, written;
  };
  static Seen see(IRenderElem *re, Object *o) { return Seen{fields(re), draw(re), written(o)}; }
  static bool pares(const IRenderElem *re) { return re->flags & RendElemBase::FLAG_PARE_TEXT; }

  // One step: each memo element takes two frames, and so does a fresh
  // element of the same object, taken after it; they are compared after
  // each. A shortened text is written by a placement and read by the next
  // sizing of whichever element comes next, so while either shortens the
  // two are not compared.
  void compare(int step, const std::string &what)
  {
    for (Item &it : items)
    {
      RendElemBase *m = static_cast<RendElemBase *>(it.memo);
      const int16_t vp[4] = {m->vpLeft, m->vpTop, m->vpRight, m->vpBottom};
      RendElemBase *fresh = static_cast<RendElemBase *>(create_gui_rendelem(get_gui_rendelem_type(it.type)));
      // What no update gives but drawing or an earlier name left: the
      // viewport recorded at the last draw (fixed positions read it) and
      // the blend mode of a name with "!", which outlasts the name.
      fresh->altBlend = m->altBlend;
      fresh->vpLeft = vp[0], fresh->vpTop = vp[1], fresh->vpRight = vp[2], fresh->vpBottom = vp[3];
      for (int pass = 1; pass <= 2; pass++)
      {
        frame(m, it.o);
        const Seen a = see(m, it.o);
        it.o->re = fresh;
        if (pass == 1) fresh->afterCreate(it.o);
        frame(fresh, it.o);
        const Seen b = see(fresh, it.o);
        it.o->re = m;
        if (pares(m) || pares(fresh)) continue;
        const std::string where =
            "step " + std::to_string(step) + " pass " + std::to_string(pass) + " after " + what + " (" + it.type + ")";
        EXPECT_EQ(a.fields, b.fields) << where;
        EXPECT_EQ(a.quads, b.quads) << where;
        EXPECT_EQ(a.written, b.written) << where;
      }
      fresh->delRef();
      if (HasFailure()) return;
    }
  }
};

struct Choice
{
  int id;
  std::vector<const char *> values;
};

// Texts of the properties the two elements read; null removes.
const std::vector<Choice> text_choices = {
    {PROPID_COLOR, {"#FFE0E0E0", "#80FF0000", "#123", "red", nullptr}},
    {PROPID_BG_COLOR, {"#FFFFFFFF", "#40102030", "#1234567", nullptr}},
    {PROPID_BORDER_COLOR, {"#FF00FF00", nullptr}},
    {PROPID_FOCUS_COLOR, {"#FF0000FF", nullptr}},
    {PROPID_TEXT_SHADE_COLOR, {"#80FFFFFF", nullptr}},
    {PROPID_BORDER, {"yes", "no", nullptr}},
    {PROPID_COLOR_FACTOR, {"128", "255", "0", "300", nullptr}},
    {PROPID_BG_IMG, {"ui/a.ddsx", "ui/b.ddsx", "!ui/a.ddsx", nullptr}},
    {PROPID_BG_REPEAT, {"repeat", "no-repeat", "expand", "stretch", nullptr}},
    {PROPID_BG_POS, {"2", "1,2,3,4", nullptr}},
    {PROPID_SIZE, {"32,32", "50,20", "10", "pw/2,20", "sw/10,ph/4", "400,300", nullptr}},
    {PROPID_WIDTH, {"40", "pw/4", nullptr}},
    {PROPID_HEIGHT, {"30", nullptr}},
    {PROPID_MIN_WIDTH, {"60", nullptr}},
    {PROPID_MAX_WIDTH, {"20", nullptr}},
    {PROPID_MAX_HEIGHT, {"8", nullptr}},
    {PROPID_PADDING, {"2", "1,2,3,4", nullptr}},
    {PROPID_MARGIN, {"3", nullptr}},
    {PROPID_LEFT, {"5", nullptr}},
    {PROPID_RIGHT, {"7", nullptr}},
    {PROPID_FOCUS_MARGIN, {"3", nullptr}},
    {PROPID_OVERFLOW, {"hidden", nullptr}},
    {PROPID_TEXT, {"abc", "hello world", "", "\xC3\xA9t\xC3\xA9", "abc", nullptr}},
    {PROPID_TEXT_ALIGN, {"left", "center", "right", nullptr}},
    {PROPID_FONT, {"main", "second", "nosuch", nullptr}},
    {PROPID_FONT_HT, {"24", nullptr}},
    {PROPID_FONT_SCALE, {"2", nullptr}},
    {PROPID_FONT_ANGLE, {"30", nullptr}},
    {PROPID_FONT_KERNING, {"2", nullptr}},
    {PROPID_FONT_TEX, {"ui/b.ddsx", nullptr}},
    {PROPID_FONT_TEX_SU, {"4", nullptr}},
    {PROPID_TEXT_SHADE, {"glow:20", "smooth", "none", nullptr}},
    {PROPID_TEXT_SHADE_X, {"2", nullptr}},
    {PROPID_STR_PARE, {"yes", nullptr}},
};

// Numeric properties the two elements read; -1 removes.
const std::vector<std::pair<int, std::vector<long>>> num_choices = {
    {PROPID_COLOR, {(long)0xFF00FF00u, -1}},
    {PROPID_BG_COLOR, {(long)0x80808080u, -1}},
    {PROPID_OVERFLOW_X, {1, 0, -1}},
    {PROPID_FONT_KERNING, {3, -1}},
    {PROPID_WIDTH, {45, -1}},
    {PROPID_MIN_WIDTH, {70, -1}},
    {PROPID_MAX_HEIGHT, {9, -1}},
    {PROPID_TEXT_SHADE_Y, {4, -1}},
    {PROPID_VZ_SIZE, {(long)((20 << 16) | 10), -1}},
    {PROPID_POSITION, {1, 4, 0, -1}},
};

TEST_F(ReMemo, MemoizedElementsMatchFreshOnesAfterRandomWrites)
{
  std::mt19937 rng(20261219);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  // A set apart from the scene's (made anew each time: a pool rebuild
  // re-points only the scene's sets).
  auto with_other = [&](const std::function<void(ObjDynProps &)> &fn)
  {
    ObjDynProps other(items[0].o->finalProps.getStrTable());
    other.setProp(PROPID_BG_COLOR, "#FF336699");
    other.setProp(PROPID_TEXT, "merged");
    fn(other);
  };

  // Each write names itself for the failure message.
  const std::vector<std::function<std::string(Object *)>> writes = {
      [&](Object *o)
      {
        const Choice &c = text_choices[pick((int)text_choices.size())];
        const char *v = c.values[pick((int)c.values.size())];
        o->finalProps.setProp(c.id, v);
        return "final " + std::to_string(c.id) + "=" + (v ? v : "(removed)");
      },
      [&](Object *o)
      {
        const auto &c = num_choices[pick((int)num_choices.size())];
        long v = c.second[pick((int)c.second.size())];
        if (v == -1)
          o->stProps.delProp(c.first);
        else
          o->stProps.setProp(c.first, v);
        return "numeric " + std::to_string(c.first) + "=" + std::to_string(v);
      },
      [&](Object *o)
      {
        o->stProps.bits ^= pick(2) ? ObjStProps::BIT_FOCUSED : ObjStProps::BIT_SELECTED_BORDER;
        return std::string("focus bits");
      },
      [&](Object *o)
      {
        // The style pass: finalProps made again from props.
        const Choice &c = text_choices[pick((int)text_choices.size())];
        o->props.setProp(c.id, c.values[0]);
        o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
        o->applyCss(true, true);
        return "style pass with " + std::to_string(c.id);
      },
      [&](Object *o)
      {
        with_other([&](ObjDynProps &other) { other.copyTo(o->finalProps); });
        return std::string("copy into final");
      },
      [&](Object *o)
      {
        with_other([&](ObjDynProps &other) { o->finalProps.addProps(other); });
        return std::string("merge into final");
      },
      [&](Object *o)
      {
        if (!o->finalProps.count()) return std::string("nothing to change by index");
        int i = pick(o->finalProps.count());
        o->finalProps.changePropByIdx(i, pick(2) ? "#8" : "12");
        return "change by index " + std::to_string(o->finalProps.entry(i).id);
      },
      [&](Object *o)
      {
        o->stProps.copyTo(items[pick((int)items.size())].o->stProps);
        return std::string("numeric copy");
      },
      [&](Object *)
      {
        scene->regatherStrTable(0);
        return std::string("pool rebuild");
      },
      [&](Object *)
      {
        static bool rgba = false;
        rgba = !rgba;
        set_color_format(rgba);
        return std::string("colour format");
      },
      [&](Object *)
      {
        // The room the children's expressions read.
        static const char *const sizes[] = {"400,300", "200,100", "50,60"};
        items[0].o->finalProps.setProp(PROPID_SIZE, sizes[pick(3)]);
        return std::string("parent size");
      },
      [&](Object *o)
      {
        static const std::pair<int, const char *> by_parent[] = {
            {PROPID_SIZE, "pw/2,20"}, {PROPID_WIDTH, "pw/4"}, {PROPID_HEIGHT, "ph/3"}, {PROPID_PADDING, "pw/50"}};
        const auto &c = by_parent[pick(4)];
        o->finalProps.setProp(c.first, c.second);
        return "sized by the parent " + std::to_string(c.first);
      },
  };

  compare(0, "set-up");
  for (int step = 1; step <= 2000 && !HasFailure(); step++)
  {
    std::string what;
    for (int k = pick(3); k > 0; k--) what += writes[pick((int)writes.size())](items[pick((int)items.size())].o) + "; ";
    compare(step, what);
  }
}
} // namespace
