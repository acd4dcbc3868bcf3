// The picture manager: names, the picture and texture tables, lookups,
// references and the asynchronous load jobs. Atlas descriptions are read in
// texAtlasDesc.cpp, SVG pictures made in svgPicture.cpp.
//
// Contents:
//   1. state and names
//   2. texture records (getTexture and its release)
//   3. finding and adding pictures
//   4. get_picture_ex and the load jobs
//   5. references, queries, init and release
#include "picMgrPriv.h"

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <3d/texPackDelayedLoad.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/cpuJobs.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/process.h>

#include <stdlib.h>
#include <string.h>

#include <string>

static constexpr int LOGTAG_PICM = zar_log_tag("PICM");

// --- 1. state and names ------------------------------------------------------

FastNameMapEx PictureManager::PictureSmartNameId::nameMap(midmem, true);
IPoint2 PictureManager::svg_atlas_sz = {1024, 1024};

namespace picmgr_internal
{
CritSecStorage pic_lock;
// Entry points test this before taking pic_lock, because the lock does not exist until init has
// created it.
bool inited = false;
std::vector<PictureDesc> pictures;
std::vector<TextureDesc> textures;
std::vector<int> free_picture_ids;
// Search hints for find_atlas_entry, indexed by the low 8 bits of the entry id, so entries 5 and
// 261 share a slot. A stale hint costs time but gives no wrong result, as the search still covers
// the whole table.
uint16_t last_found_picture_idx[256];
IPoint2 svg_upd_tex_sz = {1024, 1024};
DynamicAtlasTex svg_atlas;
DynamicAtlasTexUpdater svg_updater;

static int async_load_job_mgr = -1;
static std::string stub_name;
static bool has_stub_name = false;
static int debug_async_sleep = -1;
// The fallback picture; compared by pointer to tell the fallback call apart.
static const char *const missing_pic_name = "gui/missing";
} // namespace picmgr_internal

using namespace picmgr_internal;
using PictureManager::PictureSmartNameId;

int picmgr_internal::name_id(const char *name)
{
  // Looking a name up also adds it, so an id of 0 or more does not mean that such a picture
  // exists.
  if (!name || !*name) return -1;
  return PictureSmartNameId::nameMap.addNameId(name);
}

const char *picmgr_internal::name_of(int id)
{
  return PictureSmartNameId::nameMap.getName(id);
}

// Copies and normalises one part of a name; false when it does not fit a path.
static bool normalised_part(const char *from, size_t len, bool slashes, char (&out)[ZARVO_MAX_PATH], const char *whole)
{
  // A length of exactly ZARVO_MAX_PATH is refused too, since the terminating zero needs the last
  // place in out.
  if (len >= ZARVO_MAX_PATH)
  {
    logerr("picture name too long (%d characters): '%.64s...'", (int)len, whole);
    return false;
  }
  memcpy(out, from, len);
  out[len] = 0;
  if (slashes)
    for (char *p = out; *p; p++)
      if (*p == '\\') *p = '/';
  zd_simplify_fname_c(out);
  return true;
}

bool picmgr_internal::decode_file_name(const char *name, int &atlas_id, int &entry_id)
{
  // A null name counts as decoded but leaves both ids at -1, which find_picture reports as not
  // found.
  atlas_id = entry_id = -1;
  if (!name) return true;
  char part[ZARVO_MAX_PATH];
  // The first '#' splits the name: 'ui\icons#sword' gives the atlas 'ui/icons' and the entry
  // 'sword', which is taken as written. 'icons#' leaves the entry at -1.
  if (const char *hash = strchr(name, '#'))
  {
    if (!normalised_part(name, size_t(hash - name), true, part, name)) return false;
    atlas_id = name_id(part);
    const char *entry = hash + 1;
    const size_t len = strlen(entry);
    if (len >= ZARVO_MAX_PATH)
    {
      logerr("picture name too long (%d characters): '%.64s...'", (int)len, name);
      return false;
    }
    entry_id = name_id(entry);
    return true;
  }
  if (!normalised_part(name, strlen(name), false, part, name)) return false;
  entry_id = name_id(part);
  return true;
}

