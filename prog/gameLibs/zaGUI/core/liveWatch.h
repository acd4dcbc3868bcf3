// Whether an object seen live at construction still is. A behaviour may
// delete objects while it handles an event; liveness is asked of the
// deleted-id registry by uid, never of the object's own memory.
#pragma once

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <osApiWrappers/critSec.h>

namespace zagui
{
class LiveWatch
{
public:
  explicit LiveWatch(const Object *o) : checker(cachedChecker()), uid(o->uid), stamp(checker.deletions()) {}
  // Unchanged while no object at all was destroyed, otherwise looked up by uid.
  bool alive() const
  {
    if (checker.deletions() == stamp) return true;
    WinAutoLock lock(ObjScene::critSec);
    return !checker.isDeleted(uid);
  }

private:
  // One call for the process; a watch is made for every object an event visits.
  static ZaguiExtendedChecker &cachedChecker()
  {
    static ZaguiExtendedChecker &c = get_object_checker();
    return c;
  }
  ZaguiExtendedChecker &checker;
  int uid, stamp;
};
} // namespace zagui
