// Content operations of the scripted scene: whole scenes from a block, a
// file or text; replacing, appending and prepending the children of one
// object; single elements, modal objects and deletions; and the scene
// templates that scripts read as text.
//
// Markup is read into a block before anything changes: markup that does not
// parse is a script error and the scene keeps what it had. After a change
// the scene is brought up to date, then the new objects' handlers are bound
// (root-table handlers only for markup read from files).
#include <zaGUISq/scriptedGuiScene.h>

#include <zaGUI/object.h>

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <osApiWrappers/files.h>
#include <sqplus/squirrelError.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using zagui::Object;
using zagui::ObjScene;

namespace
{
// Markup is read with untyped values allowed, and a file or text that does
// not load is the caller's script error, never the end of the program. The
// flags are the process's and go back as they were.
struct SimpleStrings
{
  SimpleStrings()
      : simple(DataBlock::allowSimpleString), fatalLoad(DataBlock::fatalOnLoadFailed), fatalFile(DataBlock::fatalOnMissingFile)
  {
    DataBlock::allowSimpleString = true;
    DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
  }
  ~SimpleStrings()
  {
    DataBlock::allowSimpleString = simple;
    DataBlock::fatalOnLoadFailed = fatalLoad;
    DataBlock::fatalOnMissingFile = fatalFile;
  }
  bool simple, fatalLoad, fatalFile;
};

// from_images: the file lies in the launcher's images, whose markup may name root-table handlers.
bool read_markup_file(const char *fn, DataBlock &blk, bool *from_images = nullptr)
{
  if (from_images)
  {
    file_ptr_t fp = fn ? zf_open(fn, ZF_READ | ZF_VROMFS_ONLY) : nullptr;
    *from_images = fp != nullptr;
    if (fp) zf_close(fp);
  }
  SimpleStrings ss;
  return fn && blk.load(fn) && blk.isValid();
}

// A negative size leaves the block empty.
bool read_markup_text(const char *text, int size, DataBlock &blk)
{
  if (size < 0) return true;
  SimpleStrings ss;
  return blk.loadText(text, size) && blk.isValid();
}

[[noreturn]] void throw_fmt(const char *fmt, const char *arg)
{
  char msg[512];
  snprintf(msg, sizeof(msg), fmt, arg ? arg : "");
  throw SquirrelError(msg);
}

String template_folder;
} // namespace

void ScriptedGuiScene::afterContentChange(ObjScene *s)
{
  if (!s) return;
  if (s == scene)
    applyPendingChanges(true);
  else if (s->getFlags() & ObjScene::FLAG_UPDATES_ENABLED)
    updateStep(s); // a scene this object does not own: its own flag decides
  else
    s->markChanged();
}

void ScriptedGuiScene::bindNew(Object *obj, SquirrelObject *handlers, bool allow_root)
{
  if (obj && handlers && !handlers->IsNull()) collectEventHandlers(obj, *handlers, allow_root);
}

// --- whole scenes --------------------------------------------------------------------------

bool ScriptedGuiScene::loadSceneFromDataBlock(const DataBlock &blk, SquirrelObject handlers, bool allow_root)
{
  checkAlive();
  if (!blk.isValid())
  {
    ZAR_ASSERT_FAIL("blk.isValid()");
    return false;
  }
  closeScene();
  allocScene();
  if (!scene->loadScene(blk, nullptr, nullptr)) return false;
  Object *root = scene->getRoot();
  ZAR_ASSERT_RETURN(root, false);

  freeHandlerGroups();
  ensureEventGroups();

  root->applyCss(true, true);
  applyPendingChanges(true);
  bindNew(root, &handlers, allow_root);
  return true;
}

void ScriptedGuiScene::loadScene(const char *markup_fn, SquirrelObject handlers)
{
  checkAlive();
  DataBlock blk;
  bool images = false;
  if (!read_markup_file(markup_fn, blk, &images) || !loadSceneFromDataBlock(blk, handlers, images))
    throw_fmt("Failed to load GUI markup from '%s'", markup_fn);
}

