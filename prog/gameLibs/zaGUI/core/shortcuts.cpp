// Shortcut texts and shortcut groups. Behaviours register texts such as
// "Ctrl F1 | F2": each distinct key combination is kept once in the scene's
// table of its kind, and the indexes of a text's combinations are filed, in
// ascending order, as one group in a global store; equal groups are filed
// once. A behaviour keeps its group id and asks whether the index of a held
// combination is in it.
//
// Syntax: key names separated by blanks or tabs; a "|" inside a token ends
// the combination (with the token's characters before it and the one
// character after it), so "|" is written between blanks. Unknown names, empty
// tokens, a fifth key and names too long for the token buffer drop their
// combination only.
#include <zaGUI/accessKey.h>
#include <zaGUI/objScene.h>

#include "keyModel.h"

#include <kernel/assertion.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>

#include <stdlib.h>
#include <string.h>

// --- hashing -------------------------------------------------------------------

namespace
{
unsigned hash_combo(const zagui::AccessKey &k)
{
  uint64_t v;
  memcpy(&v, k.keys, sizeof(v));
  v *= 0x9E3779B97F4A7C15ull;
  return unsigned(v >> 32);
}

unsigned hash_ids(GenSlice<int> ids)
{
  unsigned h = 2166136261u;
  for (int v : ids) h = (h ^ unsigned(v)) * 16777619u;
  return h;
}
} // namespace

// --- group stores --------------------------------------------------------------

ZaGuiShortcutGroup::ZaGuiShortcutGroup() : ids(uimem), groupLen(uimem), slots(uimem) {}

ZaGuiShortcutGroup::~ZaGuiShortcutGroup()
{
  reset();
}

