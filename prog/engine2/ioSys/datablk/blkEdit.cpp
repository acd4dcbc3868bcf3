// DataBlock structure editing: naming, sub-blocks, parameter removal, copies
// from other blocks and comparison. Names travel between trees as strings;
// name ids are never copied across maps.
#include "blkImpl.h"

#include <new>
#include <string.h>

// Changes the shape of a block tree and copies or compares blocks. Editing methods refuse the
// shared emptyBlock. Lookups work on ids of the block's own name map, with -1 for "no name", while
// copies and comparison go through the text so that they work between trees. A deep copy is built
// by addNewBlock and setParamsFrom calling down the source, and setFrom clears the target before
// doing the same. Larger values sit in complexParams and are addressed by word offset, which
// removal has to keep correct.
void DataBlock::setBlockName(const char *name)
{
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  ZAR_ASSERT_RETURN(nameMap);
  setNameId(name ? nameMap->addNameId(name) : -1);
}

// Unlike setBlockName this refuses null and empty names, so it cannot make a block unnamed.
void DataBlock::changeBlockName(const char *name)
{
  ZAR_ASSERT_RETURN(name && *name);
  setBlockName(name);
}

void DataBlock::changeParamName(int idx, const char *name)
{
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  ZAR_ASSERT_RETURN(name && *name);
  ZAR_ASSERT_RETURN(idx >= 0 && idx < params.count());
  int id = nameMap->addNameId(name);
  // When the name gets no id, the parameter keeps its old one.
  if (id < 0) return;
  params[idx].set(id, params[idx].getType());
}

int DataBlock::findParam(int name_id, int start_after) const
{
  if (name_id == -1) return -1;
  // The search begins after start_after, so passing the last hit finds the next: with matches at 2
  // and 5, start_after 2 returns 5. Anything below 0 starts at the first parameter.
  for (int i = start_after < -1 ? 0 : start_after + 1; i < params.count(); i++)
    if (params[i].getNameId() == name_id) return i;
  return -1;
}

int DataBlock::findBlock(int name_id, int start_after) const
{
  // Without this, -1 would match the blocks that have no name.
  if (name_id == -1) return -1;
  for (int i = start_after < -1 ? 0 : start_after + 1; i < blocks.size(); i++)
    if (blocks[i] && blocks[i]->getBlockNameId() == name_id) return i;
  return -1;
}

const DataBlock *DataBlock::getBlockByName(int name_id, int start_after, bool check_dup) const
{
  // The check only reports; the lookup below still returns its first match. It counts over all
  // sub-blocks, whatever start_after is, and stops at the second.
  if (check_dup && singleBlockChecking && name_id != -1)
  {
    int cnt = 0;
    for (int i = 0; i < blocks.size(); i++)
      if (blocks[i] && blocks[i]->getBlockNameId() == name_id && ++cnt == 2)
      {
        ZAR_ASSERTF_FAIL("cnt<2", "BLK: more than one block '%s' in <%s>", getName(name_id), resolveFilename());
        break;
      }
  }
  int i = findBlock(name_id, start_after);
  return i < 0 ? nullptr : blocks[i];
}

DataBlock *DataBlock::getBlockByName(int name_id, int start_after, bool check_dup)
{
  // Casting const away is sound here, since this overload is called on a non-const block.
  return const_cast<DataBlock *>(static_cast<const DataBlock *>(this)->getBlockByName(name_id, start_after, check_dup));
}

// The pointer itself is stored and the block now belongs to this one: removeBlock destroys it.
int DataBlock::addBlock(DataBlock *blk)
{
  if (!blk) return -1;
  ZAR_ASSERT_RETURN(this != &emptyBlock, -1);
  return blocks.append(1, &blk, growStep());
}

DataBlock *DataBlock::addNewBlock(const char *name)
{
  ZAR_ASSERT_RETURN(this != &emptyBlock, nullptr);
  void *mem = getAllocator()->alloc(sizeof(DataBlock));
  DataBlock *b = new (mem) DataBlock(this);
  b->setBlockName(name);
  addBlock(b);
  return b;
}

DataBlock *DataBlock::addBlock(const char *name)
{
  // A name unknown to the map has id -1, which finds nothing, so a new block is added.
  if (DataBlock *b = getBlockByName(getNameId(name))) return b;
  return addNewBlock(name);
}

DataBlock *DataBlock::addNewBlock(const DataBlock *src, const char *name)
{
  if (!src) return nullptr;
  // Counted first, so that copying a block into itself copies what it had.
  int n = src->blockCount();
  DataBlock *newBlk = addNewBlock(name ? name : src->getBlockName());
  ZAR_ASSERT_RETURN(newBlk, nullptr);
  // Children are copied with a null name and so keep their own; `name` replaces only that of the
  // topmost copy.
  newBlk->setParamsFrom(src);
  for (int i = 0; i < n; i++)
    if (const DataBlock *c = src->getBlock(i)) newBlk->addNewBlock(c, nullptr);
  return newBlk;
}

bool DataBlock::removeBlock(int i)
{
  // The unsigned comparison rejects negative indexes as well.
  if ((unsigned)i >= (unsigned)blocks.size()) return false;
  ZAR_ASSERT_RETURN(this != &emptyBlock, false);
  destroyBlock(blocks[i]);
  blocks.erase(i, 1);
  return true;
}

bool DataBlock::removeBlock(const char *name)
{
  int id = getNameId(name);
  if (id == -1) return false;
  bool any = false;
  // Runs backwards, so that a removal does not shift entries still to be visited. The call stands
  // before `any`, or the short circuit would skip it after the first hit.
  for (int i = blocks.size() - 1; i >= 0; i--)
    if (blocks[i] && blocks[i]->getBlockNameId() == id) any = removeBlock(i) || any;
  return any;
}