int picmgr_internal::find_atlas_entry(int atlas_id, int entry_id)
{
  const int n = (int)pictures.size();
  int start = last_found_picture_idx[entry_id & 255];
  if (start >= n) start = 0;
  bool atlasSeen = false;
  // Starts at the hint and wraps round: with 5 records and a start of 3 it visits 3, 4, 0, 1, 2.
  for (int k = 0, i = start; k < n; k++, i = (i + 1 == n ? 0 : i + 1))
  {
    const PictureDesc &p = pictures[i];
    if (p.refCount <= 0 || p.atlasNameId != atlas_id) continue;
    if (p.itemNameId == entry_id)
    {
      last_found_picture_idx[entry_id & 255] = (uint16_t)i;
      return i;
    }
    atlasSeen = true;
  }
  return atlasSeen ? -2 : -1;
}

int picmgr_internal::take_picture_record()
{
  if (!free_picture_ids.empty())
  {
    // A reused slot is reset, so it is not live until the caller sets a count. The append below
    // can move the table, which ends the validity of references into it.
    const int id = free_picture_ids.back();
    free_picture_ids.pop_back();
    pictures[id] = PictureDesc{};
    return id;
  }
  pictures.emplace_back();
  return (int)pictures.size() - 1;
}

// --- 2. texture records --------------------------------------------------------

static bool is_svg_atlas_tex(BaseTexture *tex)
{
  // Before the atlas is made its texture is null, so without the first test a request that brings
  // no texture would match it.
  return tex && tex == svg_atlas.tex.getTex();
}

// The returned record may have a count of zero: the caller must add its reference, or call
// release_texture_if_unused, before leaving the lock. A texture that cannot be made still yields a
// record, with size 0 and no texture reference held.
int picmgr_internal::get_texture(int nid, BaseTexture *tex, DataBlock **in_out_tex_blk)
{
  ZAR_ASSERT(!in_out_tex_blk || *in_out_tex_blk);
  for (;;)
  {
    int found = -1;
    // Unnamed textures never share a record: two texture objects without a
    // name are two textures.
    if (nid >= 0)
      for (int i = 0; i < (int)textures.size(); i++)
        if (textures[i].nameId == nid && textures[i].refCount != 0)
        {
          found = i;
          break;
        }
    if (found < 0) break;
    if (textures[found].loadingTex)
    {
      // All levels of the lock are left, since keeping one would shut out the loading thread and
      // the wait would never end. The search then starts over because the index may no longer fit
      // the name.
      const int depth = full_leave_critical_section(&pic_lock);
      sleep_msec(1);
      multi_enter_critical_section(&pic_lock, depth);
      continue;
    }
    TextureDesc &r = textures[found];
    if (in_out_tex_blk && *in_out_tex_blk)
    {
      // The first block given for a shared texture stays in force, and later callers are pointed
      // to the record's own. A stored block is a copy, so the caller keeps the one it passed in.
      if (r.texBlk)
        *in_out_tex_blk = r.texBlk;
      else
      {
        r.texBlk = new DataBlock;
        r.texBlk->setFrom(*in_out_tex_blk);
      }
    }
    return found;
  }

  int idx = -1;
  for (int i = (int)textures.size() - 1; i >= 0; i--)
    if (textures[i].refCount == 0 && !textures[i].loadingTex)
    {
      idx = i;
      break;
    }
  if (idx < 0)
  {
    textures.emplace_back();
    idx = (int)textures.size() - 1;
  }
  {
    TextureDesc &r = textures[idx];
    // The temporary count makes the record visible to the name search above, and loadingTex makes
    // that search wait, so two threads asking for one name load it once. Both also keep the slot
    // from being reused meanwhile.
    r.refCount++;
    r.nameId = nid;
    r.loadingTex = true;
  }
  std::string name = nid >= 0 ? name_of(nid) : "";
  // A texture object handed in without a name is registered under a name
  // of its own, so that its pictures have a managed id to draw with.
  static unsigned unnamed_count = 0;
  // The counter is changed while the lock is still held, and the loop skips generated names that
  // are already registered. The SVG atlas texture is left out because it has its own managed id.
  if (tex && name.empty() && !is_svg_atlas_tex(tex)) do
      name = "$unnamedPicTex" + std::to_string(++unnamed_count);
    while (get_managed_texture_id(name.c_str()) != BAD_TEXTUREID);

  // A plain picture requested by a job arrives here with the lock taken three times: in doJob,
  // get_picture_ex and add_picture_refs. References into the tables may dangle from here on, so
  // the record is reached again through idx, which discard_unused_picture leaves in place while
  // loadingTex is set.
  const int depth = full_leave_critical_section(&pic_lock);
  TEXTUREID id = BAD_TEXTUREID;
  BaseTexture *t = nullptr;
  if (tex)
  {
    id = is_svg_atlas_tex(tex) ? svg_atlas.tex.getId() : register_managed_tex(name.c_str(), tex, -1);
    t = acquire_managed_tex(id);
    ZAR_ASSERT(!tex || t == tex);
  }
  else if (!name.empty())
  {
    id = get_managed_texture_id(name.c_str(), -1);
    if (id == BAD_TEXTUREID) id = add_managed_texture(name.c_str(), nullptr, -1);
    t = acquire_managed_tex(id);
  }
  Point2 size = {0, 0};
  TextureInfo info;
  if (t && t->restype() == RES3D_TEX && static_cast<Texture *>(t)->getinfo(info, 0)) size = Point2{float(info.w), float(info.h)};
  // Only textures loaded by name are set to clamp; one handed in keeps its addressing mode.
  if (t && !tex) t->texaddr(TEXADDR_CLAMP);
  multi_enter_critical_section(&pic_lock, depth);

  TextureDesc &r = textures[idx];
  r.refCount--;
  r.nameId = nid;
  r.texId = id;
  // A handed-in texture was registered here and is unregistered with its record. Textures loaded
  // by name and the SVG atlas stay registered.
  r.keepRegistered = !tex || is_svg_atlas_tex(tex);
  r.loadingTex = false;
  r.texHeld = t != nullptr;
  r.size = size;
  if (in_out_tex_blk)
  {
    r.texBlk = new DataBlock;
    r.texBlk->setFrom(*in_out_tex_blk);
  }
  return idx;
}

