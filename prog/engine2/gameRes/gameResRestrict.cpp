// The required-resource restriction (a bit per id: which resources may load)
// and restore points that cut the tables back to an earlier moment.
#include "gameResPriv.h"

#include <3d/ddsxTexPack.h>
#include <3d/texMgr.h>
#include <gameRes/gameResHooks.h>
#include <gameRes/gameResSystem.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>

#include <algorithm>
#include <string.h>

namespace gameresprivate
{
namespace
{
bool is_effect_texture(const char *name)
{
  String tex(0, "%s*", name ? name : "");
  return get_managed_texture_id(tex.str()) != BAD_TEXTUREID;
}

// The marking walks references depth first on a stack of its own (chains of
// references may be as long as the resource count). A frame is a resource
// whose references are being marked: one with a grInfo entry (its references
// are grInfoRefs[next, end)), or one outside the bit array whose references
// the hook lists (MarkWalk::outsideRefs[next, end)).
struct Frame
{
  int rid;
  unsigned cls; // the class handed to its references
  int gIdx;     // grInfo index, -1 for an outside id
  int next, end;
  int start; // where an outside id's references begin
  int child; // the reference being marked
};

// Shared by the walks of a thread; a nested walk (through the render-instance
// step) works above the frames of the outer one.
thread_local Tab<Frame> walkStack(inimem);
thread_local Tab<int> walkOutsideRefs(inimem);
thread_local Tab<int> walkQueue(inimem);

// Doubling steps: a deep walk grows its stack in amortised constant time.
inline int grow_step(int size)
{
  return size < 32 ? 32 : size;
}

// One restriction step's walks: what they read is taken once. The tables do
// not change during a walk (it runs under gameResCritSec and only sets bits).
struct MarkWalk
{
  Tab<Frame> &stack = walkStack;
  Tab<int> &outsideRefs = walkOutsideRefs;
  Tab<int> &queue = walkQueue;
  int names;   // resNameMap's name count: it only grows
  bool riDesc; // render-instance descriptions exist
  bool v2;

  MarkWalk() : names(resNameMap.nameCount()), v2(sysVer == 2)
  {
    const DataBlock &d = gameres_rendinst_desc();
    riDesc = d.blockCount() + d.paramCount() > 0;
  }

  // The same marking breadth first, whose loads overlap, for the common
  // case: every resource reached has a grInfo entry over a real resource of
  // its own id (or none). Where the order of the depth-first walk could
  // matter (a failure, an alias, a hook, a texture standing in, a render
  // instance) it takes back the bits it set and returns false; the
  // depth-first walk then runs from the same state.
  bool tryBreadthFirst(int rid)
  {
    if (v2 || riDesc) return false;
    const int *refs = grInfoRefs.data(), *toGr = resId_to_grInfo.data();
    const GameResInfo *gr = grInfo.data();
    const int nTo = (int)resId_to_grInfo.size(), nBits = reqResBits.size();
    uint32_t *bits = reqResBits.words;
    // Each resource enters the queue once, when its bit is set: it never
    // holds more than the bit count (and the first one).
    if (queue.size() < nBits + 1) queue.resize(nBits + 1);
    int *q = queue.data(), qn = 0;
    q[qn++] = rid;
    bool ok = true;
    for (int qi = 0; ok && qi < qn; qi++)
    {
      // Ask early for the entries of resources some steps ahead, and for the
      // references of nearer ones (whose entries were asked for before).
      if (qi + 8 < qn)
      {
        const int ahead = q[qi + 8];
        if (ahead < nTo && toGr[ahead] >= 0) __builtin_prefetch(gr + toGr[ahead]);
      }
      if (qi + 4 < qn)
      {
        const int near = q[qi + 4];
        if (near < nTo && toGr[near] >= 0) __builtin_prefetch(refs + gr[toGr[near]].firstRef);
      }
      const int id = q[qi];
      const int gIdx = (unsigned)id < (unsigned)nTo ? toGr[id] : -1;
      if (gIdx < 0)
      {
        ok = false;
        break;
      }
      const GameResInfo &g = gr[gIdx];
      if (g.realResId >= 0 && g.realResId != id)
      {
        ok = false;
        break;
      }
      for (int i = g.firstRef, end = g.firstRef + g.numRefs; i < end; i++)
      {
        const int ref = refs[i];
        if (ref == -1) continue;
        checkName(ref, "rrid < resNameMap.nameCount()");
        if ((unsigned)ref >= (unsigned)nBits)
        {
          if (gamereshooks::get_res_refs) ok = false;
          continue;
        }
        const uint32_t bit = 1u << (ref & 31);
        if (bits[ref >> 5] & bit) continue;
        bits[ref >> 5] |= bit;
        q[qn++] = ref;
        if (ref < nTo) __builtin_prefetch(toGr + ref);
      }
    }
    if (!ok)
      for (int qi = 1; qi < qn; qi++) reqResBits.clr(q[qi]);
    return ok;
  }

