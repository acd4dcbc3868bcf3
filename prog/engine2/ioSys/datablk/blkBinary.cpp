// Binary BLK: the version 3 writer (either byte order) and the readers of
// versions 1 to 3. A body is the name table, the table of distinct string
// values, then the root record; records refer to both tables by index.
// Everything read is checked against the tables before use, so a damaged
// file fails the load instead of reaching past what was read.
#include "blkImpl.h"

#include <ioSys/genIo.h>
#include <util/nameMap.h>

#include <string.h>

// Writes a block tree as a byte stream and rebuilds one from it. On the way out, saveToStream has
// fillNameMap gather the string values into a sorted table, emits header, names and strings, and
// then calls save, which looks up each string's index in that table. On the way in,
// doLoadFromStream fills the tables for the given version and hands them to load, which recurses
// through the sub-blocks and turns stored ids and indexes back into names and values. Both
// directions must agree on field order, since nothing in the body marks where a field begins.
void (*DataBlock::unpackHandler)(UnpackBuffer &, IGenLoad &, int) = nullptr;

// Deeper files are refused: the record reader recurses once per level.
static constexpr int BLK_MAX_DEPTH = 512;

// `native` means that the stream has the byte order of the running machine; only the other order
// needs the swap.
static inline uint32_t bs32(uint32_t v, bool native)
{
  return native ? v : __builtin_bswap32(v);
}
static void w32(IGenSave &cb, uint32_t v, bool native)
{
  v = bs32(v, native);
  cb.write(&v, 4);
}

// Must agree with the length encodeLen returns, because m.total is summed from it and written
// ahead of the strings. Length 200 takes 2 bytes, 20000 takes 3.
static int str_prefix_size(unsigned l)
{
  return l < 0x80 ? 1 : l < 0x4000 ? 2 : 3;
}

