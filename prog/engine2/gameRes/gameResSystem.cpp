// Finding packs: pack lists and patch lists, folder scans, DDSx texture
// packs, the scan recorder and the available-files list.
//
// A pack list read from disk is outside input: its pack paths must be
// relative (no leading '/', no ".." segment), and no joined path may pass
// 515 characters; a refused path is an error line and its pack is skipped.
#include "gameResPriv.h"

#include <3d/ddsxTexPack.h>
#include <3d/texMgr.h>
#include <3d/textureMetaData.h>
#include <gameRes/gameResSystem.h>
#include <ioSys/dataBlock.h>
#include <ioSys/fileIo.h>
#include <ioSys/virtualRomFs.h>
#include <kernel/assertion.h>
#include <kernel/refTime.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/findFiles.h>
#include <osApiWrappers/localConv.h>
#include <util/md5.h>

#include <string.h>

namespace gameresprivate
{
// In load order, holding only packs whose load succeeded. A restore point stores this list's
// length, and restoring releases and frees the entries past it, so new packs must be appended at
// the end.
Tab<char *> ddsxPackList(inimem);

namespace
{
enum
{
  MAX_PATH_LEN = 515,
};

// Folder scans: what was scanned in the outermost call, its depth and counts.
FastNameMap scannedPaths(tmpmem, false);
// scanDepth is above zero only while subfolders are being walked, which is how a recursive call
// knows it isn't the outermost. The counts cover paths handed to a scanner, including ones it then
// skips.
int scanDepth = 0, scannedGrps = 0, scannedDxps = 0;

// Tests whole segments with either slash as separator: "a/../b" is refused, while "a..b/c" passes
// because its first segment is four characters long. An empty string passes.
bool relative_path(const char *p)
{
  if (p[0] == '/' || p[0] == '\\') return false;
  for (const char *s = p; *s;)
  {
    const char *e = s;
    while (*e && *e != '/' && *e != '\\') e++;
    if (e - s == 2 && s[0] == '.' && s[1] == '.') return false;
    s = *e ? e + 1 : e;
  }
  return true;
}

// Scans the "pack" strings of one block of a pack list.
template<typename F> int for_each_pack(const DataBlock &list, const char *block, F f)
{
  // f returns 1 for a path it handed on and 0 for one it refused, so three "pack" strings with one
  // refused give 2. A list without the block gives 0.
  const DataBlock *b = list.getBlockByName(block);
  if (!b) return 0;
  const int packId = b->getNameId("pack");
  int n = 0;
  for (int i = 0; i < b->paramCount(); i++)
    if (b->getParamType(i) == DataBlock::TYPE_STRING && b->getParamNameId(i) == packId) n += f(b->getStr(i));
  return n;
}

int ms_since(int64_t t0)
{
  return get_time_usec(t0) / 1000;
}
} // namespace

bool is_available_file(const char *path)
{
  if (!availableFiles) return true;
  String p(path);
  // Entries were simplified the same way when they were added, so two spellings of one path
  // compare equal. The work is done on a copy because simplifying rewrites the string in place.
  zd_simplify_fname_c(p.data());
  return availableFiles->getNameId(p.str()) >= 0;
}

void scanDdsxTexPack(const char *path)
{
  if (!is_available_file(path))
  {
    logwarn("Skip missing DxP: %s", path);
    return;
  }
  // Null when nothing is being recorded, in which case the two walks over texture ids are skipped.
  DataBlock *dest = getDestBlock(path, false);
  Bitarray known(tmpmem);
  if (dest)
  {
    // Snapshot of the texture ids named before the load. Whatever has a name afterwards and isn't
    // marked here came with this pack, so this must run before load_tex_pack2. The highest id
    // tested, 0x7FFE (32766), fits in the 32768 bits.
    known.resize(32768);
    for (int id = 2; id <= 0x7FFE; id += 2)
      if (get_managed_texture_name(id)) known.set(id);
  }
  if (!ddsx::load_tex_pack2(path, nullptr, gameResPatchInProgress))
  {
    logerr("cannot load texpack: '%s'", path);
    return;
  }
  ddsxPackList.push_back(str_dup(path, strmem));
  if (!dest) return;
  TextureMetaData tmd;
  for (int id = 2; id <= 0x7FFE; id += 2)
  {
    const char *name = known.get(id) ? nullptr : get_managed_texture_name(id);
    if (!name) continue;
    // The base name is what decode returns: `name` itself when it has no
    // metadata, which is most textures.
    String held;
    const char *b = tmd.decode(name, &held);
    const int len = b ? (int)strlen(b) : 0;
    // Only names ending in '*' are recorded, and without that character: "rock*" is stored as
    // "rock", while "rock" is passed over.
    if (len < 1 || b[len - 1] != '*') continue;
    String base;
    base.setStr(b, len - 1);
    if (gameResPatchInProgress)
      dest->setInt(base.str(), 0);
    else
      dest->addInt(base.str(), 0);
  }
}
} // namespace gameresprivate

