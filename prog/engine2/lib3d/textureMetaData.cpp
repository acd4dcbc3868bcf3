// Texture metadata: the '?' code grammar of texture names, its settings-block
// form and the driver's sampler constants for it.
#include <3d/textureMetaData.h>

#include <3d/baseTexture.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <util/str.h>

#include <ctype.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

// Converts texture settings between the fields of TextureMetaData, the codes after '?' in a
// texture name, and a DataBlock. Decoding and reading both start from defaults(), so encode() and
// write() can leave out settings that still have those values. walk_codes() is the one parser of
// the codes: with an object it stores values, without one it checks syntax and finds the base
// texture name. The letter and word tables share their order with the enumerators, which index
// them directly.
static_assert(offsetof(TextureMetaData, baseTexName) == 16, "the fields before the base texture fill 16 bytes");

namespace
{
// Filter letters at 0..5, anisotropy functions at 6..9, addressing at 10..14.
const char code_letters[] = "dsbnplimdawmcbo";
const char *const addr_words[] = {"wrap", "mirror", "clamp", "border", "mirrorOnce"};
const char *const filt_words[] = {"default", "smooth", "best", "none", "point", "linear"};
const char *const afunc_words[] = {"min", "mul", "div", "abs"};

// Returns the position inside the slice, because letters repeat between slices: 'd' is 0 as a
// filter but 2 as an anisotropy function. Matching is case-sensitive, and the terminating zero
// matches nothing, so a missing value letter is caught at the end of the string.
int letter_index(char c, int first, int n)
{
  for (int i = 0; i < n; i++)
    if (code_letters[first + i] == c) return i;
  return -1;
}
int addr_of(char c)
{
  return letter_index(c, 10, 5);
}
int filt_of(char c)
{
  return letter_index(c, 0, 6);
}
int afunc_of(char c)
{
  return letter_index(c, 6, 4);
}

// Converts the decimal digits at `p` and steps past exactly those digits.
unsigned read_digits(const char *&p)
{
  // Without a digit the result is 0 and `p` stays put, so a bare "U" or "Q" is accepted.
  unsigned v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + unsigned(*p++ - '0');
  return v;
}

bool is_hex8(const char *p)
{
  for (int i = 0; i < 8; i++)
    if (!isxdigit((unsigned char)p[i])) return false;
  return true;
}

// Per-thread storage of the calls made without an out string: one per function.
String &thread_str(int which)
{
  // With separate slots, the result of decode() survives a later encode() or decodeFileName() on
  // the same thread, but not another decode() into the slot.
  thread_local String s[3];
  return s[which];
}

// Walks the codes of `str` from `p` (after its '?'). With `md`, stores the
// values (and applies the F and M exclusions); without it only the syntax is
// checked. Returns the position of the first error, or -1 at the end of the
// codes; `s_at` gets the text after an S code (which ends the codes).
int walk_codes(const char *str, const char *p, TextureMetaData *md, bool keep_base_tex, const char **s_at)
{
  while (*p)
  {
    const char *code = p++;
    switch (tolower((unsigned char)*code))
    {
      case 'a':
      {
        // A missing axis repeats the one before: "Ac" clamps all three, "Awc" gives wrap, clamp,
        // clamp. Letters are taken greedily, so in "acm" the 'm' is mirror for V and not the mip
        // filter code; an upper-case code letter avoids this.
        int m[3], n = 0;
        while (n < 3 && (m[n] = addr_of(*p)) >= 0) p++, n++;
        if (!n) return int(code + 1 - str);
        if (md) md->addrU = m[0], md->addrV = n > 1 ? m[1] : m[0], md->addrW = n > 2 ? m[2] : n > 1 ? m[1] : m[0];
        break;
      }
      case 'b':
        if (!is_hex8(p)) return int(p - str);
        if (md)
        {
          // The digits are copied out because strtoul would run on into a following character that
          // is also hex, such as the 'A' of an addressing code.
          char hex[9];
          memcpy(hex, p, 8);
          hex[8] = 0;
          md->borderColor = (uint32_t)strtoul(hex, nullptr, 16);
        }
        p += 8;
        break;
      case 'f':
      {
        int f = filt_of(*p);
        if (f < 0 || (md && f == TextureMetaData::FILT_LINEAR)) return int(p - str);
        if (md) md->texFilterMode = f;
        p++;
        break;
      }
      case 'm':
      {
        int f = filt_of(*p);
        if (f < 0 || (md && (f == TextureMetaData::FILT_SMOOTH || f == TextureMetaData::FILT_BEST))) return int(p - str);
        if (md) md->mipFilterMode = f;
        p++;
        break;
      }
      case 'l':
      {
        char *end = nullptr;
        // strtol takes a sign, and without a number it yields 0 and leaves `end` at `p`. The unit
        // is a thousandth: "L-500" equals a lodBias of -0.5 in a settings block.
        long v = strtol(p, &end, 10);
        if (md) md->lodBias = (int16_t)v;
        p = end;
        break;
      }
      case 'n':
      {
        int f = afunc_of(*p);
        if (f < 0) return int(p - str);
        p++;
        unsigned v = read_digits(p);
        if (md) md->aniFunc = f, md->anisotropy = (uint16_t)v;
        break;
      }
      case 'q':
      {
        unsigned hq = read_digits(p);
        if (md) md->hqMip = hq;
        if (*p == '-')
        {
          p++;
          unsigned mq = read_digits(p);
          if (md) md->mqMip = mq;
          if (*p == '-')
          {
            p++;
            unsigned lq = read_digits(p);
            if (md) md->lqMip = lq;
          }
        }
        if (md)
        {
          // Omitted levels still hold 1 and 2 from defaults(), so they are raised until the three
          // ascend: "Q3" ends as 3, 3, 3 and "Q1" as 1, 1, 2.
          if (md->mqMip < md->hqMip) md->mqMip = md->hqMip;
          if (md->lqMip < md->mqMip) md->lqMip = md->mqMip;
        }
        break;
      }
      case 'u':
      {
        unsigned v = read_digits(p);
        // Only the low four bits are kept, so "U18" selects 2.
        if (md) md->stubTexIdx = v & 15;
        break;
      }
      case 't':
      case 'z':
      case 'p':
      case 'x':
      {
        if (*p != '0' && *p != '1') return int(p - str);
        if (md)
        {
          const char c = (char)tolower((unsigned char)*code);
          const unsigned bit = c == 't'   ? TextureMetaData::FLG_OPTIMIZE
                               : c == 'z' ? TextureMetaData::FLG_PACK
                               : c == 'p' ? TextureMetaData::FLG_NONPOW2
                                          : TextureMetaData::FLG_OVERRIDE;
          md->flags = uint16_t(*p == '1' ? (md->flags | bit) : (md->flags & ~bit));
        }
        p++;
        break;
      }
      case 's':
        // S takes everything up to the end of the string, code letters included, which is why
        // encode() writes it last.
        if (s_at) *s_at = p;
        if (md && keep_base_tex)
        {
          memfree_anywhere(md->baseTexName);
          md->baseTexName = *p ? str_dup(p, strmem) : nullptr;
        }
        return -1;
      default:
        // An unknown code reports its own position, a bad value the position of the value.
        return int(code - str);
    }
  }
  return -1;
}

int word_index(const char *w, const char *const *words, int n)
{
  for (int i = 0; i < n; i++)
    if (zd_stricmp(w, words[i]) == 0) return i;
  return -1;
}

// A key read from the sub-block, with the parent block's value as its default.
const char *blk_str(const DataBlock &blk, const DataBlock *sub, const char *key, const char *def)
{
  const char *v = blk.getStr(key, def);
  return sub ? sub->getStr(key, v) : v;
}
int blk_int(const DataBlock &blk, const DataBlock *sub, const char *key, int def)
{
  int v = blk.getInt(key, def);
  return sub ? sub->getInt(key, v) : v;
}
bool blk_bool(const DataBlock &blk, const DataBlock *sub, const char *key, bool def)
{
  bool v = blk.getBool(key, def);
  return sub ? sub->getBool(key, v) : v;
}
float blk_real(const DataBlock &blk, const DataBlock *sub, const char *key, float def)
{
  float v = blk.getReal(key, def);
  return sub ? sub->getReal(key, v) : v;
}

int read_addr(const char *w)
{
  int m = word_index(w, addr_words, 5);
  if (m >= 0) return m;
  debug("invalid addressing mode <%s>", w);
  return TextureMetaData::ADDR_WRAP;
}

int read_filter(const char *w, bool mip)
{
  int f = word_index(w, filt_words, 6);
  // Both filters share one word list but accept different parts of it: linear is for mips only,
  // smooth and best for textures only.
  bool ok =
      f >= 0 && (mip ? f != TextureMetaData::FILT_SMOOTH && f != TextureMetaData::FILT_BEST : f != TextureMetaData::FILT_LINEAR);
  if (ok) return f;
  debug("invalid filtering mode <%s> for %s", w, mip ? "mip" : "tex");
  return TextureMetaData::FILT_DEFAULT;
}
} // namespace

