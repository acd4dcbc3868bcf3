/*
 * Builds the starting inputs of the fuzz targets, as byte strings laid out the way each target
 * cuts up its input. seeds_for compares the target's name down one chain of branches; at most one
 * branch runs and fills the list. The helpers above it turn sample trees, documents and scripts
 * into text, binary, packed or compressed bytes, most of them through the system's own writers, so
 * that fuzzing starts from input that gets past the first checks. Beside well-formed samples stand
 * cut, odd or contradictory ones. No state is kept between calls, and a name without a branch
 * gives an empty list.
 */
#include "fuzzSeeds.h"

#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <ioSys/zlibIo.h>
#include <ioSys/zstdIo.h>
#include <koBencode.h>
#include <koJson.h>
#include <koUrl.h>

// The read-only image and pack writers of the test kit: the system writes neither.
#include <testSupport/ddsxWriter.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/animPlanesBlobWriter.h>
#include <testSupport/bakedFxBlobWriter.h>
#include <testSupport/bloodPsBlobWriter.h>
#include <testSupport/compoundPsBlobWriter.h>
#include <testSupport/flowPs2BlobWriter.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/flareLightBlobWriter.h>
#include <testSupport/insectsPsBlobWriter.h>
#include <testSupport/trailFxBlobWriter.h>
#include <testSupport/jpegWriter.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/rainPsBlobWriter.h>
#include <testSupport/shellsPsBlobWriter.h>
#include <testSupport/psdWriter.h>
#include <testSupport/tgaWriter.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/vromfsWriter.h>
#include <testSupport/shaderBlobs.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/shaderDumpSample.h>
#include <testSupport/texAtlasWriter.h>

#include <3d/drv3dVdecl.h>

#include "../updater/tests/support/kopFixture.h"

#include <lzma.h>
#include <squirrel.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{
using Seeds = std::vector<std::string>;

// The compiled script of `src`, written by the machine's own writer.
SQInteger append_bytes(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  // The user pointer is the string that compiled_script hands to sq_writeclosure. Squirrel calls
  // this many times with small pieces and takes any result other than the requested size as a
  // write error, so the full size has to be returned.
  static_cast<std::string *>(up)->append(static_cast<const char *>(buf), size_t(size));
  return size;
}

// Compiles in a virtual machine of its own and serialises the closure without running it, so the
// script may use names that nothing defines. A script that does not compile gives an empty string,
// which the caller still stores as a seed.
std::string compiled_script(const std::string &src, bool lineinfo)
{
  std::string out;
  HSQUIRRELVM v = sq_open(64);
  // The compiler reads this switch while it compiles, so it has to be set before sq_compilebuffer;
  // set later it would not change the closure's line information.
  sq_enabledebuginfo(v, lineinfo ? SQTrue : SQFalse);
  // Success leaves the closure on top of the stack, which is where sq_writeclosure looks for it.
  // After a failure there is no closure there, hence the write depends on the result.
  if (SQ_SUCCEEDED(sq_compilebuffer(v, src.data(), SQInteger(src.size()), "seed.nut", SQFalse)))
    sq_writeclosure(v, append_bytes, &out);
  // Closing the machine also frees the closure still on its stack, so no pop is needed. The bytes
  // in out are a copy and outlive it.
  sq_close(v);
  return out;
}

// Copies by length, not up to a terminator: binary trees and compressed streams hold zero bytes,
// which a plain C string conversion would cut at.
std::string saved(const DynamicMemGeneralSaveCB &cb)
{
  return std::string((const char *)cb.data(), (size_t)cb.size());
}

// A tree with every parameter type, repeated names and three levels.
void sample_tree(DataBlock &b)
{
  // The quotes here and the line break in "multi" are characters that the text form has to write
  // specially, so the text seed covers quoting as well as plain strings.
  b.addStr("name", "demo \"quoted\" text");
  b.addInt("count", -42);
  b.addReal("scale", 1.5f);
  b.addPoint2("p2", Point2{1, -2});
  b.addPoint3("p3", Point3{0.25f, 2, 3});
  b.addPoint4("p4", Point4{1, 2, 3, 4});
  b.addIPoint2("ip2", IPoint2{7, -8});
  b.addIPoint3("ip3", IPoint3{1, 2, 3});
  b.addBool("flag", true);
  b.addE3dcolor("color", E3DCOLOR::make(255, 128, 0, 200));
  TMatrix tm = TMatrix::IDENT;
  // Column 3 is the translation, so the matrix is an identity moved by 10, 20, 30 and its twelve
  // numbers are not all zeros and ones.
  tm.setcol(3, 10, 20, 30);
  b.addTm("tm", tm);
  // Two to the 40th needs more than 32 bits; a path that narrows the value would turn it into 0.
  b.addInt64("big", int64_t(1) << 40);
  DataBlock *sub = b.addNewBlock("sub");
  sub->addStr("name", "inner");
  sub->addInt("count", 1);
  sub->addNewBlock("leaf")->addBool("on", false);
  // A second block under the name "sub", with other contents than the first. The blkText seed with
  // "@override:sub[2]" relies on the same kind of repetition.
  b.addNewBlock("sub")->addStr("multi", "line one\nline two");
}

// Goes through a growing memory stream in temporary memory; the result is the plain text without a
// terminator or a length in front.
std::string blk_text(const DataBlock &b)
{
  DynamicMemGeneralSaveCB cb(tmpmem);
  b.saveToTextStream(cb);
  return saved(cb);
}

// The flag goes straight to saveToStream. The blkBinary seeds use both of its values on the same
// tree, so the two outputs differ only in form.
std::string blk_binary(const DataBlock &b, bool native)
{
  DynamicMemGeneralSaveCB cb(tmpmem);
  b.saveToStream(cb, native);
  return saved(cb);
}

// --- read-only data block images -------------------------------------------
// Blocks first (the root at 0, each block's children side by side), then the
// name table with its sorted entries and strings, then the parameters and
// the values they point at.
struct RoWriter
{
  // The image under construction. Places in it are kept as offsets, never as pointers, because
  // each reserve may move the buffer. write only appends to it, so one RoWriter serves one tree.
  std::string img;
  // Each distinct name once, with its number. The map's order is what makes the name table sorted.
  std::map<std::string, int> ids;

  // Pads the image to a multiple of align, appends n zero bytes and returns where they start. At
  // size 50 with align 8 the padding goes to (50 + 7) / 8 * 8 = 56, and 56 is returned. Since the
  // new bytes are zero, fields that write never sets, such as the counts of a block without
  // children, read as zero.
  size_t reserve(size_t n, size_t align = 8)
  {
    img.resize((img.size() + align - 1) / align * align);
    size_t at = img.size();
    img.append(n, '\0');
    return at;
  }
  // Stores in the machine's own byte order and does not grow the image: the four bytes must have
  // been reserved before.
  void put32(size_t at, uint32_t v) { memcpy(&img[at], &v, 4); }
  // Collects the names of a block, its parameters and all its descendants. The 0 is a placeholder
  // until write numbers the entries; a name met twice lands on the same entry, and a block without
  // a name adds none.
  void names(const DataBlock &b)
  {
    if (b.getBlockName()) ids[b.getBlockName()] = 0;
    for (int i = 0; i < b.paramCount(); i++) ids[b.getParamName(i)] = 0;
    for (int i = 0; i < b.blockCount(); i++) names(*b.getBlock(i));
  }
  // Lays out the image in three passes: all block records, then the name table, then parameters
  // and values. The later passes patch the records of the first one, which is why the offset of
  // every record is remembered in order.
  std::string write(const DataBlock &root)
  {
    // The first reservation, so the root's record is at offset 0. Of a record's 48 bytes the code
    // fills the parameter table's offset and count at 0 and 4, the children's at 16 and 20, the
    // name table's offset at 32 and the name number at 40.
    std::vector<std::pair<const DataBlock *, size_t>> order{{&root, reserve(48)}};
    // Goes by index because the body appends to the vector it walks; iterators would break when it
    // grows. The result is breadth-first order, with each parent handled before its children.
    for (size_t k = 0; k < order.size(); k++)
    {
      const DataBlock *b = order[k].first;
      if (!b->blockCount()) continue;
      // One reservation for all children keeps them side by side. In sample_tree the root takes 0
      // to 47, its two "sub" blocks start at 48 and 96, and "leaf" gets 144, so the block records
      // end at 192.
      size_t kids = reserve(48 * (size_t)b->blockCount());
      put32(order[k].second + 16, (uint32_t)kids);
      put32(order[k].second + 20, (uint32_t)b->blockCount());
      for (int i = 0; i < b->blockCount(); i++) order.push_back({b->getBlock(i), kids + 48 * (size_t)i});
    }
    names(root);
    int id = 0;
    // Numbers follow the map's bytewise order: "color" gets a lower number than "count". This must
    // come before the records are patched, since until here each number is still 0.
    for (auto &n : ids) n.second = id++;
    // The 16-byte table header and then one 8-byte entry per name. The header's size is a multiple
    // of 8, so the entries follow it without a gap.
    const size_t nm = reserve(16), ents = reserve(8 * ids.size());
    put32(nm, (uint32_t)ents), put32(nm + 4, (uint32_t)ids.size());
    for (auto &n : ids)
    {
      // Alignment 1 packs the strings back to back. The extra byte is the terminator, already zero
      // from reserve, so the copy below takes just the characters.
      size_t at = reserve(n.first.size() + 1, 1);
      memcpy(&img[at], n.first.c_str(), n.first.size());
      // An offset from the start of the image, unlike the value offsets of parameters, which count
      // from the name table. The entry's upper four bytes stay zero.
      put32(ents + 8 * (size_t)n.second, (uint32_t)at);
    }
    // Runs last because it needs the table's place and the final numbers. Each block's parameter
    // table is followed directly by the values that do not fit in it, before the next block's
    // table.
    for (auto &[b, at] : order)
    {
      put32(at + 32, (uint32_t)nm);
      // The root carries -1 in place of a name number, whether or not it has a name.
      put32(at + 40, b == &root ? (uint32_t)-1 : (uint32_t)ids[b->getBlockName()]);
      if (!b->paramCount()) continue;
      // The whole table is reserved before any value, so that its 8-byte entries stay contiguous
      // while the values pile up behind it.
      size_t ps = reserve(8 * (size_t)b->paramCount());
      put32(at, (uint32_t)ps), put32(at + 4, (uint32_t)b->paramCount());
      for (int i = 0; i < b->paramCount(); i++)
      {
        // Ends up as the value itself for types of up to four bytes, or as an offset for wider
        // ones. A type without a case would be written as 0.
        uint32_t v = 0;
        // Appends a value and leaves its distance from the name table in v. The values come after
        // the table, so the distance is positive. They are aligned to four bytes, the 64-bit
        // integer included. The source must not point into the image, because reserve may move it.
        auto out_of_line = [&](const void *p, size_t n)
        {
          size_t vat = reserve(n, 4);
          memcpy(&img[vat], p, n);
          v = (uint32_t)(vat - nm);
        };
        switch (b->getParamType(i))
        {
          case DataBlock::TYPE_STRING:
            // The length takes in the terminator, since the entry records no string length.
            out_of_line(b->getStr(i), strlen(b->getStr(i)) + 1);
            break;
          case DataBlock::TYPE_INT:
            v = (uint32_t)b->getInt(i);
            break;
          case DataBlock::TYPE_REAL:
          {
            float f = b->getReal(i);
            // Copies the bits and does not convert: 1.5 is stored as 0x3FC00000, where a cast
            // would store 1.
            memcpy(&v, &f, 4);
            break;
          }
          case DataBlock::TYPE_BOOL:
            v = b->getBool(i);
            break;
          case DataBlock::TYPE_E3DCOLOR:
            v = b->getE3dcolor(i).u;
            break;
// One case for a type wider than four bytes. Stem is pasted into the getter's name, so Point2
// calls getPoint2; the value goes into a local first because out_of_line needs an address.
#define RO_WIDE(T, Stem)                                                                                                         \
  case DataBlock::T:                                                                                                             \
  {                                                                                                                              \
    auto x = b->get##Stem(i);                                                                                                    \
    out_of_line(&x, sizeof(x));                                                                                                  \
    break;                                                                                                                       \
  }
            RO_WIDE(TYPE_POINT2, Point2)
            RO_WIDE(TYPE_POINT3, Point3)
            RO_WIDE(TYPE_POINT4, Point4)
            RO_WIDE(TYPE_IPOINT2, IPoint2)
            RO_WIDE(TYPE_IPOINT3, IPoint3)
            RO_WIDE(TYPE_MATRIX, Tm)
            RO_WIDE(TYPE_INT64, Int64)
#undef RO_WIDE
        }
        put32(ps + 8 * (size_t)i, v);
        // The entry's second word: the name's number in the low 16 bits and the type above it, so
        // number 2 with type t becomes t * 65536 + 2. A number of 65536 or more would run into the
        // type.
        uint32_t nt = (uint32_t)ids[b->getParamName(i)] | (uint32_t)b->getParamType(i) << 16;
        put32(ps + 8 * (size_t)i + 4, nt);
      }
    }
    return img;
  }
};

