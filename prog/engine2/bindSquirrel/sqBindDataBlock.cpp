// The script class DataBlock.
//
// Handles. Every instance the binding makes is listed with its block, its
// instance (held without a count: the list entry goes when the instance's
// release hook runs) and the anchor of the script-owned tree it belongs to.
// An anchor counts the root's own instance and the instances of its
// sub-blocks; the root is destroyed when the count reaches 0, so a sub-block
// instance keeps its tree alive. One block has at most one listed instance,
// which every later request for it returns.
//
// Before an operation destroys sub-blocks (remove, clear, reset, load, copy
// into), the instances of every destroyed block lose their user pointer and
// their entry; using such an instance afterwards is the script error
// "DataBlock was removed". Blocks handed in by the host are not owned: they
// are listed without an anchor, and the host calls release_data_block before
// it destroys one, which empties every instance of it and of its sub-blocks.
//
// Conditions that the engine would report as fatal on a block that is not
// quiet (a parameter of another type, a required parameter that is missing)
// are script errors here; the blocks scripts make themselves are quiet.
//
// Contents: 1. handles  2. values  3. methods  4. metamethods and iteration
//           5. registration
#include <bindSquirrel/sqBindDataBlock.h>

#include <sqplus/sqPlus.h>

#include <generic/zar_tab.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point2.h>
#include <math/point3.h>
#include <util/str.h>

#include <stdio.h>
#include <string.h>

using namespace SqPlus;

