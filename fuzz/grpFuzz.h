// The frame of the GRP2 pack targets: factories for three class ids that
// read each record whole and keep only counts, the consistency checks of the
// game-resource tables, and the demand of every resource the scans entered.
#pragma once

#include "fuzzTarget.h"

#include <gameResPriv.h>
#include <ioSys/genIo.h>

#include <string.h>

namespace zfuzz
{
using namespace gameresprivate;

// Reads each record whole and keeps nothing but counts; a game resource is
// a pointer to its slot.
struct CountingFactory : GameResourceFactory
{
  unsigned id;
  char slots[64] = {};
  int64_t limit = 0; // the bytes of both packs
  explicit CountingFactory(unsigned i) : id(i) {}

  bool own(GameResource *r) const { return (char *)r >= slots && (char *)r < slots + sizeof(slots); }
  unsigned getResClassId() override { return id; }
  const char *getResClassName() override { return "fuzz"; }
  bool isResLoaded(int res_id) override { return res_id >= 0 && slots[res_id % 64]; }
  bool checkResPtr(GameResource *r) override { return own(r); }
  GameResource *getGameResource(int res_id) override
  {
    if (!slots[res_id % 64]) load_game_resource_pack(res_id);
    return slots[res_id % 64] ? (GameResource *)&slots[res_id % 64] : nullptr;
  }
  bool addRefGameResource(GameResource *r) override { return own(r); }
  void releaseGameResource(int) override {}
  bool releaseGameResource(GameResource *r) override { return own(r); }
  bool freeUnusedResources(bool, bool) override
  {
    const bool any = memchr(slots, 1, sizeof(slots)) != nullptr;
    memset(slots, 0, sizeof(slots));
    return any;
  }
  void createRealGameResource(int, IGenLoad &cb) override
  {
    char buf[512];
    int64_t bytes = 0;
    for (int n; (n = cb.tryRead(buf, sizeof(buf))) > 0;) bytes += n;
    if (bytes > limit) fail("a record longer than its pack");
  }
  void createGameResource(int res_id, int, const int *refs, int n) override
  {
    if (n && !refs) fail("references without their list");
    for (int i = 0; i < n; i++)
      if (refs[i] < -1 || refs[i] >= resNameMap.nameCount()) fail("a reference outside the name table");
    slots[res_id % 64] = 1;
  }
  void reset() override { memset(slots, 0, sizeof(slots)); }
};

// The three factories, registered once for the whole program.
inline CountingFactory *const *grp_factories(int64_t limit)
{
  static CountingFactory fx(0x88B7A117u), tex(0xFA2D34B4u), one(1);
  static CountingFactory *const all[] = {&fx, &tex, &one, nullptr};
  static const bool added = []
  {
    for (CountingFactory *const *f = all; *f; f++) add_factory(*f);
    return true;
  }();
  (void)added;
  for (CountingFactory *const *f = all; *f; f++) (*f)->limit = limit;
  return all;
}

inline void check_tables()
{
  for (int i = 0; i < (int)grInfo.size(); i++)
  {
    const GameResInfo &g = grInfo[i];
    if (g.rgrIdx < 0 || g.rgrIdx >= (int)rgrInfo.size()) fail("a game resource without its real resource");
    if (g.packId < 0 || g.packId >= (int)packInfo.size()) fail("a game resource without its pack");
    if (int(g.firstRef) + g.numRefs > (int)grInfoRefs.size()) fail("references past the table");
    if (find_gr(g.resId) != &g) fail("the index misses a game resource");
  }
  for (const RealGameResInfo &r : rgrInfo)
    if (r.packId >= (int)packInfo.size() || r.realResId >= resNameMap.nameCount()) fail("a real resource out of range");
}

// Demands every game resource the scans entered, which loads their packs,
// then checks the tables and resets the system.
inline void demand_all_and_reset()
{
  check_tables();
  if (resNameMap.nameCount()) repack_real_game_res_id_table();
  for (int i = 0; i < (int)grInfo.size() && i < 256; i++)
  {
    String name;
    get_game_resource_name(grInfo[i].resId, name);
    if (GameResource *r = get_game_resource(gameres_handle(name.str()), false)) release_game_resource(r);
  }
  check_tables();
  reset_game_resources();
  take_complaints();
}
} // namespace zfuzz
