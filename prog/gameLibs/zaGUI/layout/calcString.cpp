// The public entry to the scene's calculator for hosts and bindings.
#include <zaGUI/calcString.h>
#include <zaGUI/objScene.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"

namespace zagui
{
int calc_string_rounded(ObjScene &scene, const char *text, Object *obj)
{
  if (!scene.getStrTable() || !scene.getCalculator()) return 0;
  const char *interned = scene.getStrTable()->addStr(text);
  return interned ? scene.getCalculator()->calcRounded(interned, obj) : 0;
}
} // namespace zagui