// --- compressed data --------------------------------------------------------

std::string zlib_stream(const std::string &data, bool raw)
{
  DynamicMemGeneralSaveCB out(tmpmem);
  {
    // The scope ends the packer before the bytes are taken. finish writes out what the compressor
    // still holds; without it the stream would lack its end.
    ZlibSaveCB z(out, 9, raw);
    z.write(data.data(), (int)data.size());
    z.finish();
  }
  return saved(out);
}

std::string zstd_stream(const std::string &data)
{
  // Source and destination are both memory streams; the length is given twice, once to bound the
  // reader and once to tell the compressor how much to take.
  InPlaceMemLoadCB in(data.data(), (int)data.size());
  DynamicMemGeneralSaveCB out(tmpmem);
  z321_deflate_d(out, in, (int)data.size(), 1 << 20);
  return saved(out);
}

// The stream's form: the properties byte, the dictionary size, the coded bytes.
std::string lzma_coded(const std::string &data, bool end_marker)
{
  // Uses liblzma's raw encoder, which writes coded bytes and no header, so the five header bytes
  // are put in front by hand. Any failure gives an empty string.
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  // Has to follow the preset, which fills in a dictionary size of its own. The header below takes
  // its four bytes from this same field, so coder and header agree.
  opt.dict_size = 1 << 16;
  opt.ext_flags = 0;
  // Plain LZMA1 ends its raw stream with an end marker, while LZMA1EXT with no flags set leaves it
  // out. A stream without the marker does not tell a reader where it ends.
  lzma_filter filters[] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) return std::string();
  // Room for header and data in one go, even if the data do not shrink: 1000 bytes get 1000 + 500
  // + 4096 = 5596, of which 5591 are left for coded bytes.
  std::string out(data.size() + data.size() / 2 + 4096, '\0');
  // Packs the three model settings into one byte. Preset 6 has lc 3, lp 0 and pb 2, so this is (2
  // * 5 + 0) * 9 + 3 = 93, or 0x5D.
  out[0] = (char)((opt.pb * 5 + opt.lp) * 9 + opt.lc);
  // The dictionary size, low byte first on any machine: 65536 becomes 00 00 01 00.
  for (int i = 0; i < 4; i++) out[1 + i] = (char)(opt.dict_size >> (8 * i));
  s.next_in = (const uint8_t *)data.data();
  s.avail_in = data.size();
  s.next_out = (uint8_t *)&out[5];
  s.avail_out = out.size() - 5;
  // A single call is enough because all input and all room are given at once. Anything but the end
  // of the stream, a full buffer included, counts as failure.
  const bool done = lzma_code(&s, LZMA_FINISH) == LZMA_STREAM_END;
  // total_out counts the coded bytes alone, so the five header bytes are added back; on failure
  // the buffer shrinks to nothing, header included.
  out.resize(done ? 5 + s.total_out : 0);
  lzma_end(&s);
  return out;
}

// Built by count and character so that mode 0 still gives one byte; a string made from a literal
// zero would be empty.
std::string framed(int mode, const std::string &body)
{
  return std::string(1, (char)mode) + body;
}

// One mode byte, the first part's 32-bit length, then both parts.
std::string two(int mode, const testsupport::Bytes &a, const testsupport::Bytes &b)
{
  // The length is copied in the machine's byte order. With mode 1 and a three-byte first part, a
  // little-endian machine gives 01 03 00 00 00, the three bytes, then the second part, which has
  // no length and runs to the end of the input.
  const uint32_t n = (uint32_t)a.size();
  return std::string(1, (char)mode) + std::string((const char *)&n, 4) + testsupport::string_of(a) + testsupport::string_of(b);
}

// A FlowPs blob: all single cubics (296 bytes, form 0), a constant (1) or a
// two-segment curve (2) among them, a burst.
testsupport::Bytes flow_ps_blob(int form)
{
  // Field order is the whole format here. flow_ps_particle_count walks the same sequence: eight
  // 4-byte fields, four curves, three fields, one curve, fourteen fields, then the count. A field
  // added or dropped here would make it read something else as the count.
  testsupport::FxBlobWriter w;
  auto curve = [&](int i)
  {
    // Which curve departs from the plain cubic depends on the form: the third for form 1, the
    // fifth and last for form 2. Two segments need one split point and eight coefficients, four
    // for each.
    if (form == 1 && i == 2)
      w.constant(0.5f);
    else if (form == 2 && i == 4)
      w.segmented(2, {0.5f}, {0, 1, 0, 0, 0.5f, 0, 0, 0});
    else
      w.cubic(0, 1, 0, 0);
  };
  w.version(2).version(9).i32(4).i32(2).version(2).u32(0xFFFFFFFFu).f32(1).f32(1);
  for (int i = 0; i < 4; i++) curve(i);
  w.version(1).f32(1).f32(0.1f);
  curve(4);
  w.f32(2).f32(0.5f).f32(1).f32(2).f32(0).f32(1).f32(0).f32(9.8f).f32(0.5f).f32(1).f32(0.5f).f32(0.1f).f32(1).f32(1);
  // The 16 is the particle count that the target's size check reads, far below its limit of
  // 100000. The flags differ by form, so the three seeds together show several of them both set
  // and clear.
  w.i32(16).i32(7).ref(0).i32(form).i32(0).flag(form == 1).flag(form == 2).flag(true).flag(form == 2).flag(false);
  w.f32(0).flag(false).f32(1).f32(0).f32(0).f32(0);
  w.visSphere(0, 0, 0, 5).emitter(1, 1, 1, 1, form == 0, false, form);
  return w.data();
}

