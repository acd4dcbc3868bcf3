// Shader dump diagnostics: invalid-variant marks, the variable and class
// descriptions written to the log when a variant is missing, and variant
// keys decoded into "name=value" text.
//
// The descriptions are log pieces joined into lines (no automatic line
// end); their layout is what people reading the log expect, so every text
// below is fixed.
#include <shaders/shaderDbg.h>

#include <shaders/shUtils.h>

#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/fastIntList.h>
#include <util/str.h>

using namespace shaderbindump;

namespace
{
// Per class index, the marks (static key << 16 | dynamic key) met so far.
Tab<FastIntList *> invalid_marks(inimem);

// Returned text points into these buffers and lasts until the next call that fills the same one.
// There are two because decodeStaticVariants collects its lines while decodeVariantStr keeps
// clearing the other.
String variant_str(strmem), static_variants_str(strmem);
// Holds the result of getVariantCodesForIdx, which hands out a slice of it. The next call
// overwrites that slice's contents.
Tab<int> variant_codes(inimem);

const char *var_name(int name_id)
{
  // Ids outside the name map, including the -1 passed for an unknown interval, print as "?".
  return name_id >= 0 && name_id < shBinDump.varMap.size() ? shBinDump.varMap[name_id].p : "?";
}

// The value index of `key` for one code piece.
int piece_value(const VariantTable::IntervalBind &b, unsigned key)
{
  if (!b.totalMul || b.intervalId >= shBinDump.intervals.size()) return 0; // no piece divides by 0
  // A key is a mixed-radix number with one digit per piece. With value counts 2 and 3 and
  // multipliers 1 and 2, key 5 gives 5 % 2 = 1 for the first piece and (5 / 2) % 3 = 2 for the
  // second.
  return int((key / b.totalMul) % unsigned(shBinDump.intervals[b.intervalId].getValCount()));
}

// Keys a table selects from.
int key_total(const VariantTable &t, int last_count)
{
  // A table without pieces has the single key 0, provided there is anything to select.
  if (!t.codePieces.size()) return last_count ? 1 : 0;
  const VariantTable::IntervalBind &b = t.codePieces[t.codePieces.size() - 1];
  const int vc = b.intervalId < shBinDump.intervals.size() ? shBinDump.intervals[b.intervalId].getValCount() : 1;
  // The last piece must carry the largest multiplier, as its value count times that multiplier is
  // the number of keys: 3 values with multiplier 2 make 6.
  return vc * b.totalMul;
}

void dump_pass(const ShaderCode &code, unsigned c)
{
  // Has to come before the range check, which would otherwise report this marker as "not found".
  if (c == 0xFFFE) return debug_("NULL\n");
  if (c == 0xFFFF || c >= (unsigned)code.passes.size()) return debug_("not found\n");
  const ShaderCode::Pass &p = code.passes[int(c)];
  // Prints one shader reference. A missing one shows -1 for all four ids, so the first reference
  // has a fixed form even when it is null.
  auto ref = [&](int i, const char *fmt)
  {
    const ShaderCode::ShRef *r = p.rpass[i].p;
    if (r)
      debug_(fmt, i, (int)r->vprId, (int)r->fshId, (int)r->stcodeId, (int)r->stblkcodeId);
    else
      debug_(fmt, i, -1, -1, -1, -1);
  };
  debug_("dvc=%d gvm=%d  ", p.dvc.size(), p.gvm.size());
  ref(0, "shref[%d]=(v%d,p%d,s%d,s%d)");
  // Unlike reference 0, the later ones are left out when they are null.
  for (int i = 1; i < 4; i++)
    if (p.rpass[i].p) ref(i, " shref[%d]=(v%d,p%d,s%d,s%d)");
  if (code.blockSupport.p)
  {
    debug_(" supports:");
    // Support lists are indexed by pass, like the passes themselves, and end with 0xFFFF. A null
    // list and an empty one both print "no block".
    const uint16_t *w = code.blockSupport.p[c].p;
    if (!w || *w == 0xFFFF)
      debug_(" no block");
    else
      for (; *w != 0xFFFF; w++) debug_(" %04X", (unsigned)*w);
  }
  debug_("\n");
}

// One variant table: header, code pieces, then one row per entry. Rows of a
// dynamic table (`code` set) end with the pass they select.
void dump_table(const VariantTable &t, int last_count, int cp_ind, int iv_ind, int tab_ind, int row_ind, const ShaderCode *code)
{
  // The header shows the number of possible keys, then for the two Q forms the size of the stored
  // map, then the number of entries that can be selected.
  const int total = key_total(t, last_count);
  switch (t.mapType)
  {
    case VariantTable::MAPTYPE_EQUAL:
      debug_("[EQUAL, %d->%d]:\n", total, last_count);
      break;
    case VariantTable::MAPTYPE_LOOKUP:
      debug_("[LOOKUP, %d->%d]:\n", total, last_count);
      break;
    case VariantTable::MAPTYPE_QDIRECT:
      debug_("[QDIRECT, %d->%d->%d]:\n", total, t.mapData.size(), last_count);
      break;
    default:
      debug_("[QLOOKUP, %d->%d->%d]:\n", total, t.mapData.size(), last_count);
      break;
  }
  for (int p = 0; p < t.codePieces.size(); p++)
  {
    const VariantTable::IntervalBind &b = t.codePieces[p];
    // The "%*s" with an empty string prints only padding, so cp_ind is the number of leading
    // spaces. The same trick indents the other lines.
    debug_("%*scp[%d]: MUL=%d  ", cp_ind, "", p, (int)b.totalMul);
    // A piece whose interval is out of range shows just its multiplier, since there is no interval
    // to read a name or thresholds from.
    if (b.intervalId >= shBinDump.intervals.size()) continue;
    const Interval &iv = shBinDump.intervals[b.intervalId];
    if (iv.type == 1 || iv.type == 2)
      debug_("%s[%d] %s, 0..%u\n", var_name(iv.nameId), (int)iv.nameId, iv.type == 1 ? "local" : "global",
             (unsigned)iv.valueCount);
    else if (iv.type == 0)
    {
      if (iv.nameId == 0)
        debug_("mode 2SIDED: 0..1\n");
      else if (iv.nameId == 1)
        debug_("mode REAL2SIDED: 0..1\n");
      else if (iv.nameId == 2)
        debug_("mode LIGHTING: 0..%d\n", 2);
    }
    if (iv.type != 0)
    {
      debug_("%*sintervals: ", iv_ind, "");
      // Each threshold is the upper bound of one value, and one more value takes the rest. With
      // valueCount 2 the line lists [0] and [1] with their bounds, then [2] as "other".
      for (int k = 0; k < iv.valueCount; k++) debug_("[%d] < %.3f, ", k, iv.thresholds.p[k]);
      debug_("[%d]other\n", (int)iv.valueCount);
    }
  }
  debug_("\n%*sTable:\n", tab_ind, "");
  // Finishes a row with the key split into one value per piece. dump_pass writes its own line end,
  // so a newline is added here only for a static table.
  auto values = [&](unsigned key, unsigned c)
  {
    for (const VariantTable::IntervalBind &b : t.codePieces) debug_("%d ", piece_value(b, key));
    if (code)
      dump_pass(*code, c);
    else
      debug_("\n");
  };
  // The Q forms keep their keys in the first half of mapData and the results in the second, so
  // entry j pairs mapData[j] with mapData[n + j].
  const int n = t.mapData.size() / 2;
  switch (t.mapType)
  {
    case VariantTable::MAPTYPE_EQUAL:
      // Nothing is stored for this form: the key itself is the index selected.
      for (int j = 0; j < total; j++)
      {
        debug_("%*s%4d -> %5d:   ", row_ind, "", j, j);
        values(unsigned(j), unsigned(j));
      }
      break;
    case VariantTable::MAPTYPE_LOOKUP:
      // Here mapData has one result per key and is indexed by the key directly. The second bound
      // stops the loop if the map is shorter than the key count.
      for (int j = 0; j < total && j < t.mapData.size(); j++)
      {
        debug_("%*s%4d -> %5d:   ", row_ind, "", j, (int)t.mapData[j]);
        values(unsigned(j), t.mapData[j]);
      }
      break;
    case VariantTable::MAPTYPE_QDIRECT:
      // With mapData {1, 4, 7, 9}, n is 2 and the rows are 1 -> 7 and 4 -> 9. Keys that are not
      // stored get no row.
      for (int j = 0; j < n; j++)
      {
        debug_("%*s%4d -> %5d:   ", row_ind, "", (int)t.mapData[j], (int)t.mapData[n + j]);
        values(t.mapData[j], t.mapData[n + j]);
      }
      break;
    // With mapData {0, 4, 6, 2, 5, 3}, n is 3 and the rows are 0..3 -> 2 and 4..5 -> 5.
    default:
      // Ranges from one key to the next; the last key only closes the last range.
      for (int j = 0; j + 1 < n; j++)
      {
        debug_("%*s%4d..%-4d -> %5d:   ", row_ind, "", (int)t.mapData[j], int(t.mapData[j + 1]) - 1, (int)t.mapData[n + j]);
        values(t.mapData[j], t.mapData[n + j]);
      }
      break;
  }
}
} // namespace