void ScriptedGuiScene::loadSceneFromText(const char *text, int size, SquirrelObject handlers)
{
  checkAlive();
  if (!text)
  {
    ZAR_ASSERT_FAIL("data");
    return;
  }
  if (size < 0) ZAR_ASSERT_FAIL("size >= 0");
  DataBlock blk;
  if (!read_markup_text(text, size, blk) || !loadSceneFromDataBlock(blk, handlers, false))
    throw SquirrelError("Error loading scene");
}

// --- replacing and extending content ------------------------------------------------------------

void ScriptedGuiScene::replaceContent(Object *obj, const DataBlock &blk, SquirrelObject handlers, bool allow_root)
{
  if (!obj)
  {
    ZAR_ASSERT_FAIL("obj MUST NOT be NULL in replaceContent");
    return;
  }
  if (!blk.isValid())
  {
    ZAR_ASSERT_FAIL("blk.isValid()");
    return;
  }
  freeEventHandlers(obj);
  obj->setContentEx2(blk, nullptr, false, true, false);
  afterContentChange(obj->scene);
  bindNew(obj, &handlers, allow_root);
}

void ScriptedGuiScene::replaceContent(Object *obj, const char *text, int size, SquirrelObject handlers)
{
  if (!text)
  {
    ZAR_ASSERT_FAIL("text");
    return;
  }
  if (size < 0) ZAR_ASSERT_FAIL("size >= 0");
  if (!obj)
  {
    ZAR_ASSERTF_FAIL("obj MUST NOT be NULL in replaceContent, text=%s", text);
    return;
  }
  DataBlock blk;
  if (!read_markup_text(text, size, blk)) throw SquirrelError("Failed to load markup text");
  replaceContent(obj, blk, handlers, false);
}

void ScriptedGuiScene::replaceContent(Object *obj, const char *markup_fn, SquirrelObject handlers)
{
  if (!obj)
  {
    ZAR_ASSERTF_FAIL("obj MUST NOT be NULL in replaceContent, markup_fn=%s", markup_fn ? markup_fn : "");
    return;
  }
  DataBlock blk;
  bool images = false;
  if (!read_markup_file(markup_fn, blk, &images)) throw_fmt("Failed to load '%s'", markup_fn);
  replaceContent(obj, blk, handlers, images);
}

void ScriptedGuiScene::addContentFromText(Object *obj, const char *text, bool prepend, SquirrelObject *handlers)
{
  if (!obj || !text)
  {
    ZAR_ASSERT_FAIL(obj ? "text" : "obj");
    return;
  }
  // Parsed here first: text that does not parse is an error, not a silent no-op.
  {
    DataBlock probe;
    if (!read_markup_text(text, (int)strlen(text), probe)) throw SquirrelError("Failed to load markup text");
  }
  const int before = obj->child.size();
  {
    SimpleStrings ss;
    obj->setContentFromStringEx2(text, nullptr, false, false, prepend, true);
  }
  const int added = obj->child.size() - before;
  afterContentChange(obj->scene);
  if (!handlers || handlers->IsNull() || added <= 0) return;
  const int from = prepend ? 0 : before;
  // Collected before binding: a binding error leaves the list of new children intact.
  Tab<Object *> fresh(tmpmem);
  for (int i = from; i < from + added && i < obj->child.size(); i++) fresh.push_back(obj->child[i]);
  for (Object *c : fresh) collectEventHandlers(c, *handlers, false);
}

// --- elements ----------------------------------------------------------------------------------

namespace
{
Object *make_element(Object *parent, const DataBlock &blk, const char *tag)
{
  ObjScene *s = parent->scene;
  Object *o = s->createObject(parent, -1, -1);
  // Listed while outside the tree, so that a rebuild of the string pool reaches it.
  s->addLoadingObj(o);
  o->loadBlk(blk, tag);
  o->loadCssStyle();
  s->replConstInObj(o);
  s->addObject(parent, o, -1);
  s->removeLoadingObj(o);
  return o;
}
} // namespace