namespace
{
// ---- 1. handles --------------------------------------------------------------

struct BlkAnchor
{
  DataBlock *root;
  // A script that makes a root holds refs 1; taking one sub-block raises it to 2. Releasing the
  // root's instance first leaves 1, so the tree stays whole, and releasing the sub-block's
  // instance then brings it to 0 and deletes everything.
  int refs;
};

// Ties a block's address to the script object that shows it. The address is the search key, so an
// entry must go before its block is destroyed; a new block allocated at the same address would
// otherwise be answered with the old instance.
struct BlkHandle
{
  DataBlock *blk;
  HSQOBJECT inst;
  // Null for a block of the host and for the sub-blocks reached through it, because anchor_of
  // hands the parent's anchor on.
  BlkAnchor *anchor;
  // True for a block made by blk_ctor. A top block of the host is listed with false, which is what
  // lets invalidate_tree empty its instance.
  bool isRoot;
};

// Erasing shifts the later entries, so an index from find_handle holds only until the next
// drop_entry.
Tab<BlkHandle> handles(midmem);

SQUserPointer blk_tag()
{
  return ClassType<DataBlock>::type();
}

// Linear search from the newest entry; -1 means that no live instance shows the block.
int find_handle(const DataBlock *b)
{
  for (int i = handles.size() - 1; i >= 0; i--)
    if (handles[i].blk == b) return i;
  return -1;
}

// Deleting the root takes the sub-blocks with it. No entry can still point into the tree at that
// moment, since each entry with this anchor holds one count.
void anchor_unref(BlkAnchor *a)
{
  if (a && --a->refs == 0)
  {
    delete a->root;
    delete a;
  }
}

void drop_entry(int i)
{
  // The anchor is read before the erase, because the slot then belongs to another entry or to
  // none. The count drops last, so a tree is deleted only when the list has stopped mentioning it.
  BlkAnchor *a = handles[i].anchor;
  handles.erase(i);
  anchor_unref(a);
}

// Release hook of instances that scripts construct. It drops the entry and not the block:
// sub-block instances that are still alive keep the tree through the anchor.
SQInteger root_release(SQUserPointer p, SQInteger)
{
  int i = find_handle((DataBlock *)p);
  if (i >= 0 && handles[i].isRoot) drop_entry(i);
  return 1;
}

// Release hook of instances made by push_block. For a block of the host the anchor is null, so
// dropping the entry frees no block.
SQInteger sub_release(SQUserPointer p, SQInteger)
{
  if (!p) return 1; // removed earlier: its entry is gone
  int i = find_handle((DataBlock *)p);
  if (i >= 0 && !handles[i].isRoot) drop_entry(i);
  return 1;
}

// Methods pass the result to push_block, so that a sub-block's instance counts for the same tree
// as the instance it was asked from.
BlkAnchor *anchor_of(const DataBlock *b)
{
  int i = find_handle(b);
  return i >= 0 ? handles[i].anchor : nullptr;
}

// Leaves one value on the stack: null for no block, the listed instance, or a new one. When the
// instance cannot be made it throws before the list or the count has changed.
void push_block(HSQUIRRELVM v, DataBlock *b, BlkAnchor *anchor)
{
  if (!b)
  {
    sq_pushnull(v);
    return;
  }
  int i = find_handle(b);
  // The anchor argument plays no part here, as the entry counted its tree when it was made.
  // Counting again would leave a reference that no release hook gives back.
  if (i >= 0)
  {
    sq_pushobject(v, handles[i].inst);
    return;
  }
  if (!CreateNativeClassInstance(v, blk_tag(), b, sub_release))
    throw SquirrelError("Push(): could not create INSTANCE of DataBlock");
  HSQOBJECT o;
  sq_getstackobj(v, -1, &o);
  handles.push_back({b, o, anchor, false});
  if (anchor) anchor->refs++;
}

// The block and everything below it are about to be destroyed.
void invalidate_tree(HSQUIRRELVM v, DataBlock *b)
{
  // The walk goes on below a block that has no instance itself, because a script may hold a
  // grandchild and have let go of the block between.
  int i = find_handle(b);
  // A root's entry is left alone: the anchor decides when a root dies, not an operation on some
  // block.
  if (i >= 0 && !handles[i].isRoot)
  {
    sq_pushobject(v, handles[i].inst);
    // With the pointer null, blk_arg reports the removal on the next use, and sub_release returns
    // at once when the instance dies later.
    sq_setinstanceup(v, -1, nullptr);
    sq_poptop(v);
    // This cannot delete the tree under a running method: the instance the method was called on
    // keeps its own count.
    drop_entry(i);
  }
  // An empty list means no instance is left to empty, so the rest of the walk is skipped.
  for (int k = 0; k < b->blockCount() && handles.size(); k++)
    if (DataBlock *c = b->getBlock(k)) invalidate_tree(v, c);
}
// For operations that replace what a block contains but keep the block, so the instance of b
// itself stays usable.
void invalidate_children(HSQUIRRELVM v, DataBlock *b)
{
  for (int k = 0; k < b->blockCount() && handles.size(); k++)
    if (DataBlock *c = b->getBlock(k)) invalidate_tree(v, c);
}
// Empties every direct sub-block of that name, not just the first. An id of -1 means the name is
// unknown, so nothing can match and the loop does not start.
void invalidate_named(HSQUIRRELVM v, DataBlock *b, const char *name)
{
  int id = b->getNameId(name);
  for (int k = 0; id != -1 && k < b->blockCount() && handles.size(); k++)
    if (DataBlock *c = b->getBlock(k); c && c->getBlockNameId() == id) invalidate_tree(v, c);
}

// Compares the class tag alone, so an instance whose block was removed still passes; callers have
// to look at the user pointer themselves or go through blk_arg.
bool is_blk(HSQUIRRELVM v, SQInteger i)
{
  SQUserPointer t = nullptr;
  return sq_gettype(v, i) == OT_INSTANCE && SQ_SUCCEEDED(sq_gettypetag(v, i, &t)) && t == blk_tag();
}

// Tells two failures apart: an argument that is no DataBlock, and a DataBlock whose block is gone.
// The reference holds until an operation destroys that block.
DataBlock &blk_arg(HSQUIRRELVM v, SQInteger i)
{
  if (!is_blk(v, i)) throw SquirrelError("GetInstance: Invalid argument type");
  SQUserPointer p = nullptr;
  sq_getinstanceup(v, i, &p, nullptr);
  if (!p) throw SquirrelError("DataBlock was removed");
  return *(DataBlock *)p;
}
DataBlock &self(HSQUIRRELVM v)
{
  return blk_arg(v, 1);
}

// The pointer belongs to the script string in slot i, so it may be used while that string stays on
// the stack and must not be kept after the call.
const char *name_arg(HSQUIRRELVM v, SQInteger i)
{
  const char *s = nullptr;
  if (sq_gettype(v, i) != OT_STRING || SQ_FAILED(sq_getstring(v, i, &s))) throw SquirrelError("Incorrect function argument");
  return s;
}
// The numeric bit lets integers and floats through; null, booleans and strings end the call.
SQInt64 int_arg(HSQUIRRELVM v, SQInteger i)
{
  SQInt64 x = 0;
  if (!(sq_gettype(v, i) & SQOBJECT_NUMERIC) || SQ_FAILED(sq_getint64(v, i, &x)))
    throw SquirrelError("Incorrect function argument");
  return x;
}
// The stack top counts `this` as well, so a method of two arguments expects a top of 3.
void need_args(HSQUIRRELVM v, int n)
{
  if (sq_gettop(v) != n + 1) throw SquirrelError("wrong number of parameters");
}
// Asked before a 64-bit script number is narrowed to int. Without it the index 4294967296 would
// become 0 and reach the first element.
bool fits32(SQInt64 x)
{
  return x >= INT32_MIN && x <= INT32_MAX;
}

// On a block that reports (not quiet) a parameter of another type is fatal in
// the engine; for scripts it is an error of the call.
void check_type(const DataBlock &b, const char *name, int type)
{
  if (b.isSilent() || DataBlock::allowVarTypeChange) return;
  int i = b.findParam(name);
  // A name that is not there yet has no type to clash with.
  if (i < 0) return;
  int t = b.getParamType(i);
  // The two integer widths count as one type, so a parameter holding 5 may later take 5000000000.
  bool ints =
      (t == DataBlock::TYPE_INT || t == DataBlock::TYPE_INT64) && (type == DataBlock::TYPE_INT || type == DataBlock::TYPE_INT64);
  if (t == type || ints) return;
  char buf[256];
  // A long name is cut to fit the buffer, with the terminating zero kept.
  snprintf(buf, sizeof(buf), "BLK param '%s' already exists with type: %s", name, DataBlock::typeName(t));
  throw SquirrelError(buf);
}

// ---- 2. values ----------------------------------------------------------------

void push_param(HSQUIRRELVM v, const DataBlock &b, int i)
{
  // Each case pushes one value, and callers rely on that when they return 1 or append to an array.
  switch (b.getParamType(i))
  {
    case DataBlock::TYPE_STRING:
      sq_pushstring(v, b.getStr(i), -1);
      break;
    case DataBlock::TYPE_INT:
      sq_pushinteger(v, b.getInt(i));
      break;
    case DataBlock::TYPE_REAL:
      sq_pushfloat(v, b.getReal(i));
      break;
    case DataBlock::TYPE_POINT2:
      PushCopy(v, b.getPoint2(i));
      break;
    case DataBlock::TYPE_POINT3:
      PushCopy(v, b.getPoint3(i));
      break;
    case DataBlock::TYPE_IPOINT2:
    {
      // Scripts get integer points as float points. Beyond 16777216 a float no longer holds every
      // integer, so 16777217 arrives as 16777216.
      IPoint2 p = b.getIPoint2(i);
      PushCopy(v, Point2{float(p.x), float(p.y)});
      break;
    }
    case DataBlock::TYPE_IPOINT3:
    {
      IPoint3 p = b.getIPoint3(i);
      PushCopy(v, Point3{float(p.x), float(p.y), float(p.z)});
      break;
    }
    case DataBlock::TYPE_BOOL:
      sq_pushbool(v, b.getBool(i));
      break;
    case DataBlock::TYPE_E3DCOLOR:
    {
      E3DCOLOR c = b.getE3dcolor(i);
      // Maps channels from 0..255 to 0..1: 255 gives 1 and 51 gives 0.2.
      const float k = 1.0f / 255.0f;
      PushCopy(v, Color4{c.r() * k, c.g() * k, c.b() * k, c.a() * k});
      break;
    }
    case DataBlock::TYPE_MATRIX:
      PushCopy(v, b.getTm(i));
      break;
    case DataBlock::TYPE_INT64:
      sq_pushinteger(v, SQInteger(b.getInt64(i)));
      break;
    default:
      sq_pushnull(v);
      break; // Point4 and no such parameter
  }
}

// Stores the value at idx under the name: the first parameter (or sub-block)
// of that name when `add` is false, a new one when it is true.
void store_value(HSQUIRRELVM v, DataBlock &b, const char *name, SQInteger idx, bool add)
{
  const SQObjectType t = sq_gettype(v, idx);
  switch (t)
  {
    case OT_NULL:
      // Null deletes instead of storing. Through _newslot (`add` true) it removes the sub-blocks
      // of that name, whose instances are emptied first; through _set it goes to removeParam.
      if (add)
      {
        invalidate_named(v, &b, name);
        b.removeBlock(name);
      }
      else
        b.removeParam(name);
      return;
    case OT_BOOL:
    {
      SQBool x = 0;
      sq_getbool(v, idx, &x);
      // In each case the type check comes before the write, so a refused value leaves the
      // parameter as it was.
      check_type(b, name, DataBlock::TYPE_BOOL);
      add ? b.addBool(name, x != 0) : b.setBool(name, x != 0);
      return;
    }
    case OT_INTEGER:
    {
      SQInteger x = 0;
      sq_getinteger(v, idx, &x);
      check_type(b, name, DataBlock::TYPE_INT);
      // 7 is stored as a 32-bit integer; 3000000000 lies above 2147483647 and is stored as a
      // 64-bit one.
      if (fits32(x))
        add ? b.addInt(name, int(x)) : b.setInt(name, int(x));
      else
        add ? b.addInt64(name, x) : b.setInt64(name, x);
      return;
    }
    case OT_FLOAT:
    {
      SQFloat x = 0;
      sq_getfloat(v, idx, &x);
      check_type(b, name, DataBlock::TYPE_REAL);
      add ? b.addReal(name, x) : b.setReal(name, x);
      return;
    }
    case OT_STRING:
    {
      const char *s = nullptr;
      sq_getstring(v, idx, &s);
      check_type(b, name, DataBlock::TYPE_STRING);
      add ? b.addStr(name, s) : b.setStr(name, s);
      return;
    }
    case OT_INSTANCE:
      // InstanceUp yields null for an instance of another class, so the chain tries one class
      // after the other until one matches.
      if (const Point3 *p = (const Point3 *)InstanceUp(v, idx, ClassType<Point3>::type()))
      {
        check_type(b, name, DataBlock::TYPE_POINT3);
        add ? b.addPoint3(name, *p) : b.setPoint3(name, *p);
      }
      else if (const Point2 *p = (const Point2 *)InstanceUp(v, idx, ClassType<Point2>::type()))
      {
        check_type(b, name, DataBlock::TYPE_POINT2);
        add ? b.addPoint2(name, *p) : b.setPoint2(name, *p);
      }
      else if (const TMatrix *m = (const TMatrix *)InstanceUp(v, idx, ClassType<TMatrix>::type()))
      {
        check_type(b, name, DataBlock::TYPE_MATRIX);
        add ? b.addTm(name, *m) : b.setTm(name, *m);
      }
      else if (is_blk(v, idx))
      {
        // The source is looked up before a target is made, so a source that was removed raises its
        // error without leaving an empty sub-block behind.
        DataBlock &src = blk_arg(v, idx);
        DataBlock *dst = add ? b.addNewBlock(name) : b.addBlock(name);
        if (!dst) return;
        // addBlock may hand back a sub-block that was there already, and setFrom is about to
        // replace its children. A block from addNewBlock is fresh and has no instances below it.
        if (!add) invalidate_children(v, dst);
        dst->setFrom(&src);
      }
      else
        logerr("Invalid instance type passed as value of '%s'", name);
      return;
    default:
      // An unsupported type is logged and skipped; the script goes on and the block is unchanged.
      logerr("Invalid type %X passed as value of '%s'", unsigned(t), name);
      return;
  }
}

// ---- 3. methods -----------------------------------------------------------------

SQInteger blk_ctor(HSQUIRRELVM v)
{
  if (!is_blk(v, 1)) throw SquirrelError("GetInstance: Invalid argument type");
  SQUserPointer old = nullptr;
  sq_getinstanceup(v, 1, &old, nullptr);
  // A second constructor call would overwrite the pointer, and the release hook could then no
  // longer find the first block's entry.
  if (old) return sq_throwerror(v, "DataBlock constructor called on a made block");
  DataBlock *b = new DataBlock(tmpmem, DataBlock::defaultHashBucketSizeExp);
  // Set before any copy or load, so that check_type and the strict form of getInt do not raise
  // errors on blocks that scripts make.
  b->setSilent(true);
  if (sq_gettop(v) >= 2)
  {
    if (is_blk(v, 2))
    {
      SQUserPointer src = nullptr;
      sq_getinstanceup(v, 2, &src, nullptr);
      // A source whose block was removed gives an empty new block here, not the error that blk_arg
      // would raise.
      if (src) b->setFrom((DataBlock *)src);
    }
    else if (sq_gettype(v, 2) == OT_STRING)
    {
      const char *fn = nullptr;
      sq_getstring(v, 2, &fn);
      // The result is not looked at: the instance is made whether or not the load succeeds.
      b->load(fn);
    }
    else
      logerr("Invalid parameter in DataBlock constructor, ignoring");
  }
  sq_setinstanceup(v, 1, b);
  sq_setreleasehook(v, 1, root_release);
  HSQOBJECT inst;
  sq_getstackobj(v, 1, &inst);
  // The anchor starts at 1 for this instance. The pointer, the hook and this entry belong
  // together, since root_release finds the anchor through the list.
  handles.push_back({b, inst, new BlkAnchor{b, 1}, true});
  return 0;
}

// Allowed on sub-blocks too, unlike reset and load. The instances are emptied first because the
// walk needs the old sub-blocks to be there still.
SQInteger blk_clear_data(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  invalidate_children(v, &b);
  b.clearData();
  return 0;
}
SQInteger blk_reset(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  // Refused before anything is emptied, so a rejected call leaves all instances working.
  if (!b.isRoot()) return sq_throwerror(v, "reset() of a sub-block");
  invalidate_children(v, &b);
  b.reset();
  return 0;
}
SQInteger blk_load(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  const char *fn = name_arg(v, 2);
  if (!b.isRoot()) return sq_throwerror(v, "load() into a sub-block");
  // Instances of the old sub-blocks are emptied even if the load then reports false.
  invalidate_children(v, &b);
  sq_pushbool(v, b.load(fn));
  return 1;
}
SQInteger blk_load_from_text(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *text = name_arg(v, 2);
  SQInt64 len = int_arg(v, 3);
  if (!b.isRoot()) return sq_throwerror(v, "loadFromText() into a sub-block");
  // Never past the text itself.
  SQInt64 have = sq_getsize(v, 2);
  // The length ends up between 0 and the size of the string: for a text of 10 bytes, 50 becomes 10
  // and -3 becomes 0.
  if (len > have) len = have;
  invalidate_children(v, &b);
  sq_pushbool(v, b.loadText(text, int(len < 0 ? 0 : len), nullptr));
  return 1;
}
SQInteger blk_get_block_name(HSQUIRRELVM v)
{
  sq_pushstring(v, self(v).getBlockName(), -1);
  return 1;
}
SQInteger blk_block_count(HSQUIRRELVM v)
{
  sq_pushinteger(v, self(v).blockCount());
  return 1;
}
SQInteger blk_param_count(HSQUIRRELVM v)
{
  sq_pushinteger(v, self(v).paramCount());
  return 1;
}
SQInteger blk_get_block(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  SQInt64 i = int_arg(v, 2);
  // An index outside the 32-bit range gives null, the same answer as a missing block.
  push_block(v, fits32(i) ? b.getBlock(int(i)) : nullptr, anchor_of(&b));
  return 1;
}
SQInteger blk_get_block_by_name(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  int id = b.getNameId(name);
  DataBlock *c = id < 0 ? nullptr : b.getBlockByName(id);
  // The second search starts from the index of the first match, so it finds a block only when the
  // name repeats. The message is all that follows; the first block is still returned.
  if (c && b.getBlockByName(id, b.findBlock(id))) logerr("BLK: more than one block '%s' in <%s>", name, b.resolveFilename());
  push_block(v, c, anchor_of(&b));
  return 1;
}
SQInteger blk_find_param(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  sq_pushinteger(v, b.findParam(name_arg(v, 2)));
  return 1;
}
SQInteger blk_param_exists(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  sq_pushbool(v, b.findParam(name_arg(v, 2)) != -1);
  return 1;
}
SQInteger blk_add_block(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  // If the block returned already has an instance, the script gets that same instance again.
  push_block(v, b.addBlock(name_arg(v, 2)), anchor_of(&b));
  return 1;
}
SQInteger blk_add_new_block(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  push_block(v, b.addNewBlock(name_arg(v, 2)), anchor_of(&b));
  return 1;
}
SQInteger blk_get_param_name(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  SQInt64 i = int_arg(v, 2);
  // sq_pushstring turns a null pointer into the script's null, so an index out of range is not an
  // error.
  sq_pushstring(v, fits32(i) ? b.getParamName(int(i)) : nullptr, -1);
  return 1;
}
SQInteger blk_get_param_value(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  SQInt64 i = int_arg(v, 2);
  // -1 stands for an index that does not fit and makes push_param push null.
  push_param(v, b, fits32(i) ? int(i) : -1);
  return 1;
}

SQInteger blk_get_str(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  sq_pushstring(v, b.getStr(name_arg(v, 2), name_arg(v, 3)), -1);
  return 1;
}
SQInteger blk_get_bool(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  // The flag covers null, booleans, integers and floats, so 0 and null count as false here while a
  // string is refused.
  if (!(sq_gettype(v, 3) & SQOBJECT_CANBEFALSE)) throw SquirrelError("Incorrect function argument");
  SQBool def = 0;
  sq_tobool(v, 3, &def);
  sq_pushbool(v, b.getBool(name, def != 0));
  return 1;
}
// With a default, the name is looked up leniently. Without one, a block that is not quiet demands
// that the parameter exists and is an integer, and a quiet block gives 0 for a missing one.
SQInteger blk_get_int(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  const SQInteger top = sq_gettop(v);
  if (top != 2 && top != 3) return sq_throwerror(v, "wrong number of parameters");
  const char *name = name_arg(v, 2);
  if (top == 3)
  {
    sq_pushinteger(v, SQInteger(b.getInt64(name, int_arg(v, 3))));
    return 1;
  }
  int i = b.findParam(name);
  int t = b.getParamType(i);
  if (!b.isSilent() && i < 0)
  {
    char buf[256];
    snprintf(buf, sizeof(buf), "BLK param missing: block='%s', param='%s'", b.getBlockName() ? b.getBlockName() : "", name);
    throw SquirrelError(buf);
  }
  // Both integer widths are accepted, matching what check_type lets a script store.
  if (!b.isSilent() && t != DataBlock::TYPE_INT && t != DataBlock::TYPE_INT64)
  {
    char buf[256];
    snprintf(buf, sizeof(buf), "BLK type error: param='%s' (int expected)", name);
    throw SquirrelError(buf);
  }
  sq_pushinteger(v, SQInteger(b.getInt64(name, 0)));
  return 1;
}
SQInteger blk_get_real(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  SQFloat def = 0;
  if (!(sq_gettype(v, 3) & SQOBJECT_NUMERIC) || SQ_FAILED(sq_getfloat(v, 3, &def)))
    throw SquirrelError("Incorrect function argument");
  sq_pushfloat(v, b.getReal(name, def));
  return 1;
}
// One body for the getters whose default is a class instance. The getter is a template argument,
// and the default must be an instance of exactly the type T that it returns.
template<typename T, T (DataBlock::*Get)(const char *, const T &) const> SQInteger blk_get_typed(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  if (!IsInstance<T>(v, 3)) throw SquirrelError("Incorrect function argument");
  T def = *GetInstance<T>(v, 3);
  PushCopy(v, (b.*Get)(name, def));
  return 1;
}

// set and add of one type: the index of the parameter.
template<int TYPE, bool ADD> SQInteger blk_store(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  int r = -1;
  // Runs before the value is read, so when both the stored type and the argument are wrong, the
  // script sees the type message.
  check_type(b, name, TYPE);
  if constexpr (TYPE == DataBlock::TYPE_STRING)
  {
    const char *s = name_arg(v, 3);
    r = ADD ? b.addStr(name, s) : b.setStr(name, s);
  }
  else if constexpr (TYPE == DataBlock::TYPE_BOOL)
  {
    if (!(sq_gettype(v, 3) & SQOBJECT_CANBEFALSE)) throw SquirrelError("Incorrect function argument");
    SQBool x = 0;
    sq_tobool(v, 3, &x);
    r = ADD ? b.addBool(name, x != 0) : b.setBool(name, x != 0);
  }
  else if constexpr (TYPE == DataBlock::TYPE_REAL)
  {
    SQFloat x = 0;
    if (!(sq_gettype(v, 3) & SQOBJECT_NUMERIC) || SQ_FAILED(sq_getfloat(v, 3, &x)))
      throw SquirrelError("Incorrect function argument");
    r = ADD ? b.addReal(name, x) : b.setReal(name, x);
  }
  else if constexpr (TYPE == DataBlock::TYPE_INT)
  {
    SQInt64 x = int_arg(v, 3);
    // setInt and addInt widen by themselves: 2147483647 stays 32-bit, and 2147483648 goes to the
    // 64-bit call.
    if (fits32(x))
      r = ADD ? b.addInt(name, int(x)) : b.setInt(name, int(x));
    else
      r = ADD ? b.addInt64(name, x) : b.setInt64(name, x);
  }
  else if constexpr (TYPE == DataBlock::TYPE_POINT2)
  {
    if (!IsInstance<Point2>(v, 3)) throw SquirrelError("Incorrect function argument");
    Point2 p = *GetInstance<Point2>(v, 3);
    r = ADD ? b.addPoint2(name, p) : b.setPoint2(name, p);
  }
  else if constexpr (TYPE == DataBlock::TYPE_POINT3)
  {
    if (!IsInstance<Point3>(v, 3)) throw SquirrelError("Incorrect function argument");
    Point3 p = *GetInstance<Point3>(v, 3);
    r = ADD ? b.addPoint3(name, p) : b.setPoint3(name, p);
  }
  else if constexpr (TYPE == DataBlock::TYPE_MATRIX)
  {
    if (!IsInstance<TMatrix>(v, 3)) throw SquirrelError("Incorrect function argument");
    TMatrix m = *GetInstance<TMatrix>(v, 3);
    r = ADD ? b.addTm(name, m) : b.setTm(name, m);
  }
  sq_pushinteger(v, r);
  return 1;
}

// Scripts pass integer points as Point3. `what` only fills the message, telling a default value
// from a value to store.
IPoint3 to_ipoint3(HSQUIRRELVM v, SQInteger i, const char *name, const char *what)
{
  if (!IsInstance<Point3>(v, i))
  {
    char buf[256];
    snprintf(buf, sizeof(buf), "Invalid instance type passed as %s of '%s'", what, name);
    throw SquirrelError(buf);
  }
  const Point3 &p = *GetInstance<Point3>(v, i);
  // The casts cut towards zero: 2.9 becomes 2 and -2.9 becomes -2.
  return {int(p.x), int(p.y), int(p.z)};
}
SQInteger blk_get_ipoint3(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  IPoint3 p = b.getIPoint3(name, to_ipoint3(v, 3, name, "default value"));
  PushCopy(v, Point3{float(p.x), float(p.y), float(p.z)});
  return 1;
}
template<bool ADD> SQInteger blk_store_ipoint3(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  IPoint3 p = to_ipoint3(v, 3, name, "value");
  check_type(b, name, DataBlock::TYPE_IPOINT3);
  sq_pushinteger(v, ADD ? b.addIPoint3(name, p) : b.setIPoint3(name, p));
  return 1;
}

SQInteger blk_set_from(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  DataBlock &src = blk_arg(v, 2);
  // Both blocks have been looked up by now, so a wrong or removed source raises its error while
  // the instances below b still work.
  invalidate_children(v, &b);
  b.setFrom(&src);
  return 0;
}
SQInteger blk_set_params_from(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  // No instances are emptied here, since the call is for parameters and leaves sub-blocks in
  // place.
  b.setParamsFrom(&blk_arg(v, 2));
  return 0;
}
SQInteger blk_change_block_name(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  b.changeBlockName(name_arg(v, 2));
  return 0;
}
SQInteger blk_remove_param(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  sq_pushbool(v, b.removeParam(name_arg(v, 2)));
  return 1;
}
SQInteger blk_remove_param_by_id(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  SQInt64 i = int_arg(v, 2);
  // The range test comes first, so an index that does not fit gives false and is never narrowed.
  sq_pushbool(v, fits32(i) && b.removeParam(int(i)));
  return 1;
}
SQInteger blk_remove_block(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  // Must come before the removal: the walk finds the instances through the blocks that are about
  // to go.
  invalidate_named(v, &b, name);
  sq_pushbool(v, b.removeBlock(name));
  return 1;
}
SQInteger blk_remove_block_by_id(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  SQInt64 i = int_arg(v, 2);
  DataBlock *c = fits32(i) ? b.getBlock(int(i)) : nullptr;
  if (c) invalidate_tree(v, c);
  // c is null for an index that is out of range or does not fit, which short-circuits to false.
  sq_pushbool(v, c && b.removeBlock(int(i)));
  return 1;
}
SQInteger blk_save_text(HSQUIRRELVM v)
{
  need_args(v, 1);
  DataBlock &b = self(v);
  sq_pushbool(v, b.saveToTextFile(name_arg(v, 2)));
  return 1;
}
SQInteger blk_save_binary(HSQUIRRELVM v)
{
  need_args(v, 2);
  DataBlock &b = self(v);
  const char *fn = name_arg(v, 2);
  if (!(sq_gettype(v, 3) & SQOBJECT_CANBEFALSE)) throw SquirrelError("Incorrect function argument");
  SQBool native = 0;
  sq_tobool(v, 3, &native);
  sq_pushbool(v, b.saveToBinaryFile(fn, native != 0));
  return 1;
}

// ---- 4. metamethods and iteration ------------------------------------------------

SQInteger blk_get(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  int id = b.getNameId(name);
  if (id < 0)
  {
    sq_pushnull(v);
    return 1;
  }
  // A sub-block hides a parameter of the same name; the parameter is looked up only when no such
  // block exists.
  if (DataBlock *c = b.getBlockByName(id))
    push_block(v, c, anchor_of(&b));
  else
  {
    int i = b.findParam(id);
    if (i < 0)
      sq_pushnull(v);
    else
      push_param(v, b, i);
  }
  return 1;
}
// Assignment with `=`: slot 2 is the name and slot 3 the value, and an existing parameter or
// sub-block of that name is reused.
SQInteger blk_set(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  store_value(v, b, name_arg(v, 2), 3, false);
  return 0;
}
// The `<-` operator: a further parameter or sub-block is added even if the name exists already.
SQInteger blk_newslot(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  store_value(v, b, name_arg(v, 2), 3, true);
  return 0;
}
SQInteger blk_modulo(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  const char *name = name_arg(v, 2);
  int id = b.getNameId(name);
  sq_newarray(v, 0);
  if (id < 0) return 1;
  // Gives an array of every value under the name. Here parameters win over sub-blocks, the reverse
  // of _get, and the two kinds are not mixed. An unknown name gives an empty array.
  if (b.findParam(id) < 0)
  {
    for (int k = 0; k < b.blockCount(); k++)
      if (DataBlock *c = b.getBlock(k); c && c->getBlockNameId() == id)
      {
        push_block(v, c, anchor_of(&b));
        sq_arrayappend(v, -2);
      }
  }
  else
    for (int i = 0; i < b.paramCount(); i++)
      if (b.getParamNameId(i) == id)
      {
        push_param(v, b, i);
        sq_arrayappend(v, -2);
      }
  return 1;
}
SQInteger blk_nexti(HSQUIRRELVM v)
{
  DataBlock &b = self(v);
  // Walks the sub-blocks first and the parameters after them. With blocks a, b and parameter x,
  // the keys asked for run null to a, a to b, b to x, and x to null, which ends the loop.
  const int nb = b.blockCount(), np = b.paramCount();
  auto blockId = [&](int k) { return b.getBlock(k) ? b.getBlock(k)->getBlockNameId() : -1; };
  if (sq_gettype(v, 2) == OT_NULL)
  {
    // Keys must be unique for the loop to reach every value through _get.
    Tab<int> ids(tmpmem);
    for (int k = 0; k < nb; k++) ids.push_back(blockId(k));
    for (int i = 0; i < np; i++) ids.push_back(b.getParamNameId(i));
    // Block and parameter names share one id space, so a sub-block and a parameter of the same
    // name count as a repeat too. The check runs once, when the loop starts.
    for (int i = 0; i < ids.size(); i++)
      for (int j = 0; j < i; j++)
        if (ids[i] == ids[j])
        {
          // A failed _nexti would make the loop walk the class's members
          // instead: report the name and end the loop before it starts.
          logerr("can't use foreach with datablock, it contains non-unique name '%s'", b.getName(ids[i]));
          sq_pushnull(v);
          return 1;
        }
    sq_pushstring(v, nb ? b.getName(blockId(0)) : (np ? b.getParamName(0) : nullptr), -1);
    return 1;
  }
  int id = b.getNameId(name_arg(v, 2));
  const char *next = nullptr;
  if (id >= 0)
  {
    int k = b.findBlock(id);
    if (k >= 0)
    {
      int j = k + 1;
      while (j < nb && blockId(j) == id) j++;
      // After the last sub-block the walk crosses over to the first parameter, or ends if there is
      // none.
      next = j < nb ? b.getName(blockId(j)) : (np ? b.getParamName(0) : nullptr);
    }
    else if (int i = b.findParam(id); i >= 0)
    {
      int j = i + 1;
      while (j < np && b.getParamNameId(j) == id) j++;
      next = j < np ? b.getParamName(j) : nullptr;
    }
  }
  // `next` stays null after the last parameter and for a key that is no longer there, and a null
  // key ends the loop.
  sq_pushstring(v, next, -1);
  return 1;
}

SQInteger script_set_root(HSQUIRRELVM v)
{
  const char *path = nullptr;
  if (sq_gettype(v, 2) == OT_STRING) sq_getstring(v, 2, &path);
  // A missing, non-string or empty path falls back to the current directory.
  DataBlock::setRootIncludeResolver(path && *path ? path : ".");
  return 0;
}

// Natives that check their own argument count take "*"; the others get one
// mask letter per argument.
void fn(const SquirrelObject &cls, SQFUNCTION f, const char *name, const char *mask = "*")
{
  SquirrelVM::CreateFunction(cls, f, name, mask);
}
} // namespace

