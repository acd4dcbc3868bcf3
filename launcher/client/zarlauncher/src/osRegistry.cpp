// The emulated registry: "registry.blk" in the current folder, loaded once on
// first use and saved whole after every change. A file that exists but does
// not load is moved aside to "registry.blk.bak" before anything is written,
// and every save goes through a temporary file renamed over the old one, so
// that a crash or a full disk never leaves a half-written registry.
#include "osLinux.h"

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include "koFs.h"

#include <mutex>
#include <string>
#include <stdio.h>
#include <string.h>

namespace
{
// In the current folder, which the launcher has made its own folder.
std::string in_current_dir(const char *name)
{
  return KoPath::combine(KoFs::getCurrentDir(), name).str();
}

std::recursive_mutex lock;
DataBlock *tree = nullptr;
bool loaded = false;
// False while a damaged "registry.blk" could not be moved aside: a save
// would replace the only copy, so changes then stay in memory.
bool saveable = true;

DataBlock &registry()
{
  if (!tree) tree = new DataBlock(tmpmem, DataBlock::defaultHashBucketSizeExp);
  if (!loaded)
  {
    loaded = true;
    const std::string file = in_current_dir("registry.blk");
    if (KoFs::fileExists(KoPath(file)) && !tree->load(file.c_str()))
    {
      debug("Failed to load registry.blk");
      tree->reset();
      // Keep what the user had: the launcher's values alone must never replace it.
      const std::string backup = in_current_dir("registry.blk.bak");
      if (rename(file.c_str(), backup.c_str()) == 0)
        debug("registry.blk kept as %s", backup.c_str());
      else
      {
        saveable = false;
        debug("Couldn't keep registry.blk as %s; changes stay in memory", backup.c_str());
      }
    }
  }
  return *tree;
}

void save()
{
  if (!saveable) return;
  const std::string file = in_current_dir("registry.blk"), temp = file + ".tmp";
  if (!tree->saveToTextFile(temp.c_str()) || rename(temp.c_str(), file.c_str()) != 0)
  {
    remove(temp.c_str());
    debug("Couldn't save %s", file.c_str());
  }
}

const DataBlock *find_key(const char *key)
{
  return key ? registry().getBlockByName(key) : nullptr;
}

DataBlock *add_key(const char *key)
{
  return registry().addBlock(key ? key : "");
}

int find_value(const DataBlock *b, const char *name)
{
  return b && name ? b->findParam(name) : -1;
}
} // namespace

namespace os
{
bool reg_key_exists(const char *key)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  return find_key(key) != nullptr;
}

bool reg_value_exists(const char *key, const char *name)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  return find_value(find_key(key), name) >= 0;
}

const char *get_reg_string(const char *key, const char *name, const char *def)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  DataBlock *b = add_key(key);
  const int i = find_value(b, name);
  if (i < 0 || b->getParamType(i) != DataBlock::TYPE_STRING) return def;
  return b->getStr(i);
}

int get_reg_int(const char *key, const char *name, int def)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  DataBlock *b = add_key(key);
  const int i = find_value(b, name);
  if (i < 0 || b->getParamType(i) != DataBlock::TYPE_INT) return def;
  const int v = b->getInt(i);
  return v ? v : def;
}

int64_t get_reg_int64(const char *key, const char *name, int64_t def)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  DataBlock *b = add_key(key);
  const int i = find_value(b, name);
  if (i < 0 || b->getParamType(i) != DataBlock::TYPE_INT64) return def;
  const int64_t v = b->getInt64(i);
  return v ? v : def;
}

namespace
{
template<class T, class Set, class Add> bool set_value(const char *key, const char *name, T value, Set set, Add add)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!name) return false;
  DataBlock *b = add_key(key);
  const int i = find_value(b, name);
  const bool ok = i < 0 ? add(*b, name, value) >= 0 : set(*b, i, value);
  save();
  return ok;
}
} // namespace

bool set_reg_string(const char *key, const char *name, const char *value)
{
  return set_value(
      key, name, value ? value : "", [](DataBlock &b, int i, const char *v) { return b.setStr(i, v); },
      [](DataBlock &b, const char *n, const char *v) { return b.addStr(n, v); });
}

bool set_reg_int(const char *key, const char *name, int value)
{
  return set_value(
      key, name, value, [](DataBlock &b, int i, int v) { return b.setInt(i, v); },
      [](DataBlock &b, const char *n, int v) { return b.addInt(n, v); });
}

bool set_reg_int64(const char *key, const char *name, int64_t value)
{
  return set_value(
      key, name, value, [](DataBlock &b, int i, int64_t v) { return b.setInt64(i, v); },
      [](DataBlock &b, const char *n, int64_t v) { return b.addInt64(n, v); });
}

bool delete_reg_key(const char *key)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  const bool removed = registry().removeBlock(key ? key : "");
  save();
  return removed;
}

bool delete_reg_value(const char *key, const char *name)
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  const bool removed = name && add_key(key)->removeParam(name);
  save();
  return removed;
}

void reset_registry()
{
  std::lock_guard<std::recursive_mutex> guard(lock);
  delete tree;
  tree = nullptr;
  loaded = false;
  saveable = true;
}
} // namespace os
