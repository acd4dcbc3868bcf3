// Rebuilding installed packs against a new resource-header image.
//
// Preparation reads the old lists (pack list from the old image, headers from
// the packs on disk) and the new ones (list and header caches from the new
// image), each with its image mounted only while it is read. Then each stage
// (resource packs, then texture packs) rebuilds every new pack whose header
// bytes differ from the file on disk: into "<pack>.1", given its final
// length up front so unwritten ranges read as zero, the header copy first,
// then every item that an old pack holds reusably, copied file to file. The
// finished temporary file replaces the pack with one rename. An old pack of
// the same name as a rebuilt one is no source for later packs.
#include "gameResPatcher.h"

#include <ioSys/fileIo.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

namespace
{
const int COPY_PIECE = 32768;
const int MAX_IMAGE_FILE = 0x8000000;

// Both images and what is mounted of them, released on every exit path.
struct Images
{
  VirtualRomFsData *fresh = nullptr, *old = nullptr, *mounted = nullptr;
  String mountPath;

  void mount(VirtualRomFsData *fs)
  {
    unmount();
    add_vromfs(fs, true, mountPath.data());
    mounted = fs;
  }
  void unmount()
  {
    if (mounted) remove_vromfs(mounted);
    mounted = nullptr;
  }
  void release()
  {
    unmount();
    if (fresh) tmpmem->free(fresh);
    if (old) tmpmem->free(old);
    fresh = old = nullptr;
  }
  ~Images() { release(); }
};

struct Counters
{
  int64_t total = 0, reused = 0, ident = 0, progress = 0;
};

int percent(int64_t part, int64_t total)
{
  return total ? int(part * 100 / total) : 100;
}

// Readers of the old packs of one stage, slot by slot, closed when the stage ends.
struct Readers
{
  Tab<FullFileLoadCB *> slot{tmpmem};

  explicit Readers(int n) { slot.resize(n); }
  ~Readers()
  {
    for (FullFileLoadCB *r : slot) delete r;
  }
  FullFileLoadCB *get(int i, const char *name)
  {
    if (!slot[i])
    {
      FullFileLoadCB *r = new FullFileLoadCB(name);
      if (r->fileHandle)
        slot[i] = r;
      else
        delete r;
    }
    return slot[i];
  }
  void drop(int i)
  {
    delete slot[i];
    slot.erase(i);
  }
};

// Zero bytes written from one static piece.
void write_zeros(IGenSave &out, int64_t n)
{
  static const char zeros[COPY_PIECE] = {};
  while (n > 0)
  {
    int piece = n < COPY_PIECE ? int(n) : COPY_PIECE;
    out.write(zeros, piece);
    n -= piece;
  }
}

// True when the file begins with exactly these bytes; logs a file too short to.
bool begins_with(const char *path, const char *bytes, int size)
{
  file_ptr_t h = zf_open(path, ZF_READ | ZF_IGNORE_MISSING);
  if (!h) return false;
  char buf[COPY_PIECE];
  bool same = true;
  int done = 0;
  while (done < size)
  {
    const int want = size - done < COPY_PIECE ? size - done : COPY_PIECE;
    const int got = zf_read(h, buf, want);
    if (got > 0 && memcmp(buf, bytes + done, got) != 0) same = false;
    if (got > 0) done += got;
    if (got != want) break;
  }
  zf_close(h);
  if (done < size) debug("damaged %s", path);
  return same && done == size;
}

// One kind of pack: how its items are enumerated, looked up and copied.
struct GrpKind
{
  using Pack = GrpBinData;
  static int items(const Pack &p) { return p.resCount(); }
  static int64_t itemSize(const Pack &p, int i) { return p.resSize[i]; }
  static int itemOfs(const Pack &p, int i) { return p.resOfs[i]; }
  static int64_t pad(const Pack &, int) { return 0; }
  static bool find(GenSlice<Pack> old, int pref, const Pack &p, int i, int &outPack, int &outItem)
  {
    return GrpBinData::findRes(old, pref, p.resName[i], p.resSize[i], outPack, outItem);
  }
  // Bytes to copy from old item k for a new item of `s` bytes; a resource is reused only whole.
  static int64_t copySize(const Pack &, int, int64_t s) { return s; }
  static bool zeroFailedCopy() { return false; }
};

struct DxpKind
{
  using Pack = DxpBinData;
  static int items(const Pack &p) { return p.texCount(); }
  static int64_t itemSize(const Pack &p, int i) { return p.texSize[i]; }
  static int itemOfs(const Pack &p, int i) { return p.texOfs[i]; }
  // Zero bytes up to the next multiple of 8, for every texture but the last.
  static int64_t pad(const Pack &p, int i)
  {
    if (i + 1 >= p.texCount()) return 0;
    return (8 - (int64_t(p.texOfs[i]) + p.texSize[i]) % 8) % 8;
  }
  static bool find(GenSlice<Pack> old, int pref, const Pack &p, int i, int &outPack, int &outItem)
  {
    // The base name: the stored name up to its metadata.
    const char *name = p.texName[i];
    const char *q = strchr(name, '?');
    String base(name, q ? int(q - name) : int(strlen(name)));
    return DxpBinData::findTex(old, pref, base, p.texHdr[i], p.texSize[i], outPack, outItem);
  }
  static int64_t copySize(const Pack &old, int k, int64_t s) { return old.texSize[k] < s ? old.texSize[k] : s; }
  static bool zeroFailedCopy() { return true; }
};

class Patcher
{
public:
  Patcher(IGameResPatchProgressBar *b, bool dry) : bar(b), dryRun(dry) {}

