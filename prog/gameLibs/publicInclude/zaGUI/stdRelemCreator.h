// The standard render-element factory: the 23 standard `re-type` names.
#pragma once

#include <zaGUI/guiRegistry.h>

namespace zagui
{
class StdGuiFactory : public IRenderElemFactory
{
public:
  enum
  {
    TYPE_COUNT = 23
  };
  // Registers the names in their fixed order; a name already known is fatal.
  void init() override;
  // Elements of the types built so far; null for the others.
  IRenderElem *createElem(int type_id) override;

  static const char *const typeNames[TYPE_COUNT];
  StdGuiFactory()
  {
    for (int &i : typeIds) i = -1;
  }
  int typeIds[TYPE_COUNT];
};

// Adds the static StdGuiFactory (once).
void add_std_rendelem_creator_factory();
StdGuiFactory &get_std_gui_factory();
} // namespace zagui
