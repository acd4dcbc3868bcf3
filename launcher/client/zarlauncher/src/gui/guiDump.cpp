// The scene dump: the object tree with properties, behaviours and state
// bits, into the log or into "zagui-dump.blk".
#include "guiHost.h"

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace gui
{
namespace
{
// Writes the scene's object tree for diagnosis, either as indented log lines or as a block file.
// dump splits its mode number into a property filter, a cursor filter and an output kind, kept in
// DumpOptions; dump_object then walks the tree for the log, or write_object for the file. Both ask
// qualifies whether an object's details are written, and an object that fails does not hide
// matching descendants. This filter bit lies above the 0xFFFF detail bits, so the two can be
// combined.
constexpr unsigned FILTER = 0x10000;

struct DumpOptions
{
  // 0x01 and 0x02 open the own and the final set, 0x40 opens both and lists behaviours, 0x04 lists
  // static properties, 0x10 and 0x08 print the two bit words, and 0x20 adds the numbers of their
  // set bits. With 0 each object gets just its heading line.
  unsigned bits = 0;
  bool underCursor = false;
  bool blk = false;
  IPoint2 cursor{0, 0};
};

bool qualifies(const DumpOptions &o, zagui::Object *obj)
{
  if (!o.underCursor) return true;
  // An object without a render element has no rectangle, so it is never under the cursor.
  if (!obj->re) return false;
  const IPoint2 p = obj->re->pos, s = obj->re->size;
  // Both edges count: position 10 with size 20 matches 10 to 30.
  return o.cursor.x >= p.x && o.cursor.x <= p.x + s.x && o.cursor.y >= p.y && o.cursor.y <= p.y + s.y;
}

// With the filter on, only "id" and names that begin with "_on" pass; a property without a name is
// dropped.
bool filtered_out(unsigned bits, const char *name)
{
  return (bits & FILTER) && !(name && (strncmp(name, "_on", 3) == 0 || strcmp(name, "id") == 0));
}

// Gives "" for an unknown or unnamed behaviour, so callers can print or store the result directly.
const char *bhv_name(int id)
{
  zagui::IBehaviour *b = zagui::get_gui_behaviour(id);
  const char *n = b ? b->getBhvNameSlow() : nullptr;
  return n ? n : "";
}

void dump_set(const zagui::ObjDynProps &set, unsigned bits, int n)
{
  if (bits & 0x03)
    for (int i = 0; i < set.count(); i++)
    {
      const char *name = zagui::get_prop_name_by_id(set.entry(i).id);
      if (filtered_out(bits, name)) continue;
      // "%*s" with an empty string prints n spaces, which is the indentation.
      debug("%*s| [%s] = '%s'", n, "", name ? name : "", set.entry(i).text ? set.entry(i).text : "");
    }
  if ((bits & 0x40) && !(bits & FILTER))
    for (int id : set.bhvIds) debug("%*s| [bhv#%d]:'%s'", n, "", id, bhv_name(id));
}

// Lists the set bits from the lowest up: 0x5 gives "0, 2", and 0 gives an empty text.
std::string bit_numbers(uint32_t v)
{
  std::string out;
  for (int b = 0; b < 32; b++)
    if (v & (1u << b))
    {
      if (!out.empty()) out += ", ";
      out += std::to_string(b);
    }
  return out;
}

// label: "[bits]     " or "[user_bits]", padded to one width.
void dump_bits(const char *label, uint32_t v, unsigned bits, int n)
{
  char line[64];
  snprintf(line, sizeof(line), "0x%08X", v);
  if (bits & 0x20)
    debug("%*s| %s = '%s' [%s]", n, "", label, line, bit_numbers(v).c_str());
  else
    debug("%*s| %s = '%s'", n, "", label, line);
}

void dump_object(const DumpOptions &o, zagui::Object *obj, int n, int index)
{
  const unsigned bits = o.bits;
  if (qualifies(o, obj))
  {
    const char *tag = obj->props.getProp(zagui::PROPID_TAG);
    debug("%*s%s[%p][#%d][%d]: '%s'", n, "", bits ? "+" : "", (void *)obj, index, obj->childrenCount(), tag ? tag : "");
    // Only a printed object deepens the indentation; children of a skipped one stay at its level.
    n++;
    if (bits & 0x41)
    {
      debug("%*s|->----- props ---------", n, "");
      dump_set(obj->props, bits, n);
    }
    if (bits & 0x42)
    {
      debug("%*s|->-- Final Props ------", n, "");
      dump_set(obj->finalProps, bits, n);
    }
    if (bits & 0x1C)
    {
      debug("%*s|->-- Static Props -----", n, "");
      if ((bits & 0x10) && !(bits & FILTER)) dump_bits("[bits]     ", obj->stProps.bits, bits, n);
      if ((bits & 0x08) && !(bits & FILTER)) dump_bits("[user_bits]", obj->stProps.user_bits, bits, n);
      if (bits & 0x04)
        for (const auto &e : obj->stProps.entries)
        {
          const char *name = zagui::get_prop_name_by_id(e.id);
          if (filtered_out(bits, name)) continue;
          debug("%*s| [%s] = '%d'", n, "", name ? name : "", int(e.value));
        }
    }
  }
  // Outside the test above, because a child may lie under the cursor while its parent does not.
  for (int i = 0; i < obj->childrenCount(); i++) dump_object(o, obj->child[i], n, i);
}

bool subtree_qualifies(const DumpOptions &o, zagui::Object *obj)
{
  if (qualifies(o, obj)) return true;
  for (zagui::Object *c : obj->child)
    if (subtree_qualifies(o, c)) return true;
  return false;
}

// Fills blk with the object's details, then adds one nested block per child, named by its tag. An
// object that fails the test still gets a block when a descendant passes, only without details, so
// the descendant keeps its place in the tree.
void write_object(const DumpOptions &o, zagui::Object *obj, DataBlock &blk)
{
  if (qualifies(o, obj))
  {
    for (int id : obj->finalProps.bhvIds) blk.addStr("bhv", bhv_name(id));
    blk.addInt("modalCounter", obj->modalDisableCount);
    if (obj->re)
    {
      blk.addIPoint2("re_pos", obj->re->pos);
      blk.addIPoint2("re_size", obj->re->size);
    }
    for (int i = 0; i < obj->finalProps.count(); i++)
    {
      const auto &e = obj->finalProps.entry(i);
      // The tag already serves as the name of a child's block.
      if (e.id == zagui::PROPID_TAG) continue;
      const char *name = zagui::get_prop_name_by_id(e.id);
      if (name) blk.addStr(name, e.text ? e.text : "");
    }
  }
  char size[16];
  for (zagui::Object *c : obj->child)
  {
    if (qualifies(o, c))
    {
      // Line and column breaks become blocks of their own, placed just before the child they
      // precede.
      if (c->lineN > 0)
      {
        snprintf(size, sizeof(size), "%d", c->lineN);
        blk.addNewBlock("_newline")->addStr("size", size);
      }
      if (c->colN > 0)
      {
        snprintf(size, sizeof(size), "%d", c->colN);
        blk.addNewBlock("_newcolumn")->addStr("size", size);
      }
    }
    if (!subtree_qualifies(o, c)) continue;
    const char *tag = c->props.getProp(zagui::PROPID_TAG);
    write_object(o, c, *blk.addNewBlock(tag && *tag ? tag : "object"));
  }
}
} // namespace

void dump(int mode)
{
  DumpOptions o;
  // Hundreds turn on the property filter, tens the cursor filter, and the last digit is the kind.
  // Mode 112 leaves 12, so it prints full detail (kind 2) for objects under the cursor, limited to
  // "id" and "_on" names. Kinds above 3 set no detail bits.
  if (mode >= 100)
  {
    o.bits |= FILTER;
    mode %= 100;
  }
  int kind = mode;
  if (mode >= 10)
  {
    o.underCursor = true;
    o.cursor = zagui::ObjScene::getLastCursorPos();
    kind = mode % 10;
  }
  if (kind == 0 || kind == 2)
    o.bits |= 0xFFFF;
  else if (kind == 1)
    o.bits |= 0x41;
  else if (kind == 3)
    o.blk = true;

  zagui::Object *root = scene ? scene->getRoot() : nullptr;
  if (o.blk)
  {
    DataBlock blk;
    // Without a root the block stays empty but is still saved.
    if (root) write_object(o, root, blk);
    if (!blk.saveToTextFile("zagui-dump.blk")) logerr("GUI dump: cannot write \"zagui-dump.blk\"");
    return;
  }
  debug("\n~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  debug("dump scene [%p]", (void *)scene);
  debug("~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  if (!root)
    debug(" root object does not exist");
  else
    dump_object(o, root, 0, 0);
  debug("~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
}
} // namespace gui
