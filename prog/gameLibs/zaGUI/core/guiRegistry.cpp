// Behaviour, render-element and effect registries with their name tables.
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/renderElem.h>

#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <util/fastNameMap.h>

namespace zagui
{
// Keeps one process-wide set of lists for behaviours, render-element factories and effects, next
// to name maps that give each kind its own integer ids. An entry's init runs before the entry
// joins its list, and a behaviour or effect whose init fails is left out. Lookups by id walk the
// list backwards, so the latest registration wins. Names outlast single entries: an id stays bound
// to its name until the matching shutdown call empties both list and map, and numbering then
// starts again at 0.
static const int ZGUI_LOG = zar_log_tag("ZGUI");

namespace
{
// Case-insensitive names with ids in order of first addition.
struct RegNameMap : FastNameMap
{
  RegNameMap() : FastNameMap(uimem ? uimem : tmpmem, true) {}
  // A known name keeps its id and a new one gets the current count, so ids run without gaps: three
  // names hold 0, 1 and 2, and the next gets 3.
  int add(const char *name)
  {
    int id = getNameId(name);
    return id >= 0 ? id : addNameId(name, (int)count);
  }
  const char *nameOf(int id) const
  {
    // Since ids have no gaps, anything from count upwards cannot exist. The scan below compares
    // stored ids because an entry's position need not equal its id.
    if (id < 0 || id >= count) return nullptr;
    for (long i = 0; i < count; i++)
      if (entries[i].id == id) return entries[i].name;
    return nullptr;
  }
};

struct Registries
{
  Tab<IBehaviour *> behaviours{uimem};
  RegNameMap bhvNames;
  Tab<IRenderElemFactory *> factories{uimem};
  RegNameMap reNames;
  Tab<IEffect *> effects{uimem};
  RegNameMap effectNames;
};

Registries &reg()
{
  // Built on the first call, so code that registers during static initialisation finds it ready.
  static Registries r;
  return r;
}
} // namespace

// --- behaviours --------------------------------------------------------------

bool register_gui_behaviour(IBehaviour *bhv)
{
  if (!bhv || !bhv->init()) return false;
  reg().behaviours.push_back(bhv);
  return true;
}

bool unregister_gui_behaviour(IBehaviour *bhv)
{
  Tab<IBehaviour *> &list = reg().behaviours;
  for (int i = 0; i < list.size(); i++)
    if (list[i] == bhv)
    {
      list.erase(i);
      // Runs after the erase, when a lookup by id can no longer return this entry. The name stays
      // in the map, so registering the same name again yields the same id.
      remove_behaviour_dependences(bhv);
      return true;
    }
  return false;
}

IBehaviour *get_gui_behaviour(int id)
{
  if (id == -1) return nullptr;
  Tab<IBehaviour *> &list = reg().behaviours;
  for (int i = list.size() - 1; i >= 0; i--)
    if (list[i]->id == id) return list[i];
  return nullptr;
}

int get_gui_behaviour_id(const char *name)
{
  int id = name ? reg().bhvNames.getNameId(name) : -1;
  if (id < 0) logerr("can't find bhv: <%s>", name ? name : "(null)");
  return id;
}

int get_gui_behaviour_count()
{
  return reg().behaviours.size();
}

void shutdown_gui_behaviours()
{
  reg().behaviours.reset();
  reg().bhvNames.clear();
}

bool IBehaviour::setBehaviourId(const char *name)
{
  // A known name is refused only while a registered behaviour holds its id. One left over from an
  // unregistered behaviour is taken up again with its old number.
  int known = getBhvNameId(name);
  if (known >= 0)
    for (IBehaviour *b : reg().behaviours)
      if (b->id == known) return false;
  id = addBhvNameId(name);
  logmessage(ZGUI_LOG, "register bhv: %s as #%d", name, id);
  return true;
}

int IBehaviour::addBhvNameId(const char *name)
{
  return reg().bhvNames.add(name);
}

int IBehaviour::getBhvNameId(const char *name)
{
  return reg().bhvNames.getNameId(name);
}

const char *IBehaviour::getBhvNameSlow() const
{
  return reg().bhvNames.nameOf(id);
}

void IBehaviour::setEvents(Object *obj)
{
  obj->bhvCommonMask |= events;
}

void IBehaviour::setEvents(Object *obj, uint32_t bits)
{
  // Must come before the bits are merged: the old events tell whether this behaviour already had
  // the timer bit, and a second request must not add the timer twice.
  if ((bits & BHV_EV_TIMER) && !(events & BHV_EV_TIMER) && !obj->stProps.testBits(ObjStProps::BIT_NO_TIMERS) && obj->scene)
    obj->scene->addTimer(obj, this);
  events |= bits;
  obj->bhvCommonMask |= events;
}

void IBehaviour::delEvents(Object *obj, uint32_t bits)
{
  events &= ~bits;
  // The common mask is recomputed, not just cleared of these bits, because another behaviour of
  // the object may still need them.
  obj->updateBhvCommonMask();
}

// --- render elements -----------------------------------------------------------

void add_rendelem_creator_factory(IRenderElemFactory *factory)
{
  Tab<IRenderElemFactory *> &list = reg().factories;
  // The duplicate test precedes init, so adding a listed factory again does not initialise it
  // twice.
  for (IRenderElemFactory *f : list)
    if (f == factory) return;
  factory->init();
  list.push_back(factory);
}

int get_gui_rendelem_type(const char *name)
{
  RegNameMap &names = reg().reNames;
  if (name)
  {
    int id = names.getNameId(name);
    if (id >= 0) return id;
    ZAR_FATAL("not exist element: '%s'", name);
  }
  // Reached with a null name, which stands for the "root" element.
  return names.getNameId("root");
}

IRenderElem *create_gui_rendelem(int type_id)
{
  Tab<IRenderElemFactory *> &list = reg().factories;
  if (!list.size())
  {
    ZAR_FATAL("can't create GUI control element: use add_create_gui_factory(...) before");
    return nullptr;
  }
  if (type_id != -1)
    for (int i = list.size() - 1; i >= 0; i--)
      if (IRenderElem *re = list[i]->createElem(type_id)) return re;
  const char *name = IRenderElemFactory::getReNameSlow(type_id);
  logmessage(LOGLEVEL_DEBUG, "can't create GUI control element: %s", name);
  return nullptr;
}

static int rendelem_names_stamp = 0;

int get_gui_rendelem_names_stamp()
{
  return rendelem_names_stamp;
}

void shutdown_gui_rendelem_factories()
{
  reg().factories.reset();
  reg().reNames.clear();
  rendelem_names_stamp++;
}

int IRenderElemFactory::addReNameId(const char *name)
{
  // Moves on with every call, even for a name already present. A changed stamp therefore means
  // that ids looked up earlier should be looked up again, not that they surely differ.
  rendelem_names_stamp++;
  return reg().reNames.add(name);
}

int IRenderElemFactory::getReNameId(const char *name)
{
  return reg().reNames.getNameId(name);
}

const char *IRenderElemFactory::getReNameSlow(int type_id)
{
  return reg().reNames.nameOf(type_id);
}

// --- effects -------------------------------------------------------------------

bool register_gui_effect(IEffect *effect)
{
  if (!effect || !effect->init()) return false;
  reg().effects.push_back(effect);
  return true;
}

IEffect *get_gui_effect(int id)
{
  if (id == -1) return nullptr;
  Tab<IEffect *> &list = reg().effects;
  for (int i = list.size() - 1; i >= 0; i--)
    if (list[i]->id == id) return list[i];
  return nullptr;
}

int get_gui_effect_id(const char *name)
{
  int id = name ? reg().effectNames.getNameId(name) : -1;
  // "none" in any letter case is an accepted way to ask for no effect, so it yields a negative id
  // without an error in the log.
  if (id < 0 && !(name && zd_stricmp(name, "none") == 0)) logerr("can't find effect: <%s>", name ? name : "(null)");
  return id;
}

int get_gui_effect_count()
{
  return reg().effects.size();
}

void shutdown_gui_effects()
{
  reg().effects.reset();
  reg().effectNames.clear();
}

bool IEffect::setEffectId(const char *name)
{
  // Stricter than setBehaviourId: a name already in the map is refused whether or not a registered
  // effect uses it.
  if (getEffectNameId(name) >= 0) return false;
  id = addEffectNameId(name);
  logmessage(ZGUI_LOG, "register effect: \"%s\" as #%d", name, id);
  return true;
}

int IEffect::addEffectNameId(const char *name)
{
  return reg().effectNames.add(name);
}

int IEffect::getEffectNameId(const char *name)
{
  return reg().effectNames.getNameId(name);
}

const char *IEffect::getEffectNameSlow() const
{
  return reg().effectNames.nameOf(id);
}
} // namespace zagui