// Index of `s` in the sorted table, or the insertion point as -(at + 1).
static int sorted_find(const Tab<const char *> &t, const char *s)
{
  int lo = 0, hi = t.size();
  if (hi <= 4)
  {
    // The table is sorted, so the first larger entry ends the scan. Looking for "b" in {"a", "c"}
    // stops at i = 1 and returns -2, which the caller turns back into position 1.
    for (int i = 0; i < hi; i++)
    {
      int c = strcmp(s, t[i]);
      if (c == 0) return i;
      if (c < 0) return -(i + 1);
    }
    return -(hi + 1);
  }
  while (lo < hi)
  {
    int mid = (lo + hi) / 2, c = strcmp(s, t[mid]);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  // Here lo is the insertion point. The extra 1 keeps "insert at 0" (-1) apart from "found at 0"
  // (0).
  return -(lo + 1);
}

// --- writing -----------------------------------------------------------------

void DataBlock::fillNameMap(StringValMap &m) const
{
  // One table serves the whole subtree, so a value used in several blocks is stored and counted
  // once.
  for (int i = 0; i < params.count(); i++)
    if (params[i].getType() == TYPE_STRING)
    {
      const char *s = nameMap->getStr(params[i].value.u);
      int at = sorted_find(m.strings, s);
      if (at >= 0) continue;
      // Inserting at the reported position keeps the table sorted, which later searches rely on.
      // Only the pointer is stored; the text stays in the name map.
      m.strings.insert(-at - 1, 1, &s, 64);
      unsigned l = (unsigned)strlen(s);
      // A three-byte prefix carries 22 bits of length, up to 0x3FFFFF, so this limit stays within
      // it.
      ZAR_ASSERT(l < 0x300000);
      m.total += str_prefix_size(l) + (int)l;
    }
  for (int i = 0; i < blocks.size(); i++) blocks[i]->fillNameMap(m);
}

// Writes the counts, then the words of all parameters, then their values, then each sub-block
// behind its name id. The version 3 branch of load reads in exactly this order.
void DataBlock::save(IGenSave &cb, const StringValMap &m, bool native) const
{
  ZAR_ASSERT(params.count() <= 0xFFFF && blocks.size() <= 0xFFFF);
  // Parameters go in the low half and blocks in the high half: 3 parameters and 2 blocks give
  // 0x00020003. This is why neither count may pass 0xFFFF.
  w32(cb, (uint32_t)(params.count() & 0xFFFF) | ((uint32_t)blocks.size() << 16), native);
  for (int i = 0; i < params.count(); i++)
  {
    const Param &p = params[i];
    // The cast turns a negative id into a huge number, so it fails this check too.
    ZAR_ASSERT((unsigned)p.getNameId() <= 0xFFFFFFu);
    // Name id in the low 24 bits, type above it: id 5 with type 2 gives 0x02000005. The reader
    // takes four bits of type, which leaves bit 31 free for a bool.
    uint32_t w = ((uint32_t)p.getNameId() & 0xFFFFFF) | ((uint32_t)p.getType() << 24);
    if (p.getType() == TYPE_BOOL && (p.value.u & 0xFF)) w |= 0x80000000u;
    w32(cb, w, native);
  }
  for (int i = 0; i < params.count(); i++)
  {
    const Param &p = params[i];
    blk_visit_type(p.getType(),
                   [&](auto r)
                   {
                     using R = decltype(r);
                     // The search succeeds because fillNameMap has visited this same subtree. A
                     // miss would give a negative number, which the reader refuses as an index out
                     // of range.
                     if constexpr (R::type == TYPE_STRING)
                       w32(cb, (uint32_t)sorted_find(m.strings, nameMap->getStr(p.value.u)), native);
                     else if constexpr (R::type == TYPE_BOOL || blk_is_none<R>)
                       ; // a bool's value is the top bit of its record word
                     else if constexpr (R::type == TYPE_E3DCOLOR)
                     {
                       E3DCOLOR c{p.value.u};
                       // Packed by channel, independent of how E3DCOLOR lays out its word: r, g,
                       // b, a of 1, 2, 3, 4 give 0x01020304.
                       w32(cb, c.r() << 24 | c.g() << 16 | c.b() << 8 | c.a(), native);
                     }
                     else if constexpr (R::type == TYPE_INT64)
                     {
                       uint64_t v;
                       memcpy(&v, &complexParams[p.value.i], 8);
                       // Swapped as one 8-byte value; swapping two separate words would leave the
                       // halves in the wrong order.
                       if (!native) v = __builtin_bswap64(v);
                       cb.write(&v, 8);
                     }
                     else if constexpr (R::words == 0)
                       w32(cb, p.value.u, native);
                     else
                       for (int k = 0; k < (int)sizeof(typename R::T) / 4; k++)
                         w32(cb, (uint32_t)complexParams[p.value.i + k], native);
                   });
  }
  for (int i = 0; i < blocks.size(); i++)
  {
    // A block's name is written by its parent, so the name of the root itself is not stored.
    w32(cb, (uint32_t)blocks[i]->getBlockNameId(), native);
    blocks[i]->save(cb, m, native);
  }
}

void DataBlock::saveToStream(IGenSave &cb, bool native) const
{
  if (!isRoot())
  {
    // A sub-block is written as a root of its own, so that the name table
    // holds only the names of this subtree.
    DataBlock tmp(tmpmem, getHashBucketSizeExp());
    // The copy takes parameters and children but not this block's own name, which a root record
    // has no place for.
    tmp.setParamsFrom(this);
    for (int i = 0; i < blocks.size(); i++) tmp.addNewBlock(blocks[i], blocks[i]->getBlockName());
    tmp.saveToStream(cb, native);
    return;
  }

  StringValMap m;
  fillNameMap(m);

  // Size of the string pool, with 4 bytes added per page, rounded up to KiB and kept in bits 16 to
  // 30 of the version word. A pool of 2500 gives 3, so a native file gets 0x00030003.
  uint32_t pool = 0;
  for (DataBlockNM::PoolPage *p = nameMap->strPool; p; p = p->next) pool += p->used + 4;
  uint32_t kib = (pool + 1023) / 1024;
  ZAR_ASSERT(kib < 0x7FFF);
  uint32_t ver = 3 | ((kib & 0x7FFF) << 16) | (native ? 0 : 0x80000000u);
  static const unsigned char sig[4] = {0x00, 0x42, 0x42, 0x46};
  cb.write(sig, 4);
  cb.write(&ver, 4);
  // The body size is unknown until the body is written, so a zero holds its place and is patched
  // at the end. The stream must therefore support seeking back.
  int size_pos = cb.tell();
  uint32_t zero = 0;
  cb.write(&zero, 4);

  nameMap->saveCompact(cb, native);

  int n = m.strings.size();
  // Without strings the table is a single zero word: no count field and no padding.
  if (!n)
    w32(cb, 0, native);
  else
  {
    // The top two bits tell the width of the count field that follows, the low 30 the bytes of
    // prefixes and text. 300 strings taking 5000 bytes give wc = 2 and the word 0x80001388.
    uint32_t wc = n < 256 ? 1 : n < 65536 ? 2 : 3;
    w32(cb, (wc << 30) | ((uint32_t)m.total & 0x3FFFFFFF), native);
    int field = wc == 1 ? 1 : wc == 2 ? 2 : 4;
    if (wc == 1)
    {
      uint8_t c = (uint8_t)n;
      cb.write(&c, 1);
    }
    else if (wc == 2)
    {
      uint16_t c = (uint16_t)n;
      if (!native) c = __builtin_bswap16(c);
      cb.write(&c, 2);
    }
    else
      w32(cb, (uint32_t)n, native);
    for (int i = 0; i < n; i++)
    {
      unsigned l = (unsigned)strlen(m.strings[i]);
      unsigned char pre[3];
      // The argument is evaluated before the call, so `pre` is filled by the time write reads it.
      cb.write(pre, HashNameMap::encodeLen(l, pre));
      if (l) cb.write(m.strings[i], (int)l);
    }
    static const char zeros[4] = {};
    // Pads count field plus strings to a multiple of 4; the size word does not include the
    // padding. With a field of 1 and a total of 9, d is 2 and two zero bytes follow.
    int d = (field + m.total) & 3;
    if (d) cb.write(zeros, 4 - d);
  }

  save(cb, m, native);

  int end = cb.tell();
  cb.seekto(size_pos);
  // The size excludes its own four bytes: with size_pos 8 and end 108, 96 is written. The second
  // seek returns the stream to its end for whatever the caller writes next.
  w32(cb, (uint32_t)(end - size_pos - 4), native);
  cb.seekto(end);
}

// --- reading -----------------------------------------------------------------

// Reads and splits the version 3 string table; false when it is malformed.
static bool read_string_table(IGenLoad &cb, bool native, DataBlock::StringValMap &m)
{
  uint32_t w = blk_read_word(cb, native);
  if (!w) return true;
  uint32_t size = w & 0x3FFFFFFF, wc = w >> 30, count = 0;
  int field = 0;
  if (wc == 1)
  {
    uint8_t c;
    cb.read(&c, 1);
    count = c, field = 1;
  }
  else if (wc == 2)
  {
    uint16_t c;
    cb.read(&c, 2);
    count = native ? c : __builtin_bswap16(c), field = 2;
  }
  else if (wc == 3)
    count = blk_read_word(cb, native), field = 4;
  // Every string takes at least its one-byte prefix.
  if (size > 0x10000000 || count > 0x4000000 || count > size) return false;
  // Read in pieces: a damaged size costs only the bytes the stream has.
  m.bytes.clear();
  for (uint32_t got = 0; got < size;)
  {
    int piece = (int)(size - got < 65536 ? size - got : 65536);
    m.bytes.append(piece, nullptr, 65536);
    int n = cb.tryRead(m.bytes.data() + got, piece);
    if (n != piece) return false;
    got += (uint32_t)n;
  }
  // One byte past the data gives the last string room for its terminator. After this the buffer
  // must not grow, because m.strings will point into it.
  m.bytes.push_back(0);
  // Repeats the writer's padding rule, so that the root record starts at the right place.
  int d = (field + (int)size) & 3;
  if (d) cb.seekrel(4 - d);

  const unsigned char *b = (const unsigned char *)m.bytes.data();
  // End offsets are collected first, because a terminator written at once would destroy the next
  // prefix before it is parsed.
  Tab<int> ends(tmpmem);
  m.strings.reserve((int)count);
  ends.reserve((int)count);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; i++)
  {
    if (pos >= size) return false;
    // The first byte selects the prefix length, and the remaining length bits follow high byte
    // first. Bytes 0x81 0x2C mean (1 << 8) | 0x2C = 300.
    uint32_t l = b[pos], pl = l < 0x80 ? 1 : l < 0xC0 ? 2 : 3;
    if (pos + pl > size) return false;
    if (pl == 2)
      l = ((l & 0x3F) << 8) | b[pos + 1];
    else if (pl == 3)
      l = ((l & 0x3F) << 16) | (b[pos + 1] << 8) | b[pos + 2];
    pos += pl;
    // pos is at most size here, so the subtraction cannot wrap.
    if (l > size - pos) return false;
    const char *s = m.bytes.data() + pos;
    m.strings.push_back(s);
    pos += l;
    ends.push_back((int)pos);
  }
  // Terminate in place, over the first byte of each next prefix.
  for (int i = 0; i < ends.size(); i++) m.bytes[ends[i]] = 0;
  return true;
}