// An animated-planes blob of either class: three planes in every facing,
// aligned, attached, repeating, sorted (form 0), or one segmented curve and
// a frame grid among constants and cubics, additive (form 1).
testsupport::Bytes anim_planes_blob(int second, int form)
{
  // Both classes are described by the same structure; second matters only at the end, where it
  // chooses the writer.
  testsupport::AnimPlanesBlobDesc d;
  d.shader = form ? 1 : 0, d.sorted = form == 0, d.emitterRadius = 1;
  for (int i = 0; i < 3; i++)
  {
    testsupport::AnimPlaneDesc p;
    // The three planes take facings 0, 1 and 2 and start at 0, 0.1 and 0.2. The middle one is the
    // one that does not repeat.
    p.facing = i, p.startDelay = 0.1f * i, p.repeat = i != 1, p.repeatDelay = 0.2f, p.lifeVar = 0.3f;
    p.alignToNormal = i == 1, p.randomSpinOnNormal = form == 0, p.attachToEmitter = i == 2, p.useEmitterPos = true;
    p.randomSpinDir = true, p.cameraOffset = 0.5f, p.framesX = 4, p.framesY = 2, p.frameRate = form ? -1.f : 2.f;
    p.values[testsupport::AnimPlaneDesc::SCALAR_SPIN] = 0.5f;
    // Gives each plane another mode for the size's timing, 0, 1 and 2, so that one blob covers
    // three.
    p.times[testsupport::AnimPlaneDesc::TIME_SIZE].mode = i;
    if (form)
      p.curve = [i](testsupport::FxBlobWriter &w, int c)
      {
        // Tested before the odd and even rule, so plane 0's size curve is segmented whatever its
        // number. The lambda holds a copy of i because it runs when the blob is written, after the
        // loop variable is gone.
        if (c == testsupport::AnimPlaneDesc::CURVE_SIZE && i == 0)
          w.segmented(2, {0.5f}, {0, 1, 0, 0, 0.5f, 0, 0, 0});
        else if (c % 2)
          w.cubic(1, -0.5f, 0, 0);
        else
          w.constant(1);
      };
    d.planes.push_back(p);
  }
  return second ? testsupport::anim_planes2_blob(d) : testsupport::anim_planes_blob(d);
}

std::string sample_payload()
{
  // The tree's text followed by its own first 100 characters. The repeat gives a compressor a long
  // match to code, and the result is the same on every run.
  DataBlock b;
  sample_tree(b);
  return blk_text(b) + blk_text(b).substr(0, 100);
}

// --- the updater's documents -----------------------------------------------

void sample_value(KoParserVal &root)
{
  // One document for both the bencode and the JSON seed: strings, numbers, a truth value, nested
  // tables and arrays of tables.
  root.at("announce").assign("http://127.0.0.1:6881/announce");
  root.at("size").assign(123456789L);
  root.at("private").assign(true);
  KoParserVal &info = root.at("info");
  info.at("name").assign("content");
  info.at("piece length").assign(262144L);
  // The explicit length keeps all four bytes; without it the string would end at the zero after
  // two. The last byte, 0xFF, is never valid in UTF-8.
  info.at("pieces").assign(std::string("\x01\x02\0\xFF", 4));
  KoParserVal file;
  file.at("length").assign(42L);
  KoParserVal dir, leaf;
  dir.assign("dir");
  leaf.assign("file.bin");
  file.at("path").assign(KoParserVal::Array{dir, leaf});
  // The same file entry twice, which gives an array with more than one table in it.
  KoParserVal::Array files{file, file};
  info.at("files").assign(files);
  // A line break, a tab, quotes and a two-byte UTF-8 letter: JSON has to escape the first three,
  // and bencode has to count bytes and not letters.
  root.at("text").assign("line\n\t\"quoted\" \xC3\xA9");
}
} // namespace

namespace
{
// Shader-dump descriptions: a small one and one with every kind of table.
const char *const SHDUMP_DESCRIPTIONS[] = {
    "global { name:t=\"g\"; type:t=\"color4\"; value:p4=1,2,3,4; }\n"
    "stcode { name:t=\"s\"; op:t=\"GET_GVEC 0 g\"; op:t=\"VPR_CONST 4 0\"; }\n"
    "class { name:t=\"a\"; code { pass { } } }\n",
    R"(kind:t="dump"
maxRegSize:i=32
global { name:t="viewportRect"; type:t="color4"; value:p4=0.5,0.25,-1,1; }
global { name:t="level"; type:t="real"; value:r=0.7; }
global { name:t="fontTex"; type:t="texture"; }
interval { type:t="global"; var:t="level"; threshold:r=0.5; threshold:r=1.5; }
interval { type:t="material"; var:t="scale"; threshold:r=1; }
stcode { name:t="gui"; op:t="GET_GVEC 0 viewportRect"; op:t="VPR_CONST 0 0"; op:t="GET_GTEX 4 fontTex"; op:t="TEXTURE 0 4"; }
stcode { name:t="frame"; op:t="BLK_ICODE_LEN 4"; op:t="STATIC_BLOCK 0 1 0 0 8 0"; op:t="IMM_SVEC1 0 1.0"; op:t="VPR_CONST 8 0"; op:t="CALL_FUNCTION time_phase 4 5 6"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; form:t="headed"; }
class {
  name:t="gui_default"
  var { name:t="scale"; type:t="real"; value:r=2; }
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; }
  init { var:t="tex"; op:t="TEXTURE 0"; }
  stVariants { mapType:t="LOOKUP"; piece { interval:i=1; mul:i=1; } code:i=0; code:i=0; }
  code {
    dynVariants { mapType:t="QLOOKUP"; piece { interval:i=0; mul:i=1; } key:i=0; code:i=0; key:i=2; code:i=0; }
    pass { rpass:t="main"; support:i=1; gvm { var:t="level"; ofs:i=4; } }
    stVar { var:t="tex"; ofs:i=0; }
    init { ofs:i=16; op:t="DIFFUSE"; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
  }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="global_frame"; layerMask:i=3; layerValue:i=1; stcode:t="frame"; support:i=0; }
)",
};
} // namespace

