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

// --- group stores --------------------------------------------------------------

ZaGuiShortcutGroup::ZaGuiShortcutGroup() : ids(uimem), groupLen(uimem) {}

ZaGuiShortcutGroup::~ZaGuiShortcutGroup()
{
  reset();
}

int ZaGuiShortcutGroup::cmp(const int *a, const int *b)
{
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

int ZaGuiShortcutGroup::addGroup(GenSlice<int> indexes)
{
  WinAutoLock lock(zagui::ObjScene::critSec);
  const int n = indexes.size();
  for (int g = 0, from = 0; g < groupLen.size(); from = groupLen[g], g++)
    if (groupLen[g] - from == n && (n == 0 || memcmp(ids.data() + from, indexes.data(), sizeof(int) * n) == 0)) return g;
  ids.append(n, indexes.data(), 8);
  groupLen.push_back(ids.size(), 8);
  return groupLen.size() - 1;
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
}

void ZaGuiShortcutGroup::reset()
{
  ids.reset();
  groupLen.reset();
}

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

void store_combo(Tab<AccessKey> &table, Tab<int> &ids, const AccessKey &combo)
{
  for (int i = table.size() - 1; i >= 0; i--)
    if (table[i] == combo)
    {
      ids.push_back(i);
      return;
    }
  ids.push_back(table.push_back(combo));
}
} // namespace

bool AccessKey::parseShortcut(Tab<AccessKey> &table, Tab<int> &ids, const char *text)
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
    if (!bad && count > 0) store_combo(table, ids, combo);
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
  if (!AccessKey::parseShortcut(table, list, parsed)) errorMessage(MSG_ERROR, "unrecognized hotkey: '%s'", parsed);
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
