// GUI style text, which comes from sheet files, scene markup and objects'
// `style` properties. The first byte picks the form: 0 a sheet (rules and
// constants into a scene, then the index, styling a small tree, searching it
// by a selector and both converters' text form), 1 a selector list (the
// conditions of one rule, matched against the tree), 2 inline style text;
// the rest is the text. Every rule built must keep its chains owned by it.
#include "fuzzTarget.h"

#include <zaGUI/stdBehaviours.h>
#include <zaGUI/stdEffects.h>
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/zar_guiApi.h>

#include "cssEntry.h"
#include "cssParser.h"

#include <ioSys/dataBlock.h>

#include <string>

ZARVO_FUZZ_TARGET(guiCss)
{
  zfuzz::setup_engine();
  // The standard elements and behaviours, as a host registers them: a scene's
  // tooltip asks for them on every style load.
  static bool names = (zagui::init_prop_names(), zagui::add_std_rendelem_creator_factory(), zagui::register_all_std_behaviours(),
                       zagui::register_all_std_effects(), true);
  (void)names;
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

  zagui::ObjScene scene(nullptr, 64 << 10);
  scene.createEmptyScene();
  zagui::Object *root = scene.getRoot();
  zagui::Object *a = scene.createObject(root, -1, -1);
  scene.addObject(root, a, -1);
  zagui::Object *b = scene.createObject(a, -1, -1);
  scene.addObject(a, b, -1);
  a->props.setProp(zagui::PROPID_TAG, "a");
  a->props.setProp(zagui::PROPID_CLASS, "x");
  b->props.setProp(zagui::PROPID_TAG, "b");

  if (mode == 0)
  {
    scene.loadCssText(text.c_str(), nullptr);
    scene.cssLoaded();
    scene.applyCss(true);
    for (int i = 0; i < scene.getCssRuleCount(); i++)
    {
      const zagui::CssEntry *r = scene.getCssRule(i);
      int links = 0;
      for (const zagui::CssEntry::Condition *c : r->cond)
        for (const zagui::CssEntry::Condition *l = c->linkedCssCond; l; l = l->linkedCssCond)
          if (++links > r->linked.size()) zfuzz::fail("a chain longer than the rule's own links");
    }
    Tab<zagui::Object *> found(tmpmem);
    scene.searchObjectsCss("a b, .x", found, root);
  }
  else if (mode == 1)
  {
    zagui::CssEntry rule(scene.getStrTable());
    scene.parseCssCond(text.c_str(), rule);
    const char *any = scene.getStrTable()->strPoolStart + zagui::BSID_ASTERISK;
    root->copyPropsToFinal();
    for (zagui::CssEntry::Condition *c : rule.cond)
      for (zagui::Object *o : {root, a, b}) (void)c->compare(o, any);
  }
  else
  {
    b->props.setProp(zagui::PROPID_STYLE, text.c_str());
    b->loadCssStyle();
    if (b->props.getProp(zagui::PROPID_STYLE)) zfuzz::fail("the style text stayed after its step");
    a->setParams(text.c_str());
  }
  return 0;
}