  // False when cancelled.
  template<class K> bool stage(int st, DynTab<typename K::Pack> &fresh, DynTab<typename K::Pack> &old, Counters &c)
  {
    if (bar) bar->setStage(st);
    for (const auto &p : fresh) c.total += p.fileSize;
    Readers readers(old.size());
    for (auto &p : fresh)
      if (!pack<K>(p, old, readers, c)) return false;
    return true;
  }

private:
  void report(const Counters &c)
  {
    if (!bar) return;
    int64_t v = c.total > 0 ? c.progress * 1000 / c.total : 1000;
    bar->setProgress(int(v > 1000 ? 1000 : v));
  }
  bool cancelled() { return bar && bar->isCancelled(); }

  template<class K> bool pack(typename K::Pack &p, DynTab<typename K::Pack> &old, Readers &readers, Counters &c)
  {
    using Pack = typename K::Pack;
    if (cancelled()) return false;
    String tmpName(0, "%s.1", p.fileName.str());
    if (begins_with(p.fileName, p.hdrCopy, p.hdrCopySize))
    {
      debug("skipping identical %s", p.fileName.str());
      if (zd_file_exist(tmpName)) zd_erase(tmpName);
      c.ident += p.fileSize;
      c.progress += p.fileSize;
      report(c);
      return true;
    }

    int pref = -1;
    for (int i = 0; i < old.size() && pref < 0; i++)
      if (zd_stricmp(old[i].fileName, p.fileName) == 0) pref = i;

    FullFileSaveCB out(nullptr);
    if (!dryRun)
    {
      if (!out.open(tmpName, ZF_WRITE | ZF_CREATE))
      {
        logerr("failed to create temp: %s", tmpName.str());
        return true;
      }
      // The final length first: whatever is not written reads as zero. A
      // pack's header may reach past its last texture.
      const int len = p.fileSize > p.hdrCopySize ? p.fileSize : p.hdrCopySize;
      const char zero4[4] = {};
      out.seekto(len - 4);
      out.write(zero4, 4);
      out.seekto(0);
      out.write(p.hdrCopy, p.hdrCopySize);
    }
    c.reused += p.hdrCopySize;
    c.progress += p.hdrCopySize;

    GenSlice<Pack> oldSlice(old.data(), old.size());
    for (int i = 0; i < K::items(p); i++)
    {
      const int64_t s = K::itemSize(p, i), pad = K::pad(p, i);
      if (cancelled())
      {
        if (!dryRun)
        {
          out.close();
          zd_erase(tmpName);
        }
        return false;
      }
      int q = -1, k = -1;
      if (K::find(oldSlice, pref, p, i, q, k))
      {
        const Pack &src = old[q];
        FullFileLoadCB *r = readers.get(q, src.fileName);
        if (!r) continue; // no source after all: neither reused nor counted
        if (dryRun)
          c.reused += s + pad;
        else
        {
          r->seekto(K::itemOfs(src, k));
          out.seekto(K::itemOfs(p, i));
          const int64_t n = K::copySize(src, k, s);
          if (copy_file_data(r->fileHandle, out.fileHandle, int(n)))
            c.reused += s + pad;
          else if (K::zeroFailedCopy())
          {
            out.seekto(K::itemOfs(p, i));
            write_zeros(out, n);
          }
        }
      }
      c.progress += s + pad;
      report(c);
    }

    if (pref >= 0)
    {
      readers.drop(pref);
      old.erase(pref);
    }
    if (!dryRun) replace(out, tmpName, p.fileName);
    return true;
  }

  // One checked step: a temporary file that did not close cleanly or cannot
  // take the pack's name stays where it is, and the pack stays as it was.
  static void replace(FullFileSaveCB &out, const char *tmpName, const char *name)
  {
    file_ptr_t h = out.fileHandle;
    out.fileHandle = nullptr;
    if (zf_close(h) != 0)
      logerr("failed to write %s", tmpName);
    else if (!zd_rename(tmpName, name))
      logerr("failed to rename %s to %s", tmpName, name);
  }

  IGameResPatchProgressBar *bar;
  bool dryRun;
};
} // namespace

bool copy_file_data(file_ptr_t src, file_ptr_t dst, int n)
{
  char buf[COPY_PIECE];
  while (n > 0)
  {
    int piece = n < COPY_PIECE ? n : COPY_PIECE;
    if (zf_read(src, buf, piece) != piece) return false;
    if (zf_write(dst, buf, piece) != piece) return false;
    n -= piece;
  }
  return true;
}