// Clears a record and gives its texture back, outside the lock.
static void release_tex_record(int tex_idx)
{
  // What is needed later is copied and the record cleared before the lock is left, because another
  // thread may then take the slot. Nothing may touch r after that point.
  TextureDesc &r = textures[tex_idx];
  const TEXTUREID old = r.texId;
  const bool keep = r.keepRegistered, held = r.texHeld;
  r.texId = BAD_TEXTUREID;
  r.texHeld = false;
  r.nameId = -1;
  r.refCount = 0;
  r.keepRegistered = true;
  delete r.texBlk;
  r.texBlk = nullptr;
  if (old == BAD_TEXTUREID) return;
  const int depth = full_leave_critical_section(&pic_lock);
  // A texture that could not be made holds no reference: nothing to give back.
  if (held) release_managed_tex(old);
  if (!keep) unregister_managed_tex(old);
  multi_enter_critical_section(&pic_lock, depth);
}

void picmgr_internal::drop_texture_ref(int tex_idx)
{
  // The unsigned comparison also rejects -1, the index of a picture without a texture.
  if ((unsigned)tex_idx >= (unsigned)textures.size()) return;
  if (--textures[tex_idx].refCount <= 0) release_tex_record(tex_idx);
}

void picmgr_internal::release_texture_if_unused(int tex_idx)
{
  if ((unsigned)tex_idx < (unsigned)textures.size() && textures[tex_idx].refCount == 0 && !textures[tex_idx].loadingTex)
    release_tex_record(tex_idx);
}

