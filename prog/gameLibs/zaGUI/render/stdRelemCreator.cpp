// The standard render-element factory. The plain boxes ("root",
// "tabStrip"), the text element, the bare element ("Transparent") and the
// table's layout data ("table", which draws nothing yet) exist; the other
// ids create nothing until their element classes do.
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/reText.h>

#include <kernel/fatal.h>
#include <memory/memAlloc.h>

namespace zagui
{
const char *const StdGuiFactory::typeNames[TYPE_COUNT] = {
    "root",      "text",        "9rect",        "select",      "dropdown-select", "table",        "tabs",     "tabStrip",
    "check",     "slider",      "sliderButton", "radioButton", "progress",        "SlideListBox", "TextArea", "edit",
    "multiEdit", "Transparent", "fgPict",       "sector",      "rotation",        "rotationFg",   "animated",
};

static const int ROOT_IDX = 0, TEXT_IDX = 1, TABLE_IDX = 5, TAB_STRIP_IDX = 7, TRANSPARENT_IDX = 17;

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
  if (type_id < 0) return nullptr;
  IRenderElem *re;
  if (type_id == typeIds[ROOT_IDX] || type_id == typeIds[TAB_STRIP_IDX])
    re = new (uimem) RendElemBase;
  else if (type_id == typeIds[TEXT_IDX])
    re = new (uimem) RendElemText;
  else if (type_id == typeIds[TRANSPARENT_IDX])
    re = new (uimem) IRenderElem;
  else if (type_id == typeIds[TABLE_IDX])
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