  void checkName(int id, const char *cond)
  {
    if (id >= names && id >= (names = resNameMap.nameCount())) ZAR_ASSERT_FAIL(cond);
  }

  // Marks what a render-instance resource names in its description block.
  void rendinstStep(int rid)
  {
    const String name = res_name(rid);
    const DataBlock *b = gameres_rendinst_desc().getBlockByName(name.str());
    if (!b) return;
    static const char *const keys[] = {"refRendInst", "refPhysObj", "refColl", "refApex"};
    for (const char *key : keys)
    {
      const char *ref = b->getStr(key, nullptr);
      if (!ref) continue;
      const int id = resNameMap.getNameId(ref);
      if (id < 0 || id >= reqResBits.size() || reqResBits.get(id)) continue;
      reqResBits.set(id);
      reqResList.addInt(id);
      run(id, 0xFFFFFFFFu);
    }
  }

  // Starts on rid: true or false when that is decided at once, else -1 with
  // a frame pushed.
  int enter(int rid, unsigned class_id)
  {
    if (rid < 0) return 0;
    if (rid >= reqResBits.size()) return enterOutside(rid, class_id);
    const int gIdx = rid < (int)resId_to_grInfo.size() ? resId_to_grInfo.data()[rid] : -1;
    if (gIdx >= 0)
    {
      const GameResInfo &g = grInfo.data()[gIdx];
      const int first = g.firstRef, end = first + g.numRefs;
      unsigned cls = g.classId;
      if (riDesc && cls == RENDINST_GAMERES_CLASSID)
      {
        rendinstStep(rid);
        cls = grInfo[gIdx].classId;
      }
      // Where its references lead is wanted soon: ask for all of it at once.
      const int *refs = grInfoRefs.data(), *toGr = resId_to_grInfo.data();
      const int nTo = (int)resId_to_grInfo.size();
      for (int i = first; i < end; i++)
        if ((unsigned)refs[i] < (unsigned)nTo) __builtin_prefetch(toGr + refs[i]);
      stack.push_back(Frame{rid, cls, gIdx, first, end, 0, -1}, grow_step(stack.size()));
      return -1;
    }
    int real = -1;
    if (gamereshooks::on_get_real_game_res_id && gamereshooks::on_get_real_game_res_id(rid, real))
    {
      unsigned cls = 0;
      if (riDesc && gamereshooks::on_get_game_res_class_id && gamereshooks::on_get_game_res_class_id(rid, cls) &&
          cls == RENDINST_GAMERES_CLASSID)
        rendinstStep(rid);
      reqResBits.set(rid);
      return 1;
    }
    if (v2 && class_id == EFFECT_GAMERES_CLASSID && is_effect_texture(res_name(rid).str())) return 1;
    grs_log("undefined res %s", res_name(rid));
    return 0;
  }

  int enterOutside(int rid, unsigned class_id)
  {
    Tab<int> refs(tmpmem);
    if (!gamereshooks::get_res_refs || !gamereshooks::get_res_refs(rid, refs)) return 1;
    // It has no bit to show it is being marked: this stops a cycle.
    for (const Frame &f : stack)
      if (f.gIdx < 0 && f.rid == rid) return 1;
    const int at = outsideRefs.append(refs.size(), refs.data(), grow_step(outsideRefs.size()));
    stack.push_back(Frame{rid, class_id, -1, at, at + (int)refs.size(), at, -1}, grow_step(stack.size()));
    return -1;
  }

  // The top frame's next reference to enter, its bit set; -1 when the frame
  // is done.
  int nextRef(Frame &f)
  {
    if (f.gIdx < 0)
    {
      while (f.next < f.end)
      {
        const int id = outsideRefs[f.next++];
        if (id == -1 || (id < reqResBits.size() && reqResBits.get(id))) continue;
        reqResBits.set(id);
        return id;
      }
      return -1;
    }
    const int *refs = grInfoRefs.data();
    while (f.next < f.end)
    {
      const int ref = refs[f.next++];
      if (ref == -1) continue;
      checkName(ref, "rrid < resNameMap.nameCount()");
      if (reqResBits.get(ref)) continue;
      reqResBits.set(ref);
      // In version 2 a texture named after an effect's reference stands in.
      if (v2 && f.cls == EFFECT_GAMERES_CLASSID && is_effect_texture(res_name(ref).str())) continue;
      return ref;
    }
    const int real = grInfo[f.gIdx].realResId;
    if (real >= 0)
    {
      checkName(real, "rid < resNameMap.nameCount()");
      reqResBits.set(real);
    }
    return -1;
  }