void picmgr_internal::output_picture(int pic_id, TEXTUREID &tex_id, Point2 *uv0, Point2 *uv1, Point2 *size)
{
  PictureDesc &p = pictures[pic_id];
  const TextureDesc &t = textures[p.texIdx];
  tex_id = t.texId;
  if (uv0) *uv0 = p.uv0;
  if (uv1) *uv1 = p.uv1;
  // The corner span times the texture size: corners from 0.25 to 0.75 on a 256 by 128 texture give
  // 128 by 64.
  if (size) *size = Point2{(p.uv1.x - p.uv0.x) * t.size.x, (p.uv1.y - p.uv0.y) * t.size.y};
  // This reference belongs to the caller, who returns it with free_picture.
  p.refCount++;
}

// --- 3. finding and adding pictures -----------------------------------------

static int find_plain(int entry_id)
{
  for (int i = 0; i < (int)pictures.size(); i++)
    if (pictures[i].refCount > 0 && pictures[i].itemNameId == entry_id) return i;
  return -1;
}

static int add_picture_refs(BaseTexture *tex, const char *name, int refs_if_new, int refs_if_live);

static bool find_picture(const char *name, int &pic_id, bool load)
{
  pic_id = -1;
  int atlas, entry;
  if (!decode_file_name(name, atlas, entry)) return true;
  if (atlas < 0)
  {
    if (entry < 0) return true;
    pic_id = find_plain(entry);
    if (pic_id >= 0) return true;
    if (!load) return false;
    // A new picture starts with the manager's single reference. output_picture makes it 2, the
    // caller's free_picture brings it back to 1, and the picture stays cached until
    // discard_unused_picture drops it.
    pic_id = add_picture_refs(nullptr, name_of(entry), 1, 0);
    return true;
  }
  if (entry < 0)
    pic_id = -2;
  else
  {
    pic_id = find_atlas_entry(atlas, entry);
    if (pic_id >= 0) return true;
  }
  // False means that the answer needs a load the caller did not allow; pic_id still tells -1 from
  // -2.
  if (!load) return false;
  pic_id = load_from_blk(atlas, entry);
  return true;
}

// refs_if_new for a picture made here; refs_if_live when the name turns out
// to be live already (the lookup's own call asks for none then: the picture
// already holds the manager's reference).
static int add_picture_refs(BaseTexture *tex, const char *name, int refs_if_new, int refs_if_live)
{
  if (!inited) return PictureManager::BAD_PICTUREID;
  PicLock lock;
  const int nid = name_id(name);
  const int refs = refs_if_new;
  if (nid >= 0)
    if (int live = find_plain(nid); live >= 0)
    {
      pictures[live].refCount += refs_if_live;
      return live;
    }

  // Pictures on the SVG atlas share one texture record through this fixed name, whatever key each
  // of them carries.
  const int texNameId = is_svg_atlas_tex(tex) ? name_id("$svg_atlas$") : nid;
  const int texIdx = get_texture(texNameId, tex, nullptr);
  // Another thread may have made the picture while the texture loaded.
  if (nid >= 0)
    if (int live = find_plain(nid); live >= 0)
    {
      // The live picture may be using this very record, so the texture is given back only when its
      // count is zero.
      release_texture_if_unused(texIdx);
      pictures[live].refCount += refs_if_live;
      return live;
    }

  const int id = take_picture_record();
  PictureDesc &p = pictures[id];
  p.texIdx = texIdx;
  p.atlasNameId = p.itemNameId = nid;
  // The corners cover the whole texture; get_svg_picture_ex narrows them afterwards to the item's
  // place in the atlas.
  p.uv0 = clamp_c(Point2{0, 0});
  p.uv1 = clamp_c(Point2{1, 1});
  p.loading = false;
  p.refCount = refs;
  TextureDesc &t = textures[texIdx];
  // get_texture adds no reference for the picture, so it is taken here; drop_texture_ref returns
  // it when the picture goes.
  t.refCount++;
  logmessage(
      LOGTAG_PICM,
      "PM> added pic from base tex %p:, picId = %d, num pic ref = %d, texIndex = %d, texId = %d, num tex ref = %d, size = %g "
      "x %g",
      (void *)tex, id, p.refCount, texIdx, (int)t.texId, t.refCount, t.size.x, t.size.y);
  return id;
}

