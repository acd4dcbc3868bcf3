// The GUI scene's life: construction from the settings block, the string
// pool and its rebuild, the live-scene list, ordered destruction and the
// library's shutdown, and the style rule index.
//
// The pool rebuild keeps every intermediate block readable until all holders
// point into the final one: a holder re-pointed into a block that then proved
// too small is copied again from there.
#include <zaGUI/objScene.h>
#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/rendElemUtils.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"
#include "cssEntry.h"
#include "cssParser.h"
#include "sceneMsgLine.h"
#include <zaGUI/toolTip.h>

#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>
#include <ioSys/threadSafeMsgIo.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <startup/inpDevDrv.h>

#include <new>
#include <stdio.h>
#include <string.h>

namespace zagui
{
// Builds a scene with its string pool, calculator and key repeat, and tears it down so that the
// pool outlives the texts' holders. Style rules stay in definition order in one list;
// buildCssByTag derives per-tag slices from it, getCss lends them out, and createCssRule discards
// them. Tag keys are offsets into the string pool, so a pool rebuild renumbers and re-sorts that
// index as well. The lock critSec guards the live-scene list and is held throughout a pool
// rebuild.
static const int ZGUI_LOG = zar_log_tag("ZGUI");

WinCritSec ObjScene::critSec;
bool ObjScene::defaultMouseClickCanChangeFocus = false;
float zagui_render_game_time = 0;

// The list is constructed on the first call, so it does not depend on the order in which globals
// of other files are initialised.
static Tab<ObjScene *> &live_scenes()
{
  static Tab<ObjScene *> list(uimem);
  return list;
}

// The count may be stale once the lock is released. A walk over the scenes holds critSec across
// getSceneCount and getScene, as remove_behaviour_dependences does, so the lock has to nest.
int ObjScene::getSceneCount()
{
  WinAutoLock lock(critSec);
  return live_scenes().size();
}

ObjScene *ObjScene::getScene(int i)
{
  WinAutoLock lock(critSec);
  return i >= 0 && i < live_scenes().size() ? live_scenes()[i] : nullptr;
}

// The predefined texts and their NULs: a pool must hold at least these.
static const int PREDEFINED_BYTES = 307;

static const DataBlock *sub_block(const DataBlock *blk, const char *name)
{
  const DataBlock *b = blk->getBlockByName(name);
  return b ? b : &DataBlock::emptyBlock;
}

// Growth always exceeds cur: a small request doubles the pool, a larger one adds to it and rounds
// up to a multiple of 8192. A request of 307 with cur 256 gives 8754 / 8192 * 8192 = 8192; a
// request of 8192 with cur 16384 gives 32768.
static int grown_pool_size(int req_size, int cur)
{
  return req_size < cur ? cur * 2 : (req_size + cur + 8191) / 8192 * 8192;
}

// Null settings leave the root at the screen size and the other options at their defaults. The
// string table comes first among the allocated parts, and each part is placed in memory by hand,
// so the destructor has to pair every one with an explicit destructor call and a free.
ObjScene::ObjScene(const DataBlock *settings, int str_table_size)
    : objectPool(*this), behAttachQueue(uimem), timerList(uimem), effectObjs(uimem), cssRules(uimem), constants(uimem),
      cssByTagRules(uimem), cssByTag(uimem), popups(uimem), inputObjs(uimem), delayedDelObjs(midmem), delayedDelUids(midmem),
      accessKeyCombos(uimem), shortcutCombos(uimem), modalSelSaver(uimem), loadingObjs(uimem), viewTms(uimem), invViewTms(uimem),
      invViewTmValid(uimem)
{
  rootW = (int)StdGuiRender::screen_width();
  rootH = (int)StdGuiRender::screen_height();
  if (settings)
  {
    rootX = settings->getInt("rootX", rootX);
    rootY = settings->getInt("rootY", rootY);
    rootW = settings->getInt("rootW", rootW);
    rootH = settings->getInt("rootH", rootH);
  }

  strTableSize = str_table_size;
  // A pool too small for the predefined texts grows as a full one would.
  if (strPoolCapacity(strTableSize) < PREDEFINED_BYTES) strTableSize = grown_pool_size(PREDEFINED_BYTES, strTableSize);
  flags = FLAG_UPDATES_ENABLED;
  strTable = new (uimem->alloc(sizeof(StringHashTable))) StringHashTable(this, strPoolCapacity(strTableSize));

  {
    WinAutoLock lock(critSec);
    live_scenes().push_back(this);
  }

  msgLine = new (midmem->alloc(sizeof(SceneMsgLine))) SceneMsgLine(MSG_LINE_SIZE);
  mouseClickCanChangeFocus = defaultMouseClickCanChangeFocus;

  calculator = new (uimem->alloc(sizeof(Calculator))) Calculator(*this);
  if (rootW || rootH)
  {
    calculator->setRootSize(rootW, rootH);
    calculator->onRootSizeChanged();
  }

  DataBlock empty;
  const DataBlock *blk = settings ? settings : &empty;
  dragStartLen = (int16_t)blk->getInt("dargdrop-start-len", 5);
  doubleClickTime = (uint16_t)blk->getInt("double-click-time", 250);

  const DataBlock *kr = sub_block(blk, "KeyRepeater");
  if (kr->getBool("useKeyRepeater", false))
  {
    const DataBlock *acc = sub_block(kr, "Accelerator");
    uint16_t freq = (uint16_t)kr->getInt("repeatFrequency", 30);
    uint16_t final_freq = (uint16_t)acc->getInt("repeatFinalFrequency", 100);
    KeyRepeater *r = keyRepeater = new (uimem->alloc(sizeof(KeyRepeater))) KeyRepeater{};
    r->flags = (kr->getBool("keyRepeaterRepeatKeyboard", false) ? KeyRepeater::F_REPEAT_KBD : 0) |
               (kr->getBool("keyRepeaterRepeatJoystick", false) ? KeyRepeater::F_REPEAT_JOY : 0);
    // Frequencies are per second and intervals in seconds, so 30 becomes about 0.033. Frequency 0
    // becomes interval 0, and readInputBatch arms the repeat only for an interval above zero.
    r->repeatInterval = freq ? 1.0f / freq : 0.0f;
    r->repeatDelay = kr->getInt("repeatDelay", 1000) * 0.001f;
    r->accelDelay = acc->getInt("repeatDelay", 1000) * 0.001f;
    r->buildUpTime = acc->getInt("buildUpTime", 2000) * 0.001f;
    r->finalInterval = final_freq > 0 ? 1.0f / final_freq : 0.0f;
    r->scene = this;
  }

  // The mouse settings hold no touch margin of their own: touch hit tests are not widened.
  touchMargin = 0;
  flags |= FLAG_ACTIVE;
}

static void free_object(Object *o)
{
  if (!o) return;
  o->~Object();
  Object::freeMem(o);
}

// The pointer is nulled after the free, so later teardown steps that test the member see it as
// absent.
template<typename T> static void free_on(T *&p, IMemAlloc *)
{
  if (!p) return;
  p->~T();
  memfree_anywhere(p);
  p = nullptr;
}

void ObjScene::deleteTree()
{
  // The whole tree goes: its open modals are not closed one by one, and no
  // focus is restored into it.
  modalDepth = 0;
  modalSelSaver.clear();
  Object *r = root;
  // The member is cleared before the tree is destroyed, so code reached from the object
  // destructors finds no root instead of a half-destroyed one.
  root = nullptr;
  free_object(r);
}

// The order matters: the scene leaves the live list before its parts go, pending attachments are
// reported while their objects still exist, and objects and rules are destroyed before the string
// table that holds their texts. A deletion from inside act() is asserted against, because act()
// goes on using the members.
ObjScene::~ObjScene()
{
  if (flags & FLAG_IN_ACT) ZAR_ASSERTF_FAIL("inAct == 0", "Trying to delete scene from within ObjScene::act()");
  finishDetachedJobs();
  int used = (int)strTable->usedSize();
  if (used > maxStrTableUsed) maxStrTableUsed = used;
  if (used > maxUsefulStrTableUsed) maxUsefulStrTableUsed = used;
  errorMessage(MSG_NOTE, "scene %p: strTableSize=%d, maxStrTableUsed=%d, maxUsefulStrTableUsed=%d", (void *)this,
               (int)strTable->poolSize(), maxStrTableUsed, maxUsefulStrTableUsed);
  {
    WinAutoLock lock(critSec);
    Tab<ObjScene *> &list = live_scenes();
    for (int i = list.size() - 1; i >= 0; i--)
      if (list[i] == this)
      {
        list.erase(i);
        break;
      }
  }

  inputObjs.clear();
  timerList.clear();
  timerListEpoch++;
  for (int i = behAttachQueue.size() - 1; i >= 0; i--) reportBehaviourAttachError(behAttachQueue, i);
  behAttachQueue.clear();
  popups.clear();
  shortcutCombos.clear();
  accessKeyCombos.clear();

  deleteTree();
  objectPool.reset();
  while (loadingObjs.size())
  {
    Object *o = loadingObjs.back();
    // Popped before it is freed, so the list does not hold a dead object while the destructor
    // runs.
    loadingObjs.pop_back();
    free_object(o);
  }
  effectObjs.clear();

  cssByTagRules.reset();
  cssByTag.reset();
  for (CssEntry *r : cssRules)
  {
    r->~CssEntry();
    memfree_anywhere(r);
  }
  cssRules.reset();
  for (CssConst *c : constants) CssConst::release(c);
  constants.reset();

  free_on(msgLine, midmem);
  free_on(tooltip, uimem);
  destroyMousePointer();
  delete effectsMgr;
  effectsMgr = nullptr;
  free_on(calculator, uimem);
  free_on(keyRepeater, uimem);
  free_on(strTable, uimem);
  if (userEventNotify) userEventNotify->onSceneDestroyed(this);
}

// Each pass takes the last live scene and deletes it with the lock released. The loop ends because
// the destructor removes the scene from the list; without that removal the same pointer would come
// back.
void shutdown()
{
  for (;;)
  {
    ObjScene *s;
    {
      WinAutoLock lock(ObjScene::critSec);
      Tab<ObjScene *> &list = live_scenes();
      if (!list.size()) break;
      s = list.back();
    }
    delete s;
  }
  {
    WinAutoLock lock(ObjScene::critSec);
    live_scenes().reset();
  }
  shutdown_shortcut_groups();
  AccessKey::clearDevices();
  destroy_webcache();
}

// --- state ---------------------------------------------------------------------

void ObjScene::markChanged()
{
  if (flags & FLAG_CHANGED) return;
  onFirstMarkChanged();
  flags |= FLAG_CHANGED;
}

void ObjScene::hide()
{
  flags &= ~FLAG_ACTIVE;
  // act() merely skips the repeat step of an inactive scene, so a repeat left armed would go on
  // once the scene is active again.
  if (keyRepeater) keyRepeater->stop();
}

void ObjScene::addNewLine(Object *obj, int line)
{
  // A line or column number of -2 exempts the object from being given a line.
  if (!obj || obj->lineN == -2 || obj->colN == -2) return;
  obj->lineN = (int16_t)line;
  obj->invalidateLayout();
}

// Without a root or its render element the size is -1,-1, which a caller can tell from a real
// size; getRootPos returns 0,0 in that case, which it cannot.
IPoint2 ObjScene::getRootSize() const
{
  return root && root->re ? root->re->size : IPoint2{-1, -1};
}

IPoint2 ObjScene::getRootPos() const
{
  return root && root->re ? root->re->pos : IPoint2{0, 0};
}

// The chain bit `bit` marks the object and its ancestors; moving it from the
// previous object to obj touches only the objects below their common ancestor.
static void move_chain(Object *prev, Object *obj, uint32_t bit)
{
  // The first marked object met on the way up is the common ancestor. With B and C both children
  // of A, moving from B to C marks C, stops at A and then clears only B. With a null obj nothing
  // stops the second loop and the whole old chain is cleared.
  Object *stop = nullptr;
  for (Object *o = obj; o; o = o->parent)
  {
    if (o->stProps.pathBits & bit)
    {
      stop = o;
      break;
    }
    o->stProps.pathBits |= bit;
    o->markChanged();
  }
  for (Object *o = prev; o && o != stop; o = o->parent)
  {
    bool on_new_path = false;
    // Guards objects the first loop has just marked: if the old chain was only partly marked, stop
    // may lie above the real common ancestor or be null.
    for (Object *n = obj; n && !on_new_path; n = n->parent) on_new_path = n == o;
    if (on_new_path) break;
    o->stProps.pathBits &= ~bit;
    o->markChanged();
  }
}

static const uint32_t CHAIN_HOVER = 0x20000;

void ObjScene::setHoverObject(Object *obj)
{
  if (obj == hoverObj) return;
  move_chain(hoverObj, obj, CHAIN_HOVER);
  hoverObj = obj;
}

// --- string pool ---------------------------------------------------------------

static void sort_tags(Tab<ObjScene::CssByTag> &t)
{
  for (int i = 1; i < t.size(); i++)
    for (int j = i; j > 0 && t[j - 1].tag > t[j].tag; j--)
    {
      ObjScene::CssByTag x = t[j];
      t[j] = t[j - 1];
      t[j - 1] = x;
    }
}

// False means some text did not fit. Holders visited before the failure already point into the
// block that proved too small, so the caller must keep that block, grow the pool and run the whole
// pass again.
bool ObjScene::regatherHolders()
{
  // Queued objects still hold texts until the pool destroys them.
  for (int i = 0; i < objectPool.slotCount(); i++)
    if (objectPool.entity(i) && !objectPool.entity(i)->regatherStrTable()) return false;
  for (int i = 0; i < objectPool.queuedCount(); i++)
    if (objectPool.queued(i) && !objectPool.queued(i)->regatherStrTable()) return false;
  if (root && !root->regatherStrTable()) return false;
  for (Object *o : loadingObjs)
    if (!o->regatherStrTable()) return false;
  for (CssEntry *r : cssRules)
    if (!r->regatherStrTable()) return false;
  if (tooltip && !tooltip->regatherStrTable()) return false;
  return true;
}

// With req_size 0 the pool is first rebuilt at its present size, which drops texts that no holder
// claims; otherwise it grows before the first attempt. Every failed attempt grows it again, for
// example 16384, 32768, 65536.
void ObjScene::regatherStrTable(int req_size)
{
  // Holders on the main thread may be mid-use outside the lock: a job thread hands this over.
  ZAR_ASSERT(!get_main_thread_id() || is_main_thread());
  WinAutoLock lock(critSec);
  logmessage(ZGUI_LOG, "%p.regatherStrTable, used=%d, size=%d", this, (int)strTable->usedSize(), (int)strTable->poolSize());
  const char *first_start = strTable->strPoolStart; // the tag keys are offsets into this block
  Tab<StringHashTable::PoolHdr *> old(tmpmem);
  for (;;)
  {
    if (req_size)
    {
      strTableSize = grown_pool_size(req_size, strTableSize);
      logmessage(ZGUI_LOG, "not enough mem (%d), switch to %d", req_size, strTableSize);
    }
    // The peak is read before the swap, since afterwards usedSize() counts the new pool. The
    // useful maximum is taken at the end, when only claimed texts remain.
    if ((int)strTable->usedSize() > maxStrTableUsed) maxStrTableUsed = (int)strTable->usedSize();
    old.push_back(strTable->replacePool(strPoolCapacity(strTableSize)));
    if (regatherHolders()) break;
    req_size = 8192;
  }
  calculator->regatherStrTable();
  // These slots are keyed by text address, and after the move an old address may belong to a
  // different text.
  for (ReTypeSlot &r : reTypes) r.used = false;
  // The rules hold their tag texts, so each is found in the new pool.
  for (CssByTag &e : cssByTag)
  {
    // The key is still an offset into the first block, so the text is read from there and the new
    // offset is measured from the new pool's start. This has to happen before the old blocks are
    // freed.
    const char *t = strTable->addStr(first_start + e.tag);
    e.tag = t ? (int)(t - strTable->strPoolStart) : -1;
  }
  // Texts may land in another order in the new pool, and getCss needs ascending keys. Start and
  // count move along with their key, so the slices themselves stay valid.
  sort_tags(cssByTag);
  for (StringHashTable::PoolHdr *b : old) StringHashTable::freeBlock(b);
  if ((int)strTable->usedSize() > maxUsefulStrTableUsed) maxUsefulStrTableUsed = (int)strTable->usedSize();
  logmessage(ZGUI_LOG, "%p.regatherStrTable done: used=%d, size=%d", this, (int)strTable->usedSize(), (int)strTable->poolSize());
}

// --- constants -----------------------------------------------------------------
// Records in definition order; a name may repeat and the latest wins.

void ObjScene::addConstant(const char *name, const char *value)
{
  DetachedJobLock jobs;
  if (CssConst *c = CssConst::set(name, value ? value : "")) constants.push_back(c);
}

const char *ObjScene::getConstantValue(const char *name) const
{
  size_t nl = strlen(name);
  // Searched from the end so that the latest definition is found first. Lengths are compared
  // before the bytes, so a name that is only a prefix of another does not match.
  for (int i = constants.size() - 1; i >= 0; i--)
  {
    const CssConst *c = constants[i];
    if ((size_t)c->nameLen() == nl && memcmp(c->name(), name, nl) == 0) return c->value();
  }
  return nullptr;
}

// True says only that the selector was handed to a parser; false is returned for a null selector
// alone.
bool ObjScene::parseCssCond(const char *selector, CssEntry &rule)
{
  if (!selector) return false;
  if (selectorParser)
    selectorParser->parseCssCond(selector, rule);
  else
  {
    CssErrorInformer informer(this);
    ParserCssCond parser(rule, &informer);
    parser.parseBlockName(selector, (int)strlen(selector));
  }
  return true;
}

// With no index every rule is returned, so a caller still has to match the conditions itself. The
// slice is a view into the scene's arrays: adding a rule or rebuilding the index invalidates it.
GenSlice<CssEntry *> ObjScene::getCss(int tag) const
{
  if (!cssByTag.size()) return GenSlice<CssEntry *>(const_cast<CssEntry **>(cssRules.data()), cssRules.size());
  CssEntry **flat = const_cast<CssEntry **>(cssByTagRules.data());
  int n = cssByTag.size(), found = -1;
  if (n <= 4)
  {
    for (int i = 0; i < n && found < 0; i++)
      if (cssByTag[i].tag == tag) found = i;
  }
  else
    for (int lo = 0, hi = n - 1; lo <= hi && found < 0;)
    {
      int mid = (lo + hi) / 2;
      if (cssByTag[mid].tag == tag)
        found = mid;
      else if (cssByTag[mid].tag < tag)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  // No rule names this tag, so only the generic rules, stored at the front of the flat array, can
  // apply.
  if (found < 0) return GenSlice<CssEntry *>(flat, cssGenericCount);
  return GenSlice<CssEntry *>(flat + cssByTag[found].start, cssByTag[found].count);
}

int ObjScene::getReTypeId(const char *text)
{
  int stamp = get_gui_rendelem_names_stamp();
  if (stamp != reTypesStamp)
  {
    for (ReTypeSlot &r : reTypes) r.used = false;
    reTypesStamp = stamp;
  }
  // A 16-slot cache indexed by address: 0x1048 >> 3 is 0x209, and its low four bits give slot 9.
  // Pointers are compared, not characters, so equal names at two addresses take two lookups, and a
  // collision simply overwrites the slot.
  ReTypeSlot &slot = reTypes[((uintptr_t)text >> 3) & 15];
  if (slot.used && slot.text == text) return slot.type;
  // Only names that are there are kept: an unknown one is reported each time.
  int type = text ? IRenderElemFactory::getReNameId(text) : -1;
  if (text && type < 0) return get_gui_rendelem_type(text);
  if (!text) type = get_gui_rendelem_type(nullptr);
  slot = ReTypeSlot{text, type, true};
  return type;
}

// A condition with no tag, or "*", may match any tag: its key is -1.
static int cond_tag(const CssEntry::Condition *c)
{
  int t = c->props.getPropBsId(PROPID_TAG);
  return t == BSID_ASTERISK ? -1 : t;
}

static bool rule_has_tag(const CssEntry *r, int tag)
{
  for (const CssEntry::Condition *c : r->cond)
    if (cond_tag(c) == tag) return true;
  return false;
}

// The flat array holds the generic rules, then one slice per tag that merges the tag's own rules
// with the generic ones in definition order. With R1 for div, R2 for * and R3 for div and span, it
// becomes [R2], [R1 R2 R3] for div and [R2 R3] for span, the last two ordered by key.
void ObjScene::buildCssByTag()
{
  DetachedJobLock jobs;
  cssByTagRules.clear();
  cssByTag.clear();
  cssGenericCount = 0;
  cssByTagRules.reserve(cssRules.size() * 20);
  for (CssEntry *r : cssRules)
  {
    bool generic = false;
    for (const CssEntry::Condition *c : r->cond)
    {
      int t = cond_tag(c);
      if (t < 0)
      {
        generic = true;
        continue;
      }
      int at;
      bool have = false;
      // Stops at the first larger key, which is where a new tag must go to keep the index
      // ascending.
      for (at = 0; at < cssByTag.size() && cssByTag[at].tag <= t; at++)
        if (cssByTag[at].tag == t) have = true;
      if (!have) cssByTag.insertOne(at, CssByTag{t, 0, 0});
    }
    // Pushed once per rule, however many of its conditions are generic.
    if (generic) cssByTagRules.push_back(r);
  }
  cssGenericCount = cssByTagRules.size();

  for (int e = 0; e < cssByTag.size(); e++)
  {
    int start = cssByTagRules.size();
    for (CssEntry *r : cssRules)
      if (rule_has_tag(r, cssByTag[e].tag) || rule_has_tag(r, -1)) cssByTagRules.push_back(r);
    int count = cssByTagRules.size() - start;
    cssByTag[e].start = start;
    cssByTag[e].count = count;
    // An earlier slice with the same rules is lent instead.
    auto same = [&](const CssByTag &o)
    { return o.count == count && memcmp(&cssByTagRules[o.start], &cssByTagRules[start], sizeof(CssEntry *) * count) == 0; };
    int lender = e > 0 && same(cssByTag[e - 1]) ? e - 1 : -1;
    for (int j = 0, compared = -1; lender < 0 && j < e; j++)
    {
      // Neighbouring entries that share a slice have the same start, so that slice is compared
      // once.
      if (cssByTag[j].start == compared) continue;
      compared = cssByTag[j].start;
      if (same(cssByTag[j])) lender = j;
    }
    if (lender >= 0)
    {
      // The entry takes over the lender's start and its own copy is cut off the end. Since a
      // borrower stores the real start, it can serve as a lender itself.
      cssByTag[e].start = cssByTag[lender].start;
      cssByTagRules.resize(start);
    }
  }
  // The first reservation is a guess of 20 pointers per rule; copying into an exact array releases
  // the excess.
  Tab<CssEntry *> exact(uimem);
  exact.reserve(cssByTagRules.size());
  if (cssByTagRules.size()) exact.append(cssByTagRules.size(), cssByTagRules.data(), 1);
  cssByTagRules = static_cast<Tab<CssEntry *> &&>(exact);
  logmessage(ZGUI_LOG, "cssByTag: %d, css: %d, tags: %d", (int)cssByTagRules.size(), (int)cssRules.size(), (int)cssByTag.size());
}

// The new rule has no conditions yet, so the index can only be rebuilt usefully after they are
// parsed. The scene owns the rule and frees it in its destructor.
CssEntry *ObjScene::createCssRule()
{
  DetachedJobLock jobs;
  CssEntry *rule = new (uimem->alloc(sizeof(CssEntry))) CssEntry(strTable);
  cssRules.push_back(rule);
  // The index no longer covers every rule: all rules apply until it is rebuilt.
  cssByTagRules.reset();
  cssByTag.reset();
  cssGenericCount = 0;
  return rule;
}

} // namespace zagui