int patch_update_game_resources_mem(const char *root, const void *data, int size, const char *mount,
                                    IGameResPatchProgressBar *bar, bool dry_run, const char *cache_fn, const char *res_list_fn)
{
  if (bar) bar->setStage(IGameResPatchProgressBar::STAGE_PREPARING);
  debug("patch_update_game_resources%s\n    root=<%s>\n    new_vfomfs_sz=%d\n    mount=<%s>\n    cache_fn=<%s> "
        "res_list_fn=<%s>\n",
        dry_run ? " [DRY RUN]" : "", root, size, mount, cache_fn, res_list_fn);

  const String oldImage(0, "%s/%s/%s", root, mount, cache_fn);
  const String baseDir(0, "%s/%s", root, mount);
  const String listFile(0, "%s/%s", baseDir.str(), res_list_fn);

  Images img;
  img.mountPath = strcmp(mount, "res") == 0 ? String(0, "%s/", root) : String(0, "%s/%s/", root, mount);
  img.fresh = data && size > 0 ? load_vromfs_dump_from_mem(GenSlice<const char>((const char *)data, size), tmpmem) : nullptr;
  if (!img.fresh)
  {
    logerr("failed to load new VROMFS ptr=%p sz=%d", data, size);
    return -1;
  }
  img.old = zd_file_exist(oldImage) ? load_vromfs_dump(oldImage, tmpmem) : nullptr;
  if (!img.old)
  {
    logwarn("failed to load old VROMFS %s", oldImage.str());
    return 0;
  }

  DynTab<GrpBinData> oldGrp(tmpmem), newGrp(tmpmem);
  DynTab<DxpBinData> oldDxp(tmpmem), newDxp(tmpmem);
  img.mount(img.old);
  if (!load_res_pack_headers(listFile, baseDir, oldGrp, oldDxp, false, bar))
  {
    logerr("can't load old packs");
    return -1;
  }
  img.mount(img.fresh);
  if (!load_res_pack_headers(listFile, baseDir, newGrp, newDxp, true, bar))
  {
    logerr("can't load new pack headers");
    return -1;
  }
  img.release();

  Patcher patcher(bar, dry_run);
  Counters grp, dxp;
  if (!patcher.stage<GrpKind>(IGameResPatchProgressBar::STAGE_GRP, newGrp, oldGrp, grp)) return -1;
  if (!patcher.stage<DxpKind>(IGameResPatchProgressBar::STAGE_DXP, newDxp, oldDxp, dxp)) return -1;

  if (bar) bar->setStage(IGameResPatchProgressBar::STAGE_FINISHING);
  if (!dry_run)
  {
    zd_erase(oldImage);
    FullFileSaveCB cb(oldImage);
    cb.write(data, size);
  }
  const int overall = percent(grp.reused + grp.ident + dxp.reused + dxp.ident, grp.total + dxp.total);
  const int64_t grpDl = grp.total - grp.reused - grp.ident, dxpDl = dxp.total - dxp.reused - dxp.ident;
  debug("patch_update_game_resources results:\n    GRP (total/reused/ident)  %11lld / %11lld / %11lld\n    DxP "
        "(total/reused/ident)  %11lld / %11lld / %11lld\n    Reuse    (GRP/DxP/total)  %3lld%% / %3lld%% / %3lld%%\n    "
        "Download (GRP+DxP=total)  %11lld + %11lld = %11lld\n    %s\n",
        grp.total, grp.reused, grp.ident, dxp.total, dxp.reused, dxp.ident, int64_t(percent(grp.reused + grp.ident, grp.total)),
        int64_t(percent(dxp.reused + dxp.ident, dxp.total)), int64_t(overall), grpDl, dxpDl, grpDl + dxpDl,
        dry_run ? "NO DATA CHANGED" : "FILES UPDATED");
  return overall;
}

int patch_update_game_resources(const char *root, const char *image_file, const char *mount, IGameResPatchProgressBar *bar,
                                bool dry_run, const char *cache_fn, const char *res_list_fn)
{
  file_ptr_t h = zf_open(image_file, ZF_READ);
  const int len = h ? zf_length(h) : 0;
  debug("new_vromfs_fn=%s handle=%d  sz=%d\n", image_file, int(intptr_t(h)), len);
  if (!h) return -1;
  if (len > MAX_IMAGE_FILE || len < 0)
  {
    zf_close(h);
    return -1;
  }
  Tab<char> buf(tmpmem);
  if (len > 0)
  {
    buf.resize(len);
    if (zf_read(h, buf.data(), len) != len)
    {
      zf_close(h);
      return -1;
    }
  }
  zf_close(h);
  return patch_update_game_resources_mem(root, len ? buf.data() : nullptr, len, mount, bar, dry_run, cache_fn, res_list_fn);
}