TextureMetaData::~TextureMetaData()
{
  memfree_anywhere(baseTexName);
}

// Looks at baseTexName before clearing it, so that pointer must already be null or a copy the
// object owns.
void TextureMetaData::defaults()
{
  addrU = addrV = addrW = ADDR_WRAP;
  hqMip = 0, mqMip = 1, lqMip = 2;
  aniFunc = AFUNC_MUL;
  anisotropy = 1;
  flags = FLG_OPTIMIZE | FLG_PACK;
  borderColor = 0;
  lodBias = 0;
  texFilterMode = mipFilterMode = FILT_DEFAULT;
  stubTexIdx = 0;
  _resv = 0;
  if (baseTexName) memfree_anywhere(baseTexName);
  baseTexName = nullptr;
}

bool TextureMetaData::isDefault() const
{
  TextureMetaData d;
  // The raw comparison covers all bytes before baseTexName, so any field added there must be set
  // by defaults(). A base texture alone still counts as default; encode() tests for it separately.
  return memcmp(this, &d, offsetof(TextureMetaData, baseTexName)) == 0;
}

bool TextureMetaData::isValid() const
{
  return aniFunc <= AFUNC_ABS && anisotropy <= 32 && !(aniFunc == AFUNC_DIV && anisotropy == 0) && flags <= 15 &&
         texFilterMode != FILT_LINEAR && mipFilterMode != FILT_SMOOTH && mipFilterMode != FILT_BEST;
}

