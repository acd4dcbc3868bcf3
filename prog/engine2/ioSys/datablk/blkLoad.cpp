// DataBlock loading entry points: a file by name with its fallback names and
// its patch from the mounted images, any stream (binary forms recognised by
// their first 12 bytes, text otherwise), text already in memory; and the
// file forms of the text and binary writers. Whether a failure is fatal, an
// error line or silent is decided here by the process-wide switches and the
// block's `silent` bit.
#include "blkImpl.h"
#include "blkParser.h"

#include <ioSys/fileIo.h>
#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/aux_/fileHooks.h>
#include <osApiWrappers/files.h>
#include <util/str.h>

#include <string.h>

// A load failure: fatal when `fatal`, else an error line.
#define BLK_LOAD_FAIL(fatal, ...)                                                                                                \
  do {                                                                                                                           \
    if (fatal)                                                                                                                   \
      ZAR_FATAL(__VA_ARGS__);                                                                                                    \
    else                                                                                                                         \
      logerr(__VA_ARGS__);                                                                                                       \
  } while (0)

// Turns a file, a stream or a memory buffer into a block by narrowing the input step by step.
// load() picks a file and hands it to loadFromStream(), which looks at the header and passes
// control to a BlkImpl loader or to loadText(), where the parser runs. Packed data goes back
// through loadFromStream() once unpacked. load() may then call loadText() again to apply a patch
// over the loaded content. The source name has to be stored after reset() and before compact().
static void blk_set_src(DataBlockNM *nm, const char *fname)
{
  // In the pool, so compact() moves it with the names.
  nm->srcFilename = fname ? str_dup(fname, nm) : nullptr;
}

// Empty text is a valid, empty block. Other text is copied, because the overload that takes a Tab
// changes its buffer; len + 3 allows for the three tail bytes added there.
bool DataBlock::loadText(const char *text, int len, const char *fname)
{
  if (len <= 0)
  {
    reset();
    return true;
  }
  Tab<char> t(tmpmem);
  t.append(len, text, len + 3);
  return loadText(t, fname);
}

// The exact name ".patch" is a mode switch: the block is not reset and its source name stays, so
// the statements act on the content already present.
bool DataBlock::loadText(Tab<char> &text, const char *fname)
{
  bool patch = fname && strcmp(fname, ".patch") == 0;
  if (!patch)
  {
    reset();
    if (fname)
      blk_set_src(nameMap, fname);
    else
    {
      // Text without a name is identified by its own first 512 bytes at most. The precision is
      // needed because the buffer has no terminator yet.
      String head(0, "BLK\n%.*s", text.size() < 512 ? text.size() : 512, text.data());
      blk_set_src(nameMap, head.str());
    }
  }
  // The parser takes a NUL before the end of the text as the end of an included file, so the text
  // is cut at the first one.
  if (const char *nul = (const char *)memchr(text.data(), 0, text.size())) text.resize(int(nul - text.data()));
  // The line feed closes a last line that has none, and the two NULs let the parser look ahead
  // past the end. "a:i=1" grows from 5 to 8 bytes, and the parser's end is then offset 6, the
  // first NUL.
  static const char tail[3] = {'\n', 0, 0};
  text.append(3, tail);

  bool ok;
  {
    DataBlockParser p(text, fname && *fname ? fname : "", isSilent());
    ok = p.parse(*this, true);
  }
  if (ok)
  {
    setValid(true);
    compact();
    return true;
  }
  if (isChildMade())
  {
    if (isRoot())
      reset();
    else
      clearData();
  }
  // This follows the clearing above, so that the flag is the last thing set.
  setValid(false);
  return false;
}

bool DataBlock::loadFromStream(IGenLoad &cb, const char *fname)
{
  reset();
  if (fname) blk_set_src(nameMap, fname);
  const char *fn = fname ? fname : "";

  unsigned char hdr[12];
  int got = cb.tryRead(hdr, 12);
  bool bom = got >= 3 && hdr[0] == 0xEF && hdr[1] == 0xBB && hdr[2] == 0xBF;
  // Fewer than 12 bytes cannot hold a binary header, so they are text. The stream is rewound to
  // leave out a byte order mark: of 8 bytes with a mark, the second read gets 5.
  if (got < 12)
  {
    cb.seekto(bom ? 3 : 0);
    got = cb.tryRead(hdr, 12);
    return loadText((const char *)hdr, got, fname);
  }
  // The literal is in two pieces because "\0" directly followed by the digit 1 would be read as
  // one octal escape.
  if (memcmp(hdr,
             "blk \0"
             "1.1",
             8) == 0)
  {
    if (!isSilent()) BLK_LOAD_FAIL(fatalOnLoadFailed, "obsolete binary BLK: format 1.1, <%s>", fn);
    setValid(false);
    return false;
  }
  if (memcmp(hdr, "\0BBF", 4) == 0) return BlkImpl::loadBinary(*this, cb, hdr, fname);
  if (memcmp(hdr, "\0BBz", 4) == 0 || memcmp(hdr, "\0BBZ", 4) == 0) return BlkImpl::loadPacked(*this, cb, hdr, fname);
  if (memcmp(hdr, "\0\0SB", 4) == 0 && memcmp(hdr + 8, "\0blk", 4) == 0) return BlkImpl::loadSizedText(*this, cb, hdr, fname);
  return BlkImpl::loadRestAsText(*this, cb, hdr, bom, fname);
}