bool shaderbindump::markInvalidVariant(int class_index, uint16_t static_key, uint16_t dynamic_key)
{
  if (class_index < 0) return false;
  while (invalid_marks.size() <= class_index) invalid_marks.push_back(nullptr);
  FastIntList *&set = invalid_marks[class_index];
  // A class gets its list at its first mark. The table owns these lists, and
  // resetInvalidVariantMarks deletes them.
  if (!set) set = new FastIntList(midmem);
  // Both keys fit one int: static key 2 and dynamic key 5 are stored as 0x00020005. The cast to 32
  // bits comes before the shift so that a large static key does not overflow a signed int.
  return set->addInt(int(uint32_t(static_key) << 16 | dynamic_key));
}

bool shaderbindump::hasShaderInvalidVariants(int class_index)
{
  // A class that was never marked may lie past the end of the table or have a null entry, so both
  // are ruled out before the size is read.
  return class_index >= 0 && class_index < invalid_marks.size() && invalid_marks[class_index] &&
         invalid_marks[class_index]->size();
}

void shaderbindump::resetInvalidVariantMarks()
{
  // Null entries of unmarked classes are fine to delete. The table is emptied next, so no pointer
  // to a deleted list remains.
  for (FastIntList *s : invalid_marks) delete s;
  invalid_marks.reset();
}