bool TextureMetaData::decodeData(const char *str, bool keep_base_tex)
{
  // Old values go first, so a null string or one without '?' succeeds with the defaults. After a
  // syntax error the values stored before it remain.
  defaults();
  const char *q = str ? strchr(str, '?') : nullptr;
  if (!q) return true;
  int err = walk_codes(str, q + 1, this, keep_base_tex, nullptr);
  // Codes that parse but give invalid settings, such as "Nd0" with its zero divisor, are reported
  // at the end of the string.
  if (err < 0 && !isValid()) err = (int)strlen(str);
  if (err < 0) return true;
  logerr("invalid file string <%s> at %d", str, err);
  return false;
}

const char *TextureMetaData::decode(const char *name, String *out)
{
  const char *q = name ? strchr(name, '?') : nullptr;
  if (!q)
  {
    defaults();
    return name;
  }
  // Parsing starts at the '?', so a logged error position counts from there and not from the start
  // of the name.
  if (!decodeData(q, true)) return nullptr;
  String &s = out ? *out : thread_str(0);
  s.setStr(name, int(q - name));
  return s.str();
}

const char *TextureMetaData::decodeBaseTexName(const char *name)
{
  const char *q = name ? strchr(name, '?') : nullptr;
  if (!q) return nullptr;
  const char *s_at = nullptr;
  // With no object to fill, the filter exclusions are not applied. The result points into `name`
  // and lives no longer than it; it is null without an S code and empty when nothing follows the
  // S.
  int err = walk_codes(name, q + 1, nullptr, false, &s_at);
  if (err >= 0)
  {
    logerr("invalid file string <%s> at %d", name, err);
    return nullptr;
  }
  return s_at;
}

const char *TextureMetaData::decodeFileName(const char *name, String *out)
{
  // The codes are not checked, so a name that decode() rejects still yields its file part.
  const char *q = name ? strchr(name, '?') : nullptr;
  if (!q) return name;
  String &s = out ? *out : thread_str(2);
  s.setStr(name, int(q - name));
  return s.str();
}