// Binary BLK: the version word (version, name-pool size hint, byte order),
// the body size, then the body.
bool BlkImpl::loadBinary(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, const char *fname)
{
  const char *fn = fname ? fname : "";
  uint32_t w[3];
  memcpy(w, hdr, 12);
  // The low 16 bits are the version, the next 15 the pool hint in units of 1024 bytes, and the top
  // bit says that the byte order is not native. 0x80040003 means version 3, a hint of 4096 bytes
  // and a body size that must be swapped.
  int version = (int)(w[1] & 0xFFFF);
  if (version < 1 || version > 3)
  {
    if (!b.isSilent()) BLK_LOAD_FAIL(DataBlock::fatalOnLoadFailed, "wrong format: %d, required %d, <%s>", version, 3, fn);
    b.setValid(false);
    return false;
  }
  bool native = !(w[1] & 0x80000000u);
  try
  {
    int start = cb.tell();
    uint32_t body = native ? w[2] : __builtin_bswap32(w[2]);
    if (int hint = (int)((w[1] >> 16) & 0x7FFF) * 1024; version == 3 && hint > 0)
    {
      b.nameMap->prealloc(hint);
      b.nameMap->srcFilename = nullptr; // its page is gone; stored again below
    }
    // A body that parses but uses more or fewer bytes than the header announced is refused too.
    bool ok = b.doLoadFromStream(cb, native, version) && (uint32_t)(cb.tell() - start) == body;
    b.setValid(ok);
    if (ok)
    {
      if (fname) blk_set_src(b.nameMap, fname);
      b.compact();
      return true;
    }
    if (!b.isSilent()) BLK_LOAD_FAIL(DataBlock::fatalOnLoadFailed, "BLK read error: '%s'", fn);
    return false;
  }
  catch (ZarvoException &)
  {
    // An exception can leave the block half filled, so it is emptied before it is marked invalid.
    b.reset();
    b.setValid(false);
    if (!b.isSilent()) BLK_LOAD_FAIL(DataBlock::fatalOnLoadFailed, "BLK read error: '%s'", fn);
    return false;
  }
}

// Packed BLK: unpacked and packed sizes, then what the unpack handler takes.
bool BlkImpl::loadPacked(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, const char *fname)
{
  if (!DataBlock::unpackHandler)
  {
    char s[4];
    // The signature begins with a zero byte, which is shown as a blank in the message.
    for (int i = 0; i < 4; i++) s[i] = hdr[i] ? (char)hdr[i] : ' ';
    if (!b.isSilent())
      BLK_LOAD_FAIL(DataBlock::fatalOnLoadFailed, "wrong format: %c%c%c%c, unpackHandler not installed", s[0], s[1], s[2], s[3]);
    b.setValid(false);
    return false;
  }
  uint32_t w[3];
  memcpy(w, hdr, 12);
  // The case of the last signature letter gives the byte order of the two sizes: they are swapped
  // for 'Z' and taken as they are for 'z'.
  bool be = hdr[3] == 'Z';
  uint32_t unpacked = be ? __builtin_bswap32(w[1]) : w[1], packed = be ? __builtin_bswap32(w[2]) : w[2];
  Tab<char> buf(tmpmem);
  buf.resize((int)unpacked);
  DataBlock::UnpackBuffer dest{buf.data(), (int)unpacked};
  DataBlock::unpackHandler(dest, cb, (int)packed);
  InPlaceMemLoadCB mem(buf.data(), (int)unpacked);
  // The unpacked bytes go through the header check again, so they may be binary or text.
  return b.loadFromStream(mem, fname);
}

// Text behind a size word.
bool BlkImpl::loadSizedText(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, const char *fname)
{
  uint32_t n;
  memcpy(&n, hdr + 4, 4);
  Tab<char> buf(tmpmem);
  // Read in pieces: a damaged length costs only the bytes the stream has.
  for (uint32_t have = 0; have < n;)
  {
    // A size of 150000 is read as 65536, 65536 and 18928 bytes.
    int piece = (int)(n - have < 65536 ? n - have : 65536);
    buf.append(piece, nullptr, 65536);
    int r = cb.tryRead(buf.data() + have, piece);
    if (r != piece) return false;
    have += (uint32_t)r;
  }
  return b.loadText(buf.data(), (int)n, fname);
}