int ZaGuiShortcutGroup::cmp(const int *a, const int *b)
{
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

// Groups are filed once each, so the equal group a hash finds is the one a
// scan from the first group would find.
int ZaGuiShortcutGroup::findGroup(GenSlice<int> indexes, unsigned hash) const
{
  if (!slots.size()) return -1;
  const int n = indexes.size();
  for (unsigned mask = slots.size() - 1, at = hash & mask;; at = (at + 1) & mask)
  {
    const int g = slots[at] - 1;
    if (g < 0) return -1;
    const int from = g ? groupLen[g - 1] : 0;
    if (groupLen[g] - from == n && (n == 0 || memcmp(ids.data() + from, indexes.data(), sizeof(int) * n) == 0)) return g;
  }
}

void ZaGuiShortcutGroup::insertSlot(int group, unsigned hash)
{
  unsigned mask = slots.size() - 1, at = hash & mask;
  while (slots[at]) at = (at + 1) & mask;
  slots[at] = group + 1;
}

void ZaGuiShortcutGroup::growSlots()
{
  int want = 16;
  while (want < 2 * groupLen.size() + 2) want *= 2;
  slots.clear();
  slots.resize(want);
  for (int g = 0, from = 0; g < groupLen.size(); from = groupLen[g], g++)
    insertSlot(g, hash_ids(GenSlice<int>(ids.data() + from, groupLen[g] - from)));
}

int ZaGuiShortcutGroup::addGroup(GenSlice<int> indexes)
{
  WinAutoLock lock(zagui::ObjScene::critSec);
  const unsigned hash = hash_ids(indexes);
  const int found = findGroup(indexes, hash);
  if (found >= 0) return found;
  ids.append(indexes.size(), indexes.data(), 8);
  groupLen.push_back(ids.size(), 8);
  const int g = groupLen.size() - 1;
  // Kept at most half full, so probes stay short and always end.
  if (slots.size() < 2 * groupLen.size() + 2)
    growSlots();
  else
    insertSlot(g, hash);
  return g;
}

bool ZaGuiShortcutGroup::isInGroup(int group_id, int index) const
{
  if (group_id == -1) return false;
  WinAutoLock lock(zagui::ObjScene::critSec);
  if (group_id < 0 || group_id >= groupLen.size())
  {
    ZAR_ASSERT_FAIL("(group_id >= 0) && (group_id < groupLen.count())");
    return false;
  }
  const int from = group_id ? groupLen[group_id - 1] : 0;
  for (int i = groupLen[group_id] - 1; i >= from; i--)
    if (ids[i] == index) return true;
  return false;
}

int ZaGuiShortcutGroup::getOneInGroup(int group_id) const
{
  if (group_id == -1) return -1;
  WinAutoLock lock(zagui::ObjScene::critSec);
  if (group_id < 0 || group_id >= groupLen.size())
  {
    ZAR_ASSERT_FAIL("(group_id >= 0) && (group_id < groupLen.count())");
    return -1;
  }
  const int from = group_id ? groupLen[group_id - 1] : 0;
  return groupLen[group_id] > from ? ids[groupLen[group_id] - 1] : -1;
}

void ZaGuiShortcutGroup::clear()
{
  ids.clear();
  groupLen.clear();
  slots.clear();
}

void ZaGuiShortcutGroup::reset()
{
  ids.reset();
  groupLen.reset();
  slots.reset();
}

// --- combination index -------------------------------------------------------------

namespace zagui
{
ComboIndex::ComboIndex() : slots(uimem) {}

void ComboIndex::insert(const Tab<AccessKey> &table, int i)
{
  unsigned mask = slots.size() - 1, at = hash_combo(table[i]) & mask;
  while (slots[at]) at = (at + 1) & mask;
  slots[at] = i + 1;
}

void ComboIndex::rebuild(const Tab<AccessKey> &table)
{
  int want = 16;
  while (want < 2 * table.size() + 2) want *= 2;
  slots.clear();
  slots.resize(want);
  for (int i = 0; i < table.size(); i++) insert(table, i);
  indexed = table.size();
}

int ComboIndex::find(const Tab<AccessKey> &table, const AccessKey &k)
{
  if (indexed != table.size() || !slots.size()) rebuild(table);
  for (unsigned mask = slots.size() - 1, at = hash_combo(k) & mask;; at = (at + 1) & mask)
  {
    const int i = slots[at] - 1;
    if (i < 0) return -1;
    if (table[i] == k) return i;
  }
}

void ComboIndex::appended(const Tab<AccessKey> &table)
{
  if (indexed != table.size() - 1 || slots.size() < 2 * table.size() + 2)
    rebuild(table);
  else
  {
    insert(table, table.size() - 1);
    indexed = table.size();
  }
}
} // namespace zagui

namespace zagui
{
namespace
{
ZaGuiShortcutGroup &shortcut_groups()
{
  static ZaGuiShortcutGroup store;
  return store;
}
ZaGuiShortcutGroup &accesskey_groups()
{
  static ZaGuiShortcutGroup store;
  return store;
}
// The combination indexes of the text being registered.
Tab<int> &scratch_ids()
{
  static Tab<int> list(uimem);
  return list;
}

bool is_name_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text with every "@name" replaced by the scene constant's value (or
// dropped when there is none); false when no reference was replaced, and the
// text is then read as written.
bool substitute_constants(const ObjScene &scene, const char *text, Tab<char> &out)
{
  if (!strchr(text, '@')) return false;
  bool replaced = false;
  char name[256];
  for (const char *p = text; *p;)
  {
    if (*p != '@')
    {
      out.push_back(*p++);
      continue;
    }
    const char *start = ++p;
    while (is_name_char(*p)) p++;
    const size_t len = (size_t)(p - start);
    const char *value = nullptr;
    if (len < sizeof(name))
    {
      memcpy(name, start, len);
      name[len] = 0;
      value = scene.getConstantValue(name);
    }
    if (value)
    {
      out.append((int)strlen(value), value);
      replaced = true;
    }
  }
  out.push_back(0);
  return replaced;
}

void store_combo(Tab<AccessKey> &table, Tab<int> &ids, const AccessKey &combo, ComboIndex *index)
{
  if (index)
  {
    const int found = index->find(table, combo);
    if (found >= 0)
    {
      ids.push_back(found);
      return;
    }
    ids.push_back(table.push_back(combo));
    index->appended(table);
    return;
  }
  for (int i = table.size() - 1; i >= 0; i--)
    if (table[i] == combo)
    {
      ids.push_back(i);
      return;
    }
  ids.push_back(table.push_back(combo));
}
} // namespace

bool AccessKey::parseShortcut(Tab<AccessKey> &table, Tab<int> &ids, const char *text, ComboIndex *index)
{
  if (!text || !*text) return true;
  if (!keymodel::devKeyMap) return false;

  const int len = (int)strlen(text);
  char token[256];
  AccessKey combo;
  int count = 0;
  bool bad = false;
  auto finish = [&]()
  {
    if (!bad && count > 0) store_combo(table, ids, combo, index);
    combo = AccessKey();
    count = 0;
    bad = false;
  };

  for (int pos = 0;;)
  {
    const int start = pos;
    while (pos < len && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '|') pos++;
    if (pos < len && text[pos] == '|')
    {
      // The token so far, the "|" and the character after it are skipped.
      pos += 2;
      finish();
      if (pos >= len) break;
      continue;
    }
    const int tlen = pos - start;
    int64_t id = -1;
    if (tlen < (int)sizeof(token))
    {
      memcpy(token, text + start, tlen);
      token[tlen] = 0;
      id = keymodel::devKeyMap->getStrId(token);
    }
    if (id == -1 || count >= 4)
      bad = true;
    else
      combo.keys[count++] = (uint16_t)id;
    if (pos >= len) break;
    pos++; // the separator; an empty token follows a trailing one
  }
  finish();
  return true;
}

void clear_shortcut_groups()
{
  {
    WinAutoLock lock(ObjScene::critSec);
    shortcut_groups().clear();
  }
  WinAutoLock lock(ObjScene::critSec);
  accesskey_groups().clear();
}

void shutdown_shortcut_groups()
{
  WinAutoLock lock(ObjScene::critSec);
  shortcut_groups().reset();
  accesskey_groups().reset();
  scratch_ids().reset();
}

// --- registration ------------------------------------------------------------------

int ObjScene::regHotKeyText(const char *text, bool access_key)
{
  WinAutoLock lock(critSec);
  Tab<int> &list = scratch_ids();
  list.clear();
  if (!text) return -1;

  Tab<char> built(tmpmem);
  const char *parsed = substitute_constants(*this, text, built) ? built.data() : text;
  Tab<AccessKey> &table = access_key ? accessKeyCombos : shortcutCombos;
  if (!AccessKey::parseShortcut(table, list, parsed, access_key ? &accessKeyIndex : &shortcutIndex))
    errorMessage(MSG_ERROR, "unrecognized hotkey: '%s'", parsed);
  if (!list.size()) return -1;
  qsort(list.data(), list.size(), sizeof(int),
        [](const void *a, const void *b) { return ZaGuiShortcutGroup::cmp((const int *)a, (const int *)b); });
  ZaGuiShortcutGroup &store = access_key ? accesskey_groups() : shortcut_groups();
  return store.addGroup(GenSlice<int>(list.data(), list.size()));
}

int ObjScene::regShortcut(const char *text)
{
  return regHotKeyText(text, false);
}

int ObjScene::regAccesskey(const char *text)
{
  return regHotKeyText(text, true);
}

bool ObjScene::isShortcutInGroup(int group_id, int index)
{
  return shortcut_groups().isInGroup(group_id, index);
}

bool ObjScene::isAccesskeyInGroup(int group_id, int index)
{
  return accesskey_groups().isInGroup(group_id, index);
}

int ObjScene::getOneShortcutInGroup(int group_id)
{
  return shortcut_groups().getOneInGroup(group_id);
}

int ObjScene::getOneAccesskeyInGroup(int group_id)
{
  return accesskey_groups().getOneInGroup(group_id);
}
} // namespace zagui
