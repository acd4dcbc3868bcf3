// zagui::Calculator: the size and position expressions of one scene.
//
// A text such as "pw-w" or "(sw-w)/2,(sh-h)/2" is compiled once into up to
// four linear values (PpCoefs): a constant plus coefficients of the few
// quantities known only at layout time (the object's box, the room its
// parent offers, the parent's springs, and sizes, positions, paddings and
// margins of the object and its ancestors). Layout then evaluates a value
// against an object with a handful of multiplications.
//
// Invariants: texts are interned in the scene's pool, so the text cache is
// keyed by address; `coefs` only grows and holds every distinct value once,
// so two texts that compile alike share an index; indices are 32-bit and
// never reused. Main thread only.
#pragma once

#include <generic/zar_tab.h>
#include <math/point2.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include <stddef.h>
#include <stdint.h>

namespace zagui
{
class ObjScene;
class Object;

class Calculator
{
public:
  // One hierarchy level of a value: the parent of the object (or the object
  // itself for the first node of a value with FLAG_OWN_LEVEL), then upward.
  struct LevelCoefs
  {
    float width, height, posX, posY;
    float padding[4], margin[4]; // left, top, right, bottom
    LevelCoefs *next;
    // Which groups of terms are non-zero (USES_*), set by normalisation so
    // that evaluation reads only those; without USES_KNOWN it reads all.
    // USES_SINGLE: one term alone is non-zero, its index (0 width, 1 height,
    // 2 posX, 3 posY, 4 + i padding[i], 8 + i margin[i]) at SINGLE_SHIFT.
    // Not part of the value: equality and hashing stop at `next`.
    uint32_t uses;
    enum
    {
      USES_BOX = 0x1,
      USES_POS = 0x2,
      USES_PADDING = 0x4,
      USES_MARGIN = 0x8,
      USES_SINGLE = 0x10,
      SINGLE_SHIFT = 8,
      USES_KNOWN = 0x80000000u,
    };
  };

  struct PpCoefs
  {
    enum
    {
      FLAG_W = 0x1,
      FLAG_H = 0x2,
      FLAG_PW = 0x4,
      FLAG_PH = 0x8,
      FLAG_FW = 0x10,
      FLAG_FH = 0x20,
      FLAG_LEVELS = 0x40,
      FLAG_OWN_LEVEL = 0x80,
    };

    float w = 0, h = 0, pw = 0, ph = 0, fw = 0, fh = 0, constant = 0;
    uint32_t flags = 0;
    LevelCoefs *levels = nullptr;
    // The evaluation of a variable value, picked by normalisation for the
    // value's shape and terms; derived from them, so no part of the value
    // itself.
    using OuterFn = float (*)(const PpCoefs &, Object *);
    OuterFn outer = &calcOuter;
    // A lone parent level of one padding or margin term, for the leaf that
    // reads it without walking the level: its coefficient and the field.
    // Derived by normalisation, like outer.
    float lvCoef = 0;
    IRenderElem::Indentions IRenderElem::*lvGroup = &IRenderElem::padding;
    int16_t IRenderElem::Indentions::*lvSide = &IRenderElem::Indentions::left;

    PpCoefs() = default;
    ~PpCoefs() { set0(); }
    PpCoefs(const PpCoefs &) = delete;
    PpCoefs &operator=(const PpCoefs &) = delete;

    // Frees the levels and zeroes the value.
    void set0();
    void copyFrom(const PpCoefs &o);
    // Takes o's contents, leaving o zero.
    void moveFrom(PpCoefs &o);
    bool isConst() const { return flags == 0; }