  void pop()
  {
    const Frame &f = stack.back();
    if (f.gIdx < 0) outsideRefs.resize(f.start);
    stack.pop_back();
  }

  // Marks rid's references as a depth-first walk; false when one cannot be
  // found (its bit and those of the resources on the way are then clear).
  bool run(int rid, unsigned class_id)
  {
    const int base = (int)stack.size();
    if (base == 0 && tryBreadthFirst(rid)) return true;
    int r = enter(rid, class_id);
    while ((int)stack.size() > base)
    {
      Frame &f = stack.back();
      if (r == 0)
      {
        // The reference being marked failed: so does this frame, at once.
        reqResBits.clr(f.child);
        if (f.gIdx >= 0) grs_log("missing ref <%s> for req res <%s>", res_name(f.child), res_name(f.rid));
        pop();
        continue;
      }
      const int ref = nextRef(f);
      if (ref < 0)
      {
        pop();
        r = 1;
        continue;
      }
      f.child = ref;
      r = enter(ref, f.cls);
    }
    return r != 0;
  }
};
} // namespace

bool addReqResListReferences(int rid, unsigned class_id)
{
  MarkWalk walk;
  return walk.run(rid, class_id);
}

namespace
{
int counts(int i)
{
  switch (i)
  {
    case 0:
      return (int)packInfo.size();
    case 1:
      return (int)rgrInfo.size();
    case 2:
      return (int)grInfo.size();
    case 3:
      return (int)grInfoRefs.size();
    default:
      return (int)ddsxPackList.size();
  }
}

void rebuild_indices()
{
  int maxRes = -1, maxReal = -1;
  for (const GameResInfo &g : grInfo) maxRes = g.resId > maxRes ? g.resId : maxRes;
  for (const RealGameResInfo &r : rgrInfo) maxReal = r.realResId > maxReal ? r.realResId : maxReal;
  auto fill = [](Tab<int> &t, int n)
  {
    t.resize(n);
    for (int &v : t) v = -1;
  };
  fill(resId_to_grInfo, maxRes + 1 > 0 ? maxRes + 1 : 1);
  fill(realResId_to_rgrInfo, maxReal + 1 > 0 ? maxReal + 1 : 1);
  fill(realResId_to_packId, maxReal + 1 > 0 ? maxReal + 1 : 1);
  for (int i = 0; i < (int)grInfo.size(); i++) resId_to_grInfo[grInfo[i].resId] = i;
  for (int i = 0; i < (int)rgrInfo.size(); i++)
    if (rgrInfo[i].realResId >= 0)
    {
      realResId_to_rgrInfo[rgrInfo[i].realResId] = i;
      realResId_to_packId[rgrInfo[i].realResId] = rgrInfo[i].packId;
    }
}
} // namespace
} // namespace gameresprivate

using namespace gameresprivate;

DataBlock &gameres_rendinst_desc()
{
  static DataBlock desc;
  return desc;
}

void set_required_res_list_restriction(const FastNameMap &res_list)
{
  GameResAutoLock lock;
  reqResBits.resize(0);
  reqResBits.resize(resNameMap.nameCount());
  reqResList.reset();
  Tab<int> ids(tmpmem);
  ids.resize(res_list.nameCount());
  resNameMap.findIds(res_list, ids.data());
  MarkWalk walk;
  Tab<int> marked(tmpmem);
  marked.reserve(res_list.nameCount());
  for (int i = 0; i < res_list.nameCount(); i++)
  {
    const char *name = res_list.getEntry(i).name;
    int id = ids[i];
    if (id < 0 && gamereshooks::resolve_res_handle) gamereshooks::resolve_res_handle(gameres_handle(name), 0, id);
    if (id < 0)
    {
      grs_log("missing req res <%s>", name);
      continue;
    }
    reqResBits.set(id);
    if (!walk.run(id, 0xFFFFFFFFu))
    {
      reqResBits.clr(id);
      grs_log("one or more missing refs for req res <%s>", name);
      continue;
    }
    marked.push_back(id);
  }
  // Into the sorted list in order: each insertion lands at (or near) its end.
  std::sort(marked.begin(), marked.end());
  for (int id : marked) reqResList.addInt(id);
}

