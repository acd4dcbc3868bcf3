// Texture atlas descriptions: a BLK of "tex" blocks, each naming a texture
// and its "pic" and "stripe" entries, or the same description at the head
// of a packed atlas file ".ta.bin" (00 'T' 'A' '.', the description's length,
// the description, then the DDSx texture, which the texture factory reads).
#include "picMgrPriv.h"

#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/files.h>
#include <util/str.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

using namespace picmgr_internal;

static constexpr int LOGTAG_PICM = zar_log_tag("PICM");
static constexpr uint32_t TA_BIN_MAGIC = 0x2E415400;

namespace
{
enum class DescRead
{
  Loaded,
  WrongMagic, // a packed file that is not one: no pictures, no message
  Failed,
};

bool ends_with_ta_bin(const char *n)
{
  const size_t len = strlen(n);
  return len >= 7 && strcasecmp(n + len - 7, ".ta.bin") == 0;
}

// Reads the description of a packed atlas file. The description is held to
// the length the head declares, and that length to the file: a text
// description never runs on into the texture behind it.
DescRead read_ta_bin(const char *path, DataBlock &blk)
{
  file_ptr_t fp = zf_open(path, ZF_READ);
  if (!fp) return DescRead::Failed;
  const int len = zf_length(fp);
  uint32_t head[2] = {0, 0};
  const int got = len >= 4 ? zf_read(fp, head, len >= 8 ? 8 : 4) : 0;
  if (got < 4 || head[0] != TA_BIN_MAGIC)
  {
    zf_close(fp);
    return got >= 4 || len < 4 ? DescRead::WrongMagic : DescRead::Failed;
  }
  if (got < 8 || head[1] > uint32_t(len - 8))
  {
    zf_close(fp);
    logerr("'%s': atlas description of %u bytes past the end of the file (%d bytes)", path, got < 8 ? 0u : head[1], len);
    return DescRead::Failed;
  }
  std::vector<char> desc(head[1]);
  const bool whole = head[1] == 0 || zf_read(fp, desc.data(), (int)head[1]) == (int)head[1];
  zf_close(fp);
  if (!whole) return DescRead::Failed;
  InPlaceMemLoadCB crd(desc.data(), (int)desc.size());
  return blk.loadFromStream(crd, path) ? DescRead::Loaded : DescRead::Failed;
}

// A text or binary description file, the names the data block tries for it
// included. A missing one is the picture manager's to report: with
// fatalOnMissingFile set the data block would end the program over a
// picture name that names no atlas.
bool load_desc_file(const char *file, DataBlock &blk)
{
  bool present = false;
  for (const char *form : {"%s", "%s.blk", "%s.bin", "%s.blk.bin"})
  {
    char name[ZARVO_MAX_PATH];
    const int len = snprintf(name, sizeof(name), form, file);
    if (len > 0 && len < (int)sizeof(name) && zd_file_exist(name))
    {
      present = true;
      break;
    }
  }
  if (present) return blk.load(file);
  blk.reset();
  return false;
}

// Where the description of atlas `a` lives, and reads it. `ta_bin` gets the
// packed file's name when the description came from one.
DescRead read_description(const char *a, DataBlock &blk, std::string &ta_bin)
{
  ta_bin.clear();
  const char *ext = zd_get_fname_ext(a);
  std::string packed;
  if (!ext)
    packed = std::string(a) + ".ta.bin";
  else if (ends_with_ta_bin(a))
    packed = a;
  if (!packed.empty() && zd_file_exist(packed.c_str()))
  {
    ta_bin = packed;
    return read_ta_bin(packed.c_str(), blk);
  }
  const std::string file = ext ? std::string(a) : std::string(a) + ".blk";
  return load_desc_file(file.c_str(), blk) ? DescRead::Loaded : DescRead::Failed;
}

// The texture a "tex" block names, resolved against the atlas's directory.
std::string resolve_tex_name(const char *atlas, const char *value)
{
  if (value[0] == '/' || value[0] == '\\') return value + 1;
  const char *slash = nullptr;
  for (const char *p = atlas; *p; p++)
    if (*p == '/' || *p == '\\') slash = p;
  std::string name = slash ? std::string(atlas, size_t(slash - atlas) + 1) + value : std::string(value);
  if (name.size() >= ZARVO_MAX_PATH) return std::string();
  char buf[ZARVO_MAX_PATH];
  memcpy(buf, name.c_str(), name.size() + 1);
  zd_simplify_fname_c(buf);
  return buf;
}

struct TexCorners
{
  float invW, invH;
};

void set_corners(PictureDesc &p, const TexCorners &c, float x, float y, float w, float h, int transf)
{
  p.uv0 = p.uv1 = Point2{0, 0};
  const float uL = x * c.invW, vT = y * c.invH, uR = (x + w) * c.invW, vB = (y + h) * c.invH;
  if (w == 0 || h == 0 || !(uL < 1) || !(vT < 1) || !(uR > 0) || !(vB > 0)) return;
  const float l = clamp_c(uL), t = clamp_c(vT), r = clamp_c(uR), b = clamp_c(vB);
  switch (transf)
  {
    case 0:
      p.uv0 = {l, t}, p.uv1 = {r, b};
      break;
    case 1:
      p.uv0 = {r, t}, p.uv1 = {l, b};
      break;
    case 2:
      p.uv0 = {l, b}, p.uv1 = {r, t};
      break;
    case 3:
      p.uv0 = {r, b}, p.uv1 = {l, t};
      break;
    default:
      break;
  }
}

// Makes the picture atlas#entry unless it is live; its id either way.
int make_entry(int atlas_id, int entry_id, int tex_idx, const TexCorners &c, float x, float y, float w, float h, int transf)
{
  const int live = find_atlas_entry(atlas_id, entry_id);
  if (live >= 0) return live;
  const int id = take_picture_record();
  PictureDesc &p = pictures[id];
  p.texIdx = tex_idx;
  p.atlasNameId = atlas_id;
  p.itemNameId = entry_id;
  p.refCount = 1;
  set_corners(p, c, x, y, w, h, transf);
  textures[tex_idx].refCount++;
  return id;
}
} // namespace