bool DataBlock::removeParam(int i)
{
  if ((unsigned)i >= (unsigned)params.count()) return false;
  ZAR_ASSERT_RETURN(this != &emptyBlock, false);
  int s = BlkImpl::complexWords(params[i].getType());
  if (s)
  {
    int o = params[i].value.i;
    // A value outside the table is reported and its words are left alone.
    if ((uint32_t)o < (uint32_t)complexParams.size() && o + s <= complexParams.size())
    {
      // The table has no gaps, so offsets behind the removed words move down. With a point2 at 0
      // and a point4 at 2, removing the first gives s = 2 and the point4 moves to offset 0.
      complexParams.erase(o, s);
      for (int j = 0; j < params.count(); j++)
        if (j != i && BlkImpl::complexWords(params[j].getType()) && params[j].value.i >= o + s) params[j].value.i -= s;
    }
    else
      ZAR_ASSERT_FAIL("(uint32_t)params[i].value.i < (uint32_t)complexParams.count()");
  }
  params[i].nameIdAndType &= ~0xFu;
  params[i].value.i = 0;
  params.removeAt(i);
  return true;
}

bool DataBlock::removeParam(const char *name)
{
  int id = getNameId(name);
  if (id == -1) return false;
  bool any = false;
  for (int i = params.count() - 1; i >= 0; i--)
    if (params[i].getNameId() == id) any = removeParam(i) || any;
  return any;
}

void DataBlock::appendParamsFrom(const DataBlock *src)
{
  if (!src) return;
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  // Fixed before the loop, so appending a block to itself doubles its parameters once instead of
  // running on.
  int n = src->paramCount();
  for (int i = 0; i < n; i++)
  {
    if (i >= src->paramCount())
    {
      ZAR_ASSERT_FAIL("0");
      continue;
    }
    // Values are copied out before the add: src may be this block.
    Param p = src->params[i];
    const char *name = src->getName(p.getNameId());
    // Twelve words fit the largest stored value, a TMatrix.
    int words[12];
    int w = BlkImpl::complexWords(p.getType());
    if (w) memcpy(words, &src->complexParams[p.value.i], w * 4);
    const char *str = p.getType() == TYPE_STRING ? src->nameMap->getStr(p.value.u) : nullptr;
    // Adds by name, which registers the name in this block's map. It returns false only for a type
    // that is not stored.
    if (!BlkImpl::addStored(*this, name, p.getType(), p.value.u, words, str)) ZAR_ASSERT_FAIL("0");
  }
}

void DataBlock::setParamsFrom(const DataBlock *src)
{
  // Copying onto itself must stop here, because the clear below would wipe the source.
  if (!src || src == this) return;
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  params.clear();
  complexParams.release();
  appendParamsFrom(src);
}

// Compares by address and looks strictly below `root`: a block does not contain itself.
static bool blk_contains(const DataBlock *root, const DataBlock *b)
{
  for (int i = 0; i < root->blockCount(); i++)
    if (const DataBlock *c = root->getBlock(i))
      if (c == b || blk_contains(c, b)) return true;
  return false;
}

void DataBlock::setFrom(const DataBlock *src)
{
  if (src == this) return;
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  if (src && src->nameMap == nameMap && (blk_contains(this, src) || blk_contains(src, this)))
  {
    // The source is one of our own sub-blocks, which clearData would destroy,
    // or holds this block, which the copy would read while it changes: copy
    // it out first.
    DataBlock tmp(*src);
    // tmp is a separate copy, neither inside this block nor around it, so the second call goes
    // straight to the copying below.
    setFrom(&tmp);
    return;
  }
  BlkImpl::clearData(*this);
  // A null source just leaves the block cleared.
  if (!src) return;
  setParamsFrom(src);
  for (int i = 0, n = src->blockCount(); i < n; i++)
    if (const DataBlock *c = src->getBlock(i)) addNewBlock(c, nullptr);
}

static bool blk_name_eq(const char *a, const char *b)
{
  // Null equals only null, so an unnamed block differs from one named "".
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

// Order counts: parameters and sub-blocks are compared position by position, along with the names
// of the blocks themselves.
bool DataBlock::operator==(const DataBlock &b) const
{
  if (this == &b) return true;
  if (params.count() != b.params.count() || blocks.size() != b.blocks.size()) return false;
  if (!blk_name_eq(getBlockName(), b.getBlockName())) return false;
  for (int i = 0; i < params.count(); i++)
  {
    const Param &p = params[i], &q = b.params[i];
    int t = p.getType();
    if (t != q.getType() || !blk_name_eq(getName(p.getNameId()), b.getName(q.getNameId()))) return false;
    // Types already match, so one table row serves both sides. Numbers are compared by their bits,
    // so 0.0 and -0.0 differ. For larger values sizeof(T) leaves out the padding word, such as the
    // fourth of a point3.
    bool same =
        blk_visit_type(t,
                       [&](auto r)
                       {
                         using R = decltype(r);
                         if constexpr (R::type == TYPE_STRING)
                           return strcmp(nameMap->getStr(p.value.u), b.nameMap->getStr(q.value.u)) == 0;
                         else if constexpr (R::words != 0)
                           return memcmp(&complexParams[p.value.i], &b.complexParams[q.value.i], sizeof(typename R::T)) == 0;
                         else
                           return p.value.u == q.value.u;
                       });
    if (!same) return false;
  }
  for (int i = 0; i < blocks.size(); i++)
  {
    const DataBlock *x = blocks[i], *y = b.blocks[i];
    // Also covers two null entries, which count as equal.
    if (x == y) continue;
    if (!x || !y || !(*x == *y)) return false;
  }
  return true;
}
