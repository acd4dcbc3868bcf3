// The class-name registry of parameter-scripted classes.
#include <gameRes/paramScript.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

namespace
{
// strcasecmp of the C locale the program runs in (ASCII folding), inlined:
// a pack of effects looks its class up once per record.
bool same_class_name(const char *a, const char *b)
{
  for (;; a++, b++)
  {
    unsigned ca = (unsigned char)*a, cb = (unsigned char)*b;
    if (ca != cb)
    {
      // The unsigned subtraction makes one test cover both ends: '@' wraps to a huge value and '['
      // gives 26, so only 'A' to 'Z' are folded.
      if (ca - 'A' < 26u) ca += 32;
      if (cb - 'A' < 26u) cb += 32;
      if (ca != cb) return false;
    }
    // Both characters are equal here, so a zero ends both strings; a shorter name has already
    // failed above.
    if (!ca) return true;
  }
}
} // namespace

ParamScriptsPool::ParamScriptsPool(IMemAlloc *mem) : factories(mem)
{
  ZAR_ASSERT(mem);
}

ParamScriptsPool::~ParamScriptsPool()
{
  // A registered factory belongs to the pool, which destroys it here or in unloadAll.
  for (ParamScriptFactory *f : factories) f->destroyFactory();
}

// True means that f is in the pool afterwards. On false the pool has not taken it, and the caller
// still has it.
bool ParamScriptsPool::registerFactory(ParamScriptFactory *f)
{
  if (!f) return false;
  const char *name = f->getClassName();
  if (!name)
  {
    logmessage_ctx(LOGLEVEL_DEBUG, "no class name for factory %p", (const void *)f);
    return false;
  }
  for (ParamScriptFactory *g : factories)
  {
    // Compared before the names, so registering the same factory twice succeeds without raising
    // changes.
    if (g == f)
    {
      logmessage_ctx(LOGLEVEL_DEBUG, "factory '%s' is already registered", name);
      return true;
    }
    const char *gn = g->getClassName();
    if (gn && same_class_name(gn, name))
    {
      logmessage_ctx(LOGLEVEL_DEBUG, "duplicate class name '%s' for factories %p and %p", name, (const void *)f, (const void *)g);
      return false;
    }
  }
  factories.push_back(f, 20);
  changes++;
  return true;
}

ParamScriptFactory *ParamScriptsPool::getFactoryByName(const char *name)
{
  if (!name) return nullptr;
  for (ParamScriptFactory *f : factories)
    if (const char *n = f->getClassName(); n && same_class_name(n, name)) return f;
  return nullptr;
}

// Factory pointers obtained from getFactoryByName must not be used after this.
void ParamScriptsPool::unloadAll()
{
  for (ParamScriptFactory *f : factories) f->destroyFactory();
  factories.reset();
  changes++;
}

void ParamScriptsPool::Module::clear()
{
  // Resetting obj lets clear be called again harmlessly.
  delete obj;
  obj = nullptr;
}
