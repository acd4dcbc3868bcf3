// The texture resource factory.
//
// Its record table holds one record per real resource it read: {real id,
// shared, texture id}. A shared record holds one reference on a texture the
// factory did not make (a named texture, or -1 after a failed load); an own
// record is a texture the factory made and registered as "dtx:<id>".
// Texture resources have no state of their own: a resource is its record's
// texture.
#include "gameResPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/gameResHooks.h>
#include <gameRes/gameResSystem.h>
#include <kernel/assertion.h>
#include <gameRes/textureGameRes.h>
#include <ioSys/genIo.h>
#include <ioSys/memIo.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>
#include <util/initOnDemand.h>

#include <new>
#include <stdio.h>

using namespace gameresprivate;

namespace
{
// Serves textures as game resources by casting texture ids to resource pointers: no object stands
// behind such a pointer, and only values from 1 to 0xFFFF pass as one. Pack records enter the
// table through createRealGameResource, getGameResource finds them there and loads the pack when
// needed, and the reference counts themselves live in the texture manager. freeUnusedResources
// later drops the records whose pack and texture are no longer held. Look-up by name goes through
// get_tex_gameres, which takes a different route for each system version.
bool is_tex_ptr(GameResource *res)
{
  const uintptr_t v = (uintptr_t)res;
  return v >= 1 && v <= 0xFFFF;
}

String real_name(int real_res_id)
{
  String s;
  get_real_game_res_name(real_res_id, s);
  return s;
}

class TextureGameResFactory final : public GameResourceFactory
{
public:
  struct Rec
  {
    int realResId : 30;
    unsigned shared : 1;
    TEXTUREID texId;
  };

  ~TextureGameResFactory() override = default;
  unsigned getResClassId() override { return TEXTURE_GAMERES_CLASSID; }
  const char *getResClassName() override { return "Texture"; }
  // A failed load leaves a record too, so it also counts as loaded.
  bool isResLoaded(int res_id) override { return find(get_real_game_res_id(res_id)) >= 0; }
  bool checkResPtr(GameResource *res) override
  {
    return is_tex_ptr(res) && get_managed_texture_refcount((TEXTUREID)(uintptr_t)res) >= 0;
  }
  GameResource *getGameResource(int res_id) override;
  bool addRefGameResource(GameResource *res) override
  {
    if (!is_tex_ptr(res)) return false;
    acquire_managed_tex((TEXTUREID)(uintptr_t)res);
    return true;
  }
  void releaseGameResource(int res_id) override
  {
    // Finding the texture adds a reference; dropping it leaves the count as it was.
    GameResource *res = getGameResource(res_id);
    if (is_tex_ptr(res)) release_managed_tex((TEXTUREID)(uintptr_t)res);
  }
  // Releases only a texture that some record holds; for any other id it returns false and leaves
  // the count alone. One call drops one reference, even if several records share the id.
  bool releaseGameResource(GameResource *res) override
  {
    if (!is_tex_ptr(res)) return false;
    const TEXTUREID id = (TEXTUREID)(uintptr_t)res;
    for (const Rec &r : recs)
      if (r.texId == id)
      {
        release_managed_tex(id);
        return true;
      }
    return false;
  }
  bool freeUnusedResources(bool forced, bool once) override;
  void createRealGameResource(int real_res_id, IGenLoad &crd) override;
  void createGameResource(int, int, const int *, int) override {}
  void reset() override;

  int find(int real_res_id) const
  {
    if (real_res_id < 0) return -1;
    // The field has 30 bits, so the wanted id is cut to 30 bits with its sign extended before
    // comparing; otherwise an id of 2^29 or more would never match its own record.
    for (int i = 0; i < recs.size(); i++)
      if (recs[i].realResId == ((real_res_id << 2) >> 2)) return i;
    return -1;
  }
  void add(int real_res_id, bool shared, TEXTUREID id)
  {
    Rec r;
    r.realResId = real_res_id;
    r.shared = shared ? 1 : 0;
    r.texId = id;
    recs.push_back(r, recs.size() < 100 ? 100 : recs.size());
  }

