// GRP2 resource packs from outside data: the input is one byte of mode, a
// 32-bit length, then two packs (the first of that length, the second the
// rest), scanned one after the other (the second as a patch when bit 0 of
// the mode is set, a second time over when bit 1 is). Every game resource
// the scans entered is then demanded, which loads the packs from the same
// bytes, with factories for three class ids. Whatever the input, the tables
// stay consistent, every record a factory gets lies inside its pack, and the
// reset frees what the scans and loads made.
#include "fuzzTarget.h"

#include <gameResPriv.h>
#include <ioSys/genIo.h>

#include <string.h>

namespace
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
    if (bytes > limit) zfuzz::fail("a record longer than its pack");
  }
  void createGameResource(int res_id, int, const int *refs, int n) override
  {
    if (n && !refs) zfuzz::fail("references without their list");
    for (int i = 0; i < n; i++)
      if (refs[i] < -1 || refs[i] >= resNameMap.nameCount()) zfuzz::fail("a reference outside the name table");
    slots[res_id % 64] = 1;
  }
  void reset() override { memset(slots, 0, sizeof(slots)); }
};

void check_tables()
{
  for (int i = 0; i < (int)grInfo.size(); i++)
  {
    const GameResInfo &g = grInfo[i];
    if (g.rgrIdx < 0 || g.rgrIdx >= (int)rgrInfo.size()) zfuzz::fail("a game resource without its real resource");
    if (g.packId < 0 || g.packId >= (int)packInfo.size()) zfuzz::fail("a game resource without its pack");
    if (int(g.firstRef) + g.numRefs > (int)grInfoRefs.size()) zfuzz::fail("references past the table");
    if (find_gr(g.resId) != &g) zfuzz::fail("the index misses a game resource");
  }
  for (const RealGameResInfo &r : rgrInfo)
    if (r.packId >= (int)packInfo.size() || r.realResId >= resNameMap.nameCount()) zfuzz::fail("a real resource out of range");
}
} // namespace

ZARVO_FUZZ_TARGET(grpPack)
{
  zfuzz::setup_engine();
  zfuzz::TwoParts in;
  if (!zfuzz::split_two(data, size, in)) return 0;
  const int mode = in.mode;
  static CountingFactory fx(0x88B7A117u), tex(0xFA2D34B4u), one(1);
  static const bool added = []
  {
    add_factory(&fx);
    add_factory(&tex);
    add_factory(&one);
    return true;
  }();
  (void)added;
  for (CountingFactory *f : {&fx, &tex, &one}) f->limit = int64_t(in.firstSize + in.secondSize);

  scanGameResPackData("fuzz/a.grp", in.first, int(in.firstSize));
  gameResPatchInProgress = (mode & 1) != 0;
  scanGameResPackData("fuzz/b.grp", in.second, int(in.secondSize));
  gameResPatchInProgress = false;
  if (mode & 2) scanGameResPackData("fuzz/a.grp", in.first, int(in.firstSize));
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
  zfuzz::take_complaints();
  return 0;
}