// The name is compared exactly, so a renamed target gets no seeds and no complaint. Branches whose
// writers can fail add a seed on success only, hence a list may be shorter than the branch
// suggests.
std::vector<std::string> zfuzz::seeds_for(const std::string &target)
{
  namespace shdump = testsupport::shdump;
  // Made on every call, whichever branch runs; the block text, binary, read-only and file system
  // branches share it.
  DataBlock tree;
  sample_tree(tree);
  Seeds s;
  if (target == "blkText")
  {
    s.push_back(blk_text(tree));
    // What no writer emits: directives, comments and several statements on a line.
    s.push_back("sub{a:i=1;} sub{a:i=2;} \"@override:sub[2]\"{ \"@override:a\":i=5; b:t='x' }\r\n"
                "// line\r\n/* block */ c:r=1e3; d:p2=1,2; e:c=1,2,3,4; f:b=no; g:i64=-5\r\n"
                "x{ y{ z{} } } \"@delete:x\"{} \"@clone-last:copy\"{}\r\n");
  }
  else if (target == "blkBinary")
  {
    s.push_back(blk_binary(tree, true));
    s.push_back(blk_binary(tree, false));
    // A tree without names, parameters or children, for the counts of zero that sample_tree does
    // not have at its root.
    DataBlock empty;
    s.push_back(blk_binary(empty, true));
  }
  else if (target == "roDataBlock")
  {
    // A new writer for the one tree, since a RoWriter keeps its image and names. The image goes
    // out twice: bare under mode 0, and under mode 1 behind its 32-bit size.
    std::string img = RoWriter().write(tree);
    uint32_t n = (uint32_t)img.size();
    s.push_back(framed(0, img));
    s.push_back(framed(1, std::string((const char *)&n, 4) + img));
  }
  else if (target == "vromfsMem")
  {
    // A text file, a binary one and an empty one. The same contents are then written stored and in
    // two compressed forms, so the seeds differ in packing alone.
    testsupport::VromfsWriter w({{"config.blk", blk_text(tree)}, {"data/config.bin", blk_binary(tree, true)}, {"empty.txt", ""}});
    for (auto pack : {testsupport::VromfsPack::Stored, testsupport::VromfsPack::Zlib, testsupport::VromfsPack::Zstd})
    {
      testsupport::Bytes img = w.image({.pack = pack});
      s.push_back(std::string(img.begin(), img.end()));
    }
  }
  else if (target == "resPackHeaders")
  {
    auto str = [](const testsupport::Bytes &b) { return std::string(b.begin(), b.end()); };
    testsupport::GrpPackWriter g;
    // Holds on purpose a second "a", an unnamed entry and a reference record with -1 and an empty
    // list, next to ordinary entries.
    g.add("a", "AAAA").add("b", "BB").addUnnamed("u").add("a", "dup").addRef(0, 1, {1, 2}).addRef(-1, 2, {});
    testsupport::DxpPackWriter d;
    d.add("t1?Q1", 0x31, 8, 8, "tttttttttt").add("t2", 0x35, 4, 4, "xx").add("t3", 1, 1, 1, "");
    // In the mode byte bit 0 goes with the texture pack and bit 1 with a whole file as against a
    // header cache: 2 and 0 for the first writer, 3 and 1 for the second.
    s.push_back(framed(2, str(g.file())));
    s.push_back(framed(0, str(g.headerCache())));
    s.push_back(framed(3, str(d.file())));
    s.push_back(framed(1, str(d.headerCache())));
  }
  else if (target == "flowPsBlob")
  {
    for (int form = 0; form < 3; form++) s.push_back(testsupport::string_of(flow_ps_blob(form)));
  }
  else if (target == "flowPs2Blob")
  {
    // A plain flow, a sorted two-segment one with turbulence and a burst,
    // and an emitter flow (class byte 1).
    for (int form = 0; form < 2; form++)
    {
      // Fifty particles stay well under the count at which the target skips a blob. The
      // description is new for each form, so form 1's settings do not leak into form 0.
      testsupport::FlowPs2BlobDesc d;
      d.particleCount = 50, d.randomVel = 1, d.gravity = 2, d.rotSpeed = 0.5f, d.framesX = 2, d.framesY = 2;
      if (form == 1)
      {
        d.sorted = true, d.burst = true, d.turbStrength = 1, d.turbScale = 0.5f, d.turbTimeSpeed = 1, d.velocityStretch = 0.1f;
        d.curve = [](testsupport::FxBlobWriter &w, int i) {
          i == 3 ? w.segmented(2, {0.5f}, {0, 2, 0, 0, 1, 0, 0, 0}) : w.cubic(0, 1, 0, 0);
        };
      }
      // The class byte in front: the target takes even values as FlowPs2 and odd ones as
      // EmitterFlowPs.
      s.push_back(std::string(1, '\0') + testsupport::string_of(testsupport::flow_ps2_blob(d)));
    }
    testsupport::EmitterFlowPsBlobDesc e;
    e.turbStrength = 1, e.randomVel = 1;
    s.push_back(std::string(1, '\1') + testsupport::string_of(testsupport::emitter_flow_ps_blob(e)));
  }
  else if (target == "bloodPsBlob" || target == "blood2PsBlob")
  {
    // Plain curves; segmented and identity curves in a frame grid, sorted;
    // Blood2Ps also with its own emitter.
    const bool second = target == "blood2PsBlob";
    for (int form = 0; form < 3; form++)
    {
      testsupport::BloodPsBlobDesc d;
      d.speed = 1, d.spread = 0.5f, d.splashLead = 0.05f, d.maxSurfaceAngle = 90, d.wallAngle = 45, d.spawnRate = 2;
      if (form >= 1)
      {
        d.framesX = 4, d.framesY = 2, d.floorFrames = 3, d.wallFrames = 2, d.shader.sorted = true;
        d.curve = [](testsupport::FxBlobWriter &w, int i)
        {
          // blood_ps_pool_size passes 2 + 4 + 1 = 7 curves on its way to the counts; 6 is the last
          // index. A segmented curve is longer than a cubic, so the fields after it move.
          if (i == 6)
            w.segmented(2, {0.5f}, {0, 2, 0, 0, 1, 0, 0, 0});
          else
            w.cubic(0, 1, 0, 0);
        };
      }
      // Only the third Blood2Ps form has an emitter of its own, which makes the target's emitter
      // checks see both cases.
      d.useEmitter = second && form == 2, d.emitterRadius = 0.5f;
      s.push_back(testsupport::string_of(second ? testsupport::blood2_ps_blob(d) : testsupport::blood_ps_blob(d)));
    }
  }
  else if (target == "insectsPsBlob")
  {
    testsupport::InsectsPsBlobDesc d;
    s.push_back(testsupport::string_of(testsupport::insects_ps_blob(d)));
    // Changes the same description further, so the second blob keeps the first one's other values.
    // A radius of 0 makes the emitter a point.
    d.depthSorted = true, d.shaderKind = 1, d.emitterRadius = 0, d.flySpeedVar = 1;
    s.push_back(testsupport::string_of(testsupport::insects_ps_blob(d)));
  }
  else if (target == "trailFxBlobs")
  {
    // The leading byte tells the three classes apart: 0 trail, 1 trail flow, 2 lightning.
    testsupport::TrailFxBlobDesc t;
    s.push_back(std::string(1, '\0') + testsupport::string_of(testsupport::trail_fx_blob(t)));
    testsupport::TrailFlowFxBlobDesc f;
    f.burst = true, f.gravity = 1, f.friction = 2, f.wanderFreq = 3, f.wanderSpeed = 1;
    s.push_back(std::string(1, '\1') + testsupport::string_of(testsupport::trail_flow_fx_blob(f)));
    testsupport::LightningFxBlobDesc l;
    l.displacement = 1;
    s.push_back(std::string(1, '\2') + testsupport::string_of(testsupport::lightning_fx_blob(l)));
  }
  else if (target == "flareLightBlob")
  {
    // A lens flare with two elements and a distance fade, a flare, a light.
    testsupport::LensFlareBlobDesc lf;
    // Element 0 keeps the defaults, while element 1 gets a negative scale along the axis and a
    // rotation curve.
    lf.elements.resize(2);
    lf.elements[1].axisPos.scale = -1, lf.elements[1].rotation.curve = testsupport::curve_identity();
    // The fade starts at 10 and ends at 20; a start before the end leaves a real stretch in which
    // the flare fades.
    lf.fadeStartDist = 10, lf.maxDist = 20, lf.repeat = true;
    s.push_back(std::string(1, '\0') + testsupport::string_of(testsupport::lens_flare_blob(lf)));
    s.push_back(std::string(1, '\1') + testsupport::string_of(testsupport::flare_fx_blob({})));
    testsupport::LightFxBlobDesc l;
    // The curve is written by a temporary writer whose bytes are copied into l before the
    // statement ends.
    l.rFunc = testsupport::FxBlobWriter().segmented(2, {0.5f}, {0, 1, 0, 0, 1, -1, 0, 0}).data();
    s.push_back(std::string(1, '\2') + testsupport::string_of(testsupport::light_fx_blob(l)));
  }
  else if (target == "animPlanesBlob")
  {
    // Class byte 0 or 1 times two forms gives four seeds.
    for (int second = 0; second < 2; second++)
      for (int form = 0; form < 2; form++)
        s.push_back(std::string(1, (char)second) + testsupport::string_of(anim_planes_blob(second, form)));
  }
  else if (target == "compoundPsBlob")
  {
    // Empty slots with their placements, spins and delays, own and shared emitter.
    testsupport::CompoundPsBlobDesc d;
    // Fills the first and the last of the slots touched here, 0 and 7, and leaves the others at
    // their defaults. The second seed below keeps these settings and adds the shared emitter.
    d.slots[0].offset[0] = 1, d.slots[0].rotSpeed[2] = 0.25f, d.slots[0].delay = 0.5f, d.slots[0].emitDuration = 1;
    d.slots[7].scale[1] = 2, d.slots[7].rot[0] = 1.5f;
    s.push_back(testsupport::string_of(testsupport::compound_ps_blob(d)));
    d.shareEmitter = true, d.emitterRadius = 2;
    s.push_back(testsupport::string_of(testsupport::compound_ps_blob(d)));
  }
  else if (target == "leavesPsBlob")
  {
    testsupport::LeavesPsBlobDesc d;
    s.push_back(testsupport::string_of(testsupport::leaves_ps_blob(d)));
    d.atlasColumns = 4, d.atlasRows = 2, d.sorted = true, d.fadeIn = 1, d.fadeOut = 1, d.swingDeviation = 0.5f;
    // Replaces the default progress with a two-segment curve, so that the second seed covers a
    // curve of another length than the first.
    d.progressCurve = testsupport::FxBlobWriter().segmented(2, {0.5f}, {0, 2, 0, 0, 1, 0, 0, 0}).data();
    s.push_back(testsupport::string_of(testsupport::leaves_ps_blob(d)));
  }
  else if (target == "rainPsBlob")
  {
    testsupport::RainPsBlobDesc d;
    s.push_back(testsupport::string_of(testsupport::rain_ps_blob(d)));
    // Spread is given to one component of the velocity only, and gravity is off, so motion in the
    // second seed comes from the velocities alone.
    d.atlasColumns = d.atlasRows = 2, d.gravity = 0, d.velVar[0] = 1, d.emitterRadius = 2;
    d.alpha = testsupport::FxBlobWriter().constant(2).data();
    d.sizeCurve = testsupport::FxBlobWriter().segmented(2, {0.5f}, {0, 2, 0, 0, 1, 0, 0, 0}).data();
    s.push_back(testsupport::string_of(testsupport::rain_ps_blob(d)));
  }
  else if (target == "shellsPsBlob")
  {
    testsupport::ShellsPsBlobDesc d;
    s.push_back(testsupport::string_of(testsupport::shells_ps_blob(d)));
    // Each change stays for the seeds after it: the second has a mesh without normals, the third
    // no mesh but still the spread of 0.5.
    d.spread = 0.5f, d.normals.clear();
    s.push_back(testsupport::string_of(testsupport::shells_ps_blob(d)));
    d.withMesh = false;
    s.push_back(testsupport::string_of(testsupport::shells_ps_blob(d)));
  }
  else if (target == "bakedFxBlob")
  {
    // A keyed quad in each facing mode and a mesh object.
    testsupport::BakedFxBlobDesc d;
    // One triangle given as four indices, the last vertex repeated, so the four-cornered form has
    // an edge of zero length.
    d.meshes.push_back(
        {{{0, 0, 0, 0xFFFFFFFFu, 0, 0, 0}, {1, 0, 0, 0xFF00FF00u, 1, 0, 0}, {0, 1, 0, 0xFFFF0000u, 0, 1, 0}}, {0, 1, 2, 2}});
    for (int mode : {0, 0x100, 0x200})
    {
      testsupport::BakedObjectDesc o;
      o.shader = mode | 2, o.startTime = 0, o.endTime = 2;
      // The second and third keys share position and time. The stretch between them is zero long,
      // which matters to code that divides by the distance between keys.
      o.pos = {{0, 0, 0, 0}, {1, 2, 3, 1}, {1, 2, 3, 1}};
      // From no turn to a quarter turn about z, written with its signs reversed. Both signs mean
      // the same turn, but the product with the first key is negative, so blending has to deal
      // with the longer way round.
      o.rot = {{0, 0, 0, 1, 0}, {0, 0, -0.7071068f, -0.7071068f, 2}};
      o.scale = {{1, 1, 1, 0}, {2, 2, 2, 2}};
      // These keys end at time 1 while the object lives to 2, so its second half lies past the
      // last key.
      o.color = {{0xFF000000u, 0}, {0x00FFFFFFu, 1}};
      d.objects.push_back(o);
    }
    testsupport::BakedObjectDesc m;
    // An object with a mesh and no keys of its own beyond the defaults.
    m.mesh = 0, m.endTime = 5;
    d.objects.push_back(m);
    s.push_back(testsupport::string_of(testsupport::baked_fx_blob(d)));
  }
  else if (target == "grpPack" || target == "grpPackFile")
  {
    using namespace testsupport;
    const uint32_t FX = 0x88B7A117u, TEX = 0xFA2D34B4u;
    GrpPackWriter a, b, c;
    // The references cover an entry of the other pack, an empty name, the entry itself and a
    // texture. "shared" is named here without data; pack b brings the data.
    a.addRes("fx/a", FX, "alpha", {"fx/b", "", "fx/a", "tex/t"})
        .addRes("tex/t", TEX, std::string(40, 't'))
        .addRealNoData("shared", FX)
        .addRes("fx/c", FX, "charlie", {"fx/a"})
        .addGame("fx/alias", "fx/c", FX, {"tex/t"})
        .addRes("one/x", 1, "x");
    // "fx/b" refers back to "fx/a", which refers to it, so the two packs together hold a cycle
    // that neither closes alone.
    b.addRes("fx/b", FX, "bravo", {"fx/a"}).addReal("shared", FX, "shared data").addGame("fx/d", "shared", FX);
    c.add("raw", "RRRR").addUnnamed("u").addRef(0, -1, {0, 0xFFFF});
    s.push_back(two(0, a.file(), b.file()));
    s.push_back(two(1, a.file(), b.file()));
    // The same two packs in the other order, so that the data of "shared" come before its entry
    // without data.
    s.push_back(two(2, b.file(), a.file()));
    s.push_back(two(0, a.file(), c.file()));
    // A header cache in place of a pack, with an empty second part: the 32-bit length then covers
    // all the rest of the input.
    s.push_back(two(0, a.headerCache(), Bytes()));
    if (target == "grpPackFile")
    {
      // Through the read-ahead reader; the first file replaced by the second
      // pack after the scan, read each way.
      s.push_back(two(4, a.file(), b.file()));
      s.push_back(two(8, a.file(), b.file()));
      // 12 is 8 and 4 together, the replaced file read through the read-ahead reader. Here the
      // replacement has the same bytes as the file it replaces.
      s.push_back(two(12, a.file(), a.file()));
    }
  }
  else if (target == "fxResRecords")
  {
    using namespace testsupport;
    DdsxDesc d;
    d.w = d.h = 4;
    const Bytes ddsx = tex_record_ddsx(write_ddsx(d, Bytes(64, 0x5A))), named = tex_record_named("fx/smoke");
    FxBlobWriter refs;
    // The 5 is the number of references that follow and has to match them. After 0, 1 and 2 come a
    // distant index, 7, and the negative -1.
    refs.version(1).i32(5).ref(0).ref(1).ref(2).ref(7).ref(-1);
    s.push_back(two(0, named, fx_record("RefFx", refs.data())));
    // The class name in lower case, with the same parameters as the seed before, so only the
    // spelling of the name is tried.
    s.push_back(two(1, named, fx_record("reffx", refs.data())));
    s.push_back(two(3, ddsx, fx_record("RefFx", refs.data())));
    s.push_back(two(2, tex_record_named("abcde"), fx_record("FlowPs", flow_ps_blob(0))));
    s.push_back(two(1, ddsx, fx_record("FlowPs", flow_ps_blob(2))));
    // A record whose class name is made up, for the path where no class is found.
    s.push_back(two(0, named, fx_record("NoSuchClass", refs.data())));
  }
  else if (target == "dxpPack")
  {
    using namespace testsupport;
    auto str = [](const Bytes &b) { return std::string(b.begin(), b.end()); };
    // Hides the function of the same name for this branch but writes the same layout: mode,
    // length, first file, second file. Bit 0 of the mode makes the target load the second file in
    // patch mode.
    auto two = [&](int mode, const Bytes &a, const Bytes &b)
    {
      const uint32_t n = (uint32_t)a.size();
      return std::string(1, (char)mode) + std::string((const char *)&n, 4) + str(a) + str(b);
    };
    auto tex = [](int w, int h, int levels, uint32_t flags, int hq, DdsxPack pack)
    {
      DdsxDesc d;
      d.w = (uint16_t)w, d.h = (uint16_t)h, d.levels = (uint8_t)levels, d.flags = flags, d.hqPartLevels = (uint8_t)hq;
      d.pack = pack;
      uint32_t sz = 0;
      // Adds up all levels, because the pixel data must be exactly as long as the header's levels
      // need. The bytes i * 7 do not repeat within 256, so a shifted level does not look like the
      // right one.
      for (int l = 0; l < levels; l++) sz += ddsx_surface_size(d, l);
      Bytes px(sz);
      for (uint32_t i = 0; i < sz; i++) px[i] = (unsigned char)(i * 7);
      return write_ddsx(d, px);
    };
    DxpPackWriter base, hq, plain;
    // The base of "a*" is 16 by 16 and announces 2 further levels; the part in the other pack has
    // 64 by 64 and 32 by 32, which halve down to just that base.
    base.addDdsx("a*", tex(16, 16, 1, 0, 2, DdsxPack::zlib)).addDdsx("b*?Q1", tex(8, 8, 2, 0, 0, DdsxPack::none));
    // "b*?Q1" is in both packs with different sizes, so loading the second file meets a name that
    // is already there.
    hq.addHqPart("a*", tex(64, 64, 2, 0x80000, 0, DdsxPack::lzma)).addDdsx("b*?Q1", tex(4, 4, 1, 0, 0, DdsxPack::none));
    // Two by two texels of four bytes are 16, the length of this text.
    plain.add("c", 21, 2, 2, "0123456789abcdef");
    s.push_back(two(0, base.file(), hq.file()));
    s.push_back(two(1, base.file(), hq.file()));
    s.push_back(two(0, plain.file(), plain.headerCache()));
    // An empty pack first, then one whose file is cut short.
    s.push_back(two(0, DxpPackWriter().file(), base.file(nullptr, DxpBroken::CutFile)));
  }
  else if (target == "locCsv")
  {
    const std::string csv = "\"<ID|readonly|noverify>\";\"<English>\";\"<Russian>\";\"<French>\"\r\n"
                            "menu/start;Start;\"\xD0\x9F\xD1\x83\xD1\x81\xD0\xBA\";\"D\xC3\xA9marrer\"\r\n"
                            "menu/quote;\"say \"\"hi\"\"; then\";\"a\\nb\";\"\\t\"\r\n"
                            "\"multi\nline\";one\ntwo;;\r\n";
    // All four values of the two low mode bits get the same table; the last copy also begins with
    // the UTF-8 byte order mark. The table has doubled quotes, separators inside quotes and an
    // identifier that spans two lines.
    s.push_back(framed(0, csv));
    s.push_back(framed(2, csv));
    s.push_back(framed(1, csv));
    s.push_back(framed(3, "\xEF\xBB\xBF" + csv));
  }
  else if (target == "sqCompiler")
  {
    // The first byte chooses line information.
    const std::string script = "local t = {a = 1, b = [1, 2.5, \"s\"], [3] = 0x10L}\n"
                               "function f(x, y = 2) { local g = function(...) { return 0 } return x < y ? x : y }\n"
                               "class A extends B { constructor() { base.constructor() } static n = 1 }\n"
                               "enum E { X = 1, Y }\n"
                               "const C = @\"v\\\"\n"
                               "foreach (k, v in t) { if (k == null) continue; else break }\n"
                               "for (local i = 0; i < 3; i++) switch (i) { case 1: i += 1; default: }\n"
                               "try { throw \"x\" } catch (e) { yield e }\n"
                               "while (false) do { delete t.a } while (0) /* c */ // d\n";
    // The same script with line information and without, so a difference between the runs comes
    // from that switch alone.
    s.push_back(std::string(1, '\1') + script);
    s.push_back(std::string(1, '\0') + script);
  }
  else if (target == "sqRun")
  {
    // Straight-line code (no loop, call, class or delegate), so that it runs.
    s.push_back("local t = {a = 1, b = [1, 2.5, \"s\"]}\n"
                "local x = t.a + 10L * 3 - 7 / 2 % 5 + (1 << 65) + (-8 >>> 60) + ~3;\n"
                "local y = 1.5 / 0 + 5 / 0 + \"k\" + x + null + true;\n"
                "t.c <- x < 2.5 && y != null || t.b[1] >= 1;\n"
                "t.a += 2; t.a++; delete t.c;\n"
                "try { t.missing.z = 1; } catch (e) { t.err <- e + typeof e; }\n"
                "local s = \"abc\"[-1] + (clone t.b)[2] + (\"b\" in t);\n"
                "throw s;\n");
  }
  else if (target == "sqClosureStream")
  {
    // Straight-line code that runs once loaded, and code of every kind.
    const std::string straight = "local t = {a = 1, b = [1, 2.5, \"s\"]}\n"
                                 "local x = t.a + 10L * 3 - 7 / 2 % 5 + 0x123456789L + ~3;\n"
                                 "t.c <- x < 2.5 && t.b[1] >= 1 ? \"y\" + x : null;\n"
                                 "try { t.missing.z = 1 } catch (e) { t.err <- e + typeof e }\n"
                                 "return clone t;\n";
    const std::string nested = "function f(a, b = 2) { local g = function(x) : (a) { return x + a } return g(b) }\n"
                               "function gen(...) { foreach (v in vargv) yield v }\n"
                               "class A { x = 1; static y = 2; function m() { return x } }\n"
                               "while (f(1) < 0) { break }\n"
                               "return [f(1), A().m(), resume gen(1, 2)];\n";
    for (bool lineinfo : {false, true})
    {
      // Two scripts times two settings give four streams. If the script language changes so that
      // one no longer compiles, its stream silently becomes empty.
      s.push_back(compiled_script(straight, lineinfo));
      s.push_back(compiled_script(nested, lineinfo));
    }
  }
  else if (target == "sqLoc")
  {
    // A text, a zero byte, the number n, the string s.
    const char *const texts[] = {"Hello, {s}! {n} {n=file/files}", "{n=a/b", "x{n=/s}{n=}{n={n=a}}", "{s}{s}{n}{n=one/few/many}"};
    // Four texts times three numbers, twelve seeds. The number is one raw signed byte, so -5 is
    // 0xFB; 1, 3 and -5 stand for a single item, several and a negative count.
    for (const char *t : texts)
      for (char n : {char(1), char(3), char(-5)}) s.push_back(std::string(t) + std::string(1, '\0') + n + "Ann");
  }
  else if (target == "sqRegexp")
  {
    // A pattern, a zero byte, a text.
    const char *const cases[][2] = {
        {"a(b)?c", "xac abc"},
        {"^[a-z_][\\w]*$", "name_1"},
        {"(\\d+)\\.(\\d+)", "v 12.345 and 6.7"},
        {"(?:ab|cd)+e{1,3}", "abcdabee cdeee"},
        {"\\bfoo\\B[^ ]x{2,}", "foobarxxx foo x"},
        {"[\\s\\-+]*[0-9a-fA-F]?$", " -+f"},
        {"a||b.*$", "|bcd"},
    };
    // The separator is built by count, because a zero inside a literal would end the string there.
    for (const auto &c : cases) s.push_back(std::string(c[0]) + std::string(1, '\0') + c[1]);
  }
  else if (target == "shaderDump")
  {
    shdump::Shape shape;
    std::vector<uint8_t> d = shdump::build(shape);
    s.push_back(std::string(d.begin(), d.end()));
    // The second shape starts from the first one's defaults with the blocks taken away, one class
    // and code of its own.
    shape.blocks.clear();
    shape.classes = {"one"};
    shape.stcode = {{0x00300000 | 0, 0x0000000E | (4 << 8)}, {0x00000005 | (1 << 8) | (0x3F80 << 16)}};
    d = shdump::build(shape);
    s.push_back(std::string(d.begin(), d.end()));
    testsupport::Bytes b;
    if (testsupport::ShaderDumpBuilder().build(SHDUMP_DESCRIPTIONS[1], b)) s.push_back(testsupport::string_of(b));
  }
  else if (target == "matProps")
  {
    // The record, the class name, and the three variable records of "fz".
    std::string b(168 + 8 + 48, '\0');
    // Writes without a bounds check: offset and length must stay inside the 168 + 8 + 48 = 224
    // bytes reserved above.
    auto put = [&](size_t at, const void *v, size_t n) { memcpy(&b[at], v, n); };
    const float diffuse[4] = {1, 0.5f, 0.25f, 1}, scale = 2;
    // The offsets follow from that layout: the name starts right after the 168-byte record, the
    // variables 8 bytes later at 176, and three of 16 bytes each end at 224. Moving one part means
    // changing these numbers too.
    const int32_t name_ofs = 168, vars_ofs = 176, vars = 3, tex[2] = {0, 3};
    put(0, diffuse, 16);
    put(68, &name_ofs, 4);
    put(80, tex, 8);
    put(144, &vars_ofs, 4);
    put(148, &vars, 4);
    b[160] = (char)0xFF, b[161] = 3;
    memcpy(&b[168], "fz", 3);
    // Gives the first variable a value; the records of the other two stay zero.
    put(176, &scale, 4);
    s.push_back(b);
  }
  else if (target == "shaderElem")
  {
    testsupport::Bytes b;
    for (const char *d : SHDUMP_DESCRIPTIONS)
      if (testsupport::ShaderDumpBuilder().build(d, b)) s.push_back(testsupport::string_of(b));
    // A described class with material and global intervals, two passes and texture slots.
    shdump::Shape shape;
    shape.maxRegSize = 32;
    // One threshold divides an interval in two, so each of these gives a choice of two.
    shape.intervals = {{1, "scale", 0, {1.f}}, {0, "", 0, {0.5f}}};
    shdump::ClassDesc c;
    c.name = "quad";
    c.vars = {{"tex", 3, {-1}}, {"scale", 1, {2}}, {"tint_m", 2, {1, 1, 1, 1}}};
    c.staticInit = {0, 16, 2, 58};
    // The multipliers 1 and 2 over two-way intervals number the variants 0 to 3, which is why four
    // codes are made below.
    c.st.pieces = {{2, 1}, {3, 2}};
    c.codes.resize(4);
    for (shdump::CodeDesc &code : c.codes)
    {
      // The offset is in the upper half and the variable's index in the lower one: "tex" at 0,
      // "scale" at 16, "tint_m" at 32.
      code.stVarMap = {0u << 16 | 0, 16u << 16 | 1, 32u << 16 | 2};
      code.initCode = {48, 16 | 1 << 8};
      code.channels = {0, 0, 0x20000, 0, 0, 0};
      code.dyn.pieces = {{0, 1}, {2, 3}};
      code.dyn.mapType = 1;
      // Six entries, because multiplier 3 leaves room for three choices below it and the second
      // interval doubles them. The entries 0 and 1 are the numbers of the two passes; the other
      // two name no pass that exists here.
      code.dyn.mapData = {0, 1, 0xFFFE, 1, 0, 0xFFFF};
      code.passes = {{{0, 0, 0, 1}}, {{0, 0, 0, 1}, {0xFFFF, 0, 0, 1}}};
      code.gvm = {{1, 0}};
    }
    shape.classDescs = {c};
    shape.stcode = {{0x00300000 | 0, 0x0000000E | (4 << 8), 0x0B | (8 << 8), 0x10 | (8 << 20), 0x11 | (4 << 16)},
                    {0x25 | (1 << 16)}};
    const std::vector<uint8_t> d = shdump::build(shape);
    s.push_back(std::string(d.begin(), d.end()));
  }
  else if (target == "shdumpDescription")
    for (const char *d : SHDUMP_DESCRIPTIONS) s.push_back(d);
  else if (target == "texAtlasDesc" || target == "texAtlasBin")
  {
    using testsupport::AtlasEntry;
    using testsupport::AtlasTex;
    // Beside ordinary pictures and a run of three it holds "off", which starts at 80 in a texture
    // 64 wide, and a second texture of width 0.
    const std::string full = testsupport::atlas_blk(
        {AtlasTex{"a.ddsx",
                  64,
                  32,
                  {{"p", 0, 0, 16, 16, 0}, {"run", 0, 16, 8, 8, 1, true, 3, 1}, {"m", 16, 0, 16, 16, 3}, {"off", 80, 0, 4, 4}}},
         AtlasTex{"/b.ddsx", 0, 16, {{"q", 0, 0, 1, 1}}}});
    // Sizes given as reals, an empty picture name and a count of -2: text that parses as a tree
    // but does not fit what an atlas expects.
    const std::string stray = "tex{ name:t=\"x\"; wd:r=16; ht:r=16; pic{ name:t=\"\"; } stripe{ count:i=-2; prefix:t=\"r\" } }\n";
    testsupport::DdsxDesc d;
    d.w = d.h = 4;
    const testsupport::Bytes tex = testsupport::write_ddsx(d, testsupport::Bytes(64, 0));
    // Both atlas targets use the same descriptions; the binary one gets each wrapped together with
    // one small texture.
    for (const std::string &desc : {full, stray})
      if (target == "texAtlasDesc")
        s.push_back(desc);
      else
        s.push_back(testsupport::string_of(testsupport::ta_bin_bytes(desc, tex)));
  }
  else if (target == "svgRaster")
  {
    s.push_back("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"16\"><rect width=\"16\" height=\"16\" "
                "fill=\"red\"/><circle cx=\"16\" cy=\"8\" r=\"5\" fill=\"#0f0\" fill-opacity=\".5\"/></svg>");
    // Has a view box but no width or height, so the size has to come from elsewhere, and text
    // filled through a gradient.
    s.push_back("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 20\"><path d=\"M0 0L10 20Z\" stroke=\"blue\"/>"
                "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#fff\"/></linearGradient>"
                "<text x=\"1\" y=\"9\" fill=\"url(#g)\">A</text></svg>");
  }
  else if (target == "jpegLoad")
  {
    using namespace testsupport;
    // Neither 19 nor 11 is a multiple of 8, so the right and bottom blocks are only partly covered
    // by the picture.
    const Picture pic = made_picture(19, 11, {.seed = 4, .block = 3});
    for (JpegKind k : {JpegKind::Rgb, JpegKind::Grey, JpegKind::Cmyk, JpegKind::CmykNoAdobe, JpegKind::TwoComponents})
    {
      Bytes b;
      if (jpeg_bytes(pic, {.kind = k, .quality = 80}, b)) s.push_back(string_of(b));
    }
    Bytes b;
    // A full-chroma picture whose data are cut off, for a decoder that runs out of input midway.
    if (jpeg_bytes(pic, {.fullChroma = true, .broken = JpegBroken::CutData}, b)) s.push_back(string_of(b));
  }
  else if (target == "tgaLoad")
  {
    using namespace testsupport;
    const Picture pic = made_picture(9, 5, {.seed = 2, .block = 2, .alpha = true, .colours = 6});
    // In the format's own numbering 2 is plain colour, 3 grey, 9 to 11 the run-length forms of
    // palette, colour and grey. The last entry has a run that does not stop at the end of a row.
    const TgaOptions opts[] = {{.type = 2, .bits = 32},
                               {.type = 2, .bits = 24, .topDown = true},
                               {.type = 2, .bits = 16, .rightToLeft = true},
                               {.type = 3, .bits = 8},
                               {.type = 10, .bits = 32, .id = "seed"},
                               {.type = 11, .bits = 8},
                               {.type = 9, .bits = 8},
                               {.type = 10, .bits = 24, .broken = TgaBroken::RunAcrossRows}};
    for (const TgaOptions &o : opts)
    {
      Bytes b;
      if (tga_bytes(pic, o, b)) s.push_back(string_of(b));
    }
  }
  else if (target == "psdLoad")
  {
    using namespace testsupport;
    const Picture pic = made_picture(7, 6, {.seed = 3, .block = 2, .alpha = true, .colours = 5});
    // The modes follow the format: 1 is grey, 2 palette, 8 duotone. Five channels are one more
    // than colour and alpha need.
    const PsdOptions opts[] = {{.channels = 4},
                               {.channels = 3, .rle = true},
                               {.channels = 5, .rle = true},
                               {.mode = 1, .rle = true},
                               {.mode = 2},
                               {.mode = 8, .modeData = {1, 2, 3, 4}},
                               {.resources = {1, 2, 3}, .layers = {4, 5}}};
    for (const PsdOptions &o : opts)
    {
      Bytes b;
      if (psd_bytes(pic, o, b)) s.push_back(string_of(b));
    }
  }
  else if (target == "ddsxMipOrder")
  {
    using namespace testsupport;
    // Builds a header and a body of just the length that header calls for, so the reordering is
    // not turned away for its size.
    auto seed = [&](uint32_t flags, int levels, int w, int h)
    {
      DdsxDesc d;
      d.flags = flags, d.levels = (uint8_t)levels, d.w = (uint16_t)w, d.h = (uint16_t)h, d.depth = 4;
      uint32_t total = 0;
      const int faces = (flags & 0x800) ? 6 : 1;
      // A cube has six faces per level and a volume fewer slices at each: depth 4 over three
      // levels makes 4, 2 and 1.
      for (int l = 0; l < levels; l++)
        total += uint32_t(ddsx_surface_size(d, l)) * faces * ((flags & 0x1000) ? std::max(1, 4 >> l) : 1);
      Bytes all = ddsx_header(d, total, 0);
      // Varied bytes let the target notice a level that was lost or doubled, since it compares the
      // sorted data before and after.
      for (uint32_t i = 0; i < total; i++) all.push_back((unsigned char)(i * 7));
      s.push_back(string_of(all));
    };
    seed(0x40000, 3, 4, 4);
    seed(0x40000 | 0x800, 2, 8, 8);
    seed(0x40000 | 0x1000, 3, 8, 4);
  }
  else if (target == "texMetaData")
  {
    // From a plain path to a string that is nothing but a suffix, with many properties, few, and
    // none between.
    for (const char *n :
         {"tex/a.dds", "Tex/A.dds?AcwFpMnNi4L-250Q1-2-3U05T0Z0P1X1Sbase/b.dds", "x?AbB00ff00ff", "x?Nd4Aoc", "?Ac"})
      s.push_back(n);
  }
  else if (target == "cfgReader")
  {
    // The comment signs in use, numbers parted by commas and by a space, and an INCLUDE line,
    // which the target leaves unresolved.
    s.push_back("# comment\n[main]\nname = demo\ncount=12\nscale = 1.5\npos = 1, 2, 3\ncolor = 255,128,0,200\n"
                "flag = yes\n; other comment\n[Other]\nINCLUDE = more.cfg\nsize=640 480\n' quote comment\n/ slash\n");
  }
  else if (target == "koBencode")
  {
    KoBencoder w;
    sample_value(w.root);
    std::string out;
    w.save(out);
    s.push_back(out);
  }
  else if (target == "kodKop")
  {
    // A small tree made into a torrent by libtorrent, in both kop versions,
    // with tags and a pack.
    char dir[] = "/tmp/zarvo-fuzz-kop-XXXXXX";
    // mkdtemp writes the unique name into the array itself, so it cannot be a constant, and runs
    // side by side do not share a directory. If none can be made, the target gets no seed.
    if (mkdtemp(dir))
    {
      // The files are written and made into the torrent's description here, once, and both
      // versions below use it. One file is executable and one is 20000 bytes of the same letter.
      lt::entry info = kotest::makeTorrentInfo(
          dir, "game",
          {{"bin/game", "#!/bin/sh\n", 1600000000, true}, {"data/a.bin", std::string(20000, 'a')}, {"data/b.txt", "b"}});
      for (int kopVersion : {0, 2})
      {
        lt::entry kop = kotest::kopDict("demo", "1.0.0.1", kopVersion);
        kop["tags"]["exe"]["linux"] = lt::entry::list_type{lt::entry("bin/*")};
        s.push_back(kotest::kopBytes(info, kop));
      }
      std::error_code ec;
      // The overload with an error code does not throw, so a directory that cannot be removed does
      // not cost the seeds already made.
      std::filesystem::remove_all(dir, ec);
    }
  }
  else if (target == "koJson")
  {
    KoJsoner w;
    sample_value(w.root);
    std::string out;
    w.save(out);
    s.push_back(out);
    // Written by hand for what sample_value lacks: null, a negative fraction, an escaped code
    // point and an empty object.
    s.push_back("{\"a\": [1, -2.5, true, false, null, \"\\u00e9\\n\"], \"b\": {}}");
  }
  else if (target == "launcherReplies")
  {
    const std::string nul(1, '\0');
    s.push_back(R"({"status":"OK","trackers":["udp://t:1/announce"],"seeds":[{"tier":2,"url":"http://a/"},{"url":"http://b/"}],)"
                R"("high_seeds":["http://h/"],"speed_min":1024,"speed_good":4096})" +
                nul + "1.2.10");
    s.push_back(R"({"status":"ERROR","error":"unknown project"})" + nul + "v1.5rc2");
    // A reply that is no JSON at all, with a version that has a letter where a number belongs.
    s.push_back("not json" + nul + "1.x.3");
  }
  else if (target == "newsReply")
  {
    // A reply as the news service sends it, and one with what must not pass.
    s.push_back("news_item_1 {\n  id:t=\"news_item_1\"\n  title { text:t=\"First ~\"news~\"\" }\n"
                "  a { link:t=\"https://example.org/1\"; on_click:t=\"news_open\" }\n}\n"
                "news_item_2 {\n  size:p2=10, 20\n  visible:b=yes\n  n:i=3\n  x:r=0.5\n  c:c=1, 2, 3, 4\n}\n");
    s.push_back("news_item_1 { on_click:t=\"exit_application\"; on_change:i=1; include \"secret.blk\"\n"
                "  \"@include\":t=\"other.blk\"\n  b { on_change:t=\"news_changed\" } }\ndisplay:t=\"yes\"\n");
  }
  else if (target == "koConfig")
  {
    s.push_back("; settings\nurl = http://127.0.0.1/\nthreads=4\n#ifdef threads\nfast = 1\n#elif other\nslow\n"
                "#else\nnone\n#endif\n#undef fast\n#ifndef missing\nflag\n#endif\n#include \"missing.cfg\"\n");
  }
  else if (target == "kbdLayoutList")
  {
    // The active group, then the list as setxkbmap writes it.
    s.push_back(std::string(1, '\1') + "us,ru");
    s.push_back(std::string(1, '\0') + "gb(extd),de");
    // Three entries with an empty one in the middle; counted from zero, group 3 is already past
    // the last.
    s.push_back(std::string(1, '\3') + "us,,fr");
  }
  else if (target == "koUrl")
  {
    KoUrl u("http://127.0.0.1/base");
    u.setPort(8080).append("sub/file.txt");
    s.push_back(u);
    // A second part after the zero byte, where the first seed has none, so both an input with a
    // separator and one without are covered.
    s.push_back(KoUrl("https://host").setUri("/a?b=c") + std::string(1, '\0') + "next/part");
    s.push_back(KoUrl::combine(KoUrl("ftp://user@site:21"), "x y") + std::string(1, '\0') + KoUrl::urlencode("a b&c"));
  }
  else if (target == "zlibLoad")
  {
    const std::string data = sample_payload();
    s.push_back(framed(0x10, zlib_stream(data, false)));
    // The raw flag makes this the same payload in the other of zlib_stream's two forms.
    s.push_back(framed(0x03, zlib_stream(data, true)));
    // Four bytes that do not belong to the stream follow its end, as when packed data are embedded
    // in a larger file.
    s.push_back(framed(0x2C, zlib_stream(data, false) + "tail"));
  }
  else if (target == "lzmaLoad")
  {
    const std::string data = sample_payload();
    s.push_back(framed(0x08, lzma_coded(data, true)));
    // The stream without an end marker, whose end is known only from outside or by running out of
    // bytes.
    s.push_back(framed(0x11, lzma_coded(data, false)));
    s.push_back(framed(0x02, lzma_coded(data, true) + "tail"));
  }
  else if (target == "socketAddr")
  {
    // family byte, size byte (1: 16 bytes, 2: 28, 3: 110), text
    s.push_back(std::string("\x01\x01") + "127.0.0.1:8125");
    s.push_back(std::string("\x02\x02") + "[::1]:80");
    // The prefix stands in a literal of its own: an escape takes every hex digit that follows, so
    // "\x02" joined to "fe80" would be read as one number. The address has no port.
    s.push_back(std::string("\x02\x02") + "fe80::1:2");
    s.push_back(std::string("\x03\x03") + "/run/zarvo.sock");
  }
  else if (target == "shaderBlob")
  {
    const std::string glsl =
        "in vec3 attr_POS;\nuniform mat4 m_VF0;\nvoid main() { gl_Position = vec4(attr_POS, 1.0) * m_VF0; }\n";
    // Takes the words as they lie in memory, four bytes each in the machine's own order.
    auto words = [](const std::vector<uint32_t> &w) { return std::string((const char *)w.data(), w.size() * 4); };
    s.push_back(words(testsupport::shader_blob_packed(glsl)));
    s.push_back(words(testsupport::shader_blob_headed(glsl)));
    s.push_back(words(testsupport::shader_blob_plain(glsl)));
  }
  else if (target == "vsdDecl")
  {
    auto ops = [](std::initializer_list<uint32_t> l) { return std::string((const char *)l.begin(), l.size() * 4); };
    s.push_back(ops({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR), VSD_END}));
    // Two streams, a skip and packed types. Unlike the first list this one has no VSD_END; it
    // stops with a register.
    s.push_back(ops({VSD_STREAM(0), VSD_REG(VSDR_TEXC0, VSDT_SHORT2N), VSD_SKIP(2), VSD_STREAM(1), VSD_REG(VSDR_NORM, VSDT_HALF4),
                     VSD_REG(VSDR_BLENDW, VSDT_UBYTE4), VSD_REG(VSDR_NORM2, VSDT_SHORT4)}));
  }
  else if (target == "fontDump")
  {
    // Two fonts sharing a texture in each variant, the later ones with
    // outline records; the first byte also picks the atlas count.
    using namespace testsupport;
    for (int version : {5, 6, 7})
    {
      FontDumpWriter w;
      w.version = version;
      DdsxDesc d;
      d.w = d.h = 4;
      w.textures = {write_ddsx(d, Bytes(64, 0x40))};
      FontDumpFont a = simple_font("Sans", {7, 8, 9});
      // Glyph 2 is drawn from the dump's texture, while glyph 3 has a group above 0, which is what
      // makes the target ask for it at run time.
      a.glyphs[2].texIdx = 0;
      a.glyphs[3].dynGrpIdx = 1;
      w.fonts = {a, simple_font("Mono", {6})};
      // Versions above 5 carry a record that names a font file, from the folder the target passes
      // to initDynFonts. In version 5 the run-time glyph has no record behind it.
      if (version > 5) w.records = {{"DejaVuSans.ttf", 14, 1, 0}};
      s.push_back(string_of(w.save()));
    }
  }
  else if (target == "guiCalc")
  {
    // expression, zero, constants "name=value" one a line
    for (const char *t :
         {"pw-w", "(sw-w)/2,(sh-h)/2", "50%pw+p.padding.left", "1 $min 5 + 3;-#10,,p.p.pos.y", "padding.x*2+fw/3"})
      s.push_back(t);
    // The second constant refers to the first, so resolving @d leads to another lookup.
    s.push_back(std::string("-@c+@d/2+@c\\7") + std::string(1, '\0') + "c=10+20\nd=(@c)*w");
  }
  else if (target == "guiShortcut")
  {
    // text, zero, constants "name=value" one a line
    for (const char *t : {"Ctrl F1 | F2", "Ctrl Esc|Home", "J:A M:LMB | Enter", "Ctrl Shift Alt F1 F2 | F3", "F1 |", "  "})
      s.push_back(t);
    // Uses one constant that is defined and one, @nothere, that is not.
    s.push_back(std::string("@hk | F6 @nothere") + std::string(1, '\0') + "hk=F5\nx=@hk Alt");
  }
  else if (target == "guiTextProps")
  {
    // buffer size and frame index, then the text
    for (const char *t : {"\x07glow:10", "\x20#ui/f%03d.ddsx", "\x05%s%n%d%%", "\x3f\xd0\xb5\xd1\x89\xd1\x91 abc", "\x02\xc3"})
      s.push_back(t);
  }
  else if (target == "guiEditText")
  {
    // cursor, hit x and width, then the text
    for (const char *t : {"\x31one two three",
                          "\x80"
                          "a\xc3\xa9"
                          "b (word) [x]\nnext",
                          "\x01\xe2\x82", "\x60\n\n\n", "\xff\xbf\xbf abc"})
      s.push_back(t);
  }
  else if (target == "guiCss")
  {
    // mode byte (0 sheet, 1 selector, 2 inline style), then the text
    for (const char *t :
         {"\0@const a: 1;\n@const b: @a;\n// note\nbtn.big, *:hover { color: @b; width: 5; }\n/* x */ a > b + c d { h: 'x y'; }",
          "\0[x=1][y], #i.c:focus { re-type: transparent; }\n.a .b > .c + d { x: 1; y: \"2 3\"; }", "\1x, y.c:hover",
          "\1btn[disabled][type=check]", "\1a  >  b + c", "\2width: 10; height: 'a b';;x:1", "\2a:1;b = 2;c 3"})
      s.push_back(std::string(t, strlen(t + 1) + 1));
  }
  else if (target == "guiMarkup")
  {
    s.push_back("text=first\ntext=second\n_newline { size:t=\"12\" }\n_newline {}\n"
                "div {\n  id=a\n  style=\"width: 10; height: 20;\"\n  b { id:t=\"inner\" }\n  _newline {}\n}\n"
                "_nbsp { size:t=\"3\" }\n_nbsp { size:t=\"4\" }\ntable {\n  n:t=\"4\"\n}\n_newcolumn { size:t=\"1+1\" }\n");
    // The style text travels in the document itself, and its constant is used both inside the
    // rules and in an element's text.
    s.push_back("cssText=\"@const c: #fff; box { color: @c; } .x b { h: 1; }\"\nbox {\n  class=x\n  b { text:t=\"@c\" }\n}\n");
  }
  else if (target == "ddsxLoad")
  {
    using namespace testsupport;
    auto file = [](DdsxDesc d, const Bytes &body) { return string_of(write_ddsx(d, body)); };
    auto levels = [](const DdsxDesc &d)
    {
      std::vector<Bytes> v;
      const int faces = (d.flags & 0x800) ? 6 : 1;
      // One surface per level and face or slice, level by level, each filled with l * 17 + f so
      // that a surface put in the wrong place shows.
      for (int l = 0; l < d.levels; l++)
        for (int f = 0; f < faces * ((d.flags & 0x1000) ? std::max(1, d.depth >> l) : 1); f++)
          v.push_back(Bytes(ddsx_surface_size(d, l), (unsigned char)(l * 17 + f)));
      if (d.flags & 0x1000)
      {
        // A volume level is all its slices in one surface.
        std::vector<Bytes> merged;
        // Runs on across the levels, because v lists the slices in that same order. Depth 4 with
        // two levels is 4 + 2 = 6 slices, joined into two surfaces.
        size_t at = 0;
        for (int l = 0; l < d.levels; l++)
        {
          Bytes m;
          for (int z = 0; z < std::max(1, d.depth >> l); z++, at++) m.insert(m.end(), v[at].begin(), v[at].end());
          merged.push_back(m);
        }
        return ddsx_body(d, merged);
      }
      return ddsx_body(d, v);
    };
    DdsxDesc rgba;
    // Five levels are the full chain from 16 by 8 down to 1 by 1.
    rgba.format = 21, rgba.w = 16, rgba.h = 8, rgba.levels = 5, rgba.lowQualitySkip = 1, rgba.flags = 0x8000;
    s.push_back(file(rgba, levels(rgba)));
    rgba.pack = DdsxPack::zlib, rgba.flags |= 0x40000;
    s.push_back(file(rgba, levels(rgba)));
    DdsxDesc dxt;
    // A shift of 4 means 16 bytes for each block of 4 by 4 texels; the levels go 32, 16, 8, 4 and
    // so never fall below one block.
    dxt.format = DDSX_DXT5, dxt.blockShift = 4, dxt.w = dxt.h = 32, dxt.levels = 4, dxt.pack = DdsxPack::lzma;
    s.push_back(file(dxt, levels(dxt)));
    DdsxDesc cube = rgba;
    // Plain assignment to flags drops the bits copied from rgba, which described its packing order
    // and not a cube.
    cube.pack = DdsxPack::none, cube.flags = 0x800, cube.w = cube.h = 8, cube.levels = 2;
    s.push_back(file(cube, levels(cube)));
    DdsxDesc vol = cube;
    vol.flags = 0x1000, vol.depth = 4;
    s.push_back(file(vol, levels(vol)));
    // Generated levels: a DXT1 level 0 with the Kaiser parameters.
    DdsxDesc gen;
    gen.format = DDSX_DXT1, gen.blockShift = 3, gen.w = gen.h = 16, gen.levels = 3, gen.flags = 0x4000 | 0x10000;
    // Level 0 alone: 16 by 16 texels are 16 blocks of 8 bytes, 128 in all. The filter's parameters
    // have to come right after it.
    Bytes g(128, 0x5A);
    const Bytes p = ddsx_genmip_params(3.f, 1.2f);
    g.insert(g.end(), p.begin(), p.end());
    s.push_back(file(gen, g));
    // A DXT5 level 0 as a difference against a zero DXT5 base (byte 17 bit 2 clear: the fuzz base is DXT5).
    DdsxDesc paired;
    paired.format = DDSX_DXT5, paired.blockShift = 4, paired.w = paired.h = 16, paired.levels = 2,
    paired.flags = 0x20000 | 0x2000;
    Bytes want(256, 0);
    // Starts at 0 and steps by 37, so six bytes differ from zero, 37 to 222. The difference is
    // small against 256 bytes and is taken from the all-zero base that the target also makes.
    for (size_t i = 0; i < want.size(); i += 37) want[i] = (unsigned char)i;
    s.push_back(file(paired, ddsx_paired_diff(DDSX_DXT5, DDSX_DXT5, 16, 16, Bytes(256, 0), want)));
  }
  else if (target == "regExp")
  {
    // pattern, zero, attribute pick (0 none, 2 "i", 4 "im"), subject
    auto seed = [](const std::string &pattern, char pick, const std::string &subject)
    { return pattern + std::string(1, '\0') + std::string(1, pick) + subject; };
    // The subject ends in capitals while the pattern wants "hq", so this one matches through the
    // pick that ignores case.
    s.push_back(seed("^(ui|gui)/.*_(hq|lq)$", 2, "gui/menu_HQ"));
    s.push_back(seed("(a|ab)*c\\1[^x-z]{2,3}?", 4, "ababc\nab12"));
    s.push_back(seed("\\bw\\d+\\s\\W[\\w-]\\x41\\u0041\\cJ\\376", 0, "w12 !_AA\n"));
  }
  else if (target == "zstdLoad")
  {
    const std::string data = sample_payload();
    s.push_back(framed(0, zstd_stream(data)));
    // A shorter payload under the other mode; substr takes at most 300 characters and does not
    // mind a shorter text.
    s.push_back(framed(1, zstd_stream(data.substr(0, 300))));
  }
  return s;
}
