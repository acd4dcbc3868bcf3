// The scene's style sheets and what finishes loading them: sheets in text
// and BLK form, constants and their substitution, the inline-style pass,
// the converters between the two forms, and searching the tree by
// property, unique id and selector.
#include <zaGUI/effectsMgr.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/strHashTable.h>
#include <zaGUI/toolTip.h>

#include "cssEntry.h"
#include "cssParser.h"

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/files.h>
#include <osApiWrappers/localConv.h>
#include <kernel/refTime.h>

#include <algorithm>
#include <ctype.h>
#include <string.h>
#include <string>
#include <vector>

namespace zagui
{
// Switches simple strings on for one load and always restores the flag.
struct SimpleStringScope
{
  // This initialiser runs before the constructor body, so it captures the old value of the flag.
  // The flag is static, hence nested scopes must end in reverse order, which block scoping
  // ensures.
  bool saved = DataBlock::allowSimpleString;
  SimpleStringScope() { DataBlock::allowSimpleString = true; }
  ~SimpleStringScope() { DataBlock::allowSimpleString = saved; }
};

static bool has_css_ext(const char *name)
{
  // The length test keeps name + n - 4 inside the string; letter case is ignored, so "skin.CSS"
  // passes too.
  size_t n = strlen(name);
  return n >= 4 && zd_stricmp(name + n - 4, ".css") == 0;
}

// --- loading -------------------------------------------------------------------------------

bool ObjScene::loadCss(const char *file_name, IFileNotify *notify)
{
  DetachedJobLock jobs;
  if (!file_name) return false;
  // The file is opened only to learn whether it can be read, and closed again before the real
  // reader opens it.
  file_ptr_t h = zf_open(file_name, ZF_READ | ZF_IGNORE_MISSING);
  const bool readable = h != nullptr;
  if (h) zf_close(h);
  if (has_css_ext(file_name))
  {
    CssErrorInformer informer(this);
    ParserCss parser(*this, notify, &informer);
    parser.parseCssFile(file_name, nullptr);
    // For a sheet the result says only that the file could be opened. Parsing problems go to the
    // informer, and the notification comes through ParserCss::onFileLoaded().
    return readable;
  }
  DataBlock blk;
  bool loaded = false;
  // A missing file is the caller's failure branch, never the data-block loader's fatal one.
  if (readable)
  {
    SimpleStringScope simple;
    loaded = blk.load(file_name);
  }
  // Blocks are taken in file order, so rules are created in that order. A block with another name
  // is reported and the rest of the file still loads.
  if (loaded)
    for (int b = 0; b < blk.blockCount(); b++)
    {
      const DataBlock &sub = *blk.getBlock(b);
      if (strcmp(sub.getBlockName(), "css") == 0)
        createCssRule()->load(sub, this);
      else if (strcmp(sub.getBlockName(), "constant") == 0)
        loadConstants(sub);
      else
        errorMessage(MSG_ERROR, "not supported block name in CSS file");
    }
  // Sent on the data-block path even when the file is missing or fails to load, so a listener
  // hears of the name in either case.
  if (notify) notify->onFileLoaded(file_name);
  return loaded;
}

bool ObjScene::loadCssText(const char *text, IFileNotify *notify)
{
  DetachedJobLock jobs;
  if (!text) return false;
  CssErrorInformer informer(this);
  ParserCss parser(*this, notify, &informer);
  // Text has no file behind it, so both the base folder and the file name are null. The true below
  // means only that there was text to parse.
  parser.parseCss(text, nullptr, nullptr);
  return true;
}

void ObjScene::loadConstants(const DataBlock &blk)
{
  DetachedJobLock jobs;
  // Parameters are added last to first, so of two with the same name the earlier one is added
  // last. Values are passed on as written; references among them are not followed as
  // ParserCss::newConst() does.
  for (int i = blk.paramCount() - 1; i >= 0; i--)
  {
    if (blk.getParamType(i) != DataBlock::TYPE_STRING)
    {
      errorMessage(MSG_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
      continue;
    }
    addConstant(blk.getParamName(i), blk.getStr(i));
  }
}

void ObjScene::applyCssChanges()
{
  DetachedJobLock jobs;
  // The order matters: cssLoaded() prepares the rules and makes a new tooltip, then inline styles
  // are read, and only then are constants replaced, so that "@" values from inline styles are
  // covered too. The tooltip's own object gets a separate pass.
  cssLoaded();
  if (!root) return;
  loadCssStyle(root);
  replConstInObj(root);
  if (tooltip) replConstInObj(tooltip->getOwnObj());
}

// --- constants ---------------------------------------------------------------------------------

void ObjScene::replConstInProps(ObjDynProps &props)
{
  for (int i = 0; i < props.count(); i++)
  {
    const char *text = props.entry(i).text;
    if (!text || text[0] != '@') continue;
    // Definitions are tried from last to first and the text is read again each time, so a
    // reference to an earlier constant is followed in the same pass. With a="red" and then b="@a",
    // the text "@b" becomes "@a" and then "red".
    for (int c = constants.size() - 1; c >= 0; c--)
    {
      const char *cur = props.entry(i).text;
      if (cur[0] && strcmp(cur + 1, constants[c]->name()) == 0) props.changePropByIdx(i, constants[c]->value());
    }
  }
}

template<typename F> static void walk_children_backwards(Object *obj, F visit)
{
  // The count and the data pointer are taken once before the loop, so a visit must not add or
  // remove children of this object.
  const int n = obj->child.size();
  Object *const *c = obj->child.data();
  for (int i = n - 1; i >= 0; i--) visit(c[i]);
}

static void repl_const_walk(ObjScene &scene, Object *obj)
{
  // All three sets of an object are handled before its children are visited.
  scene.replConstInProps(obj->props);
  scene.replConstInProps(obj->finalProps);
  scene.replConstInProps(obj->inlineStyleProps);
  walk_children_backwards(obj, [&scene](Object *c) { repl_const_walk(scene, c); });
}

void ObjScene::replConstInObj(Object *obj)
{
  // Without constants no text can change: the walk over the tree is skipped.
  if (constants.size()) repl_const_walk(*this, obj);
}

static void style_walk(Object *obj)
{
  // An object reads its inline style before its children do.
  obj->loadCssStyle();
  walk_children_backwards(obj, [](Object *c) { style_walk(c); });
}

void ObjScene::loadCssStyle(Object *obj)
{
  style_walk(obj);
}

// Exact substitution from the last definition of each name; no chains.
static void subst_exact(ObjDynProps &p, const std::vector<std::pair<const char *, const char *>> &map)
{
  for (int i = 0; i < p.count(); i++)
  {
    const char *t = p.entry(i).text;
    if (!t || t[0] != '@') continue;
    // The map must be sorted by name. lower_bound() may stop at the next greater name: with only a
    // and c present, a search for b lands on c, which is why equality is tested afterwards.
    auto it =
        std::lower_bound(map.begin(), map.end(), t + 1,
                         [](const std::pair<const char *, const char *> &e, const char *k) { return strcmp(e.first, k) < 0; });
    if (it != map.end() && strcmp(it->first, t + 1) == 0) p.setProp(p.entry(i).id, it->second);
  }
}

void ObjScene::cssLoaded()
{
  DetachedJobLock jobs;
  // The pairs borrow the strings of the constants, so the list of constants must not change while
  // the map is in use.
  std::vector<std::pair<const char *, const char *>> map;
  map.reserve(constants.size());
  for (const CssConst *c : constants) map.emplace_back(c->name(), c->value());
  // Stable, so that among equal names the last defined stays last.
  std::stable_sort(map.begin(), map.end(), [](const auto &a, const auto &b) { return strcmp(a.first, b.first) < 0; });
  // Keeps the last entry of each run of equal names. From a=1, b=2, a=3 the sort gives a=1, a=3,
  // b=2, and what remains is a=3, b=2.
  std::vector<std::pair<const char *, const char *>> last;
  for (size_t i = 0; i < map.size(); i++)
    if (i + 1 == map.size() || strcmp(map[i].first, map[i + 1].first) != 0) last.push_back(map[i]);
  if (!last.empty())
    for (CssEntry *r : cssRules)
    {
      for (CssEntry::Condition *c : r->cond) subst_exact(c->props, last);
      // Conditions reached through links are kept in a list of their own, so they need this second
      // loop.
      for (CssEntry::Condition *c : r->linked) subst_exact(c->props, last);
      subst_exact(r->props, last);
    }

  // Comes after the substitution so that it sees conditions with their constants already replaced.
  // It also runs without a root, while everything below needs one.
  buildCssByTag();
  if (!root) return;
  // The queue is emptied after reporting, so each entry is reported once and not again at the next
  // style load.
  for (int i = behAttachQueue.size() - 1; i >= 0; i--) reportBehaviourAttachError(behAttachQueue, i);
  behAttachQueue.clear();
  // One tooltip per style load: the previous one goes with its own object.
  if (ToolTip *old = tooltip)
  {
    // The scene's pointer is cleared first, so nothing that runs during the destructor can reach
    // the dying tooltip through it. The explicit destructor and free match the placement new
    // below.
    tooltip = nullptr;
    old->~ToolTip();
    memfree_anywhere(old);
  }
  tooltip = new (uimem->alloc(sizeof(ToolTip))) ToolTip(this);
  setEffectsMgr(new EffectsMgr);
  Object *own = tooltip->getOwnObj();
  // Style is applied first, as size and position are computed from the styled object;
  // afterCssApply() runs when all of this is settled.
  own->applyCss(true, false);
  own->stProps.bits |= 0x80000;
  own->recalcSize(false);
  own->recalcPos(IPoint2{0, 0}, -1, -1, false);
  tooltip->afterCssApply();
}

void ObjScene::applyCss(bool copy_props)
{
  if (!root) return;
  int64_t t0 = ref_time_ticks();
  root->applyCss(copy_props, false);
  // The time is added to the counter, so several calls accumulate in it. A call without a root
  // adds nothing.
  perf_counters[PERF_CSS_USEC] += get_time_usec(t0);
}

// --- converters ----------------------------------------------------------------------------------

// A BLK string value: quotes and the escape character escaped, line ends written as escapes.
static std::string blk_quoted(const char *s)
{
  // The value a"b~ is written as "a~"b~~" with its quotes. A null pointer gives an empty quoted
  // string.
  std::string out = "\"";
  for (; s && *s; s++) switch (*s)
    {
      case '"':
        out += "~\"";
        break;
      case '~':
        out += "~~";
        break;
      case '\n':
        out += "~n";
        break;
      case '\r':
        out += "~r";
        break;
      case '\t':
        out += "~t";
        break;
      default:
        out += *s;
    }
  return out + "\"";
}

static std::string blk_name(const char *s)
{
  // Letters, digits, "-", "." and "_" may stand unquoted; any other character puts the whole name
  // in quotes. The cast matters because isalnum() is undefined for negative char values.
  for (const char *p = s; *p; p++)
    if (!isalnum((unsigned char)*p) && !strchr("-._", *p)) return blk_quoted(s);
  // An empty name still has to leave a token in the output, so it is written as a pair of quotes.
  return *s ? std::string(s) : blk_quoted(s);
}

static bool write_file(const char *file_name, const std::string &text)
{
  file_ptr_t h = zf_open(file_name, ZF_WRITE | ZF_CREATE);
  if (!h) return false;
  bool ok = zf_write(h, text.data(), (int)text.size()) == (int)text.size();
  // The close stands first in the expression so that it runs even after a short write; a failure
  // of either makes the result false.
  return zf_close(h) == 0 && ok;
}

static const char *prop_name(int id)
{
  // An id without a name gives an empty string, so blk_name() always gets a valid pointer.
  const char *n = get_prop_name_by_id(id);
  return n ? n : "";
}

bool ObjScene::cvtCssToDataBlock(const char *file_name)
{
  std::string out;
  // Each rule becomes one css block and each alternative a condition block inside it: a tag
  // condition of "button" is written as condition {tag:t = "button";}. The text is collected whole
  // and written at the end.
  for (CssEntry *r : cssRules)
  {
    out += "css {\n";
    for (CssEntry::Condition *c : r->cond)
    {
      out += "  condition {";
      for (int i = 0; i < c->props.count(); i++)
        out += blk_name(prop_name(c->props.entry(i).id)) + ":t = " + blk_quoted(c->props.entry(i).text) + ";";
      out += "}\n";
    }
    out += "\n";
    for (int i = 0; i < r->props.count(); i++)
      out += "  " + blk_name(prop_name(r->props.entry(i).id)) + ":t = " + blk_quoted(r->props.entry(i).text) + "\n";
    out += "\n}\n\n";
  }
  return write_file(file_name, out);
}

bool ObjScene::cvtDataBlockToCss(const DataBlock &blk, const char *file_name)
{
  std::string out;
  for (int b = 0; b < blk.blockCount(); b++)
  {
    const DataBlock &sub = *blk.getBlock(b);
    const char *name = sub.getBlockName();
    if (strcmp(name, "css") == 0)
    {
      std::string sel;
      int written = 0;
      for (int k = 0; k < sub.blockCount(); k++)
      {
        const DataBlock &c = *sub.getBlock(k);
        if (strcmp(c.getBlockName(), "condition") != 0) continue;
        std::string alt;
        bool bad = false;
        int known = 0;
        static const char *const parts[] = {"tag", "class", "modif"};
        static const char *const prefix[] = {"", ".", ":"};
        // The parts are written in this fixed order, whatever their order in the block. Tag
        // "button", class "big", modif "hover" and id "ok" become button.big:hover[id="ok"].
        for (int p = 0; p < 3; p++)
        {
          int at = c.findParam(parts[p]);
          if (at < 0) continue;
          known++;
          if (c.getParamType(at) != DataBlock::TYPE_STRING)
            bad = true;
          else
            alt += std::string(prefix[p]) + c.getStr(at);
        }
        // Parameters beyond the ones counted in known are attributes, and they are joined into a
        // single bracket group.
        if (c.paramCount() > known)
        {
          std::string attrs;
          for (int i = 0; i < c.paramCount(); i++)
          {
            const char *pn = c.getParamName(i);
            if (!strcmp(pn, "tag") || !strcmp(pn, "class") || !strcmp(pn, "modif")) continue;
            if (c.getParamType(i) != DataBlock::TYPE_STRING)
            {
              bad = true;
              continue;
            }
            attrs += std::string(attrs.empty() ? "" : ", ") + pn + "=\"" + c.getStr(i) + "\"";
          }
          if (!attrs.empty()) alt += "[" + attrs + "]";
        }
        // One parameter that is not a string drops this alternative only; the others of the block
        // are still written.
        if (bad)
        {
          errorMessage(MSG_ERROR, "not supported parametr type in 'condition'");
          continue;
        }
        // A condition block without parameters asks for nothing, so it is written as the selector
        // that matches everything.
        if (alt.empty()) alt = "*";
        // The counter doubles as the separator test: the first alternative gets no comma, and a
        // count of zero afterwards means that no alternative was usable.
        sel += (written++ ? ", " : "") + alt;
      }
      if (!written)
      {
        // A rule without conditions never matches: "*" would make it match everything.
        errorMessage(MSG_WARNING, "css block without conditions skipped");
        continue;
      }
      out += sel + " {\n";
      // Declarations are written in the reverse of their order in the block; one that is not a
      // string is reported and left out.
      for (int i = sub.paramCount() - 1; i >= 0; i--)
      {
        if (sub.getParamType(i) != DataBlock::TYPE_STRING)
        {
          errorMessage(MSG_ERROR, "not supported parametr type");
          continue;
        }
        out += std::string("  ") + sub.getParamName(i) + ":" + sub.getStr(i) + ";\n";
      }
      out += "}\n\n";
    }
    else if (strcmp(name, "constant") == 0)
    {
      // Runs backwards like loadConstants(), so the constants are defined in the same order in
      // both forms.
      for (int i = sub.paramCount() - 1; i >= 0; i--)
      {
        if (sub.getParamType(i) != DataBlock::TYPE_STRING)
        {
          errorMessage(MSG_ERROR, "not supported parametr type in 'constant'");
          continue;
        }
        out += std::string("@const ") + sub.getParamName(i) + ":" + sub.getStr(i) + ";\n";
      }
      out += "\n";
    }
    else
    {
      // An unknown block ends the conversion, unlike a bad parameter, which costs only itself or
      // its alternative. Output is written only after the loop, so no file is touched in this
      // case.
      errorMessage(MSG_ERROR, "invalid CSS DataBlock!");
      return false;
    }
  }
  return write_file(file_name, out);
}

bool ObjScene::cvtDataBlockToCss(const char *in_file, const char *out_file)
{
  DataBlock blk;
  bool loaded;
  {
    // The flag is needed only while the file is read, so the scope ends before the conversion
    // starts.
    SimpleStringScope simple;
    loaded = blk.load(in_file);
  }
  return loaded && cvtDataBlockToCss(blk, out_file);
}

// --- searches --------------------------------------------------------------------------------------

void ObjScene::nowSrchObj(Object *obj, int prop_id, Tab<Object *> &list)
{
  // Children are searched before the object itself, so in the list descendants come ahead of their
  // ancestors.
  for (Object *c : obj->child) nowSrchObj(c, prop_id, list);
  // Only the presence of the property in the final set counts, whatever its value.
  if (obj->finalProps.getProp(prop_id)) list.push_back(obj);
}

void ObjScene::searchObjects(const char *prop_name, Tab<Object *> &list, Object *start)
{
  // The name is looked up and not added, so a search for an unknown property registers nothing.
  // Results are appended to the list, which is not cleared.
  int id = prop_name ? get_prop_name_id(prop_name) : -1;
  if (id < 0) return;
  if (!start) start = root;
  if (start) nowSrchObj(start, id, list);
}

void ObjScene::nowSrchObjCss(Object *obj, CssEntry *rule, Tab<Object *> &list)
{
  for (Object *c : obj->child) nowSrchObjCss(c, rule, list);
  const char *any = strTable->strPoolStart + BSID_ASTERISK;
  // The first alternative that matches ends the test, so an object is listed once even if several
  // of them fit.
  for (int i = rule->cond.size() - 1; i >= 0; i--)
    if (rule->cond[i]->compare(obj, any))
    {
      list.push_back(obj);
      return;
    }
}

void ObjScene::searchObjectsCss(const char *selector, Tab<Object *> &list, Object *start)
{
  // A start object is required here; there is no fallback to the root as in searchObjects().
  if (!start || !selector) return;
  // The rule lives on the stack and is not among the scene's rules, so a search does not affect
  // styling. It uses the scene's string table, the same one that supplies the "*" text for the
  // comparison.
  CssEntry rule(strTable);
  parseCssCond(selector, rule);
  nowSrchObjCss(start, &rule, list);
}

Object *ObjScene::findObject(const char *text, Object *start, int prop_id)
{
  if (!start) start = root;
  // Reaching this with neither a start object nor a root is treated as a caller's error, while an
  // invalid start object or a null text simply finds nothing.
  ZAR_ASSERTF_RETURN(start, nullptr, "start_from_obj");
  if (!start->isValid() || !text) return nullptr;
  return start->findObject(text, prop_id, true);
}

bool ObjScene::isObjExist(Object *obj, Object *start)
{
  if (!start) start = root;
  if (!start) return false;
  // The start object counts as part of its own tree, and this cheap comparison spares the walk.
  return obj == start || start->isObjExist(obj);
}

Object *ObjScene::findObjByUid(unsigned uid, Object *start)
{
  // This value is refused before the search, so an object carrying it cannot be found by it.
  if (uid == 0xFFFFFFFFu) return nullptr;
  if (!start) start = root;
  if (!start) return nullptr;
  if ((unsigned)start->uid == uid) return start;
  return start->findObjByUid(uid);
}
} // namespace zagui
