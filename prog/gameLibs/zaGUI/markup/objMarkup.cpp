// The scene markup loader. A markup block is one element: its name is the
// tag, its text parameters the properties, its sub-blocks the children;
// "_newline", "_newcolumn" and "_nbsp" steer the table and flow layout of
// the next element instead. Whole scenes add style sources to the top block.
// Every BLK load here runs with simple strings allowed and restores the flag.
#include <zaGUI/guiRegistry.h>
#include <zaGUI/toolTip.h>
#include <zaGUI/htmlLoader.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"
#include "cssParser.h"

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>

#include <algorithm>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace zagui
{
const char *ObjScene::preIncludeCssFname = nullptr;
const char *ObjScene::postIncludeCssFname = nullptr;
const char *ObjScene::preIncludeCssString = nullptr;
const char *ObjScene::postIncludeCssString = nullptr;

static const char NO_HTML[] = "can't load scene. use zagui::set_supporting_html() before!\n\n";
static const char CASE_DEPENDENCE[] = "case-sensitivity dependence found in CSS\nSee logerrr for details";

namespace
{
struct SimpleStrings
{
  bool saved = DataBlock::allowSimpleString;
  SimpleStrings() { DataBlock::allowSimpleString = true; }
  ~SimpleStrings() { DataBlock::allowSimpleString = saved; }
};

// A scene file that is missing or does not read is the caller's error, never
// the end of the program, whatever the process's data-block flags say; they
// go back as they were.
struct NonFatalLoad
{
  bool missing = DataBlock::fatalOnMissingFile, failed = DataBlock::fatalOnLoadFailed;
  NonFatalLoad() { DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = false; }
  ~NonFatalLoad()
  {
    DataBlock::fatalOnMissingFile = missing;
    DataBlock::fatalOnLoadFailed = failed;
  }
};

// Hands the files a BLK load reads to the scene's host.
struct DataBlockIFileNotify final : DataBlock::IFileNotify
{
  explicit DataBlockIFileNotify(ObjScene::IFileNotify *n) : notify(n) {}
  void onFileLoaded(const char *name) override
  {
    if (notify) notify->onFileLoaded(name);
  }
  ObjScene::IFileNotify *notify;
};

enum
{
  SPECIAL_NEWLINE,
  SPECIAL_NEWCOLUMN,
  SPECIAL_NBSP,
  SPECIAL_TABLE,
};
} // namespace

static void free_object(Object *o)
{
  o->~Object();
  Object::freeMem(o);
}

// --- elements ------------------------------------------------------------------------------

static int size_of(ObjScene &scene, const DataBlock &blk)
{
  const char *text = blk.getStr("size", "5");
  const char *pooled = scene.getStrTable()->internStr(text);
  return pooled ? scene.getCalculator()->calcRounded(pooled, nullptr) : 0;
}

// What a tree build looks up once: property ids by the block's name ids (a
// tree repeats few names, and each lookup in the global name table takes the
// library's lock), and the pooled texts of block names and values met.
struct BuildCache
{
  std::vector<int> ids;
  std::vector<const char *> tags;
  // Open addressing by hash; a slot keeps the pooled text last found for it.
  struct Slot
  {
    uint32_t hash;
    const char *pooled;
  };
  std::vector<Slot> values;
  int used = 0;
  // The generation of the pool that the kept texts belong to.
  uint32_t poolGen;

  explicit BuildCache(const StringHashTable &tab) : poolGen(tab.generation()) {}

  // A rebuilt pool leaves every kept text behind: they are all dropped, and
  // the texts met next are pooled afresh. The caller holds ObjScene::critSec,
  // under which pools are rebuilt.
  void follow(const StringHashTable &tab)
  {
    if (tab.generation() == poolGen) return;
    poolGen = tab.generation();
    std::fill(tags.begin(), tags.end(), nullptr);
    std::fill(values.begin(), values.end(), Slot{0, nullptr});
    used = 0;
  }

  int propId(const DataBlock &blk, int i)
  {
    int n = blk.getParamNameId(i);
    if (n < 0) return add_prop_name_id(blk.getParamName(i));
    if ((size_t)n >= ids.size()) ids.resize(n + 16, -2);
    if (ids[n] == -2) ids[n] = add_prop_name_id(blk.getParamName(i));
    return ids[n];
  }

  // The pooled copy of text; the caller holds ObjScene::critSec.
  static const char *pooled(StringHashTable &tab, const char *&kept, const char *text)
  {
    if (kept && same(kept, text)) return kept;
    return kept = tab.internStr(text);
  }

  // Keyed by the block's name id; any other tag text is merely checked against it.
  const char *tag(StringHashTable &tab, const DataBlock &blk, const char *name)
  {
    int n = blk.getBlockNameId();
    if (n < 0) return tab.internStr(name);
    follow(tab);
    if ((size_t)n >= tags.size()) tags.resize(n + 16, nullptr);
    return pooled(tab, tags[n], name);
  }

  const char *value(StringHashTable &tab, const char *text)
  {
    follow(tab);
    uint32_t h = hash(text);
    if (used * 2 >= (int)values.size()) grow();
    size_t mask = values.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask)
    {
      Slot &s = values[i];
      if (!s.pooled)
      {
        used++;
        s.hash = h;
        return s.pooled = tab.internStr(text);
      }
      if (s.hash == h && same(s.pooled, text)) return s.pooled;
    }
  }

  // Tags and values are short: compared in place, without a call.
  static bool same(const char *a, const char *b)
  {
    for (; *a == *b; a++, b++)
      if (!*a) return true;
    return false;
  }

  // FNV-1a: values are short, and its low bits, which pick the slot, mix well.
  static uint32_t hash(const char *text)
  {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
  }

  void grow()
  {
    std::vector<Slot> old(values.size() < 64 ? 128 : values.size() * 2, Slot{0, nullptr});
    old.swap(values);
    size_t mask = values.size() - 1;
    for (const Slot &s : old)
      if (s.pooled)
        for (size_t i = s.hash & mask;; i = (i + 1) & mask)
          if (!values[i].pooled)
          {
            values[i] = s;
            break;
          }
  }
};

