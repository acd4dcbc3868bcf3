// News replies: markup from the web that the launcher makes safe before the
// GUI takes it. The input is a reply body. The tree that comes out holds no
// include, no other "@" directive and no handler but a "news_" one, and
// every item is marked as the reply's; a reply that does not parse leaves
// the tree empty.
#include "fuzzTarget.h"

#include "natives.h"

#include <ioSys/dataBlock.h>

#include <string.h>

namespace
{
void check_safe(const DataBlock &b)
{
  for (int i = 0; i < b.paramCount(); i++)
  {
    const char *name = b.getParamName(i);
    if (!name) continue;
    if (name[0] == '@') zfuzz::fail("a directive survived");
    if (strcmp(name, "on_click") == 0 || strcmp(name, "on_change") == 0)
    {
      const char *fn = b.getParamType(i) == DataBlock::TYPE_STRING ? b.getStr(i) : nullptr;
      if (!fn || strncmp(fn, "news_", 5) != 0) zfuzz::fail("a foreign handler survived");
    }
  }
  for (int i = 0; i < b.blockCount(); i++) check_safe(*b.getBlock(i));
}
} // namespace

ZARVO_FUZZ_TARGET(newsReply)
{
  zfuzz::setup_engine();
  DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false;
  if (size > (1u << 20)) return 0;
  const bool includes = DataBlock::parseIncludesAsParams;
  DataBlock tree;
  const bool ok = natives::sanitize_news((const char *)data, int(size), tree);
  if (DataBlock::parseIncludesAsParams != includes) zfuzz::fail("the include switch was not restored");
  if (!ok)
  {
    if (tree.paramCount() || tree.blockCount()) zfuzz::fail("a reply that does not parse left a tree");
    return 0;
  }
  check_safe(tree);
  for (int i = 0; i < tree.blockCount(); i++)
    if (strcmp(tree.getBlock(i)->getStr("newsReply", ""), "yes") != 0) zfuzz::fail("an item lacks the reply's mark");
  return 0;
}