int PictureManager::add_picture(BaseTexture *tex, const char *name, bool add_ref)
{
  const int refs = 1 + (add_ref ? 1 : 0);
  return add_picture_refs(tex, name, refs, refs);
}

// --- 4. get_picture_ex and the load jobs ------------------------------------

namespace PictureManager
{
// Keeps its own copy of the name and its own result fields, as the caller's variables may be gone
// when it runs. releaseJob deletes the job right after the callback, so the pointers passed to the
// callback are valid only during that call.
struct AsyncPicLoadJob final : public cpujobs::IJob
{
  char *name = nullptr;
  int picId = -1;
  TEXTUREID texId = BAD_TEXTUREID;
  bool wantUv0 = false, wantUv1 = false, wantSize = false;
  Point2 uv0 = {0, 0}, uv1 = {0, 0}, size = {0, 0};
  load_done_cb done_cb = nullptr;
  void *arg = nullptr;
  bool done = false;

  static volatile int numJobsInFlight;

  ~AsyncPicLoadJob() override
  {
    if (name) strmem->free(name);
  }
  void doJob() override;
  void releaseJob() override;
  unsigned getJobTag() override { return (unsigned)LOGTAG_PICM; }
};
volatile int AsyncPicLoadJob::numJobsInFlight = 0;
} // namespace PictureManager

using PictureManager::AsyncPicLoadJob;

void AsyncPicLoadJob::doJob()
{
  d3d::RenderThreadAutoLock ctx;
  {
    PicLock lock;
    get_picture_ex(name ? name : "", picId, texId, wantUv0 ? &uv0 : nullptr, wantUv1 ? &uv1 : nullptr, wantSize ? &size : nullptr,
                   nullptr, nullptr);
    if (picId >= 0) pictures[picId].loading = true;
  }
  if (debug_async_sleep > 0) sleep_msec(debug_async_sleep);
  ddsx::tex_pack2_perform_delayed_data_loading(0);
  if (picId >= 0)
  {
    PicLock lock;
    if ((unsigned)picId < pictures.size()) pictures[picId].loading = false;
  }
  interlocked_decrement(numJobsInFlight);
  done = true;
}

void AsyncPicLoadJob::releaseJob()
{
  ZAR_ASSERT(done_cb);
  // A job that never ran reports -1 and takes itself off the counter, which doJob does otherwise.
  // Each job must be counted down exactly once, or release would wait out its full time limit.
  if (done)
  {
    if (done_cb) done_cb(picId, texId, wantUv0 ? &uv0 : nullptr, wantUv1 ? &uv1 : nullptr, wantSize ? &size : nullptr, arg);
  }
  else
  {
    if (done_cb) done_cb(-1, BAD_TEXTUREID, nullptr, nullptr, nullptr, arg);
    interlocked_decrement(numJobsInFlight);
  }
  delete this;
}

// Answers with the fallback picture if its file exists, else with pic_id -1 and the other outputs
// left as the caller had them.
static bool not_found(const char *name, int &pic_id, TEXTUREID &tex_id, Point2 *uv0, Point2 *uv1, Point2 *size)
{
  pic_id = -1;
  // A failed lookup of the fallback itself ends here; otherwise this function and get_picture_ex
  // would call each other without end.
  if (name && strcmp(name, missing_pic_name) == 0)
  {
    logmessage(LOGTAG_PICM, "error loading missing texture '%s'", name);
    return true;
  }
  logmessage(LOGTAG_PICM, "can't find picture '%s'!", name ? name : "");
  std::string file = std::string(missing_pic_name) + ".ddsx";
  if (zd_file_exist(file.c_str()))
    return PictureManager::get_picture_ex(missing_pic_name, pic_id, tex_id, uv0, uv1, size, nullptr, nullptr);
  ZAR_ASSERTF(0, "[PICMAN] can't find picture '%s'!", name ? name : "");
  return true;
}