// The element's markup properties: its tag, then each text parameter in
// order. Plain texts are pooled and stored under one hold of the lock;
// behaviours, a text preprocessor and errors take the general path outside it.
static void build_props(Object &o, const DataBlock &blk, const char *tag, BuildCache &cache)
{
  ObjScene &scene = *o.scene;
  StringHashTable &tab = *o.props.getStrTable();
  const bool hooked = get_prop_string_preprocessor() != nullptr;
  // An element's texts are mostly all it will hold: room for exactly them
  // keeps the 5,000 sets of a scene small and the load's writes few.
  if (!o.props.count()) o.props.entries.reserve(blk.paramCount() + 1);
  ObjScene::critSec.lock();
  // The layout hears of the run once, at its end, not after every text.
  // A null tag removes the property, as a plain setProp does.
  bool stored = o.props.setPooledPropLocked(PROPID_TAG, tag ? cache.tag(tab, blk, tag) : nullptr, false);
  for (int i = 0; i < blk.paramCount(); i++)
  {
    bool text = blk.getParamType(i) == DataBlock::TYPE_STRING;
    int id = text ? cache.propId(blk, i) : -1;
    const char *value = text ? blk.getStr(i) : nullptr;
    if (value && !hooked && id != -1 && id != PROPID_BEHAVIOUR)
    {
      stored |= o.props.setPooledPropLocked(id, cache.value(tab, value), false);
      continue;
    }
    ObjScene::critSec.unlock();
    if (!text)
      scene.errorMessage(ObjScene::MSG_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
    else
      o.props.setAnyProp(id, value);
    ObjScene::critSec.lock();
  }
  if (stored && o.props.owner) note_layout_input_write(o.props.owner);
  ObjScene::critSec.unlock();
}

static void build(Object &o, const DataBlock &blk, const char *tag, const int ids[4], BuildCache &cache)
{
  ObjScene &scene = *o.scene;
  build_props(o, blk, tag, cache);

  int line = -1, col = -1, space = 0;
  if (blk.blockCount()) o.child.reserve(o.child.size() + blk.blockCount());
  for (int b = 0; b < blk.blockCount(); b++)
  {
    const DataBlock &sub = *blk.getBlock(b);
    int id = sub.getBlockNameId();
    if (id >= 0 && id == ids[SPECIAL_NEWLINE])
    {
      line = line == -1 ? size_of(scene, sub) : line + 5;
      space = 0;
      continue;
    }
    if (id >= 0 && id == ids[SPECIAL_NEWCOLUMN])
    {
      col = size_of(scene, sub);
      space = 0;
      continue;
    }
    if (id >= 0 && id == ids[SPECIAL_NBSP])
    {
      space += size_of(scene, sub);
      continue;
    }
    Object *c = scene.createObject(&o, line, col);
    o.child.push_back(c);
    build(*c, sub, sub.getBlockName(), ids, cache);
    if (space) c->props.setPropInt(PROPID_INTERVAL, space);
    if (id >= 0 && id == ids[SPECIAL_TABLE]) c->stProps.bits |= ObjStProps::BIT_TABLE;
    line = col = -1;
    space = 0;
  }
  if (line != -1) o.nextLineOfs = (int16_t)line;
  if (col != -1) o.nextColOfs = (int16_t)col;
  o.loadCssStyle();
}

void Object::loadBlk(const DataBlock &blk, const char *tag)
{
  const int ids[4] = {blk.getNameId("_newline"), blk.getNameId("_newcolumn"), blk.getNameId("_nbsp"), blk.getNameId("table")};
  loadBlk(blk, tag, ids);
}

void Object::loadBlk(const DataBlock &blk, const char *tag, const int ids[4])
{
  BuildCache cache(*props.getStrTable());
  build(*this, blk, tag, ids, cache);
}

void Object::setParams(const char *text)
{
  if (!text) return;
  CssErrorInformer informer(scene);
  ParserCssStyle parser(props, &informer);
  parser.parseStyleString(text);
}

void Object::setParamsByArgs(int count, ...)
{
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; i++)
  {
    int id = va_arg(ap, int);
    const char *text = va_arg(ap, const char *);
    props.setProp(id, text);
  }
  va_end(ap);
}