bool BlkImpl::loadRestAsText(DataBlock &b, IGenLoad &cb, const unsigned char *hdr, bool bom, const char *fname)
{
  Tab<char> text(tmpmem);
  // The 12 header bytes are already consumed, so they are put back in front of the text, or the
  // last 9 of them after a byte order mark.
  text.append(bom ? 9 : 12, (const char *)hdr + (bom ? 3 : 0), 65536);
  for (;;)
  {
    int at = text.size();
    text.append(65536, nullptr, 65536);
    int r = cb.tryRead(text.data() + at, 65536);
    // The buffer was grown by a full piece and is cut back to what arrived. A short read ends the
    // loop.
    text.resize(at + (r > 0 ? r : 0));
    if (r < 65536) break;
  }
  return b.loadText(text, fname);
}

bool DataBlock::load(const char *fname)
{
  reset();
  if (!fname || !*fname)
  {
    setValid(false);
    if (!isSilent()) BLK_LOAD_FAIL(fatalOnMissingFile, "invalid BLK filename: '%s'", fname ? fname : "");
    return false;
  }

  String chosen;
  // The name as given wins, then the forms in this order: if both cfg.blk and cfg.bin exist, "cfg"
  // loads cfg.blk.
  const char *forms[] = {"%s", "%s.blk", "%s.bin", "%s.blk.bin"};
  bool found = false;
  for (const char *f : forms)
  {
    chosen = String(0, f, fname);
    if (zd_file_exist(chosen.str()))
    {
      found = true;
      break;
    }
  }
  if (!found)
  {
    if (!isSilent())
      debug("Unable to load BLK from files \"%s\", \"%s.blk\", \"%s.bin\", \"%s.blk.bin\"", fname, fname, fname, fname);
    setValid(false);
    if (isSilent()) return false;
    if (!fatalOnMissingFile)
      logerr("BLK not found: '%s'", fname);
    else
    {
      // The silent bit and the fatal switch are read again after this hook, so a change made while
      // it runs decides how the failure is reported.
      if (zar_on_file_not_found) zar_on_file_not_found(fname);
      if (isSilent()) return false;
      BLK_LOAD_FAIL(fatalOnMissingFile, "BLK not found: '%s'", fname);
    }
    return false;
  }

  blk_set_src(nameMap, chosen.str());
  FullFileLoadCB cb(chosen.str());
  if (!cb.fileHandle)
  {
    setValid(false);
    if (!isSilent()) BLK_LOAD_FAIL(fatalOnLoadFailed, "BLK not found: '%s'", chosen.str());
    return false;
  }
  if (zf_length(cb.fileHandle) < 0)
  {
    setValid(false);
    if (!isSilent()) BLK_LOAD_FAIL(fatalOnLoadFailed, "Bad BLK file: '%s'", chosen.str());
    return false;
  }
  // The listener is told before parsing, so it also hears of files whose content then fails to
  // load.
  if (blk_file_notify) blk_file_notify->onFileLoaded(chosen.str());
  if (!loadFromStream(cb, chosen.str())) return false;

  // Patches come from the mounted images only, never from loose files.
  String patch_name(0, "%s.patch", chosen.str());
  GenSlice<const char> patch = vromfs_get_file_data(patch_name.str());
  bool ok = true;
  if (patch.data() && patch.size())
  {
    Tab<char> t(tmpmem);
    t.append(patch.size(), patch.data(), patch.size() + 3);
    // A patch for "cfg.blk" is looked up as "cfg.blk.patch", but is parsed under the name ".patch"
    // to keep the loaded content. If it fails, the whole load returns false.
    ok = loadText(t, ".patch");
    if (ok)
      debug("patched BLK after loading with: %s", patch_name.str());
    else
      logerr("failed to patch BLK after loading with: %s", patch_name.str());
  }
  cb.close();
  return ok;
}

bool DataBlock::saveToTextFile(const char *fname) const
{
  file_ptr_t h = zf_open(fname, ZF_WRITE | ZF_CREATE);
  if (!h) return false;
  bool ok = true;
  {
    // The inner scope destroys the writer before its handle is closed. The handle is closed after
    // an exception as well.
    LFileGeneralSaveCB cb(h);
    try
    {
      saveText(cb, 0);
    }
    catch (IGenSave::SaveException &)
    {
      ok = false;
    }
  }
  zf_close(h);
  return ok;
}

bool DataBlock::saveToBinaryFile(const char *fname, bool native_byte_order) const
{
  FullFileSaveCB cb(fname);
  if (!cb.fileHandle) return false;
  try
  {
    saveToStream(cb, native_byte_order);
  }
  catch (IGenSave::SaveException &)
  {
    return false;
  }
  return true;
}