static bool answer(const char *name, int pic_id_found, bool result, int &pic_id, TEXTUREID &tex_id, Point2 *uv0, Point2 *uv1,
                   Point2 *size)
{
  if (pic_id_found < 0) return not_found(name, pic_id, tex_id, uv0, uv1, size);
  pic_id = pic_id_found;
  output_picture(pic_id, tex_id, uv0, uv1, size);
  return result;
}

bool PictureManager::get_picture_ex(const char *name, int &pic_id, TEXTUREID &tex_id, Point2 *uv0, Point2 *uv1, Point2 *size,
                                    load_done_cb cb, void *arg)
{
  if (!inited)
  {
    pic_id = -1;
    return true;
  }
  PicLock lock;
  bool sync = !cb || async_load_job_mgr < 0 || name == missing_pic_name;
  if (cb && async_load_job_mgr < 0)
    logmessage(LOGTAG_PICM, "%s attemp to async load '%s', but job manager is not specified - fallback to sync mode",
               "get_picture_ex", name ? name : "");

  int found = -1;
  const bool have = find_picture(name, found, sync);
  // A finished lookup with -1 is a definite miss, such as a name that is too long. Pictures that
  // are still loading or need a load go on below.
  if (have && found == -1) return not_found(name, pic_id, tex_id, uv0, uv1, size);
  if (have && found >= 0 && !pictures[found].loading) return answer(name, found, true, pic_id, tex_id, uv0, uv1, size);

  ZAR_ASSERT(cb);
  ZAR_ASSERT(async_load_job_mgr >= 0);
  const int earlier = found;
  const char *stub = has_stub_name ? stub_name.c_str() : "";
  auto sync_fallback = [&]()
  {
    logmessage(LOGTAG_PICM, "error loading stub async texture '%s', fallback to sync version", stub);
    int p = -1;
    find_picture(name, p, true);
    return answer(name, p, true, pic_id, tex_id, uv0, uv1, size);
  };
  int stubId = -1;
  find_picture(stub, stubId, true);
  if (stubId < 0) return sync_fallback();
  if (earlier != -1) return answer(stub, stubId, true, pic_id, tex_id, uv0, uv1, size);

  AsyncPicLoadJob *job = new AsyncPicLoadJob;
  job->name = name && *name ? str_dup(name, strmem) : nullptr;
  job->wantUv0 = uv0 != nullptr;
  job->wantUv1 = uv1 != nullptr;
  job->wantSize = size != nullptr;
  job->done_cb = cb;
  job->arg = arg;
  // Counted before queueing, since the job could otherwise finish and count down first.
  interlocked_increment(AsyncPicLoadJob::numJobsInFlight);
  const bool r = cpujobs::add_job(async_load_job_mgr, job, false, true);
  if (r) return answer(stub, stubId, false, pic_id, tex_id, uv0, uv1, size);
  ZAR_ASSERT(r);
  // Not having run, the job passes -1 to the callback, corrects the counter and deletes itself, so
  // it must not be used after this call.
  job->releaseJob();
  return sync_fallback();
}

void PictureManager::get_picture(const char *name, PicDesc &out)
{
  // Reset first, because a failed lookup can leave texId and the corners unwritten.
  out = PicDesc{};
  if (!name) name = "";
  const size_t len = strlen(name);
  // The minimum of five characters keeps a bare '.svg' from counting as a file. A size of 0 by 0
  // asks for the drawing's own size.
  if (len >= 5 && strcasecmp(name + len - 4, ".svg") == 0)
  {
    get_svg_picture_ex(name, out.picId, out.texId, Point2{0, 0}, true, &out.uv0, &out.uv1, nullptr);
    return;
  }
  if (const char *colon = strcasestr(name, ".svg:"))
  {
    // 'icons/a.svg:64:32:F' means the file 'icons/a.svg' at 64 by 32 without keeping the ratio; +4
    // keeps the extension and +5 skips the colon. In 'icons/a.svg:64' the height stays 0 and
    // follows from the ratio, so a 2:1 drawing becomes 64 by 32.
    const std::string file(name, size_t(colon - name) + 4);
    const char *p = colon + 5;
    char *end = nullptr;
    float w = strtof(p, &end), h = 0;
    bool keep = true;
    if (end && *end == ':')
    {
      h = strtof(end + 1, &end);
      if (end && *end == ':')
      {
        const char m = end[1];
        if (m == 'F' || m == 'f')
          keep = false;
        else if (m != 'K' && m != 'k' && m != 0)
          logerr("unrecognized %c in %s", m, name);
      }
    }
    get_svg_picture_ex(file.c_str(), out.picId, out.texId, Point2{w, h}, keep, &out.uv0, &out.uv1, nullptr);
    return;
  }
  get_picture_ex(name, out.picId, out.texId, &out.uv0, &out.uv1, nullptr, nullptr, nullptr);
}