// Default settings return `name` itself and leave `out` untouched; invalid ones return null. As an
// example, "rock" with all axes clamped and anisotropy mul 4 becomes "rock?AcNm4".
const char *TextureMetaData::encode(const char *name, String *out) const
{
  const bool has_base = baseTexName && *baseTexName;
  if (isDefault() && !has_base) return name;
  if (!isValid()) return nullptr;
  String &s = out ? *out : thread_str(1);
  s.setStr(name ? name : "");
  s.append("?");
  if (texFilterMode) s.aprintf(4, "F%c", code_letters[texFilterMode]);
  if (mipFilterMode) s.aprintf(4, "M%c", code_letters[mipFilterMode]);
  // A border colour that no axis uses is left out here, while write() keeps it.
  if ((addrU == ADDR_BORDER || addrV == ADDR_BORDER || addrW == ADDR_BORDER) && borderColor) s.aprintf(12, "B%08x", borderColor);
  if (lodBias) s.aprintf(8, "L%d", (int)lodBias);
  if (addrU != ADDR_WRAP || addrV != ADDR_WRAP || addrW != ADDR_WRAP)
  {
    s.aprintf(4, "A%c", code_letters[10 + addrU]);
    // A trailing axis is dropped only where the decoder would repeat it: clamp, clamp, wrap gives
    // "Accw", but wrap, clamp, clamp gives "Awc".
    if (!(addrU == addrV && addrV == addrW)) s.aprintf(4, "%c", code_letters[10 + addrV]);
    if (addrV != addrW) s.aprintf(4, "%c", code_letters[10 + addrW]);
  }
  if (!(hqMip == 0 && mqMip == 1 && lqMip == 2))
  {
    s.aprintf(4, "Q%d", (int)hqMip);
    // mqMip is written whenever lqMip is, since only position tells them apart: 0, 1, 3 gives
    // "Q0-1-3".
    if (!(mqMip == 1 && lqMip == 2)) s.aprintf(4, "-%d", (int)mqMip);
    if (lqMip != 2) s.aprintf(4, "-%d", (int)lqMip);
  }
  if (!(aniFunc == AFUNC_MUL && anisotropy == 1)) s.aprintf(8, "N%c%d", code_letters[6 + aniFunc], (int)anisotropy);
  if (stubTexIdx) s.aprintf(4, "U%02d", (int)stubTexIdx);
  if (!(flags & FLG_OPTIMIZE)) s.append("T0");
  if (!(flags & FLG_PACK)) s.append("Z0");
  if (flags & FLG_NONPOW2) s.append("P1");
  if (flags & FLG_OVERRIDE) s.append("X1");
  if (has_base) s.aprintf(0, "S%s", baseTexName);
  return s.str();
}

void TextureMetaData::read(const DataBlock &blk, const char *name)
{
  defaults();
  const DataBlock *sub = name ? blk.getBlockByName(name) : nullptr;
  // This is the fallback for each axis. A parent's "addrU" still wins over the sub-block's "addr",
  // because each key is looked up in both blocks before its default applies.
  const char *addr = blk_str(blk, sub, "addr", "wrap");
  addrU = read_addr(blk_str(blk, sub, "addrU", addr));
  addrV = read_addr(blk_str(blk, sub, "addrV", addr));
  addrW = read_addr(blk_str(blk, sub, "addrW", addr));
  hqMip = blk_int(blk, sub, "hqMip", 0);
  mqMip = blk_int(blk, sub, "mqMip", 1);
  lqMip = blk_int(blk, sub, "lqMip", 2);
  if (mqMip < hqMip) mqMip = hqMip;
  if (lqMip < mqMip) lqMip = mqMip;
  const char *af = blk_str(blk, sub, "aniFunc", "mul");
  int f = word_index(af, afunc_words, 4);
  if (f < 0) debug("invalid anisotropic function <%s>", af);
  // A missing key means mul, while an unknown word becomes min.
  aniFunc = f < 0 ? AFUNC_MIN : f;
  anisotropy = (uint16_t)blk_int(blk, sub, "anisotropy", 1);
  texFilterMode = read_filter(blk_str(blk, sub, "texFilterMode", "default"), false);
  mipFilterMode = read_filter(blk_str(blk, sub, "mipFilterMode", "default"), true);
  E3DCOLOR bc = blk.getE3dcolor("borderColor", E3DCOLOR{0});
  borderColor = (sub ? sub->getE3dcolor("borderColor", bc) : bc).u;
  // Kept in thousandths and cut toward zero: 0.25 becomes 250.
  lodBias = (int16_t)(int)(blk_real(blk, sub, "lodBias", 0.f) * 1000);
  stubTexIdx = blk_int(blk, sub, "stubTexIdx", 0) & 15;
  unsigned fl = 0;
  fl |= blk_bool(blk, sub, "nonPow2", false) ? FLG_NONPOW2 : 0;
  fl |= blk_bool(blk, sub, "optimize", true) ? FLG_OPTIMIZE : 0;
  fl |= blk_bool(blk, sub, "pack", true) ? FLG_PACK : 0;
  fl |= blk_bool(blk, sub, "override", false) ? FLG_OVERRIDE : 0;
  flags = (uint16_t)fl;
  const char *bt = blk_str(blk, sub, "baseTex", nullptr);
  if (bt && *bt) baseTexName = str_dup(bt, strmem);
  // Invalid settings are logged but stay in the object; encode() and write() then refuse them.
  if (!isValid()) debug("invalid TextureMetaData read from datablock");
}