int picmgr_internal::load_from_blk(int atlas_id, int entry_id)
{
  const char *atlasName = name_of(atlas_id);
  if (!atlasName) return -1;
  const std::string atlas = atlasName; // the name map may grow below
  const std::string entry = entry_id >= 0 ? name_of(entry_id) : "";

  DataBlock blk;
  std::string taBin;
  const DescRead read = read_description(atlas.c_str(), blk, taBin);
  if (read == DescRead::WrongMagic) return -1;
  if (read == DescRead::Failed)
  {
    logmessage(LOGTAG_PICM, "cannot load blk file '%s' (try to load texture '%s')", atlas.c_str(), entry.c_str());
    return -1;
  }

  int result = -1;
  const int texBlockNameId = blk.getNameId("tex");
  for (int bi = 0; bi < blk.blockCount(); bi++)
  {
    const DataBlock *fileTex = blk.getBlock(bi);
    if (fileTex->getBlockNameId() != texBlockNameId || texBlockNameId < 0) continue;
    const int texNo = bi + 1;
    std::string texName;
    if (!taBin.empty())
      texName = (taBin[0] == '/' || taBin[0] == '\\') ? taBin.substr(1) : taBin;
    else
    {
      const char *value = fileTex->getStr("name", nullptr);
      if (!value)
      {
        logmessage(LOGTAG_PICM, "no texture in 'tex' section #%d in '%s'", texNo, atlas.c_str());
        continue;
      }
      texName = resolve_tex_name(atlas.c_str(), value);
    }

    DataBlock *useBlk = const_cast<DataBlock *>(fileTex);
    const int texIdx = get_texture(name_id(texName.c_str()), nullptr, &useBlk);
    // The stored description outlives this call; copy what is read from it,
    // since the lock was left while the texture loaded.
    DataBlock texBlk;
    texBlk.setFrom(useBlk);

    const float wd = texBlk.getReal("wd", 0), ht = texBlk.getReal("ht", 0);
    if (wd == 0 || ht == 0)
    {
      logmessage(LOGTAG_PICM, "zero texture size in 'tex' #%d in '%s'", texNo, atlas.c_str());
      release_texture_if_unused(texIdx);
      continue;
    }
    textures[texIdx].size = Point2{wd, ht};
    const TexCorners c{float(1.0 / wd), float(1.0 / ht)};
    const int picNameId = texBlk.getNameId("pic"), stripeNameId = texBlk.getNameId("stripe");

    for (int si = 0; si < texBlk.blockCount(); si++)
    {
      const DataBlock *sb = texBlk.getBlock(si);
      const int subNo = si + 1;
      const int kind = sb->getBlockNameId();
      if (kind < 0 || (kind != picNameId && kind != stripeNameId)) continue;
      const float left = sb->getReal("left", 0), top = sb->getReal("top", 0);
      const float w = sb->getReal("wd", 0), h = sb->getReal("ht", 0);
      const int transf = sb->getInt("transf", 0);
      if (kind == picNameId)
      {
        const char *n = sb->getStr("name", nullptr);
        const int nid = n ? name_id(n) : -1;
        if (nid < 0)
        {
          logmessage(LOGTAG_PICM, "invalid name for picture #%d in 'tex' #%d in '%s'", subNo, texNo, atlas.c_str());
          continue;
        }
        const int id = make_entry(atlas_id, nid, texIdx, c, left, top, w, h, transf);
        if (nid == entry_id) result = id;
        continue;
      }
      const int count = sb->getInt("count", 0);
      const char *prefix = sb->getStr("prefix", nullptr);
      if (count == 0)
      {
        logmessage(LOGTAG_PICM, "invalid count for picture #%d in 'tex' #%d in '%s'", subNo, texNo, atlas.c_str());
        continue;
      }
      if (!prefix || !*prefix)
      {
        logmessage(LOGTAG_PICM, "invalid prefix for picture #%d in 'tex' #%d in '%s'", subNo, texNo, atlas.c_str());
        continue;
      }
      const int base = sb->getInt("base", 0);
      float x = left;
      for (int k = 0; k < count; k++, x += w)
      {
        char frame[ZARVO_MAX_PATH];
        const int len = snprintf(frame, sizeof(frame), "%s%d", prefix, base + k);
        if (len < 0 || len >= (int)sizeof(frame))
        {
          logerr("stripe frame name too long in 'tex' #%d in '%s'", texNo, atlas.c_str());
          break;
        }
        const int nid = name_id(frame);
        const int id = make_entry(atlas_id, nid, texIdx, c, x, top, w, h, transf);
        if (nid == entry_id) result = id;
      }
    }
    release_texture_if_unused(texIdx);
  }
  return result;
}

