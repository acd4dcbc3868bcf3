// Headers of the game's resource packs: the pack list ("ddsxTexPacks",
// "gameResPacks"), and for every listed GRP2 (typed resources) and DxP2
// (textures) pack its header bytes and checked tables, read from the pack
// itself or from its header-cache file ("<pack>cache.bin"). Only headers are
// ever read, never pack data.
//
// Every table is checked against the descriptor or dump that holds it before
// any entry is used; a failed check leaves the pack out with its check code
// ("file is corrupted: %s (%d)"). An item whose data range lies outside the
// file is kept as an empty item (offset 0, size 0).
//
// The patcher asks two questions of these records for every item of a new
// pack: where the item lies in the old packs, and whether its data there can
// be reused (findRes, findTex).
#pragma once

#include <3d/ddsxTex.h>
#include <generic/zar_dynTab.h>
#include <generic/zar_genSlice.h>
#include <generic/zar_tab.h>
#include <util/fastNameMap.h>
#include <util/str.h>

#include <stdint.h>

class IGenLoad;

// Stages, progress and cancellation of a patch run; implemented by the caller.
class IGameResPatchProgressBar
{
public:
  enum
  {
    STAGE_PREPARING = 0,
    STAGE_GRP = 1,
    STAGE_DXP = 2,
    STAGE_FINISHING = 3,
  };
  virtual void setStage(int stage) = 0;
  virtual void setProgress(int thousandths) = 0; // within the current stage, 0 to 1000
  virtual bool isCancelled() = 0;

protected:
  ~IGameResPatchProgressBar() = default;
};

// One GRP2 pack. Names point into hdrCopy, which the record owns.
struct GrpBinData
{
  GrpBinData() = default;
  GrpBinData(const GrpBinData &) = delete;
  GrpBinData &operator=(const GrpBinData &) = delete;
  ~GrpBinData();

  // The 16-byte header and the descriptor, zero-filled to a multiple of 16:
  // the exact bytes a rebuilt pack begins with.
  char *hdrCopy = nullptr;
  int hdrCopySize = 0;
  int fileSize = 0; // restSize + 16
  String fileName;

  // The checked descriptor: per resource its name (null for none), data offset and size.
  Tab<const char *> resName{tmpmem};
  Tab<int> resOfs{tmpmem};
  Tab<int> resSize{tmpmem};
  // Name -> index of the first resource of that name, built on the first lookup.
  FastStrMapT<int, -1l> nameMap{tmpmem};

  int resCount() const { return resOfs.size(); }
  void buildNameMap();
  // Logs the failed check and frees the tables; answers false.
  bool reportCorrupted(int code);

  // Where `name` lies in the old packs, preferring `prefPack`; true when found
  // with a data size equal to `size`.
  static bool findRes(GenSlice<GrpBinData> packs, int prefPack, const char *name, int size, int &outPack, int &outRes);
};

// One DxP2 pack. Names point into hdrCopy, which the record owns.
struct DxpBinData
{
  DxpBinData() = default;
  DxpBinData(const DxpBinData &) = delete;
  DxpBinData &operator=(const DxpBinData &) = delete;
  ~DxpBinData();

  char *hdrCopy = nullptr; // the 16-byte header and the dump
  int hdrCopySize = 0;
  int fileSize = 0; // the file's length, or the end of its furthest texture when read from the header cache
  String fileName;

  // The checked dump: per texture its stored name (sorted), header, data offset and packed size.
  Tab<const char *> texName{tmpmem};
  Tab<ddsx::Header> texHdr{tmpmem};
  Tab<int> texOfs{tmpmem};
  Tab<int> texSize{tmpmem};

  int texCount() const { return texName.size(); }
  bool reportCorrupted(int code);

  // The first stored name that begins with `name`, by bisection of the sorted
  // names; -1 when none.
  int findName(const char *name) const;
  // Where the texture `name` (a base name) lies in the old packs, preferring
  // `prefPack`; true when found with the width, height and format of `hdr`.
  static bool findTex(GenSlice<DxpBinData> packs, int prefPack, const char *name, const ddsx::Header &hdr, int size, int &outPack,
                      int &outTex);
};

// Non-zero adds the "differs" diagnostics of the lookups.
extern int patch_update_game_resources_verbose;

// Reads the pack list and appends a record per usable pack. `base_dir` null:
// the list's folder. False when the list cannot be loaded or `bar` cancels;
// the lists keep what was appended before.
bool load_res_pack_headers(const char *list_file, const char *base_dir, DynTab<GrpBinData> &grps, DynTab<DxpBinData> &dxps,
                           bool from_header_cache, IGameResPatchProgressBar *bar);

// One pack's header from a stream of `stream_len` bytes. `known_len` true:
// the stream is the whole pack file (its length is checked), false: a header
// cache. False for a pack to leave out (`*code` 0 for a wrong label, version
// or length, else the failed check's code). Throws the stream's exception
// when the stream ends inside the header, descriptor or dump.
bool read_grp_bin_data(IGenLoad &cb, int stream_len, bool known_len, const char *file_name, GrpBinData &out, int *code);
bool read_dxp_bin_data(IGenLoad &cb, int stream_len, bool known_len, const char *file_name, DxpBinData &out, int *code);