// A stored name id to its text: converted when the table was rehashed.
static const char *blk_stored_name(DataBlockNM *nm, NameMap *names, HashNameMapBucketsConv &conv, uint32_t id)
{
  int i = (int)(id & 0xFFFFFF);
  if (conv.size()) i = conv.doConvert(i);
  // `names` is set for version 1 only, whose ids refer to a table of their own. A null result
  // means an unknown id, which callers treat as damage.
  return names ? names->getName(i) : nm->getName(i);
}

// The value of the parameter record `word` into `p`; false for damage.
static bool blk_read_value(DataBlock &b, DataBlock::Param &p, uint32_t word, IGenLoad &cb, bool native, GenSlice<char *> strings,
                           int version)
{
  return blk_visit_type((int)((word >> 24) & 0xF),
                        [&](auto r)
                        {
                          using R = decltype(r);
                          if constexpr (blk_is_none<R>)
                            return false;
                          else if constexpr (R::type == DataBlock::TYPE_STRING)
                          {
                            uint32_t idx = blk_read_word(cb, native);
                            const char *s;
                            // In versions 1 and 2 this index stands for an empty string; in
                            // version 3 it falls through to the range check and fails.
                            if (version < 3 && idx == 0xFFFFFFFFu)
                              s = "";
                            else if (idx >= (uint32_t)strings.size())
                              return false;
                            else
                              s = strings.data()[idx];
                            // The value must be a handle of the block's own name map, since the
                            // slice refers to tables that end with doLoadFromStream.
                            p.value.u = BlkImpl::nm(b)->strDup(s, 0);
                            return true;
                          }
                          else if constexpr (R::type == DataBlock::TYPE_BOOL)
                          {
                            p.value.u = word >> 31;
                            return true;
                          }
                          else if constexpr (R::type == DataBlock::TYPE_E3DCOLOR)
                          {
                            uint32_t c = blk_read_word(cb, native);
                            p.value.u = E3DCOLOR::make(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF).u;
                            return true;
                          }
                          else if constexpr (R::type == DataBlock::TYPE_INT64)
                          {
                            uint64_t v;
                            cb.read(&v, 8);
                            if (!native) v = __builtin_bswap64(v);
                            p.value.i = BlkImpl::appendComplex(b, 2, &v, 8);
                            return true;
                          }
                          else if constexpr (R::words == 0)
                          {
                            p.value.u = blk_read_word(cb, native);
                            return true;
                          }
                          else
                          {
                            // The stream holds only the real elements, while the table may take
                            // more words: a TYPE_POINT3 reads 3 words and occupies 4, the last one
                            // zero.
                            constexpr int n = (int)sizeof(typename R::T) / 4;
                            uint32_t v[n];
                            for (int k = 0; k < n; k++) v[k] = blk_read_word(cb, native);
                            p.value.i = BlkImpl::appendComplex(b, R::words, v, n * 4);
                            return true;
                          }
                        });
}