Object *ScriptedGuiScene::createElement(Object *parent, const char *tag, SquirrelObject handlers)
{
  checkAlive();
  if (!parent)
  {
    ZAR_ASSERT_FAIL("parent");
    return nullptr;
  }
  DataBlock empty;
  Object *o = make_element(parent, empty, tag);
  afterContentChange(parent->scene);
  bindNew(o, &handlers, false);
  return o;
}

Object *ScriptedGuiScene::createElementByObject(Object *parent, const char *markup_fn, const char *tag, SquirrelObject handlers)
{
  checkAlive();
  if (!parent)
  {
    ZAR_ASSERT_FAIL("parent");
    return nullptr;
  }
  DataBlock blk;
  bool images = false;
  if (!read_markup_file(markup_fn, blk, &images)) throw_fmt("Failed to load '%s'", markup_fn);
  Object *o = make_element(parent, blk, tag);
  afterContentChange(parent->scene);
  bindNew(o, &handlers, images);
  return o;
}

Object *ScriptedGuiScene::loadModal(const char *insert_in_id, const char *markup_fn, const char *tag, SquirrelObject handlers)
{
  checkAlive();
  if (!scene)
  {
    ZAR_ASSERT_FAIL("scene");
    return nullptr;
  }
  Object *insert_in = getObjectById(insert_in_id);
  DataBlock blk;
  bool images = false;
  if (!read_markup_file(markup_fn, blk, &images)) throw_fmt("Failed to load '%s'", markup_fn);
  Object *m = scene->loadModal(blk, tag, insert_in);
  bindNew(m, &handlers, images);
  return m;
}

void ScriptedGuiScene::destroyElement(Object *obj)
{
  checkAlive();
  if (!obj) return;
  if (scene && !scene->isObjExist(obj, scene->getRoot())) return;
  if (!obj->parent)
  {
    ZAR_ASSERT_FAIL("obj->getParent()");
    return;
  }
  freeEventHandlers(obj);
  obj->parent->scene->delObject(obj->parent, obj, false);
}

// --- templates -----------------------------------------------------------------------------------

void ScriptedGuiScene::setTemplateFolder(const char *folder)
{
  template_folder = folder ? folder : "";
}

const char *ScriptedGuiScene::getTemplateFolder()
{
  return template_folder.str();
}

bool ScriptedGuiScene::readSceneTemplate(const char *name, Tab<char> &out, String &err)
{
  out.clear();
  err = "";
  if (!name || !*name) return true;
  // Only plain relative names: nothing may reach outside the template folder.
  if (name[0] == '/' || strstr(name, "..") || strchr(name, ':') || strchr(name, '\\'))
  {
    err = String(0, "Bad scene template name '%s'", name);
    return false;
  }
  String path;
  if (!template_folder.empty())
  {
    path = template_folder;
    if (path.str()[path.length() - 1] != '/') path += "/";
  }
  path += String(0, "%s.tpl", name);

  // A file on disk must stay inside the folder after links are followed.
  char real_file[PATH_MAX], real_dir[PATH_MAX];
  if (realpath(path.str(), real_file))
  {
    if (!realpath(template_folder.empty() ? "." : template_folder.str(), real_dir))
    {
      err = String(0, "cannot load '%s'", name);
      return false;
    }
    const size_t n = strlen(real_dir);
    if (strncmp(real_file, real_dir, n) != 0 || (real_file[n] != '/' && !(n == 1 && real_dir[0] == '/')))
    {
      err = String(0, "Bad scene template name '%s'", name);
      return false;
    }
  }

  file_ptr_t fp = zf_open(path.str(), ZF_READ);
  if (!fp)
  {
    err = String(0, "cannot load '%s'", name);
    return false;
  }
  const int len = zf_length(fp);
  bool ok = len >= 0;
  if (len > 0)
  {
    out.resize(len);
    ok = zf_read(fp, out.data(), len) == len;
    if (!ok) out.clear();
  }
  zf_close(fp);
  if (!ok) err = String(0, "cannot load '%s'", name);
  return ok;
}
