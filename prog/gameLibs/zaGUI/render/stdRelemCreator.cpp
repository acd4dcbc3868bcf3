// The standard render-element factory: every type name makes its element.
#include <zaGUI/stdRelemCreator.h>
#include <zaGUI/re9br.h>
#include <zaGUI/reAnimated.h>
#include <zaGUI/reEdit.h>
#include <zaGUI/reMultiEdit.h>
#include <zaGUI/reCheck.h>
#include <zaGUI/reProgress.h>
#include <zaGUI/reRotation.h>
#include <zaGUI/reSector.h>
#include <zaGUI/reTable.h>
#include <zaGUI/reText.h>
#include <zaGUI/reTextArea.h>

#include <kernel/fatal.h>
#include <memory/memAlloc.h>

namespace zagui
{
// The position of a name is its index everywhere: typeIds runs parallel to this table, and
// create_of switches on the same number. A new name therefore needs its enumerator at the same
// place, so that "9rect" at 2 stays T_9RECT.
const char *const StdGuiFactory::typeNames[TYPE_COUNT] = {
    "root",      "text",        "9rect",        "select",      "dropdown-select", "table",        "tabs",     "tabStrip",
    "check",     "slider",      "sliderButton", "radioButton", "progress",        "SlideListBox", "TextArea", "edit",
    "multiEdit", "Transparent", "fgPict",       "sector",      "rotation",        "rotationFg",   "animated",
};

// Indices into typeNames.
enum
{
  T_ROOT,
  T_TEXT,
  T_9RECT,
  T_SELECT,
  T_DROPDOWN_SELECT,
  T_TABLE,
  T_TABS,
  T_TAB_STRIP,
  T_CHECK,
  T_SLIDER,
  T_SLIDER_BUTTON,
  T_RADIO_BUTTON,
  T_PROGRESS,
  T_SLIDE_LIST_BOX,
  T_TEXT_AREA,
  T_EDIT,
  T_MULTI_EDIT,
  T_TRANSPARENT,
  T_FG_PICT,
  T_SECTOR,
  T_ROTATION,
  T_ROTATION_FG,
  T_ANIMATED,
};

// Gives each name a type id and keeps it in typeIds, which createElem searches. The first name
// that already has an id ends the loop, leaving the names before it registered and the later
// typeIds entries unset by this call.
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

// Takes an index into typeNames, not a registered type id. Several names share one class, so the
// class alone does not tell which type was asked for; createElem records that in the element.
static IRenderElem *create_of(int idx)
{
  switch (idx)
  {
    case T_ROOT:
    case T_TAB_STRIP:
      return new (uimem) RendElemBase;
    case T_TEXT:
      return new (uimem) RendElemText;
    case T_SELECT:
    case T_SLIDE_LIST_BOX:
      return new (uimem) RendElemList;
    case T_9RECT:
    case T_SLIDER:
      return new (uimem) RendElem9BlockRect;
    case T_DROPDOWN_SELECT:
      return new (uimem) RendElemCombo;
    case T_TABLE:
      return new (uimem) RendElemTable;
    case T_TABS:
      return new (uimem) RendElemTabs;
    case T_CHECK:
    case T_RADIO_BUTTON:
      return new (uimem) RendElemCheck;
    case T_SLIDER_BUTTON:
    case T_FG_PICT:
      return new (uimem) RendElemBaseFg;
    case T_PROGRESS:
      return new (uimem) RendElemProgress;
    case T_SECTOR:
      return new (uimem) RendElemSector;
    case T_EDIT:
      return new (uimem) RendElemEdit;
    case T_MULTI_EDIT:
      return new (uimem) RendElemMultiEdit;
    case T_TEXT_AREA:
      return new (uimem) RendElemTextArea;
    case T_ROTATION:
      return new (uimem) RendElemRotation;
    case T_ROTATION_FG:
      return new (uimem) RendElemRotationFg;
    case T_ANIMATED:
      return new (uimem) RendElemAnimated;
    // The base class itself serves as the element here, so it has to stay instantiable.
    case T_TRANSPARENT:
      return new (uimem) IRenderElem;
    default:
      return nullptr;
  }
}

// Turns a registered id back into its table index by linear search, then builds the element. If
// "text" was given id 7, createElem(7) stops at i = 1 and returns a RendElemText whose type is 7.
// An id not found in typeIds gives null.
IRenderElem *StdGuiFactory::createElem(int type_id)
{
  if (type_id < 0) return nullptr;
  for (int i = 0; i < TYPE_COUNT; i++)
    if (typeIds[i] == type_id)
    {
      IRenderElem *re = create_of(i);
      if (!re) return nullptr;
      re->type = type_id;
      // The caller receives the element with this reference already counted.
      re->addRef();
      return re;
    }
  return nullptr;
}

// Constructed on the first call and shared by all later ones; init is not run here.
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