bool DataBlock::load(IGenLoad &cb, GenSlice<char *> strings, NameMap *names, bool native, HashNameMapBucketsConv &conv,
                     int version, int depth)
{
  if (depth > BLK_MAX_DEPTH) return false;
  uint32_t counts = blk_read_word(cb, native);
  // Both counts are 16 bits wide, so a damaged word can make the reserves below ask for 65535
  // entries at most.
  int pc = (int)(counts & 0xFFFF), bc = (int)(counts >> 16);
  params.reserve(pc);
  blocks.reserve(bc);

  Tab<uint32_t> words(tmpmem);
  auto readValue = [&](int i, uint32_t word) { return blk_read_value(*this, params[i], word, cb, native, strings, version); };
  auto addParamWord = [&](uint32_t word) -> int
  {
    int t = (int)((word >> 24) & 0xF);
    if (!blk_is_stored_type(t)) return -1;
    const char *name = blk_stored_name(nameMap, names, conv, word);
    if (!name) return -1;
    // Added by its text, because a stored id need not equal the id in this map.
    return BlkImpl::appendParam(*this, nameMap->addNameId(name), t);
  };

  if (version >= 3)
  {
    // Values come only after all the words, so the words are kept for the second pass. They also
    // give the room needed in complexParams, which is reserved in one step.
    words.resize(pc);
    int total = 0;
    for (int i = 0; i < pc; i++)
    {
      words[i] = blk_read_word(cb, native);
      total += BlkImpl::complexWords((int)((words[i] >> 24) & 0xF));
    }
    if (total) complexParams.reserve(complexParams.size() + total);
    int first = params.count();
    for (int i = 0; i < pc; i++)
      if (addParamWord(words[i]) < 0) return false;
    for (int i = 0; i < pc; i++)
      if (!readValue(first + i, words[i])) return false;
  }
  else
    for (int i = 0; i < pc; i++)
    {
      // Before version 3 each word is followed directly by its value, so a record must be added
      // and read in one go.
      uint32_t word = blk_read_word(cb, native);
      int at = addParamWord(word);
      if (at < 0 || !readValue(at, word)) return false;
    }

  for (int i = 0; i < bc; i++)
  {
    // A block without a name is written with the name id -1, which no name has.
    const uint32_t id = blk_read_word(cb, native);
    // Tested on the full word, because blk_stored_name keeps just 24 bits and would turn -1 into
    // the id 0xFFFFFF.
    const char *name = id == 0xFFFFFFFFu ? nullptr : blk_stored_name(nameMap, names, conv, id);
    if (!name && id != 0xFFFFFFFFu) return false;
    // Attached before it is filled, so when its load fails the partial child still hangs off this
    // block.
    DataBlock *nb = addNewBlock(name);
    if (!nb || !nb->load(cb, strings, names, native, conv, version, depth + 1)) return false;
  }
  return true;
}

bool DataBlock::doLoadFromStream(IGenLoad &cb, bool native, int version)
{
  // These tables back the `strings` slice and the name lookups, so they must outlive the call to
  // load.
  HashNameMapBucketsConv conv;
  StringValMap m;
  NameMap names(tmpmem), strList(tmpmem);
  bool ok = false;
  GenSlice<char *> strings;
  if (version == 3)
  {
    ok = nameMap->loadCompact(cb, native, conv) && read_string_table(cb, native, m);
    strings = GenSlice<char *>((char **)m.strings.data(), m.strings.size());
  }
  else if (version == 1 || version == 2)
  {
    // Version 1 keeps its names in a separate map, while version 2 loads them straight into
    // nameMap and may need `conv`. The string list follows the names in both.
    ok = (version == 1 ? names.load(cb, native) : nameMap->load(cb, native, conv)) && strList.load(cb, native);
    strings = strList.slice();
  }
  if (ok) ok = load(cb, strings, version == 1 ? &names : nullptr, native, conv, version);
  // Set on failure too: the block may then hold part of the data, and the flag tells the caller
  // so.
  setValid(ok);
  return ok;
}