  Tab<Rec> recs{midmem};
};

GameResource *TextureGameResFactory::getGameResource(int res_id)
{
  const int real = get_real_game_res_id(res_id);
  // Failure is an all-ones pointer, not null. It lies above 0xFFFF, so the add-reference and
  // release calls refuse it.
  if (real < 0) return (GameResource *)~uintptr_t(0);
  int i = find(real);
  if (i < 0)
  {
    load_game_resource_pack(res_id);
    i = find(real);
  }
  if (i < 0) return (GameResource *)~uintptr_t(0);
  // The record of a failed load holds BAD_TEXTUREID, which is_tex_ptr rejects, so no reference is
  // added and the caller gets the bad id as a pointer.
  GameResource *res = (GameResource *)(intptr_t)recs[i].texId;
  addRefGameResource(res);
  return res;
}

void TextureGameResFactory::createRealGameResource(int real_res_id, IGenLoad &crd)
{
  // A real resource is read once; a second record for the same id is ignored and its stream left
  // untouched.
  if (find(real_res_id) >= 0) return;
  const String name = real_name(real_res_id);
  try
  {
    int kind = 0;
    // The first four bytes choose the form: a negative value means a texture name follows, any
    // other value is the byte size of the image that follows.
    crd.read(&kind, 4);
    const int start = crd.tell();
    if (kind < 0)
    {
      int n = 0;
      crd.read(&n, 4);
      // The name (and its padding) must lie inside the record.
      Tab<char> buf(tmpmem);
      if (n < 0 || n > 0xFFFF) throw IGenLoad::LoadException("bad texture name length", crd.tell());
      buf.resize(n + 1);
      crd.read(buf.data(), n);
      buf[n] = 0;
      // Names are padded to a multiple of four: with n = 5 the remainder is 1 and three more bytes
      // are read, with n = 8 none.
      if (n % 4)
      {
        char pad[4];
        crd.read(pad, 4 - n % 4);
      }
      TEXTUREID id = get_managed_texture_id(buf.data());
      if (id == BAD_TEXTUREID) id = add_managed_texture(buf.data(), nullptr, -1);
      if (!(id > 0 && id < MAX_TEXTUREID)) ZAR_ASSERT_FAIL("texId > 0 && texId < MAX_TEXTUREID");
      // This is the one reference the shared record owns; freeUnusedResources gives it back.
      acquire_managed_tex(id);
      add(real_res_id, true, id);
      return;
    }

    // The image is read whole first, so the driver sees only these bytes and
    // the record is skipped whatever it reads.
    Tab<char> img(tmpmem);
    read_record_bytes(crd, kind, img, "texture image cut short");
    crd.seekto(start + kind);
    InPlaceMemLoadCB imgCrd(img.data(), kind);
    BaseTexture *tex = d3d::create_ddsx_tex(imgCrd, 0x400, zgs_tex_quality, 0, name.str(), nullptr);
    if (!tex)
    {
      logerr("Error loading Texture resource %s", name.str());
      // The bad record makes later look-ups find an answer, so getGameResource does not load the
      // pack again for a broken image.
      add(real_res_id, true, BAD_TEXTUREID);
      return;
    }
    tex->setAnisotropy(zgs_tex_anisotropy);
    char tname[32];
    snprintf(tname, sizeof(tname), "dtx:%d", real_res_id);
    const TEXTUREID id = register_managed_tex(tname, tex, -1);
    if (!(id > 0 && id < MAX_TEXTUREID)) ZAR_ASSERT_FAIL("texId > 0 && texId < MAX_TEXTUREID");
    // An own record takes no reference for itself, so a count of zero means that nobody uses the
    // texture.
    add(real_res_id, false, id);
  }
  catch (const IGenLoad::LoadException &)
  {
    logerr("Error loading Texture resource %s", name.str());
    add(real_res_id, true, BAD_TEXTUREID);
  }
}

bool TextureGameResFactory::freeUnusedResources(bool, bool once)
{
  bool removed = false;
  // Going from the end down keeps the indices still to be visited valid when a record is erased.
  for (int i = recs.size() - 1; i >= 0; i--)
  {
    const Rec r = recs[i];
    if (get_refcount_game_resource_pack_by_real_resid(r.realResId) > 0) continue;
    if (r.shared)
    {
      // The record itself accounts for one reference, so a count above 1 means someone else still
      // uses the texture.
      if (r.texId != BAD_TEXTUREID && get_managed_texture_refcount(r.texId) > 1) continue;
      if (r.texId != BAD_TEXTUREID) release_managed_tex(r.texId);
      recs.erase(i);
    }
    else
    {
      if (get_managed_texture_refcount(r.texId) != 0) continue;
      // Acquiring is how the texture pointer is obtained from the id. It has to happen before
      // unregistering, and the reference is dropped again at once; the object is destroyed last,
      // when the manager no longer knows it.
      BaseTexture *tex = acquire_managed_tex(r.texId);
      release_managed_tex(r.texId);
      unregister_managed_tex(r.texId);
      recs.erase(i);
      if (tex) tex->destroy();
    }
    removed = true;
    if (once) return true;
  }
  return removed;
}

void TextureGameResFactory::reset()
{
  if (recs.size())
  {
    logerr("%d leaked textures", recs.size());
    // Logs each remaining record with its count, or -1 for a failed load, before the table is
    // emptied.
    for (const Rec &r : recs)
      logerr("    '%s' ref=%d", real_name(r.realResId).str(),
             r.texId == BAD_TEXTUREID ? -1 : get_managed_texture_refcount(r.texId));
  }
  recs.clear();
}

TextureGameResFactory *tex_factory = nullptr;
} // namespace