using namespace gameresprivate;

void load_res_packs_from_list(const char *list_file, bool scan_game_res, bool scan_dds_tex, const char *res_base_dir)
{
  DataBlock list;
  if (!list_file || !list.load(list_file))
  {
    logerr("cannot load res pack list: %s", list_file);
    return;
  }
  // A list of the launcher's own images is trusted; one from disk names
  // only packs below its base folder.
  const bool fromImages = vromfs_get_file_data(list_file).data() != nullptr;

  char base[ZARVO_MAX_PATH + 2];
  if (res_base_dir)
  {
    // Checked before the strcpy below, which has no bound of its own.
    if (strlen(res_base_dir) >= 512)
    {
      logerr("res base dir too long: %s", res_base_dir);
      return;
    }
    strcpy(base, res_base_dir);
  }
  else
    zd_get_fname_location(base, list_file);
  zd_simplify_fname_c(base);
  if (!*base) strcpy(base, "./");
  zd_append_slash_c(base);
  // Joined paths begin with base, so this offset skips to the part the list gave: with base
  // "content/" it is 8, and "content/a.grp" yields "a.grp". It goes back to 0 once the packs are
  // scanned.
  curRelFnOfs = (int)strlen(base);

  auto joined = [&](const char *value, String &out)
  {
    // Lists found in an image skip this test, but the length limit below applies to both kinds.
    if (!fromImages && !relative_path(value))
    {
      logerr("res pack list %s: refused pack path %s", list_file, value);
      return false;
    }
    out.printf(0, "%s%s", base, value);
    // The length leaves out the terminator, and exactly 515 characters is still accepted.
    if (out.length() > MAX_PATH_LEN)
    {
      logerr("res pack list %s: pack path too long: %s", list_file, out.str());
      return false;
    }
    return true;
  };

  int64_t t0 = ref_time_ticks();
  int dxps = 0;
  if (scan_dds_tex)
    dxps = for_each_pack(list, "ddsxTexPacks",
                         [&](const char *v)
                         {
                           String p;
                           if (!joined(v, p)) return 0;
                           scanDdsxTexPack(p.str());
                           return 1;
                         });
  pack_managed_tex_list();
  grs_log("loadDdsxTexPack(%s) of %d packs done for %d msec", res_base_dir, dxps, ms_since(t0));

  t0 = ref_time_ticks();
  int grps = 0;
  if (scan_game_res)
    grps = for_each_pack(list, "gameResPacks",
                         [&](const char *v)
                         {
                           String p;
                           if (!joined(v, p)) return 0;
                           scanGameResPack(p.str());
                           return 1;
                         });
  curRelFnOfs = 0;
  // The id table is repacked once after the whole list rather than per pack, and not at all when
  // no path was handed on.
  if (grps) repack_real_game_res_id_table();
  grs_log("scanGameResPack(%s) of %d packs done for %d msec", res_base_dir, grps, ms_since(t0));
  if (scan_dds_tex) ddsx::dump_registered_tex_distribution();
}

bool load_res_packs_patch(const char *patch_list, const char *base_vrom, bool scan_game_res, bool scan_dds_tex)
{
  // The base image's digest only proves that a patch fits its base: a patch
  // list comes from the launcher's images or a local file, never a network.
  DataBlock list;
  if (!patch_list || strstr(patch_list, "://") || !list.load(patch_list))
  {
    logerr("cannot load res pack list: %s", patch_list);
    return false;
  }
  // The expected digest travels in the patch list itself; a list without one is rejected before
  // anything is scanned.
  const char *want = list.getStr("base_grpHdr_md5", nullptr);
  FullFileLoadCB base(base_vrom);
  if (!want || !*want || !base.fileHandle)
  {
    logerr("cannot validate base vrom for patch: %s", patch_list);
    return false;
  }
  md5_state_t st;
  md5_init(&st);
  char buf[0x8000];
  // Hashes the base in 32 KB pieces. A read that stops early gives the digest of fewer bytes,
  // which then fails the comparison.
  for (int n; (n = base.tryRead(buf, sizeof(buf))) > 0;) md5_append(&st, (const uint8_t *)buf, n);
  uint8_t digest[16];
  md5_finish(&st, digest);
  char hex[33];
  // Each step writes two digits and a terminator that the next step overwrites, so 16 bytes fill
  // 32 characters plus the final zero. The digits are lowercase and strcmp is exact, so the list
  // must spell its digest in lowercase too.
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  if (strcmp(hex, want) != 0)
  {
    logerr("validation failed for base vrom for patch: %s, %s != %s", patch_list, want, hex);
    return false;
  }
  grs_log("loading gameres patch: %s", patch_list);
  // Stays set for the whole scan because scanDdsxTexPack reads it, both to load a pack and to
  // record its textures.
  gameResPatchInProgress = true;
  // With no base folder given, pack paths are taken from the patch list's own folder. The result
  // isn't reported back: true means the patch was validated and its scan ran, even if some packs
  // were refused.
  load_res_packs_from_list(patch_list, scan_game_res, scan_dds_tex, nullptr);
  gameResPatchInProgress = false;
  return true;
}