void reset_required_res_list_restriction()
{
  GameResAutoLock lock;
  reqResBits.resize(0);
  reqResList.reset();
}

bool preload_all_required_res()
{
  GameResAutoLock lock;
  bool all = true;
  // A copy: loading may add render-instance ids to the list.
  Tab<int> ids(tmpmem);
  ids = reqResList.getList();
  for (int id : ids)
    if (GameResource *res = get_game_resource(id))
      release_game_resource(res);
    else
    {
      grs_log("cannot preload res: <%s>", res_name(id));
      all = false;
    }
  return all;
}

bool release_all_not_required_res()
{
  GameResAutoLock lock;
  free_unused_resources(false);
  return true;
}

GameResource *get_one_game_resource_ex(GameResHandle handle, unsigned class_id)
{
  GameResAutoLock lock;
  if (is_game_resource_loaded(handle, class_id, true)) return get_game_resource_ex(handle, class_id);
  const int id = gamereshooks::aux_game_res_handle_to_id(handle, class_id);
  if (id < 0) return nullptr;
  const bool wasOn = restriction_on();
  if (id >= reqResBits.size()) reqResBits.resize(resNameMap.nameCount() > id ? resNameMap.nameCount() : id + 1);
  reqResBits.set(id);
  addReqResListReferences(id, 0xFFFFFFFFu);
  GameResource *res = get_game_resource_ex(handle, class_id);
  reqResBits.clr(id);
  // A restriction that was off stays off: this call only limited its own load.
  if (!wasOn) reqResBits.resize(0);
  return res;
}

bool set_gameres_packs_restore_point()
{
  int c[5];
  for (int i = 0; i < 5; i++) c[i] = counts(i);
  grs_log("set GRP/DxP restore point at: <%d,%d,%d,%d,%d>", c[0], c[1], c[2], c[3], c[4]);
  if (restorePoint[0] >= 0)
    logwarn("duplicate restore point, previous <%d,%d,%d,%d,%d> will be lost", restorePoint[0], restorePoint[1], restorePoint[2],
            restorePoint[3], restorePoint[4]);
  memcpy(restorePoint, c, sizeof(c));
  return true;
}

bool restore_gameres_packs_to_set_point()
{
  if (restorePoint[0] < 0)
  {
    logerr("reject call to restore_gameres_packs_to_set_point() prior to set_gameres_packs_restore_point()");
    return false;
  }
  int c[5];
  for (int i = 0; i < 5; i++) c[i] = counts(i);
  const int *r = restorePoint;
  grs_log("restore GRP/DxP to point: <%d,%d,%d,%d,%d> (current is <%d,%d,%d,%d,%d>", r[0], r[1], r[2], r[3], r[4], c[0], c[1],
          c[2], c[3], c[4]);
  for (int i = 0; i < 5; i++)
    if (c[i] < r[i] || r[i] < 0)
    {
      logerr("bad restoration point, call rejected");
      return false;
    }

  for (int i = 0; i < (int)packInfo.size(); i++)
    if (i < r[0])
      packInfo[i].refCount++;
    else
      packInfo[i].refCount = 0;
  free_unused_resources(true);

  for (int i = r[4]; i < (int)ddsxPackList.size(); i++)
  {
    int rc = 0;
    if (!ddsx::release_tex_pack2(ddsxPackList[i], &rc)) logerr("cannot release <%s>, retcode=%d", ddsxPackList[i], rc);
  }

  {
    GameResAutoLock lock;
    // The cut packs' descriptors go too: nothing points into them any more.
    for (int i = r[0]; i < (int)packInfo.size(); i++)
    {
      memfree_anywhere(packInfo[i].fileName);
      delete packInfo[i].grData;
      packInfo[i].dropScanNameIds();
    }
    packInfo.resize(r[0]);
    for (int &id : loadedPacksList)
      if (id >= r[0]) id = -1;
    rgrInfo.resize(r[1]);
    grInfo.resize(r[2]);
    grInfoRefs.resize(r[3]);
    for (int i = r[4]; i < (int)ddsxPackList.size(); i++) memfree_anywhere(ddsxPackList[i]);
    ddsxPackList.resize(r[4]);
    rebuild_indices();
  }
  grs_log("restore done");
  return true;
}
