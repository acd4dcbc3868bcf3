// What the layout tests share: their style rules.
#pragma once

#include "guiTestEnv.h"

#include "cssEntry.h"

#include <zaGUI/strHashTable.h>

namespace guitest
{
// The layout tests' rules: every object a bare element, every "table" a table element.
inline void add_bare_and_table_rules(zagui::ObjScene *scene)
{
  zagui::CssEntry *all = scene->createCssRule();
  all->addCondition();
  all->props.setProp(zagui::PROPID_RE_TYPE, "Transparent");
  zagui::CssEntry *tables = scene->createCssRule();
  tables->addCondition()->props.setProp(zagui::PROPID_TAG, zagui::BSID_table);
  tables->props.setProp(zagui::PROPID_RE_TYPE, "table");
}
} // namespace guitest
