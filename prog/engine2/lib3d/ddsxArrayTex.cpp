// Array textures whose slices are other DDSx textures: pack textures (their
// high-quality part included), textures another factory hands out as DDSx
// data, or ".ddsx" files. add_managed_array_texture records the slice list
// under a new name; the one factory creates the driver's array texture on
// first acquire and fills every slice at once.
#include "ddsxTexPackPriv.h"
#include "texMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <generic/zar_genSlice.h>
#include <ioSys/fileIo.h>
#include <ioSys/memIo.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>
#include <util/str.h>

#include <string.h>

using namespace texmgr_internal;
using namespace ddsx_pack;

namespace
{
// Turns a list of slice sources into one array texture, in two stages. addTex checks each slice's
// header against the first one's and records where the data lies; createTexture later finds that
// record by ID, allocates the array and streams the data in. Slice links the two, so whatever is
// needed to reach a source again has to be stored there. The same record can serve many creations.
// One bad slice makes either stage fail as a whole.
constexpr uint32_t BAD_SLICE_FLAGS = 0x237800;

class DDSxArrayTextureFactory final : public TextureFactory
{
public:
  // createTexture tests the sources in this order: pack, then viaFactory, else name is a file to
  // open. There is no destructor, so copies are shallow and name must be freed by hand, once. The
  // pack and factory pointers are borrowed.
  struct Slice
  {
    char *name = nullptr;
    DDSxTexturePack2 *pack = nullptr, *hqPack = nullptr;
    int recIdx = -1, hqRecIdx = -1;
    bool viaFactory = false;
    TextureFactory *owner = nullptr;
    TEXTUREID sid = BAD_TEXTUREID;
  };
  struct Rec
  {
    Tab<Slice> slices{midmem};
    ddsx::Header hdr;
    TEXTUREID texId;
  };
  Tab<Rec *> recs{midmem};

  ~DDSxArrayTextureFactory() override
  {
    for (Rec *r : recs)
    {
      freeSlices(*r);
      delete r;
    }
  }
  static void freeSlices(Rec &r)
  {
    for (Slice &s : r.slices)
      if (s.name) strmem->free(s.name);
    r.slices.clear();
  }

  // Quality is chosen in createTexture, so a request to change it on a live texture is refused.
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID tid) override;
  void releaseTexture(BaseTexture *tex, TEXTUREID) override
  {
    if (tex) tex->destroy();
  }

  TEXTUREID addTex(const char *name, GenSlice<const char *> slices);
  Rec *find(TEXTUREID tid)
  {
    for (Rec *r : recs)
      if (r->texId == tid) return r;
    return nullptr;
  }
};
DDSxArrayTextureFactory array_factory;

const char *g1(const ddsx::Header &h)
{
  return (h.flags & ddsx::Header::FLG_GAMMA1) ? " G1" : "";
}
} // namespace

