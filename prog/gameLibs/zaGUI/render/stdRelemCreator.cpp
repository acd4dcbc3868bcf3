// The standard render-element factory. Of the element classes only the
// bare element ("Transparent") and the table's layout data ("table", which
// draws nothing yet) exist; the drawing types arrive with the markup and
// render-element layer, and until then their ids create nothing.
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/renderElem.h>

#include <kernel/fatal.h>
#include <memory/memAlloc.h>

namespace zagui
{
const char *const StdGuiFactory::typeNames[TYPE_COUNT] = {
    "root",      "text",        "9rect",        "select",      "dropdown-select", "table",        "tabs",     "tabStrip",
    "check",     "slider",      "sliderButton", "radioButton", "progress",        "SlideListBox", "TextArea", "edit",
    "multiEdit", "Transparent", "fgPict",       "sector",      "rotation",        "rotationFg",   "animated",
};

static const int TRANSPARENT_IDX = 17, TABLE_IDX = 5;

void StdGuiFactory::init()
{
  for (int i = 0; i < TYPE_COUNT; i++)
  {
    if (getReNameId(typeNames[i]) >= 0)
    {
      ZAR_FATAL("class %s already defined in NameMapCI!", typeNames[i]);
      return;
    }
    typeIds[i] = addReNameId(typeNames[i]);
  }
}

IRenderElem *StdGuiFactory::createElem(int type_id)
{
  IRenderElem *re;
  if (type_id >= 0 && type_id == typeIds[TRANSPARENT_IDX])
    re = new (uimem) IRenderElem;
  else if (type_id >= 0 && type_id == typeIds[TABLE_IDX])
    re = new (uimem) RendElemTable;
  else
    return nullptr;
  re->type = type_id;
  re->addRef();
  return re;
}

StdGuiFactory &get_std_gui_factory()
{
  static StdGuiFactory factory;
  return factory;
}

void add_std_rendelem_creator_factory()
{
  add_rendelem_creator_factory(&get_std_gui_factory());
}
} // namespace zagui
