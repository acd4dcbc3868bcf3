// Events an object sends: to one object's behaviours, and along the route
// its notify property names (up to an ancestor's behaviours, then to the
// host's handler).
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/strHashTable.h>

namespace zagui
{
// Delivers events by calling receiveEvent on a target's behaviours in list order, without stopping
// at the first that responds. sendEvent reports whether one of them answered, while autoSendEvent
// picks its route from options or, when they are 0, from the notify property.
bool Object::sendEvent(Object *target, int event, InitializerType init, void *data)
{
  bool any = false;
  for (int i = 0; i < target->bhv.size(); i++)
    if (target->bhv[i]->receiveEvent(target, event, this, data, init)) any = true;
  return any;
}

int Object::autoSendEvent(int event, InitializerType init, void *data, Object *target, Object *source, int options,
                          int host_event)
{
  int route = options;
  if (!options)
  {
    const char *n = finalProps.getProp(PROPID_NOTIFY);
    const char *pool = finalProps.getStrTable()->strPoolStart;
    if (n == pool + BSID_TILDA) return 0;
    route = n == pool + BSID_NOTSHARP ? 0x1 : 0x3;
  }
  else if (options & 0x4)
    for (int i = 0; i < bhv.size(); i++) bhv[i]->receiveEvent(this, event, this, data, init);

  if (route & 0x1)
  {
    Object *t = target ? target : parent;
    // Climbs further by the numeric notify value: 2 starting from the parent reaches the
    // great-grandparent. Running out of ancestors ends the route before the host.
    for (long n = stProps.getProp(PROPID_NOTIFY, 0); t && n > 0; n--) t = t->parent;
    if (!t) return 0;
    bool consumed = false;
    for (int i = 0; i < t->bhv.size(); i++)
      if (t->bhv[i]->receiveEvent(t, event, source ? source : this, data, init) & 0x2) consumed = true;
    if (consumed) return 1;
  }
  if ((route & 0x2) && scene->getUserEventHandler())
    scene->getUserEventHandler()->onGuiEvent(host_event >= 0 ? host_event : event, this, data, init);
  return 0;
}
} // namespace zagui