TEXTUREID DDSxArrayTextureFactory::addTex(const char *name, GenSlice<const char *> slices)
{
  TEXTUREID id = get_managed_texture_id(name, -1);
  Rec *existing = nullptr;
  if (id != BAD_TEXTUREID)
  {
    existing = find(id);
    if (!existing)
    {
      ZAR_FATAL("add_managed_array_texture(%s): trying to replace existing texID", name);
      return BAD_TEXTUREID;
    }
    if (const int rc = get_managed_texture_refcount(id, 2))
    {
      ZAR_FATAL("add_managed_array_texture(%s): trying to replace existing array texID with refcount=%d", name, rc);
      return BAD_TEXTUREID;
    }
  }
  // Finished slices gather here and the record is touched after the last check, so a bad slice
  // leaves an existing array as it was.
  Tab<Slice> made(midmem);
  // Frees names already in made. The current slice is not there yet, so later error paths free its
  // name themselves.
  auto fail = [&]
  {
    for (Slice &s : made)
      if (s.name) strmem->free(s.name);
    return BAD_TEXTUREID;
  };
  ddsx::Header first = {};
  for (int j = 0; j < slices.size(); j++)
  {
    const char *s = slices[j];
    Slice sl;
    ddsx::Header h = {};
    String managed;
    // "rock" becomes "rock*"; "rock*" and "rock.ddsx*" are looked up as they stand; "rock.ddsx"
    // leaves managed empty and is opened as a file.
    if (strchr(s, '*'))
      managed = s;
    else if (!strstr(s, ".ddsx"))
      managed = String(0, "%s*", s);
    if (managed.length())
    {
      const TEXTUREID sid = get_managed_texture_id(managed.str(), -1);
      if (sid == BAD_TEXTUREID)
      {
        ZAR_FATAL("add_managed_array_texture(%s): failed to resolve %s", name, s);
        return fail();
      }
      {
        ReadLock lock;
        const ManagedTextureRec &mr = managed_tex_list[sid >> 1];
        // There is no break: if several packs pass both tests, the last one wins.
        for (const RegRec &e : registry)
        {
          if (e.pack->factory != mr.factory) continue;
          const int k = e.pack->texNames.getNameId(mr.name);
          if (k < 0) continue;
          sl.pack = e.pack, sl.recIdx = k;
          const TexProp &tp = e.pack->factory->texProps[k];
          sl.hqPack = tp.hqRef ? tp.hqRef->pack : nullptr;
          sl.hqRecIdx = tp.hqRef ? tp.hqRefIdx : -1;
        }
        if (sl.pack)
        {
          if (!sl.hqPack)
            h = sl.pack->texHdr[sl.recIdx];
          else
          {
            // The two parts together make one full texture. With 2 high-quality levels over 8 base
            // levels, a lowQualitySkip below 2 is raised to 2 and levels becomes 10. The skip has
            // to be set before the sum, while levels still counts the high-quality part alone.
            h = sl.hqPack->texHdr[sl.hqRecIdx];
            if (h.lowQualitySkip < h.levels) h.lowQualitySkip = h.levels & 0xF;
            h.levels += sl.pack->texHdr[sl.recIdx].levels;
            h.flags &= ~ddsx::Header::FLG_HQ_PART;
          }
        }
      }
      // No pack holds it, so the owning factory must supply the data. The header is all that is
      // kept; createTexture fetches the bytes again.
      if (!sl.pack)
      {
        TextureFactory *f = managed_tex_list[sid >> 1].factory;
        Tab<char> data(tmpmem);
        if (!f || !f->getTextureDDSx(sid, data))
        {
          ZAR_FATAL("add_managed_array_texture(%s): failed to find %s in texpacks", name, s);
          return fail();
        }
        if (data.size() < (int)sizeof(h))
        {
          ZAR_FATAL("add_managed_array_texture(%s): factory->getTextureDDSx() returns bad data for %s", name, s);
          return fail();
        }
        memcpy(&h, data.data(), sizeof(h));
        sl.viaFactory = true, sl.owner = f, sl.sid = sid;
        sl.name = str_dup(s, strmem);
      }
    }
    else
    {
      FullFileLoadCB crd(s);
      if (!crd.fileHandle)
      {
        ZAR_FATAL("add_managed_array_texture(%s): failed to open %s", name, s);
        return fail();
      }
      if (crd.tryRead(&h, (int)sizeof(h)) != (int)sizeof(h) || !h.checkLabel())
      {
        ZAR_FATAL("add_managed_array_texture(%s): %s is not DDSx", name, s);
        return fail();
      }
      sl.name = str_dup(s, strmem);
    }
    if (h.flags & BAD_SLICE_FLAGS)
    {
      if (sl.name) strmem->free(sl.name);
      ZAR_FATAL("add_managed_array_texture(%s): hdr(%s) bad flags=%08X", name, s, h.flags);
      return fail();
    }
    // The array is allocated with the first slice's levels, so a slice may have more but not
    // fewer: with 9 in the first, 10 passes and 8 is refused. The other compared fields must be
    // equal.
    if (j == 0)
      first = h;
    else if (h.d3dFormat != first.d3dFormat || h.w != first.w || h.h != first.h || h.hqPartLevels != first.hqPartLevels ||
             (h.flags & ddsx::Header::FLG_GAMMA1) != (first.flags & ddsx::Header::FLG_GAMMA1) || first.levels > h.levels)
    {
      if (sl.name) strmem->free(sl.name);
      ZAR_FATAL("add_managed_array_texture(%s): r.hdr(%s) {f=%08X %dx%d l=%d,%d%s} != r.hdr(%s) {f=%08X %dx%d l=%d;%d%s}", name,
                slices[0], first.d3dFormat, first.w, first.h, first.levels, first.hqPartLevels, g1(first), s, h.d3dFormat, h.w,
                h.h, h.levels, h.hqPartLevels, g1(h));
      return fail();
    }
    made.push_back(sl);
  }
  first.depth = (uint16_t)slices.size();
  first.flags |= ddsx::Header::FLG_ARRAY;
  if (existing)
  {
    // The old texture is discarded before its slice list is replaced. The ID stays the same.
    discard_unused_managed_texture(id);
    freeSlices(*existing);
    // This shallow copy hands the names to the record; made goes away without freeing them.
    existing->slices = made;
    existing->hdr = first;
    return id;
  }
  id = add_managed_texture(name, this, 1);
  if (id == BAD_TEXTUREID)
  {
    ZAR_FATAL("add_managed_array_texture(%s): failed to add texture ID", name);
    return fail();
  }
  Rec *r = new Rec;
  r->slices = made;
  r->hdr = first;
  r->texId = id;
  recs.push_back(r);
  return id;
}

