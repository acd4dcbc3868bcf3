// The recording factory and the fixture of the game-resource tests.
#include "gameResFixture.h"

#include <3d/ddsxTexPack.h>
#include <gameRes/gameResHooks.h>
#include <gameRes/gameResSystem.h>
#include <ioSys/dataBlock.h>
#include <ioSys/genIo.h>
#include <memory/memAlloc.h>
#include <testSupport/fakeDrv3d.h>

namespace gamerestest
{
// Gives the game-resource tests a factory that keeps pack records in memory and logs what it makes
// and frees as text events, plus a fixture that sets up and restores the global state. A resource
// pointer is the address of a Game object in the factory's table, so calls by pointer search that
// table while calls by id look it up directly. Raw bytes arrive through createRealGameResource,
// createGameResource ties a resource id to them, and freeUnusedResources drops both in that
// dependency order.
int id_of(const std::string &name)
{
  return gameresprivate::resNameMap.getNameId(name.c_str());
}

std::string name_of(int id)
{
  String s;
  get_game_resource_name(id, s);
  return s.str();
}

RecordingFactory::Game *RecordingFactory::find(GameResource *res)
{
  for (auto &g : games)
    if ((GameResource *)g.second.get() == res) return g.second.get();
  return nullptr;
}

GameResource *RecordingFactory::getGameResource(int res_id)
{
  // Loading the pack may add the entry, hence the fresh look-up afterwards; if it is still absent
  // the caller gets null and no reference is counted.
  if (!games.count(res_id)) load_game_resource_pack(res_id);
  auto it = games.find(res_id);
  if (it == games.end()) return nullptr;
  it->second->refCount++;
  return (GameResource *)it->second.get();
}

bool RecordingFactory::addRefGameResource(GameResource *res)
{
  Game *g = find(res);
  if (g) g->refCount++;
  return g != nullptr;
}

// An unknown id is ignored and the count stops at zero, so an extra release cannot make it
// negative.
void RecordingFactory::releaseGameResource(int res_id)
{
  auto it = games.find(res_id);
  if (it != games.end() && it->second->refCount > 0) it->second->refCount--;
}

bool RecordingFactory::releaseGameResource(GameResource *res)
{
  Game *g = find(res);
  if (g && g->refCount > 0) g->refCount--;
  return g != nullptr;
}

bool RecordingFactory::freeUnusedResources(bool forced, bool once)
{
  bool freed = false;
  // As the real factories do: what a referenced pack (or the restriction)
  // holds stays unless forced.
  for (auto it = games.begin(); it != games.end();)
    if (forced || (it->second->refCount == 0 && get_refcount_game_resource_pack_by_resid(it->first) <= 0))
    {
      events.push_back("free " + name_of(it->first));
      it = games.erase(it);
      freed = true;
      if (once) return true;
    }
    else
      ++it;
  // Games go first because a real resource stays while a game points to it. With once unset, a
  // game freed above can thus let its real data go in the same call; with once set, that takes a
  // second call.
  for (auto it = reals.begin(); it != reals.end();)
  {
    bool used = false;
    for (auto &g : games) used |= g.second->realResId == it->first;
    used |= !forced && get_refcount_game_resource_pack_by_real_resid(it->first) > 0;
    if (used)
    {
      ++it;
      continue;
    }
    events.push_back("free real " + name_of(it->first));
    it = reals.erase(it);
    freed = true;
    if (once) return true;
  }
  return freed;
}

void RecordingFactory::createRealGameResource(int real_res_id, IGenLoad &cb)
{
  if (reals.count(real_res_id)) return;
  std::string data;
  char buf[4096];
  for (int n; (n = cb.tryRead(buf, sizeof(buf))) > 0;) data.append(buf, n);
  // The event carries at most the first 32 bytes, while the table keeps the whole record for
  // realData.
  events.push_back("real " + name_of(real_res_id) + " " + data.substr(0, 32));
  reals[real_res_id] = data;
}

void RecordingFactory::createGameResource(int res_id, int real_res_id, const int *ref_ids, int num_refs)
{
  if (games.count(res_id)) return;
  // Made once its references are resolved: a reference to itself finds nothing.
  auto g = std::make_unique<Game>();
  g->resId = res_id;
  g->realResId = real_res_id;
  g->refs.assign(ref_ids, ref_ids + num_refs);
  for (int r : g->refs)
  {
    // A negative id counts as unresolved without a look-up. A resolved reference is released at
    // once, so refsGot, parallel to refs, records only whether it was found.
    GameResource *got = r < 0 ? nullptr : get_game_resource(r);
    g->refsGot.push_back(got != nullptr);
    if (got) release_game_resource(got);
  }
  // Resolving the references can load packs and re-enter this factory, so the same id may exist by
  // now; the first one made is kept and no second event is logged.
  if (games.count(res_id)) return;
  events.push_back("game " + name_of(res_id));
  games[res_id] = std::move(g);
}

void RecordingFactory::reset()
{
  resetCalls++;
  reals.clear();
  games.clear();
}

// An unknown name and an empty record both give an empty string.
std::string RecordingFactory::realData(const std::string &real_name) const
{
  auto it = reals.find(id_of(real_name));
  return it == reals.end() ? std::string() : it->second;
}

const RecordingFactory::Game *RecordingFactory::game(const std::string &res_name) const
{
  auto it = games.find(id_of(res_name));
  return it == games.end() ? nullptr : it->second.get();
}

void GameResTest::SetUp()
{
  fake_d3d::reset(); // texture packs register their textures over the recording driver
  add_factory(&fx);
  add_factory(&other);
}

void GameResTest::TearDown()
{
  // Runs while both factories are still registered; removing them first would leave them out of
  // the reset.
  reset_game_resources();
  remove_factory(&fx);
  remove_factory(&other);
  set_gameres_sys_ver(1);
  gameresprivate::finerLoad = gameresprivate::ignoreUnavailable = false;
  reset_gameres_available_files_list();
  set_gameres_scan_recorder(nullptr, nullptr, nullptr);
  gameres_rendinst_desc().reset();
  for (char *p : gameresprivate::ddsxPackList)
  {
    // The list entry is the pack's name as well as the allocation, so the pack is released before
    // the string is freed.
    ddsx::release_tex_pack2(p);
    memfree_anywhere(p);
  }
  gameresprivate::ddsxPackList.clear();
  for (int &c : gameresprivate::restorePoint) c = -1;
  for (VirtualRomFsData *fs : images)
  {
    // The image is unmounted before its memory goes back to tmpmem, the allocator mount passed
    // when loading it.
    remove_vromfs(fs);
    tmpmem->free(fs);
  }
}

std::string GameResTest::pack(const std::string &name, const testsupport::GrpPackWriter &w)
{
  return pack(name, w.file());
}

std::string GameResTest::pack(const std::string &name, const testsupport::Bytes &bytes)
{
  return dir.put(name, bytes);
}

void GameResTest::mount(const testsupport::VromfsWriter &w)
{
  mountPaths.push_back(dir.withSlash());
  testsupport::Bytes img = w.image();
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
  // ASSERT_NE returns from mount on failure, so a null image is neither listed for TearDown nor
  // mounted.
  ASSERT_NE(fs, nullptr);
  images.push_back(fs);
  add_vromfs(fs, false, mountPaths.back().data());
}

std::vector<std::string> GameResTest::linesWith(const std::string &part) const
{
  std::vector<std::string> r;
  for (const auto &l : logs.lines())
    if (l.text.find(part) != std::string::npos) r.push_back(l.text);
  return r;
}
} // namespace gamerestest