// --- 5. references, queries, init and release ------------------------------

void PictureManager::free_picture(int pic_id)
{
  if (!inited) return;
  PicLock lock;
  if (!is_live(pic_id)) return;
  if (--pictures[pic_id].refCount > 0) return;
  // This can leave the lock, so the id joins the free list only afterwards. The count of zero
  // already hides the picture from lookups, and until then no other thread can be given the slot.
  drop_texture_ref(pictures[pic_id].texIdx);
  free_picture_ids.push_back(pic_id);
}

void PictureManager::discard_unused_picture()
{
  if (!inited) return;
  PicLock lock;
  for (int i = 0; i < (int)pictures.size(); i++)
    if (pictures[i].refCount == 1)
    {
      pictures[i].refCount = 0;
      drop_texture_ref(pictures[i].texIdx);
      free_picture_ids.push_back(i);
    }
  // Only the tail is cut, because pictures store indexes into this table. Releasing a record
  // leaves the lock, so the tail is tested afresh each time.
  while (!textures.empty() && textures.back().refCount == 0 && !textures.back().loadingTex)
  {
    if (textures.back().texId != BAD_TEXTUREID)
    {
      release_tex_record((int)textures.size() - 1);
      continue;
    }
    delete textures.back().texBlk;
    textures.pop_back();
  }
  textures.shrink_to_fit();
}

bool PictureManager::get_picture_size(int pic_id, Point2 &tex_size, Point2 &uv_size)
{
  if (!inited) return false;
  PicLock lock;
  if (!is_live(pic_id)) return false;
  const PictureDesc &p = pictures[pic_id];
  tex_size = textures[p.texIdx].size;
  // A fraction of the texture, not pixels; tex_size is the size of the whole texture.
  uv_size = Point2{p.uv1.x - p.uv0.x, p.uv1.y - p.uv0.y};
  return true;
}

bool PictureManager::get_picture_size(const char *name, Point2 &tex_size, Point2 &uv_size)
{
  if (!inited) return false;
  PicLock lock;
  int atlas, entry, id = -1;
  if (!decode_file_name(name, atlas, entry)) return false;
  if (atlas < 0)
  {
    if (entry < 0) return false;
    id = find_plain(entry);
    // Asking for a size can load the picture in the calling thread; it then stays cached with the
    // manager's reference alone.
    if (id < 0) id = add_picture_refs(nullptr, name_of(entry), 1, 0);
  }
  else
  {
    id = entry < 0 ? -2 : find_atlas_entry(atlas, entry);
    if (id < 0) id = load_from_blk(atlas, entry);
  }
  if (!is_live(id)) return false;
  if (pictures[id].loading)
    return has_stub_name && strcmp(stub_name.c_str(), name) != 0 ? get_picture_size(stub_name.c_str(), tex_size, uv_size) : false;
  const PictureDesc &p = pictures[id];
  tex_size = textures[p.texIdx].size;
  uv_size = Point2{p.uv1.x - p.uv0.x, p.uv1.y - p.uv0.y};
  return true;
}

TEXTUREID PictureManager::get_picture_data(int pic_id, Point2 &uv0, Point2 &uv1)
{
  if (!inited) return BAD_TEXTUREID;
  PicLock lock;
  if (!is_live(pic_id)) return BAD_TEXTUREID;
  uv0 = pictures[pic_id].uv0;
  uv1 = pictures[pic_id].uv1;
  return textures[pictures[pic_id].texIdx].texId;
}