// --- content ---------------------------------------------------------------------------------

// Each object hears before its descendants; children last first.
static void send_cancel_down(Object *o)
{
  for (int i = o->child.size() - 1; i >= 0; i--)
  {
    Object *c = o->child[i];
    c->sendEvent(c, 25, INITIALIZER_INTERNAL_EVENT, nullptr);
    send_cancel_down(c);
  }
}

static int16_t add_offset(int16_t mine, int16_t more)
{
  return mine == -1 ? more : int16_t(mine + more);
}

void Object::setContentEx2(const DataBlock &blk, const char *tag, bool replace_props, bool remove_old, bool prepend)
{
  if (!tag) tag = props.getProp(PROPID_TAG);
  ZAR_ASSERTF_RETURN(tag, , "block_name");
  sendEvent(this, 25, INITIALIZER_INTERNAL_EVENT, nullptr);
  if (remove_old) send_cancel_down(this);

  Object *tmp = scene->createObject(nullptr, -1, -1);
  scene->addLoadingObj(tmp);
  tmp->loadBlk(blk, tag);
  scene->replConstInObj(tmp);

  if (replace_props)
    tmp->props.copyTo(props);
  else
    props.addProps(tmp->props);
  applyCss(true, false);
  tmp->copyPropsToFinal();
  if (tmp->nextLineOfs != -1) nextLineOfs = add_offset(nextLineOfs, tmp->nextLineOfs);
  if (tmp->nextColOfs != -1) nextColOfs = add_offset(nextColOfs, tmp->nextColOfs);
  if (remove_old) scene->delObjectChilds(this);
  // A letter-case dependence is reported; the content stays loaded.
  if (!tmp->testCssCaseSensitivity()) scene->errorMessage(ObjScene::MSG_ERROR, CASE_DEPENDENCE);

  for (int i = 0; i < tmp->child.size(); i++) scene->addObject(this, tmp->child[i], prepend ? i : -1);
  scene->removeLoadingObj(tmp);
  tmp->child.clear();
  markChanged();
  sendEvent(this, 26, INITIALIZER_INTERNAL_EVENT, nullptr);
  free_object(tmp);
}

void Object::setContentFromStringEx2(const char *text, const char *tag, bool replace_props, bool remove_old, bool prepend,
                                     bool is_blk)
{
  if (!text) return;
  DataBlock blk;
  if (is_blk)
  {
    bool ok;
    {
      SimpleStrings simple;
      ok = blk.loadText(text, (int)strlen(text));
    }
    if (!ok)
    {
      scene->errorMessage(ObjScene::MSG_FATAL, "can't load blk from text!");
      return;
    }
  }
  else if (!guihtmlloader::convertHtmlStringToDataBlock)
  {
    scene->errorMessage(ObjScene::MSG_FATAL, NO_HTML);
    return;
  }
  else if (!guihtmlloader::convertHtmlStringToDataBlock(text, blk))
    return;
  setContentEx2(blk, tag, replace_props, remove_old, prepend);
}

void Object::loadHtmlText(const char *text, const char *tag)
{
  if (!guihtmlloader::convertHtmlStringToDataBlock)
  {
    scene->errorMessage(ObjScene::MSG_FATAL, NO_HTML);
    return;
  }
  DataBlock blk;
  if (!text || !guihtmlloader::convertHtmlStringToDataBlock(text, blk)) return;
  loadBlk(blk, tag);
  scene->loadCssStyle(this);
  scene->replConstInObj(this);
}

// --- scenes ------------------------------------------------------------------------------------

static bool exists(const std::string &name)
{
  return !name.empty() && zd_file_exist(name.c_str());
}