BaseTexture *DDSxArrayTextureFactory::createTexture(TEXTUREID tid)
{
  int q = zgs_tex_quality;
  if (!quality_lists_empty()) q = effective_tex_quality(tid | 1, q);
  const char *name = get_managed_texture_name(tid);
  // find compares whole IDs, so the low bit is set first: 6 and 7 both look for 7.
  Rec *r = find(tid >= 0 ? tid | 1 : tid);
  if (!r)
  {
    logerr("add_managed_array_texture createTex(%d), rec.count()=%d", tid, (int)recs.size());
    for (int i = 0; i < (int)recs.size(); i++)
      logerr("  rec[%d] tid=%d slice=%d", i, recs[i]->texId, (int)recs[i]->slices.size());
    ZAR_FATAL("add_managed_array_texture(%s): internal error 1", name ? name : "");
    return nullptr;
  }
  BaseTexture *tex = d3d::alloc_ddsx_tex(r->hdr, 0x400, q, 0, name, nullptr, dbg_texq_only_stubs ? 0 : -1);
  if (!tex)
  {
    ZAR_FATAL("add_managed_array_texture(%s): d3d::alloc_ddsx_tex() failed", name);
    return nullptr;
  }
  // The cast to ArrayTexture below is unchecked, so the type is tested here.
  if (tex->restype() != RES3D_ARRTEX)
  {
    ZAR_FATAL("add_managed_array_texture(%s): d3d::alloc_ddsx_tex() returned restype=%d instead of %d", name, tex->restype(),
              (int)RES3D_ARRTEX);
    tex->destroy();
    return nullptr;
  }
  if (dbg_texq_only_stubs) return tex;
  ArrayTexture *at = static_cast<ArrayTexture *>(tex);
  // Opens the pack file anew on each call. Read exceptions become false, which lets the caller
  // destroy tex.
  auto from_pack = [&](int j, DDSxTexturePack2 *p, int idx, const char *part)
  {
    FullFileLoadCB crd(p->factory->nameBuf);
    ZAR_ASSERT(crd.fileHandle != nullptr);
    bool ok = false;
    try
    {
      crd.seekto(p->texRec[idx].ofs);
      ok = at->loadDDSxToSlice(j, p->texHdr[idx], crd, q);
    }
    catch (const IGenLoad::LoadException &)
    {
      ok = false;
    }
    if (!ok) ZAR_FATAL("add_managed_array_texture(%s): loadDDSxToSlice(%d%s) failed", name, j, part);
    return ok;
  };
  for (int j = 0; j < (int)r->slices.size(); j++)
  {
    Slice &s = r->slices[j];
    bool ok = true;
    if (s.pack)
      ok = from_pack(j, s.pack, s.recIdx, ".bq");
    else if (s.viaFactory)
    {
      Tab<char> data(tmpmem);
      // The size check also keeps the remaining length passed to the reader from going negative.
      if (!s.owner->getTextureDDSx(s.sid, data) || data.size() < (int)sizeof(ddsx::Header))
      {
        ZAR_FATAL("add_managed_array_texture(%s): getTextureDDSx(%d) failed", name, j);
        tex->destroy();
        return nullptr;
      }
      ddsx::Header h;
      memcpy(&h, data.data(), sizeof(h));
      InPlaceMemLoadCB crd(data.data() + sizeof(h), data.size() - (int)sizeof(h));
      ok = at->loadDDSxToSlice(j, h, crd, q);
      if (!ok) ZAR_FATAL("add_managed_array_texture(%s): loadDDSxToSlice(%d) failed", name, j);
    }
    else
    {
      FullFileLoadCB crd(s.name);
      ddsx::Header h;
      ok = crd.fileHandle && crd.tryRead(&h, (int)sizeof(h)) == (int)sizeof(h);
      try
      {
        ok = ok && at->loadDDSxToSlice(j, h, crd, q);
      }
      catch (const IGenLoad::LoadException &)
      {
        ok = false;
      }
      if (!ok) ZAR_FATAL("add_managed_array_texture(%s): loadDDSxToSlice(%d) failed", name, j);
    }
    if (!ok)
    {
      tex->destroy();
      return nullptr;
    }
  }
  // High-quality parts follow in a second round, once every slice has its base data.
  for (int j = 0; j < (int)r->slices.size(); j++)
    if (r->slices[j].hqPack && !from_pack(j, r->slices[j].hqPack, r->slices[j].hqRecIdx, ".hq"))
    {
      tex->destroy();
      return nullptr;
    }
  return tex;
}

TEXTUREID add_managed_array_texture(const char *name, GenSlice<const char *> slices)
{
  // Held across the whole call, so other holders of this lock cannot come between the checks in
  // addTex and its update.
  TexMgrAutoLock lock;
  return array_factory.addTex(name, slices);
}
