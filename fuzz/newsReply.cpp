// News replies: markup from the web that the launcher makes safe before the
// GUI takes it. The input is a reply body. The tree that comes out holds no
// include, no other "@" directive, no handler but a "news_" one and no value
// of its own, and every item is marked as the reply's; a reply that does not
// parse leaves the tree empty. The reply then goes into a page as get_news
// puts it there: the news element keeps its id and every value it had, and
// no element of the page but the reply's items changes.
#include "fuzzTarget.h"

#include "natives.h"

#include "../gui/guiHost.h"

#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdRelemCreator.h>

#include <ioSys/dataBlock.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

namespace
{
// The spinner and the link already show what a reply sets them to, so that
// any change to them is the reply's doing.
const char PAGE[] = "newsSpinner { id:t=\"newsSpinner\"; display:t=\"hide\" }\n"
                    "moreNewsLink { id:t=\"moreNewsLink\"; display:t=\"yes\" }\n"
                    "news { id:t=\"news\"; class:t=\"feed\"; old { id:t=\"old\"; text:t=\"kept\" } }\n"
                    "footer { id:t=\"footer\"; display:t=\"show\"; news_item_7 { id:t=\"news_item_7\"; a { link:t=\"x\" } } }\n";

void check_safe(const DataBlock &b)
{
  for (int i = 0; i < b.paramCount(); i++)
  {
    const char *name = b.getParamName(i);
    if (!name) continue;
    if (name[0] == '@') zfuzz::fail("a directive survived");
    if (strcmp(name, "on_click") == 0 || strcmp(name, "on_change") == 0)
    {
      const char *fn = b.getParamType(i) == DataBlock::TYPE_STRING ? b.getStr(i) : nullptr;
      if (!fn || strncmp(fn, "news_", 5) != 0) zfuzz::fail("a foreign handler survived");
    }
  }
  for (int i = 0; i < b.blockCount(); i++) check_safe(*b.getBlock(i));
}

void add_set(const zagui::ObjDynProps &set, std::string &out)
{
  for (int i = 0; i < set.count(); i++)
  {
    out += std::to_string(set.entry(i).id) + "=";
    out += set.entry(i).text ? set.entry(i).text : "(null)";
    out += ";";
  }
}

// Everything of the page but the reply's items: objects, values, styles,
// behaviours and the order of children.
void snapshot(zagui::Object *o, zagui::Object *news, int mark, std::string &out)
{
  char self[32];
  snprintf(self, sizeof(self), "%p{", (void *)o);
  out += self;
  add_set(o->props, out);
  out += "|";
  add_set(o->finalProps, out);
  out += "|";
  for (zagui::IBehaviour *b : o->bhv)
  {
    snprintf(self, sizeof(self), "%p,", (void *)b);
    out += self;
  }
  for (zagui::Object *c : o->child)
    if (!(o == news && mark >= 0 && c->props.getProp(mark))) snapshot(c, news, mark, out);
  out += "}";
}

void into_page(const uint8_t *data, size_t size)
{
  zagui::init_prop_names();
  zagui::init_scene_events();
  zagui::add_std_rendelem_creator_factory();
  DataBlock settings;
  auto scene = std::make_unique<zagui::ObjScene>(settings.addBlock("gui-settings"), 0x200000);
  scene->createEmptyScene();
  gui::scene = scene.get();
  const bool simple = DataBlock::allowSimpleString;
  DataBlock::allowSimpleString = true;
  scene->getRoot()->setContentFromStringEx2(PAGE, "page", false, false, false, true);
  DataBlock::allowSimpleString = simple;

  zagui::Object *news = gui::findElement("news");
  if (!news) zfuzz::fail("the page has no news element");
  std::string before;
  snapshot(scene->getRoot(), news, -1, before);
  // The body arrives with a terminating zero, as get_news hands it over.
  std::string body((const char *)data, size);
  natives::show_news("news", body.c_str(), int(size));
  if (gui::findElement("news") != news) zfuzz::fail("the reply renamed its element");
  std::string after;
  snapshot(scene->getRoot(), news, zagui::get_prop_name_id("newsReply"), after);
  if (after != before) zfuzz::fail("the reply changed an element that is not its own item");

  gui::scene = nullptr;
  scene.reset();
}
} // namespace

ZARVO_FUZZ_TARGET(newsReply)
{
  zfuzz::setup_engine();
  DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
  if (size > (1u << 20)) return 0;
  const bool includes = DataBlock::parseIncludesAsParams;
  DataBlock tree;
  const bool ok = natives::sanitize_news((const char *)data, int(size), tree);
  if (DataBlock::parseIncludesAsParams != includes) zfuzz::fail("the include switch was not restored");
  if (!ok)
  {
    if (tree.paramCount() || tree.blockCount()) zfuzz::fail("a reply that does not parse left a tree");
    return 0;
  }
  check_safe(tree);
  if (tree.paramCount()) zfuzz::fail("a value of the reply's own survived");
  for (int i = 0; i < tree.blockCount(); i++)
    if (strcmp(tree.getBlock(i)->getStr("newsReply", ""), "yes") != 0) zfuzz::fail("an item lacks the reply's mark");
  into_page(data, size);
  return 0;
}