void shaderbindump::dumpVars(const VarList &vars)
{
  for (int i = 0; i < vars.v.size(); i++)
  {
    const Var &v = vars.v[i];
    debug_("  %d: %s%s[%d]= ", i, v.isPublic ? "public " : "", var_name(v.nameId), (int)v.nameId);
    // A variable may have no stored value. Numbers then print as 0 and textures as -1.
    const void *p = v.value.p;
    switch (v.type)
    {
      case SHVT_INT:
        debug_("int(%d)\n", p ? *(const int *)p : 0);
        break;
      case SHVT_REAL:
        debug_("real(%.3f)\n", p ? *(const float *)p : 0.f);
        break;
      case SHVT_COLOR4:
      {
        const float *c = (const float *)p;
        debug_("color4((%f, %f, %f, %f))\n", c ? c[0] : 0.f, c ? c[1] : 0.f, c ? c[2] : 0.f, c ? c[3] : 0.f);
        break;
      }
      case SHVT_TEXTURE:
        debug_("tex(%d)\n", p ? *(const int *)p : -1);
        break;
      default:
        debug_("unknown type: %d\n", (int)v.type);
        break;
    }
  }
}

void shaderbindump::dumpShaderInfo(const ShaderClass &cls)
{
  debug_("--- shader[%d] %s dump:\n local vars(%d):", cls.nameId, cls.name.p ? cls.name.p : "", cls.localVars.v.size());
  dumpVars(cls.localVars);
  // The array holds pairs of a local variable index and an instruction word.
  const int pairs = cls.staticInit.size() / 2;
  debug_("\n static init(%d):\n", pairs);
  for (int i = 0; i < pairs; i++)
  {
    const int var = cls.staticInit[2 * i];
    const uint32_t w = (uint32_t)cls.staticInit[2 * i + 1];
    // Two lookups: the pair gives an index into localVars, and that entry's nameId gives the text.
    // An index outside localVars prints "?".
    const char *name = var >= 0 && var < cls.localVars.v.size() ? var_name(cls.localVars.v[var].nameId) : "?";
    // The low byte is the opcode and the 12 bits above it the texture index: word 0x00000310 has
    // opcode 0x10, which is 16, and prints texture[3].
    if ((w & 0xFF) == 16)
      debug_("  %s <- texture[%u]\n", name, (w >> 8) & 0xFFFu);
    else
      debug_("  unsupported opcode=%08x, var=%s\n", w, name);
  }
  debug_("\n static variant table");
  // The static table selects entries of cls.code. The null last argument keeps the rows from being
  // looked up as passes.
  dump_table(cls.stVariants, cls.code.size(), 2, 4, 2, 4, nullptr);
  for (int k = 0; k < cls.code.size(); k++)
  {
    const ShaderCode &c = cls.code[k];
    debug_("  code[%d]: passes=%d initCode=%d, channels=%d, varSize=%d, lmOfs=%d, codeFlags=0x%08x vertexStride=%d\n", k,
           c.passes.size(), c.initCode.size(), c.channel.size(), (int)c.varSize, (int)c.lmOfs, (unsigned)c.codeFlags,
           (int)c.vertexStride);
    debug_("   stvarmap(%d):\n", c.stVarMap.size());
    for (uint32_t e : c.stVarMap)
    {
      // The low half is the local variable index and the high half the target printed after the
      // arrow: 0x00100002 reads as variable 2 -> 16.
      const unsigned idx = e & 0xFFFF;
      debug_("    [%u] %s  -> %u\n", idx,
             idx < (unsigned)cls.localVars.v.size() ? var_name(cls.localVars.v[int(idx)].nameId) : "?", e >> 16);
    }
    debug_("\n  vertex channels(%d):\n", c.channel.size());
    for (int i = 0; i < c.channel.size(); i++)
    {
      const ShaderChannelId &ch = c.channel[i];
      debug_("   %d: %s: %s%d [%d] %d/%d\n", i, ShUtils::channel_type_name(ch.t), ShUtils::channel_usage_name(ch.u), ch.ui,
             ch.aux, ch.vbu, ch.vbui);
    }
    debug_("\n   dynamic variant table");
    // This table selects passes of c, so c is handed over and each row ends with the pass it leads
    // to.
    dump_table(c.dynVariants, c.passes.size(), 4, 6, 4, 6, &c);
  }
  debug_("--- end of dump ---\n");
}