    // The combinations of the expression language; false where the result
    // would not be linear (b is left as it was).
    bool add(const PpCoefs &b, float sign = 1.f);
    bool sub(const PpCoefs &b) { return add(b, -1.f); }
    bool mul(PpCoefs &b);
    bool pct(PpCoefs &b);
    bool div(const PpCoefs &b);
    bool imm_div_floor(const PpCoefs &b);
    bool imm_max(const PpCoefs &b);
    bool imm_min(const PpCoefs &b);
    // Normalisation: a lone parent width or height level becomes pw or ph,
    // tiny coefficients vanish, and the flags are rebuilt.
    void finishBuild();
    bool equals(const PpCoefs &o) const;

    // The value for obj (null: every variable term counts 0). Marks obj as a
    // spring user when the value reads the parent's springs.
    float calcMore(Object *obj) const
    {
      if (!obj || !flags) return constant;
      return outer(*this, obj);
    }
    // The same value through the one general evaluation, which knows every
    // term: what the leaf normalisation picks must equal.
    float calcGeneral(Object *obj) const;

    // IRenderElem::getBoxSize along one axis without the virtual call: no
    // element type has its own box. The sum saturates as layout_add's does;
    // the margins' positive parts cannot take it below INT_MIN.
    static int boxAxis(int size, int16_t a, int16_t b)
    {
      int r;
      return __builtin_add_overflow(size, (a > 0 ? a : 0) + (b > 0 ? b : 0), &r) ? 2147483647 : r;
    }
    static IPoint2 boxOf(const IRenderElem &re)
    {
      return IPoint2{boxAxis(re.size.x, re.margin.left, re.margin.right), boxAxis(re.size.y, re.margin.top, re.margin.bottom)};
    }
    // w * box.x + h * box.y for a value of flags f. A missing term is an
    // exact +0 coefficient, whose product can change the sum only when the
    // other product is a zero too (-0 + +0 is +0): that axis is read only then.
    float boxTerms(const IRenderElem &re, uint32_t f) const
    {
      if (!(f & FLAG_H))
      {
        float t = w * (float)boxAxis(re.size.x, re.margin.left, re.margin.right);
        return t != 0 ? t : t + h * (float)boxAxis(re.size.y, re.margin.top, re.margin.bottom);
      }
      float t = h * (float)boxAxis(re.size.y, re.margin.top, re.margin.bottom);
      if (!(f & FLAG_W) && t != 0) return t;
      return w * (float)boxAxis(re.size.x, re.margin.left, re.margin.right) + t;
    }

  private:
    // The value of one with terms beyond the object's own box, whatever its
    // shape: the leaf of the shape or the general evaluation.
    static float calcOuter(const PpCoefs &c, Object *obj);
  };

  struct StrEntry
  {
    const char *str;
    int idx[4];
    uint32_t failed; // bit i: value i did not compile (it holds what was kept)
    // Copied from the values' coefficients, so that reading a constant or
    // testing what a text reads needs no visit to the coefficient table.
    uint32_t flags;    // the values' flags together
    uint32_t variable; // bit i: value i has variable terms
    float constant[4]; // each value's constant term
  };

  explicit Calculator(ObjScene &scene);
  ~Calculator();
  Calculator(const Calculator &) = delete;
  Calculator &operator=(const Calculator &) = delete;

  // The four value indices of an interned text (-1 past its last value),
  // compiling it on first use. Inline for a text of the pool compiled
  // already, which is what layout asks for all the time.
  const int *parseStrToCoefs(const char *str)
  {
    if (__builtin_expect(str && scene.getStrTable()->hasPtr(str), 1))
      if (StrEntry *hit = probeStr(str)) return hit->idx;
    return parseStrToCoefsSlow(str);
  }
  const PpCoefs *getCoefs(int idx) const { return idx >= 0 && idx < coefs.size() ? coefs[idx] : nullptr; }
  int getCoefsCount() const { return coefs.size(); }

  // The cache entry of an interned text (its indices and failures),
  // compiling it on first use.
  const StrEntry &getStrEntry(const char *str)
  {
    return *(const StrEntry *)((const char *)parseStrToCoefs(str) - offsetof(StrEntry, idx));
  }