void register_texture_gameres_factory()
{
  // It lives for the whole process.
  if (!tex_factory) tex_factory = new (midmem->alloc(sizeof(TextureGameResFactory))) TextureGameResFactory;
  add_factory(tex_factory);
}

// A null name, an unknown name or a system version other than 1 and 2 gives BAD_TEXTUREID.
TEXTUREID get_tex_gameres(const char *name, bool add_ref_tex)
{
  if (!name) return BAD_TEXTUREID;
  const int ver = get_gameres_sys_ver();
  if (ver == 2)
  {
    char buf[512];
    // The name is cut to 510 characters so that the asterisk and the terminating zero still fit:
    // 510 + 1 + 1 = 512.
    snprintf(buf, sizeof(buf), "%.510s*", name);
    const TEXTUREID id = get_managed_texture_id(buf);
    if (id != BAD_TEXTUREID)
    {
      if (add_ref_tex) acquire_managed_tex(id);
      return id;
    }
    if (gamereshooks::on_get_game_res_class_id && gamereshooks::on_get_game_resource)
    {
      const int res_id = gamereshooks::aux_game_res_handle_to_id(gameres_handle(name), 0);
      unsigned cls = ~0u;
      GameResource *res = nullptr;
      // The hooks are asked only when no managed texture has the name, and the resource hook runs
      // only if the first one reports class 0.
      if (gamereshooks::on_get_game_res_class_id(res_id, cls) && cls == 0 &&
          gamereshooks::on_get_game_resource(res_id, factories, res))
        return (TEXTUREID)(intptr_t)res;
    }
    return BAD_TEXTUREID;
  }
  if (ver == 1)
  {
    // This route takes its texture through getGameResource, which adds a reference to any valid
    // one, so a caller that wants none cannot be served.
    ZAR_ASSERT(add_ref_tex);
    GameResAutoLock lock;
    const int id = gamereshooks::aux_game_res_handle_to_id(gameres_handle(name), TEXTURE_GAMERES_CLASSID);
    if (id < 0) return BAD_TEXTUREID;
    GameResourceFactory *f = find_gameres_factory(TEXTURE_GAMERES_CLASSID);
    return f ? (TEXTUREID)(intptr_t)f->getGameResource(id) : BAD_TEXTUREID;
  }
  return BAD_TEXTUREID;
}
