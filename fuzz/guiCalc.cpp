// GUI size and position expressions, which come from scene markup and style
// sheets. The input up to its first zero is the expression text; after it,
// lines "name=value" define style constants (so constants that name each
// other are reached). The text is compiled and evaluated against a laid-out
// child for each of the four positioning modes: the indices must be a run of
// valid ones then -1, and looking the text up again must give the same ones.
#include "fuzzTarget.h"

#include <zaGUI/zar_guiApi.h>

#include "calculator.h"

#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>

#include <string.h>

#include <string>

ZARVO_FUZZ_TARGET(guiCalc)
{
  zfuzz::setup_engine();
  static bool names = (zagui::init_prop_names(), true);
  (void)names;
  const char *text = reinterpret_cast<const char *>(data);
  const char *zero = static_cast<const char *>(memchr(data, 0, size));
  const std::string expr(text, zero ? size_t(zero - text) : size);
  std::string consts = zero ? std::string(zero + 1, text + size) : std::string();

  DataBlock settings;
  settings.setInt("rootW", 1280);
  settings.setInt("rootH", 720);
  zagui::ObjScene scene(&settings, 64 << 10);
  for (size_t at = 0; at < consts.size();)
  {
    size_t end = consts.find('\n', at);
    if (end == std::string::npos) end = consts.size();
    std::string line = consts.substr(at, end - at);
    size_t eq = line.find('=');
    if (eq != std::string::npos) scene.addConstant(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
    at = end + 1;
  }
  scene.createEmptyScene();
  zagui::Object *root = scene.getRoot();
  zagui::Object *parent = scene.createObject(root, -1, -1);
  scene.addObject(root, parent, -1);
  zagui::Object *obj = scene.createObject(parent, -1, -1);
  scene.addObject(parent, obj, -1);
  for (zagui::Object *o : {root, parent, obj})
  {
    if (o->re) o->re->delRef(); // the root comes with an element of its own
    o->re = new (uimem) zagui::IRenderElem;
    o->re->addRef();
    o->re->size = IPoint2{300, 200};
    o->re->padding = {3, 4, 5, 6};
    o->re->margin = {-1, 2, 0, 7};
  }
  parent->stProps.setProp(zagui::PROPID_WIDTH_SPRING, 50);

  const char *pooled = scene.getStrTable()->internStr(expr.c_str());
  zagui::Calculator &calc = *scene.getCalculator();
  const int *idx = calc.parseStrToCoefs(pooled);
  int got[4];
  memcpy(got, idx, sizeof(got));
  if (got[0] < 0) zfuzz::fail("a text without a first value");
  for (int i = 1; i < 4; i++)
    if ((got[i] < 0 && i + 1 < 4 && got[i + 1] >= 0) || got[i] >= calc.getCoefsCount()) zfuzz::fail("a broken index run");
  if (memcmp(calc.parseStrToCoefs(pooled), got, sizeof(got)) != 0) zfuzz::fail("a second look-up differs");
  for (int mode = 0; mode <= 4; mode++)
  {
    obj->stProps.setProp(zagui::PROPID_POSITION, mode);
    IPoint2 p = calc.strToIPoint2(pooled, obj);
    (void)p;
    (void)calc.diffStrToIPoint2(pooled, pooled, obj);
  }
  return 0;
}