// Loads a style file beside the scene when it is there, else by its own name.
static bool load_css_file(ObjScene &scene, const char *base, const std::string &name, ObjScene::IFileNotify *notify)
{
  std::string joined = base && *base ? base + name : std::string();
  if (exists(joined)) return scene.loadCss(joined.c_str(), notify);
  if (exists(name)) return scene.loadCss(name.c_str(), notify);
  return false;
}

// The include list of pre- or post-sheets; a missing file ends the program.
static bool load_include_list(ObjScene &scene, const char *list, const char *base, ObjScene::IFileNotify *notify,
                              const char *what)
{
  if (!list || !*list) return false;
  bool failed = false, any = false;
  for (const char *p = list; *p;)
  {
    const char *e = strchr(p, ';');
    std::string name(p, e ? size_t(e - p) : strlen(p));
    p = e ? e + 1 : p + name.size();
    if (name.empty()) continue;
    if (load_css_file(scene, base, name, notify))
      any = true;
    else
    {
      logmessage(LOGLEVEL_ERR, "failed to load %s: %s", what, name.c_str());
      failed = true;
    }
  }
  if (failed)
    ZAR_FATAL("failed to load some of %s: %s", what, list);
  else
    logmessage(LOGLEVEL_DEBUG, "loaded %s: %s", what, list);
  return any;
}

bool ObjScene::loadScene(const DataBlock &blk, IFileNotify *notify, const char *base_folder)
{
  DetachedJobLock jobs;
  for (int i = behAttachQueue.size() - 1; i >= 0; i--) reportBehaviourAttachError(behAttachQueue, i);
  behAttachQueue.clear();
  createEmptyScene();

  bool styles = load_include_list(*this, preIncludeCssFname, base_folder, notify, "pre-include-css");
  if (preIncludeCssString && *preIncludeCssString) styles |= loadCssText(preIncludeCssString, notify);
  if (const char *text = blk.getStr("cssText", nullptr)) styles |= loadCssText(text, notify);
  int cssId = blk.getNameId("css");
  for (int i = 0; cssId >= 0 && i < blk.paramCount(); i++)
    if (blk.getParamNameId(i) == cssId && blk.getParamType(i) == DataBlock::TYPE_STRING)
      styles |= load_css_file(*this, base_folder, blk.getStr(i), notify);
  styles |= load_include_list(*this, postIncludeCssFname, base_folder, notify, "post-include-css");
  if (postIncludeCssString && *postIncludeCssString) styles |= loadCssText(postIncludeCssString, notify);

  // Each element parses its own inline style as it is built; the scene's pass
  // can only find one given afterwards, and none was when no style text was stored.
  const uint32_t style_stores = style_prop_stores();
  auto style_pass = [&]()
  {
    if (style_prop_stores() != style_stores) loadCssStyle(root);
  };
  root->loadBlk(blk, "root");
  style_pass();
  replConstInObj(root);
  if (styles)
  {
    cssLoaded();
    style_pass();
    replConstInObj(root);
    if (tooltip) replConstInObj(tooltip->getOwnObj());
  }
  // A letter-case dependence is reported; the scene stays loaded.
  if (!root->testCssCaseSensitivity()) errorMessage(MSG_ERROR, CASE_DEPENDENCE);
  errorMessage(MSG_NOTE, "scene load done\n\n");
  return true;
}

static bool has_ext(const char *name, const char *ext)
{
  size_t n = strlen(name), e = strlen(ext);
  return n >= e && zd_stricmp(name + n - e, ext) == 0;
}

bool ObjScene::loadScene(const char *file_name, IFileNotify *notify)
{
  if (!file_name || !*file_name) return false;
  DataBlock blk;
  if (has_ext(file_name, ".htm") || has_ext(file_name, ".html"))
  {
    if (!guihtmlloader::convertHtmlToDataBlock)
    {
      errorMessage(MSG_FATAL, NO_HTML);
      return false;
    }
    if (!guihtmlloader::convertHtmlToDataBlock(file_name, blk)) return false;
  }
  else
  {
    bool ok;
    {
      SimpleStrings simple;
      NonFatalLoad non_fatal;
      DataBlockIFileNotify adapter(notify);
      if (notify) DataBlock::setFileNotify(&adapter);
      ok = blk.load(file_name);
      DataBlock::setFileNotify(nullptr);
    }
    if (!ok)
    {
      errorMessage(MSG_ERROR, "can't load scene from '%s'", file_name);
      return false;
    }
  }
  std::string folder = file_name;
  zd_simplify_fname_c(folder.data());
  folder.resize(strlen(folder.c_str()));
  size_t slash = folder.rfind('/');
  size_t colon = folder.find(':');
  if (slash != std::string::npos)
    folder.resize(slash + 1);
  else if (colon != std::string::npos)
    folder.resize(colon + 1);
  else
    folder.clear();
  return loadScene(blk, notify, folder.c_str());
}
} // namespace zagui
