// Texts of edit fields, multi-line fields and text areas, which meet any
// bytes a user types or a script sets. The first byte picks the cursor
// index, the hit x and the field width; the rest, up to a zero, is the
// text. A password mask keeps the text's byte length, every cursor, hit and
// line-step answer is a byte index inside the text, and the text area's
// lines and their trimming hand ownership over without leaks or double
// frees (the sanitizers see to those).
#include "fuzzTarget.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reEdit.h>
#include <zaGUI/reMultiEdit.h>
#include <zaGUI/reTextArea.h>
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/stdEffects.h>
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/zar_guiApi.h>

#include <string.h>

#include <string>

namespace
{
zagui::Object *field(zagui::ObjScene &scene, const char *type, const std::string &text, const char *width)
{
  zagui::Object *root = scene.getRoot();
  zagui::Object *o = scene.createObject(root, -1, -1);
  scene.addObject(root, o, -1);
  o->finalProps.setProp(zagui::PROPID_TEXT, text.c_str());
  o->finalProps.setProp(zagui::PROPID_SIZE, width);
  o->finalProps.setProp(zagui::PROPID_TYPE, "password");
  o->re = zagui::create_gui_rendelem(zagui::get_gui_rendelem_type(type));
  o->re->afterCreate(o);
  o->re->updateData(o);
  o->re->updatePos(IPoint2{3, 4}, o, 0, 0);
  return o;
}

void in_text(int index, int n, const char *what)
{
  if (index < 0 || index > n) zfuzz::fail(what);
}
} // namespace

ZARVO_FUZZ_TARGET(guiEditText)
{
  zfuzz::setup_engine();
  static bool names = (zagui::init_prop_names(), zagui::init_scene_events(), zagui::add_std_rendelem_creator_factory(),
                       zagui::register_all_std_behaviours(), zagui::register_all_std_effects(), true);
  (void)names;
  if (!size) return 0;
  const int pick = data[0];
  const char *start = reinterpret_cast<const char *>(data + 1);
  const char *zero = static_cast<const char *>(memchr(start, 0, size - 1));
  const std::string text(start, zero ? size_t(zero - start) : size - 1);
  const int n = (int)text.size();
  const char *width = pick & 1 ? "7,20" : "300,20";

  zagui::ObjScene scene(nullptr, 64 << 10);
  scene.createEmptyScene();
  for (const char *type : {"edit", "multiEdit"})
  {
    zagui::Object *o = field(scene, type, text, width);
    auto *re = static_cast<zagui::RendElemEdit *>(o->re);
    if ((re->text ? (int)strlen(re->text) : 0) != n) zfuzz::fail("the password mask changed the byte length");
    int32_t cursor = pick * 7 - 300;
    re->specDataIo(zagui::RE_OP_EDIT_SET_CURSOR, &cursor, nullptr);
    re->updateData(o);
    re->updatePos(IPoint2{3, 4}, o, 0, 0);
    in_text(re->cursorIdx, n, "a cursor outside the text");
    IPoint2 pt = {pick - 40, pick / 3};
    if (re->specDataIo(zagui::RE_OP_EDIT_HIT_TEST, nullptr, &pt)) in_text(pt.x, n, "a hit outside the text");
    for (int cmd : {zagui::RE_OP_EDIT_LINE_UP, zagui::RE_OP_EDIT_LINE_DOWN})
    {
      IPoint2 p = {0, 0};
      if (re->specDataIo(cmd, nullptr, &p)) in_text(p.x, n, "a line step outside the text");
    }
  }

  zagui::Object *area = field(scene, "TextArea", text, width);
  area->finalProps.setProp(zagui::PROPID_MAX_WIDTH, "20");
  zagui::IBehaviour *bhv = zagui::get_std_behaviour("textarea");
  area->bhv.push_back(bhv);
  area->bhvCommonMask |= bhv->events;
  zagui::set_value_str(area, text.c_str());
  zagui::add_value_str(area, text.c_str());
  int32_t keep = pick % 5, removed = 0;
  area->re->specDataIo(zagui::RE_OP_TA_KEEP_LINES, &keep, &removed);
  if (removed < 0 || removed > 2 * n + 2) zfuzz::fail("trimmed more text than was held");
  area->re->updatePos(IPoint2{3, 4}, area, 0, 0);
  area->bhv.clear();
  return 0;
}
