// Parameter-scripted objects: anything filled from a versioned parameter
// blob (effects and their emitters), the factory of one such class, and the
// registry that finds a factory by class name, case ignored.
//
// The effect resource factory owns the registry of the effect classes; the
// classes themselves live above this module and are reached only through
// these bases.
#pragma once

#include <generic/zar_tab.h>

#include <stdint.h>

class IMemAlloc;

// Resolves a blob's reference numbers during one load.
class BaseParamScriptLoadCB
{
public:
  // What reference `index` stands for: a managed texture id held as a small
  // integer, an effect resource, or 0.
  virtual void *getReference(int index) = 0;

protected:
  ~BaseParamScriptLoadCB() = default;
};

class BaseParamScript
{
public:
  virtual ~BaseParamScript() {}
  virtual BaseParamScript *clone() = 0;
  // Fills the object from a blob of `len` bytes; false (one error line
  // logged) leaves it inert.
  virtual bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) = 0;
  virtual void setParam(unsigned id, void *value) = 0;
  virtual void *getParam(unsigned id, void *value) = 0;
  virtual bool isSubOf(unsigned class_id) = 0;

  // The effect record an object was made from: set by the effect resource
  // factory, which sees only this base, and copied by clone.
  int resId = -1;
};

class ParamScriptFactory
{
public:
  virtual BaseParamScript *createObject() = 0;
  virtual void destroyFactory() = 0;
  virtual const char *getClassName() = 0;
  virtual bool isSubOf(unsigned class_id) = 0;

protected:
  ~ParamScriptFactory() = default;
};

class ParamScriptsPool
{
public:
  explicit ParamScriptsPool(IMemAlloc *mem);
  ~ParamScriptsPool();
  ParamScriptsPool(const ParamScriptsPool &) = delete;
  ParamScriptsPool &operator=(const ParamScriptsPool &) = delete;

  // False for null, an unnamed factory or a name already taken (case
  // ignored) by another; true, and nothing added, for the same object again.
  bool registerFactory(ParamScriptFactory *f);
  ParamScriptFactory *getFactoryByName(const char *name);
  // Every factory's destroyFactory in registration order; then empty.
  void unloadAll();
  int factoryCount() const { return factories.size(); }
  // Changes whenever the registered factories do, so a caller may keep what
  // it found by name until then.
  unsigned version() const { return changes; }

  // Holds one owned object; nothing in the system fills one.
  class Module
  {
  public:
    Module() = default;
    ~Module() { clear(); }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    void set(BaseParamScript *o)
    {
      clear();
      obj = o;
    }
    BaseParamScript *get() const { return obj; }
    void clear();

  private:
    BaseParamScript *obj = nullptr;
  };

private:
  Tab<ParamScriptFactory *> factories;
  unsigned changes = 0;
};
