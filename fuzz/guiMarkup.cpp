// GUI scene markup, the BLK text of scene files and of content set at run
// time. The input is markup text: it replaces an object's content, is
// appended to it, and is loaded as a whole scene (its `cssText` and
// constants included); layout and drawing state must stay consistent.
#include "fuzzTarget.h"

#include <zaGUI/stdBehaviours.h>
#include <zaGUI/stdEffects.h>
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>

#include <string>

ZARVO_FUZZ_TARGET(guiMarkup)
{
  zfuzz::setup_engine();
  // The standard elements and behaviours, as a host registers them: a scene's
  // tooltip asks for them on every style load.
  static bool names = (zagui::init_prop_names(), zagui::init_scene_events(), zagui::add_std_rendelem_creator_factory(),
                       zagui::register_all_std_behaviours(), zagui::register_all_std_effects(), true);
  (void)names;
  DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
  const std::string text(reinterpret_cast<const char *>(data), size);
  const bool simple = DataBlock::allowSimpleString;

  zagui::ObjScene scene(nullptr, 64 << 10);
  scene.createEmptyScene();
  zagui::Object *root = scene.getRoot();
  zagui::Object *box = scene.createObject(root, -1, -1);
  scene.addObject(root, box, -1);
  box->props.setProp(zagui::PROPID_TAG, "box");
  box->setContentFromStringEx2(text.c_str(), nullptr, true, true, false, true);
  box->setContentFromStringEx2(text.c_str(), nullptr, false, false, true, true);
  if (DataBlock::allowSimpleString != simple) zfuzz::fail("the simple-string switch was not restored");
  for (zagui::Object *c : box->child)
    if (c->parent != box) zfuzz::fail("a moved child keeps its old parent");

  DataBlock blk;
  DataBlock::allowSimpleString = true;
  bool ok = blk.loadText(text.c_str(), (int)text.size());
  DataBlock::allowSimpleString = simple;
  // Scene files name style files: only the text's own styles are read here.
  if (ok && blk.findParam("css") < 0) scene.loadScene(blk, nullptr, nullptr);
  return 0;
}
