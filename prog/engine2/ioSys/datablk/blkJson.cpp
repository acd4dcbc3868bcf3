// JSON export of a DataBlock tree: a block becomes an object, parameters and
// sub-blocks that share a name become arrays, and small subtrees that fit
// the line budgets are written on one line.
#include "blkImpl.h"

#include <ioSys/genIo.h>

#include <stdio.h>
#include <string.h>

// Writes a block recursively through small helpers that send text straight to the IGenSave stream.
// exportToJsonTextStream makes one JsonCtx and passes it by reference down the recursion, so its
// indent and one-line flag are shared state that exportJsonText restores around a nested call.
// Before a block is written its layout is chosen; then json_group orders first the parameters and
// later the sub-blocks so that equal names are adjacent. Write failures travel up as SaveException
// and become false at the entry point.
static void jw(IGenSave &cb, const char *s)
{
  cb.write(s, (int)strlen(s));
}
static void jspaces(IGenSave &cb, int n)
{
  for (; n > 0; n--) cb.write(" ", 1);
}

// A null string is written as "". Quote, backslash and line feed are escaped; other bytes go out
// as they are.
static void jstring(IGenSave &cb, const char *s)
{
  cb.write("\"", 1);
  for (; s && *s; s++)
    if (*s == '"')
      cb.write("\\\"", 2);
    else if (*s == '\\')
      cb.write("\\\\", 2);
    else if (*s == '\n')
      cb.write("\\n", 2);
    else
      cb.write(s, 1);
  cb.write("\"", 1);
}

// A key stays bare when it starts with a letter or '_', goes on with letters, digits or '_', and
// is not true, false or null: size2 is bare, 2size and a-b are quoted. A null name makes `bare`
// false before the loop could read it.
static void jname(IGenSave &cb, const char *name, bool unquoted)
{
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  bool bare = unquoted && name && alpha(name[0]) && strcmp(name, "true") && strcmp(name, "false") && strcmp(name, "null");
  for (const char *p = name; bare && *p; p++) bare = alpha(*p) || (*p >= '0' && *p <= '9');
  if (bare)
    jw(cb, name);
  else
    jstring(cb, name);
}

// A matrix counts as four parameters because it takes more room: two ints and a matrix weigh 3 + 3
// = 6.
static int json_param_weight(const DataBlock &b)
{
  int w = b.paramCount();
  for (int i = 0; i < b.paramCount(); i++)
    if (b.getParamType(i) == DataBlock::TYPE_MATRIX) w += 3;
  return w;
}

// The budgets are passed by value, so they limit one path down the tree and not the sum over
// siblings. With p = 4, a block with one int and two sub-blocks of three ints each fits: 4 - 1 = 3
// is left for either child.
static bool json_fits(const DataBlock &b, int p, int bl)
{
  p -= json_param_weight(b), bl -= b.blockCount();
  if (p < 0 || bl < 0) return false;
  for (int i = 0; i < b.blockCount(); i++)
    if (!json_fits(*b.getBlock(i), p, bl)) return false;
  return true;
}

// Indexes grouped by name: groups in order of first appearance.
template<typename NameOf> static void json_group(int n, NameOf name_of, Tab<int> &order, Tab<int> &group_size)
{
  Tab<uint8_t> used(tmpmem);
  used.resize(n);
  for (int i = 0; i < n; i++)
  {
    if (used[i]) continue;
    int first = order.size();
    for (int j = i; j < n; j++)
      if (!used[j] && name_of(j) == name_of(i)) used[j] = 1, order.push_back(j);
    // The size stands at the group's first position and zeros fill the rest, so a nonzero entry
    // marks where a group starts. Names a, b, a give order 0, 2, 1 and sizes 2, 0, 1.
    group_size.push_back(order.size() - first);
    for (int k = first + 1; k < order.size(); k++) group_size.push_back(0);
  }
}

static void json_value(IGenSave &cb, const DataBlock &b, int i)
{
  blk_visit_type(b.getParamType(i),
                 [&](auto r)
                 {
                   using R = decltype(r);
                   if constexpr (!blk_is_none<R>)
                   {
                     const typename R::T v = BlkImpl::value<R>(b, BlkImpl::params(b)[i]);
                     char buf[256];
                     int n = 0;
                     if constexpr (R::type == DataBlock::TYPE_STRING)
                     {
                       // Strings leave here because their length is not bounded by buf.
                       jstring(cb, v);
                       return;
                     }
                     else if constexpr (R::type == DataBlock::TYPE_BOOL)
                       snprintf(buf, sizeof(buf), "%s", v ? "true" : "false");
                     else if constexpr (R::type == DataBlock::TYPE_E3DCOLOR)
                       snprintf(buf, sizeof(buf), "[%u, %u, %u, %u]", v.r(), v.g(), v.b(), v.a());
                     else if constexpr (R::type == DataBlock::TYPE_INT64)
                       snprintf(buf, sizeof(buf), "%lld", (long long)v);
                     else if constexpr (R::type == DataBlock::TYPE_INT)
                       snprintf(buf, sizeof(buf), "%d", v);
                     else if constexpr (R::type == DataBlock::TYPE_REAL)
                       snprintf(buf, sizeof(buf), "%g", v);
                     else
                     {
                       // Numbers in one array; a matrix's rows set apart by a second space.
                       buf[n++] = '[';
                       // For types other than a matrix the step equals R::elems, so the loop runs
                       // once.
                       for (int at = 0, step = R::type == DataBlock::TYPE_MATRIX ? 3 : R::elems; at < R::elems; at += step)
                       {
                         if (at) n += snprintf(buf + n, sizeof(buf) - n, ",  ");
                         blk_elems_text<R>(buf, sizeof(buf), &n, v, at, step, ", ");
                       }
                       snprintf(buf + n, sizeof(buf) - n, "]");
                     }
                     jw(cb, buf);
                   }
                 });
}