  // Up to three comma-separated values of an interned text for obj, written
  // in order into the given outputs (the others keep theirs); how many the
  // text gave, 0 for null.
  static int parseStrP3(Calculator &calc, Object *obj, const char *str, float *x, float *y, float *z);
  // Value i of a text for obj; 0 when the text has no such value.
  float calcValue(const char *str, int i, Object *obj);
  // Whether value i of a text exists and compiled without error.
  bool isValueValid(const char *str, int i);
  // floor(v + 0.5) as an int, saturating; NaN gives 0.
  static int roundValue(float v);
  // Layout's reading of a text: the first value rounded, 0 when the text is
  // null, has no first value or does not compile.
  int calcRounded(const char *str, Object *obj);
  IPoint2 strToIPoint2(const char *str, Object *obj);
  int diffStrToInt(const char *a, const char *b, Object *obj);
  IPoint2 diffStrToIPoint2(const char *a, const char *b, Object *obj);

  // Compiles one expression starting at ofs into out; ofs ends where parsing
  // stopped. limit 0 runs to the end of the text or a ")", any other limit
  // stops once ofs passes it; mul scales the result. Groups and constants
  // nest at most MAX_DEPTH deep; deeper ones fail like an unknown token.
  static constexpr int MAX_DEPTH = 64;
  bool parse(PpCoefs &out, const char *str, int &ofs, int limit, float mul);
  // a = a (op) b, then b is cleared and op set to -1, whatever the outcome.
  static bool doOperation(PpCoefs &a, PpCoefs &b, int &op);

  // The scene stored a new root size: recompile every text on its next use.
  void setRootSize(int w, int h)
  {
    rootW = w;
    rootH = h;
    generation++;
  }
  void onRootSizeChanged();
  // The scene rebuilt its string pool: re-point the cached texts into it.
  void regatherStrTable();

  int getRootW() const { return rootW; }
  int getRootH() const { return rootH; }
  int getCachedStrCount() const { return strCount; }
  // The cache entry of a text compiled already, or null; never compiles.
  const StrEntry *findCompiled(const char *str) { return str ? findStr(str, false) : nullptr; }
  // Grows whenever compiled texts may compile differently (root size, pool rebuild).
  uint32_t getGeneration() const { return generation; }

private:
  int storeCoefs(const PpCoefs &c);
  void fillSummary(StrEntry &e) const;
  StrEntry *findStr(const char *str, bool insert);
  // The entry of a text compiled already, or null.
  StrEntry *probeStr(const char *str)
  {
    const uint32_t mask = (uint32_t)strTable.size() - 1;
    for (uint32_t i = hashPtr(str) & mask;; i = (i + 1) & mask)
    {
      StrEntry &e = strTable[i];
      if (e.str == str) return &e;
      if (!e.str) return nullptr;
    }
  }
  static uint32_t hashPtr(const char *p)
  {
    uint64_t v = (uint64_t)(uintptr_t)p;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return (uint32_t)v;
  }
  const int *parseStrToCoefsSlow(const char *str);
  const int *compileStr(const char *str);
  void rehashStr(int cap);
  void rehashCoefs(int cap);
  static uint32_t hashCoefs(const PpCoefs &c);

  Tab<PpCoefs *> coefs;
  // Open-addressed by the text's address (str null: free slot); addresses
  // are unique in a pool, so this is the address-ordered cache without the
  // cost of keeping an array sorted.
  Tab<StrEntry> strTable;
  int strCount = 0;
  // Chains of equal-hash values in coefs: head per bucket, next per index.
  Tab<int> coefsHead, coefsNext;
  ObjScene &scene;
  int rootW = 0, rootH = 0;
  uint32_t generation = 0;
  // Groups and constants being parsed: bounded, since a constant may name
  // itself and markup may nest without end.
  int depth = 0;
};
} // namespace zagui