Point2 PictureManager::get_picture_pix_size(int pic_id)
{
  if (!inited) return Point2{0, 0};
  PicLock lock;
  if (!is_live(pic_id)) return Point2{0, 0};
  const PictureDesc &p = pictures[pic_id];
  const TextureDesc &t = textures[p.texIdx];
  return Point2{(p.uv1.x - p.uv0.x) * t.size.x, (p.uv1.y - p.uv0.y) * t.size.y};
}

int PictureManager::get_picture_ref_count(int pic_id)
{
  if (!inited) return 0;
  PicLock lock;
  return is_live(pic_id) ? pictures[pic_id].refCount : 0;
}

void PictureManager::init(const DataBlock *settings)
{
  if (inited) return;
  // Without settings the job manager is -1, so requests with a callback are handled synchronously.
  const DataBlock &b = settings ? *settings : DataBlock::emptyBlock;
  async_load_job_mgr = b.getInt("asyncLoadJobMgr", -1);
  const char *stub = b.getStr("asyncTextureStub", "whiteTex");
  has_stub_name = stub && *stub;
  stub_name = has_stub_name ? stub : "";
  debug_async_sleep = b.getInt("debugAsyncSleep", -1);
  svg_atlas_sz = b.getIPoint2("svgAtlasSz", IPoint2{1024, 1024});
  svg_upd_tex_sz = b.getIPoint2("svgAtlasUpdTexSz", IPoint2{1024, 1024});
  svg_updater.texSz = svg_upd_tex_sz;
  svg_updater.fmt = 0;
  svg_updater.bytesPerPixel = 4;
  memset(last_found_picture_idx, 0, sizeof(last_found_picture_idx));
  create_critical_section(&pic_lock, "picMgr");
  inited = true;
}

// A job that outlives this wait still holds the lock's storage: it is left
// allocated, and the jobs still running are named in the log.
static constexpr int RELEASE_WAIT_MS = 5000;

void PictureManager::release()
{
  if (!inited) return;
  if (interlocked_acquire_load(AsyncPicLoadJob::numJobsInFlight) != 0)
  {
    cpujobs::remove_jobs_by_tag(async_load_job_mgr, (unsigned)LOGTAG_PICM, true);
    // The limit adds up the requested sleeps, at most 500 of 10 ms, so the real wait can be
    // longer.
    for (int waited = 0; interlocked_acquire_load(AsyncPicLoadJob::numJobsInFlight) != 0; waited += 10)
    {
      if (waited >= RELEASE_WAIT_MS)
      {
        logerr("PictureManager::release: %d picture load jobs still running after %d ms",
               interlocked_acquire_load(AsyncPicLoadJob::numJobsInFlight), RELEASE_WAIT_MS);
        break;
      }
      sleep_msec(10);
      cpujobs::release_done_jobs();
    }
  }
  {
    // The scope ends before the lock is destroyed below. Textures are released whatever their
    // counts, so picture ids still held by callers are no longer valid.
    PicLock lock;
    for (int i = 0; i < (int)textures.size(); i++)
      if (textures[i].texId != BAD_TEXTUREID) release_tex_record(i);
    // Records without a texture id were passed over above but may still own a block.
    for (TextureDesc &t : textures) delete t.texBlk;
    textures.clear();
    textures.shrink_to_fit();
    pictures.clear();
    pictures.shrink_to_fit();
    free_picture_ids.clear();
    free_picture_ids.shrink_to_fit();
    stub_name.clear();
    has_stub_name = false;
    // Comes after the records, because the SVG record holds a reference on the atlas texture that
    // must be given back first.
    svg_atlas.clear();
    svg_atlas.packer.Init(0, 0);
    svg_updater.releasePages();
  }
  if (interlocked_acquire_load(AsyncPicLoadJob::numJobsInFlight) == 0) destroy_critical_section(&pic_lock);
  inited = false;
}