void DataBlock::exportJsonText(IGenSave &cb, JsonCtx &ctx) const
{
  bool one_line = ctx.oneLine || json_fits(*this, ctx.maxParamsInLine, ctx.maxBlocksInLine);
  // This looks at the block's own parameters, while one_line covers the whole subtree. one_line
  // implies in_line, since json_fits fails as soon as this weight exceeds the budget.
  bool in_line = ctx.oneLine || json_param_weight(*this) <= ctx.maxParamsInLine;
  jw(cb, one_line ? "{ " : "{\n");
  const char *sep = in_line ? ", " : ",\n";
  int np = paramCount(), nb = blockCount();

  Tab<int> order(tmpmem), gsize(tmpmem);
  json_group(
      np, [&](int i) { return getParamNameId(i); }, order, gsize);
  // `left` counts the members of the current group still to be written and `gstart` remembers its
  // first position, where the size is stored.
  for (int k = 0, left = 0, gstart = 0; k < np; k++)
  {
    int i = order[k];
    if (!one_line && ctx.indent > 0 && (k == 0 || !in_line)) jspaces(cb, ctx.indent);
    if (gsize[k])
    {
      left = gsize[k], gstart = k;
      jname(cb, getParamName(i), ctx.allowUnquotedKeys);
      jw(cb, ":");
      if (left > 1)
      {
        ctx.indent++;
        jw(cb, "[");
        if (!in_line) jw(cb, "\n"), jspaces(cb, ctx.indent);
      }
    }
    json_value(cb, *this, i);
    if (--left == 0 && gsize[gstart] > 1)
    {
      ctx.indent--;
      if (!in_line) jw(cb, "\n"), jspaces(cb, ctx.indent);
      jw(cb, "]");
    }
    // The last parameter also gets a separator when sub-blocks follow, as both kinds are members
    // of one object.
    if (!(k == np - 1 && nb == 0)) jw(cb, sep);
  }
  if (np && !one_line) jw(cb, in_line && nb > 1 ? "\n\n" : "\n");

  order.clear(), gsize.clear();
  json_group(
      nb, [&](int i) { return getBlock(i)->getBlockNameId(); }, order, gsize);
  for (int k = 0, left = 0, gstart = 0; k < nb; k++)
  {
    const DataBlock *b = getBlock(order[k]);
    if (!one_line && ctx.indent > 0) jspaces(cb, ctx.indent);
    if (gsize[k])
    {
      left = gsize[k], gstart = k;
      jname(cb, b->getBlockName(), ctx.allowUnquotedKeys);
      jw(cb, ":");
      if (left > 1)
      {
        ctx.indent++;
        jw(cb, "[");
        if (!one_line) jw(cb, "\n"), jspaces(cb, ctx.indent);
      }
    }
    if (!b->paramCount() && !b->blockCount())
      jw(cb, "{}");
    else
    {
      int saved_indent = ctx.indent;
      bool saved_one = ctx.oneLine;
      // A child of a one-line block must stay on that line even if its own check is never made.
      // Both fields are put back afterwards because the next sibling uses the same ctx.
      ctx.indent++, ctx.oneLine = one_line;
      b->exportJsonText(cb, ctx);
      ctx.indent = saved_indent, ctx.oneLine = saved_one;
    }
    if (--left == 0 && gsize[gstart] > 1)
    {
      ctx.indent--;
      if (!one_line) jw(cb, "\n"), jspaces(cb, ctx.indent);
      jw(cb, "]");
    }
    if (k < nb - 1) jw(cb, ",");
    jw(cb, one_line ? " " : "\n");
  }
  // The child was entered with the indent raised by one, so one less lines the brace up with the
  // place where its key was written.
  if (!one_line && ctx.indent > 1) jspaces(cb, ctx.indent - 1);
  jw(cb, "}");
}

// The root starts at indent 0 with oneLine off, so the budgets decide. On failure the result is
// false, and what has already been written is not taken back.
bool DataBlock::exportToJsonTextStream(IGenSave &cb, bool allow_unquoted_keys, int max_params_in_line,
                                       int max_blocks_in_line) const
{
  JsonCtx ctx{0, max_params_in_line, max_blocks_in_line, allow_unquoted_keys, false};
  try
  {
    exportJsonText(cb, ctx);
  }
  catch (IGenSave::SaveException &)
  {
    return false;
  }
  return true;
}