const char *shaderbindump::decodeVariantStr(GenSlice<const VariantTable::IntervalBind> pieces, unsigned key)
{
  variant_str.clear();
  for (const VariantTable::IntervalBind &b : pieces)
  {
    // A piece with an unknown interval is still listed, as "?=0", because piece_value gives 0 for
    // it.
    const int name = b.intervalId < shBinDump.intervals.size() ? shBinDump.intervals[b.intervalId].nameId : -1;
    variant_str.aprintf(32, "%s=%d ", var_name(name), piece_value(b, key));
  }
  // Each pair ends with a space, the last one too. The pointer is good only until the next call.
  return variant_str.str();
}

// Searches a variant table backwards, collecting the keys that lead to the given index. Several
// keys may share one index, and the result is empty when none does.
GenSlice<const int> shaderbindump::getVariantCodesForIdx(const VariantTable &t, int index)
{
  variant_codes.clear();
  // Passing 1 gives a table without pieces the one key 0, so index 0 can still be found in it.
  const int total = key_total(t, 1);
  const int n = t.mapData.size() / 2;
  switch (t.mapType)
  {
    case VariantTable::MAPTYPE_EQUAL:
      if (index >= 0 && index < total) variant_codes.push_back(index);
      break;
    case VariantTable::MAPTYPE_LOOKUP:
      // The map cannot be searched by result, so all its entries are compared.
      for (int k = 0; k < total && k < t.mapData.size(); k++)
        if (t.mapData[k] == index) variant_codes.push_back(k);
      break;
    case VariantTable::MAPTYPE_QDIRECT:
      for (int j = 0; j < n; j++)
        if (t.mapData[n + j] == index) variant_codes.push_back(t.mapData[j]);
      break;
    case VariantTable::MAPTYPE_QLOOKUP:
      // A stored entry stands for a range, which is expanded key by key. With mapData {0, 4, 6, 2,
      // 5, 3}, index 5 is found at j = 1 and gives keys 4 and 5.
      for (int j = 0; j < n; j++)
      {
        if (t.mapData[n + j] != index) continue;
        const int end = j + 1 < n ? t.mapData[j + 1] - 1 : t.mapData[j];
        for (int k = t.mapData[j]; k <= end; k++) variant_codes.push_back(k);
      }
      break;
    // An unknown map type gives no keys, while dump_table prints such a table as QLOOKUP.
    default:
      break;
  }
  return GenSlice<const int>(variant_codes.data(), variant_codes.size());
}

const char *shaderbindump::decodeStaticVariants(const ShaderClass &cls, int index)
{
  static_variants_str.clear();
  const GenSlice<const VariantTable::IntervalBind> pieces(cls.stVariants.codePieces.data, cls.stVariants.codePieces.num);
  // The slice stays valid through the loop because decodeVariantStr writes only to its own string
  // and never to variant_codes.
  for (int key : getVariantCodesForIdx(cls.stVariants, index))
  {
    // decodeVariantStr reuses its buffer: take the text before the next call.
    const char *s = decodeVariantStr(pieces, unsigned(key));
    static_variants_str.aprintf(64, "  %s\n", s);
  }
  // One line per matching key, or an empty string when no key selects the index. The next call
  // overwrites the text.
  return static_variants_str.str();
}