void scan_for_game_resources(const char *dir, bool scan_subdirs, bool scan_dxp)
{
  const int64_t t0 = ref_time_ticks();
  // Only the outermost call resets these; a nested one adds to the same counts and path set, and
  // keeps the offset of the folder the scan began with.
  if (scanDepth == 0)
  {
    scannedGrps = scannedDxps = 0;
    curRelFnOfs = (int)strlen(dir);
    scannedPaths.clear();
  }
  auto scan_mask = [&](const char *ext, void (*scan)(const char *), int &counter)
  {
    String mask(0, "%s*%s", dir, ext);
    FindData fd;
    if (!zd_find_first(mask.str(), 0, &fd)) return;
    do {
      String p(0, "%s%s", dir, fd.name);
      if (p.length() > MAX_PATH_LEN)
      {
        logerr("pack path too long: %s", p.str());
        // In a do-while, continue goes to the zd_find_next test, so a skipped file still advances
        // the search.
        continue;
      }
      const char *real = zf_get_real_name(p.str(), true);
      if (!real || !*real) continue;
      String path(real);
      zd_simplify_fname_c(path.data());
      // Compared by real, simplified name, so a file reached twice in one scan is registered once.
      if (scannedPaths.getNameId(path.str()) >= 0) continue;
      scannedPaths.addNameId(path.str(), scannedPaths.nameCount());
      scan(path.str());
      counter++;
    } while (zd_find_next(&fd));
    zd_find_close(&fd);
  };
  scan_mask(".grp", &scanGameResPack, scannedGrps);
  if (scan_dxp) scan_mask(".dxp.bin", &scanDdsxTexPack, scannedDxps);
  if (scan_subdirs)
  {
    scanDepth++;
    String mask(0, "%s*", dir);
    FindData fd;
    if (zd_find_first(mask.str(), ZD_FIND_DIRS, &fd))
    {
      do
        if (fd.attr & 0x10)
        {
          String sub(0, "%s%s/", dir, fd.name);
          if (sub.length() <= MAX_PATH_LEN)
            scan_for_game_resources(sub.str(), true, scan_dxp);
          else
            logerr("pack folder too long: %s", sub.str());
        }
      while (zd_find_next(&fd));
      zd_find_close(&fd);
    }
    scanDepth--;
  }
  // Nested calls stop here, leaving the summary, the clean-up and the single repack to the
  // outermost one.
  if (scanDepth != 0) return;
  curRelFnOfs = 0;
  grs_log("scan_for_game_resources(%s) processed %d GRPs and %d DxPs for %d msec", dir, scannedGrps, scannedDxps, ms_since(t0));
  scannedPaths.clear();
  if (scannedGrps) repack_real_game_res_id_table();
  if (scan_dxp) ddsx::dump_registered_tex_distribution();
}

void patch_res_pack_paths(const char *prefix_path)
{
  if (!prefix_path)
  {
    ZAR_ASSERT_FAIL("prefix_path");
    return;
  }
  // Changes only the stored names. A path that would grow too long keeps its old name while the
  // others change, and a second call puts its prefix in front of the first.
  for (GameResPackInfo &p : packInfo)
  {
    String np(0, "%s/%s", prefix_path, p.fileName ? p.fileName : "");
    if (np.length() > MAX_PATH_LEN)
    {
      logerr("patched pack path too long: %s", np.str());
      continue;
    }
    // Freed only after np was built, since np reads the old name.
    memfree_anywhere(p.fileName);
    p.fileName = str_dup(np.str(), strmem);
  }
}

void set_gameres_scan_recorder(DataBlock *blk, const char *res_prefix, const char *tex_prefix)
{
  // Only the pointers are kept, so the block and both prefixes must outlive the recording. A null
  // block turns recording off and drops the prefixes with it.
  recListBlk = blk;
  gameResPrefix = blk ? res_prefix : nullptr;
  ddsxTexPrefix = blk ? tex_prefix : nullptr;
}

void add_gameres_available_files_list(const char *dir)
{
  // From here on the filter is active, even if no files are found, and then is_available_file
  // refuses every path. Further calls add to the same list.
  if (!availableFiles) availableFiles = new FastNameMap(inimem, true);
  DynTab<SimpleString> found(tmpmem);
  find_files_in_folder(found, dir, ".grp", false, true, true);
  find_files_in_folder(found, dir, ".dxp.bin", false, true, true);
  for (const SimpleString &f : found)
  {
    String p(f.str());
    zd_simplify_fname_c(p.data());
    if (availableFiles->getNameId(p.str()) < 0) availableFiles->addNameId(p.str(), availableFiles->nameCount());
  }
  grs_log("scanned %s: %d files added (%d total in list)", dir, found.size(), availableFiles->nameCount());
}

void reset_gameres_available_files_list()
{
  delete availableFiles;
  // Null means no filter, so all paths count as available again.
  availableFiles = nullptr;
}