// ---- 5. registration ---------------------------------------------------------------

bool bindsquirrel::push_data_block(DataBlock *blk)
{
  // On success the instance is left on top of the stack for the caller.
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v || !blk) return false;
  // Listed like a sub-block without an anchor, so that release_data_block
  // finds it; a block pushed again gives the same instance.
  SQInteger top = sq_gettop(v);
  try
  {
    push_block(v, blk, nullptr);
  }
  catch (const SquirrelError &)
  {
    // Takes off whatever was pushed before the failure, so false means an unchanged stack.
    sq_settop(v, top);
    return false;
  }
  return true;
}

void bindsquirrel::release_data_block(DataBlock *blk)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v || !blk) return;
  // Script-owned trees are the scripts' business.
  int i = find_handle(blk);
  // A null anchor marks a block of the host. An unlisted block goes on, since its sub-blocks may
  // have instances even if it has none.
  if (i >= 0 && handles[i].anchor) return;
  SQInteger top = sq_gettop(v);
  // Reads the block and its sub-blocks, hence the rule that the host calls this while the tree
  // still exists.
  invalidate_tree(v, blk);
  sq_settop(v, top);
}

void bindsquirrel::register_data_block()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  SquirrelObject c;
  ClassType<DataBlock>::name() = "DataBlock";
  if (!CreateClass(v, c, blk_tag(), "DataBlock")) throw SquirrelError("Could not create UserData.");
  fn(c, blk_ctor, "constructor");
  // An empty mask means no arguments. blk_clear_data never looks at the count itself, so the mask
  // does the checking.
  fn(c, blk_clear_data, "clearData", "");
  fn(c, blk_reset, "reset", "");
  fn(c, blk_load, "load");
  fn(c, blk_get_block_name, "getBlockName", "");
  fn(c, blk_block_count, "blockCount", "");
  fn(c, blk_get_block, "getBlock");
  fn(c, blk_get_block_by_name, "getBlockByName");
  fn(c, blk_find_param, "findParam");
  fn(c, blk_param_exists, "paramExists");
  fn(c, blk_add_block, "addBlock");
  fn(c, blk_add_new_block, "addNewBlock");
  fn(c, blk_param_count, "paramCount", "");
  fn(c, blk_get_param_name, "getParamName");
  fn(c, blk_get_str, "getStr");
  fn(c, blk_get_bool, "getBool");
  fn(c, blk_get_int, "getInt");
  fn(c, blk_get_real, "getReal");
  fn(c, blk_get_typed<Point3, &DataBlock::getPoint3>, "getPoint3");
  fn(c, blk_get_typed<Point2, &DataBlock::getPoint2>, "getPoint2");
  fn(c, blk_get_typed<TMatrix, &DataBlock::getTm>, "getTm");
  fn(c, blk_store<DataBlock::TYPE_STRING, false>, "setStr");
  fn(c, blk_store<DataBlock::TYPE_BOOL, false>, "setBool");
  fn(c, blk_store<DataBlock::TYPE_REAL, false>, "setReal");
  fn(c, blk_store<DataBlock::TYPE_POINT3, false>, "setPoint3");
  fn(c, blk_store<DataBlock::TYPE_POINT2, false>, "setPoint2");
  fn(c, blk_store<DataBlock::TYPE_MATRIX, false>, "setTm");
  fn(c, blk_store<DataBlock::TYPE_INT, false>, "setInt");
  fn(c, blk_store<DataBlock::TYPE_STRING, true>, "addStr");
  fn(c, blk_store<DataBlock::TYPE_BOOL, true>, "addBool");
  fn(c, blk_store<DataBlock::TYPE_REAL, true>, "addReal");
  fn(c, blk_store<DataBlock::TYPE_POINT3, true>, "addPoint3");
  fn(c, blk_store<DataBlock::TYPE_POINT2, true>, "addPoint2");
  fn(c, blk_store<DataBlock::TYPE_MATRIX, true>, "addTm");
  fn(c, blk_store<DataBlock::TYPE_INT, true>, "addInt");
  fn(c, blk_set_from, "setFrom");
  fn(c, blk_set_params_from, "setParamsFrom");
  fn(c, blk_change_block_name, "changeBlockName");
  fn(c, blk_remove_param, "removeParam");
  fn(c, blk_remove_param_by_id, "removeParamById");
  fn(c, blk_remove_block, "removeBlock");
  fn(c, blk_remove_block_by_id, "removeBlockById");
  fn(c, blk_save_text, "saveToTextFile");
  fn(c, blk_save_binary, "saveToBinaryFile");
  fn(c, blk_get_ipoint3, "getIPoint3");
  fn(c, blk_store_ipoint3<false>, "setIPoint3");
  fn(c, blk_store_ipoint3<true>, "addIPoint3");
  fn(c, blk_load_from_text, "loadFromText");
  fn(c, blk_get_param_value, "getParamValue");
  // Two letters, because store_value reads slot 3; _get below reads just the name and has one.
  fn(c, blk_set, "_set", "..");
  fn(c, blk_get, "_get", ".");
  fn(c, blk_get, "_in", ".");
  fn(c, blk_modulo, "_modulo", ".");
  fn(c, blk_newslot, "_newslot", "..");
  fn(c, blk_nexti, "_nexti", ".");

  SquirrelVM::CreateFunction(SquirrelVM::GetRootTable(), script_set_root, "datablock_set_root", ".");
}