void TextureMetaData::write(DataBlock &blk) const
{
  // Checked before clearData(), so a refused write leaves the block as it was.
  if (!isValid())
  {
    debug("cannot write invalid TextureMetaData to datablock");
    return;
  }
  blk.clearData();
  if (addrU != ADDR_WRAP || addrV != ADDR_WRAP || addrW != ADDR_WRAP)
  {
    // The short form relies on read() using "addr" for absent axes: clamp, clamp, wrap is stored
    // as addr=clamp and addrW=wrap.
    if (addrU == addrV)
    {
      blk.setStr("addr", addr_words[addrU]);
      if (addrW != addrU) blk.setStr("addrW", addr_words[addrW]);
    }
    else
    {
      blk.setStr("addrU", addr_words[addrU]);
      blk.setStr("addrV", addr_words[addrV]);
      blk.setStr("addrW", addr_words[addrW]);
    }
  }
  if (hqMip != 0) blk.setInt("hqMip", hqMip);
  if (mqMip != 1) blk.setInt("mqMip", mqMip);
  if (lqMip != 2) blk.setInt("lqMip", lqMip);
  if (aniFunc != AFUNC_MUL) blk.setStr("aniFunc", afunc_words[aniFunc]);
  if (anisotropy != 1) blk.setInt("anisotropy", anisotropy);
  if (texFilterMode) blk.setStr("texFilterMode", filt_words[texFilterMode]);
  if (mipFilterMode) blk.setStr("mipFilterMode", filt_words[mipFilterMode]);
  if (borderColor) blk.setE3dcolor("borderColor", E3DCOLOR{borderColor});
  if (lodBias) blk.setReal("lodBias", lodBias * 0.001f);
  if (stubTexIdx) blk.setInt("stubTexIdx", stubTexIdx);
  if (flags & FLG_NONPOW2) blk.setBool("nonPow2", true);
  if (!(flags & FLG_OPTIMIZE)) blk.setBool("optimize", false);
  if (!(flags & FLG_PACK)) blk.setBool("pack", false);
  if (flags & FLG_OVERRIDE) blk.setBool("override", true);
  if (baseTexName && *baseTexName) blk.setStr("baseTex", baseTexName);
}

int TextureMetaData::d3dTexAddr(unsigned mode)
{
  static const int addr[] = {TEXADDR_WRAP, TEXADDR_MIRROR, TEXADDR_CLAMP, TEXADDR_BORDER, TEXADDR_MIRRORONCE};
  return mode < 5 ? addr[mode] : TEXADDR_WRAP;
}

int TextureMetaData::d3dTexFilter() const
{
  // Linear is not a valid texture filter, so its slot gives the same 0 as the default.
  static const int f[] = {0, 2, 3, 4, 1, 0};
  return texFilterMode < 6 ? f[texFilterMode] : 0;
}

int TextureMetaData::d3dMipFilter() const
{
  static const int f[] = {0, 0, 0, 1, 2, TEXMIPMAP_LINEAR};
  return mipFilterMode < 6 ? f[mipFilterMode] : 0;
}

int TextureMetaData::calcAnisotropy(int s) const
{
  // For s = 8 and anisotropy 4, min gives 4, mul 32, div 2 and abs 4. The result is not clamped
  // here, and a zero divisor returns `s` unchanged.
  switch (aniFunc)
  {
    case AFUNC_MIN:
      return s < anisotropy ? s : anisotropy;
    case AFUNC_MUL:
      return s * anisotropy;
    case AFUNC_DIV:
      return anisotropy ? s / anisotropy : s;
    default:
      return anisotropy;
  }
}
