// The three parser subclasses: a sheet into the scene's rules and
// constants, a selector into one rule's conditions, inline style into one
// property set; and the dump of a rule.
#include "cssParser.h"

#include <zaGUI/guiRegistry.h>
#include <zaGUI/propNames.h>

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <osApiWrappers/localConv.h>

#include <stdio.h>
#include <string.h>

namespace zagui
{
static const int ZGUI_LOG = zar_log_tag("ZGUI");

// Names are stored without a leading colon and matched ignoring case. "pushed", "active" and
// "pressed" share one bit, so a rule cannot tell them apart once it is parsed, while "^current"
// has a bit of its own.
static const struct
{
  const char *name;
  uint32_t bit;
} modifier_names[] = {
    {"hover", CssEntry::MODIF_HOVER},
    {"pushed", CssEntry::MODIF_PUSHED},
    {"active", CssEntry::MODIF_PUSHED},
    {"pressed", CssEntry::MODIF_PUSHED},
    {"drag", CssEntry::MODIF_DRAG},
    {"focus", CssEntry::MODIF_FOCUS},
    {"disabled", CssEntry::MODIF_DISABLED},
    {"checked", CssEntry::MODIF_CHECKED},
    {"focusable", CssEntry::MODIF_FOCUSABLE},
    {"popup", CssEntry::MODIF_POPUP},
    {"current", CssEntry::MODIF_CURRENT},
    {"expanded", CssEntry::MODIF_EXPANDED},
    {"collapsed", CssEntry::MODIF_COLLAPSED},
    {"childFocus", CssEntry::MODIF_CHILD_FOCUS},
    {"childHover", CssEntry::MODIF_CHILD_HOVER},
    {"underMouse", CssEntry::MODIF_UNDER_MOUSE},
    {"^current", CssEntry::MODIF_NOT_CURRENT},
};

// Scans the table in order and returns the first match; a null name gives 0 just as an unknown one
// does, so callers need only the one test.
uint32_t css_modifier_bit(const char *name)
{
  if (!name) return 0;
  for (const auto &m : modifier_names)
    if (zd_stricmp(m.name, name) == 0) return m.bit;
  return 0;
}

// --- conditions ------------------------------------------------------------------------------

void CssCondBuilder::addCond(CssParser &p, CssEntry *rule, const char *name, const char *value)
{
  if (!name)
  {
    p.errorMessage(CssErrorHandler::MSG_ERROR, "parsing error: no cond but value='%s'", value ? value : "");
    return;
  }
  // The target depends on the chain. After newBlockCond() it is the rule's last alternative; after
  // a link callback it is the condition that link created. Null is left when there is no rule, or
  // when a condition comes before the first newBlockCond().
  CssEntry::Condition *c = nullptr;
  if (inChain)
    c = parentCond;
  else if (rule && rule->cond.size())
    c = rule->cond.back();
  if (!c)
  {
    p.errorMessage(CssErrorHandler::MSG_ERROR, "parsing error: sequence is violated");
    return;
  }
  // Modifiers are gathered in a bit mask instead of the property set, so several on one condition
  // add up: "hover" then "focus" leaves both bits set.
  if (zd_stricmp(name, "modif") == 0)
  {
    uint32_t bit = css_modifier_bit(value);
    // An unknown modifier is reported but adds 0 to the mask, so the condition stays and matches
    // as if the modifier had not been written.
    if (!bit) p.errorMessage(CssErrorHandler::MSG_ERROR, "unsupported modifier: '%s'", value ? value : "");
    c->modif |= bit;
    return;
  }
  // A condition given without a value is stored as "*"; add_prop_name_id() supplies the id under
  // which the name is kept.
  c->props.setProp(add_prop_name_id(name), value ? value : "*");
}

void CssCondBuilder::addLink(CssParser &p, CssEntry *rule, uint32_t flags)
{
  // The first link hangs from the rule's last alternative and each later one from the link before
  // it, so a chain grows by one condition per call.
  CssEntry::Condition *to = chainLen ? parentCond : (rule && rule->cond.size() ? rule->cond.back() : nullptr);
  if (!to)
  {
    p.errorMessage(CssErrorHandler::MSG_ERROR, "parsing error: sequence is violated");
    return;
  }
  // Flags of 0 mean a direct parent, the case the dump prints as "parent"; any ancestor and
  // brother have bits of their own.
  CssEntry::Condition *c = rule->addLinkedCondition(to);
  c->linkFlags |= flags;
  // From here addCond() writes into the new link until clearChain() is called. These three fields
  // change together, as addCond() looks at inChain while this method looks at chainLen.
  parentCond = c;
  inChain = true;
  chainLen++;
}

// --- ParserCss -------------------------------------------------------------------------------

CssEntry *ParserCss::current()
{
  // The rule being filled is taken to be the newest one in the scene, so newBlock() has to come
  // before the callbacks that add conditions or declarations.
  int n = scene.getCssRuleCount();
  return n ? scene.getCssRule(n - 1) : nullptr;
}

void ParserCss::newBlock(const char *name_begin, const char *name_end)
{
  CssEntry *r = scene.createCssRule();
  // An empty name range leaves the rule unnamed. The string from getStrTo() belongs to this
  // method, which frees it after setName().
  if (name_end > name_begin)
  {
    char *name = getStrTo(name_begin, int(name_end - name_begin), false);
    r->setName(name);
    memfree_anywhere(name);
  }
  // Without this reset, conditions of the new rule could still be written to the last link of the
  // previous one.
  clearChain();
}

void ParserCss::blockNewCond(const char *name, const char *value)
{
  addCond(*this, current(), name, value);
}

void ParserCss::newBlockCond()
{
  CssEntry *r = current();
  ZAR_ASSERT_RETURN(r);
  // Each call starts another alternative of the selector. The chain is cleared so that the
  // conditions that follow go to this alternative and not to the previous one's link.
  r->addCondition();
  clearChain();
}

void ParserCss::newParam(const char *name, const char *value, bool)
{
  CssEntry *r = current();
  // An empty value is accepted; a missing value, a missing or empty name, or a declaration before
  // any rule is reported and dropped.
  if (!name || !*name || !value || !r)
  {
    errorMessage(CssErrorHandler::MSG_ERROR, "parsing error: param='%s', value='%s'", name ? name : "", value ? value : "");
    return;
  }
  r->props.setAnyProp(add_prop_name_id(name), value);
}

// References are resolved when the constant is defined. With a="red" stored, defining b as "@a"
// follows one step and stores b="red", so a later change of a does not reach b.
void ParserCss::newConst(const char *name, const char *value)
{
  const char *v = value;
  // Names already followed, so that a cycle among stored values ends.
  const char *seen[MAX_CONST_CHAIN];
  int steps = 0;
  while (v[0] == '@')
  {
    const char *ref = v + 1;
    bool loop = false;
    for (int i = 0; i < steps; i++)
      if (strcmp(seen[i], ref) == 0) loop = true;
    // The step limit also keeps seen[] within its bounds. A cycle can arise from forward
    // references: a="@b" and then b="@a" are both stored as written, and defining c as "@a" goes
    // a, b, a and stops here, storing c="@a".
    if (loop || steps >= MAX_CONST_CHAIN)
    {
      errorMessage(CssErrorHandler::MSG_ERROR, "constant '%s' refers to itself through '%s'", name, value);
      v = value;
      break;
    }
    const char *found = scene.getConstantValue(ref);
    if (!found)
    {
      // When a name on the way is unknown, the original text is kept and not the point reached:
      // "@a" with a="@x" and no x is stored as "@a".
      v = value;
      break;
    }
    seen[steps++] = ref;
    v = found;
  }
  scene.addConstant(name, v);
}

void ParserCss::blockNewCondParent(bool any_ancestor)
{
  addLink(*this, current(), any_ancestor ? CssEntry::LINK_PARENT_EXT : 0);
}

void ParserCss::blockNewCondBrother()
{
  addLink(*this, current(), CssEntry::LINK_BROTHER);
}

void ParserCss::onFileLoaded(const char *file_name)
{
  if (notify) notify->onFileLoaded(file_name);
}

// --- ParserCssCond, ParserCssStyle ---------------------------------------------------------

void ParserCssCond::blockNewCond(const char *name, const char *value)
{
  addCond(*this, &rule, name, value);
}

// Works as in ParserCss, except that the rule is fixed at construction, so no lookup or check for
// a missing rule is needed.
void ParserCssCond::newBlockCond()
{
  rule.addCondition();
  clearChain();
}

void ParserCssCond::blockNewCondParent(bool any_ancestor)
{
  addLink(*this, &rule, any_ancestor ? CssEntry::LINK_PARENT_EXT : 0);
}

void ParserCssCond::blockNewCondBrother()
{
  addLink(*this, &rule, CssEntry::LINK_BROTHER);
}

void ParserCssStyle::newParam(const char *name, const char *value, bool)
{
  // Incomplete declarations are dropped here without a message, unlike in ParserCss::newParam().
  if (name && *name && value) props.setAnyProp(add_prop_name_id(name), value);
}

// --- dump --------------------------------------------------------------------------------------

static const char *const modifier_dump_names[] = {":hover",     ":pushed",     ":drag",       ":focus",     ":disabled",
                                                  ":checked",   ":focusable",  ":popup",      ":current",   ":expanded",
                                                  ":collapsed", ":childFocus", ":childHover", ":underMouse"};

static void dump_props(const ObjDynProps &p, int indent)
{
  for (int i = 0; i < p.count(); i++)
  {
    const char *name = get_prop_name_by_id(p.entry(i).id);
    logmessage(LOGLEVEL_DEBUG, "%*s| [%s] = '%s'", indent, "", name ? name : "?", p.entry(i).text ? p.entry(i).text : "");
  }
}

static void dump_cond(const CssEntry::Condition *c, int indent)
{
  const char *link = "";
  if (c->linkFlags & CssEntry::LINK_PARENT_EXT)
    link = "parentExt";
  else if (c->linkFlags & CssEntry::LINK_BROTHER)
    link = "brother";
  char mods[256];
  int o = 0;
  mods[0] = 0;
  // Bit b is printed with name b, so the name table must keep the order of the bits; bits from 14
  // up are not shown. All 14 names together take 117 characters, which fits the buffer.
  for (int b = 0; b < 14; b++)
    if (c->modif & (1u << b)) o += snprintf(mods + o, sizeof(mods) - o, "%s", modifier_dump_names[b]);
  logmessage(LOGLEVEL_DEBUG, "%*slinkCss[%s]=%p modif=<%s>  %d condition props", indent, "", link, (void *)c->linkedCssCond, mods,
             c->props.count());
  dump_props(c->props, indent + 2);
  // Follows the chain one link per recursion, indenting two more columns each time, and ends at
  // the condition without a link.
  if (const CssEntry::Condition *l = c->linkedCssCond)
  {
    logmessage(LOGLEVEL_DEBUG, "%*slinkedCssCond=%p %s", indent, "", (void *)l, l->linkFlags ? "" : "parent");
    dump_cond(l, indent + 2);
  }
}

void zaguidump::cssEntry(const CssEntry *rule)
{
  logmessage(ZGUI_LOG, "css=%p: <%s>, %d conditions", (void *)rule, rule->getName() ? rule->getName() : "", rule->cond.size());
  for (int i = 0; i < rule->cond.size(); i++)
  {
    logmessage(LOGLEVEL_DEBUG, "  cond[%d]: ", i);
    dump_cond(rule->cond[i], 4);
  }
  logmessage(ZGUI_LOG, "  CSS apply props");
  dump_props(rule->props, 4);
  for (int i = 0; i < rule->props.bhvIds.size(); i++)
  {
    IBehaviour *b = get_gui_behaviour(rule->props.bhvIds[i]);
    logmessage(ZGUI_LOG, "    bhv[%d]=%d %s", i, rule->props.bhvIds[i], b ? b->getBhvNameSlow() : "");
  }
  logmessage(ZGUI_LOG, "");
}
} // namespace zagui