bool PictureManager::load_tex_atlas_data(const char *atlas_name, DataBlock &blk, String &tex_name)
{
  tex_name.setStr("");
  if (!atlas_name || !inited) return false;
  PicLock lock;
  const char *ext = zd_get_fname_ext(atlas_name);
  std::string packed;
  if (!ext)
    packed = std::string(atlas_name) + ".ta.bin";
  else if (ends_with_ta_bin(atlas_name))
    packed = atlas_name;
  if (!packed.empty() && zd_file_exist(packed.c_str()))
  {
    const std::string texFile = (packed[0] == '/' || packed[0] == '\\') ? packed.substr(1) : packed;
    const int nid = PictureSmartNameId::nameMap.getNameId(texFile.c_str());
    bool stored = false;
    if (nid >= 0)
      for (const TextureDesc &t : textures)
        if (t.nameId == nid && t.refCount > 0)
        {
          if (!stored) blk.reset();
          stored = true;
          ZAR_ASSERT_CONTINUE(t.texBlk);
          blk.addNewBlock("tex")->setFrom(t.texBlk);
        }
    tex_name.setStr(texFile.c_str());
    if (stored) return true;
    DataBlock fresh;
    if (read_ta_bin(packed.c_str(), fresh) != DescRead::Loaded) return false;
    blk.setFrom(&fresh);
    return true;
  }
  const std::string file = ext ? std::string(atlas_name) : std::string(atlas_name) + ".blk";
  if (!load_desc_file(file.c_str(), blk))
  {
    logmessage(LOGTAG_PICM, "cannot load blk file '%s'", file.c_str());
    return false;
  }
  const DataBlock *tex = blk.getBlockByName("tex", -1, true);
  const char *value = tex ? tex->getStr("name", nullptr) : nullptr;
  if (!value)
  {
    logmessage(LOGTAG_PICM, "no texture in 'tex' section in '%s'", atlas_name);
    return false;
  }
  tex_name.setStr(resolve_tex_name(atlas_name, value).c_str());
  return true;
}
