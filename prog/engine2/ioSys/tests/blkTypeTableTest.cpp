// Every parameter type of the type table, walked through BLK text, binary BLK
// (both byte orders), JSON export and the copies: the walk runs over the
// table, so a type added to it is covered here at once (and fails to compile
// until it has a sample value below).
#include <testSupport/stringStreams.h>
#include "blkTestEnv.h"

#include "blkImpl.h"

#include <json/json.h>

#include <string>

using testsupport::StringLoad;
using testsupport::StringSave;

namespace
{
// A value of the row's type with every element distinct and not round: a
// writer that drops, reorders or rounds an element shows.
template<typename R> typename R::T sample()
{
  using T = typename R::T;
  // Rows made of elements share one formula, and the others pick a value by type. The last
  // branch's static_assert depends on R, so it fires only for a row that no earlier branch takes.
  if constexpr (R::elems > 0)
  {
    typename R::Elem e[R::elems];
    // Float elements come out as 5, -5.75, 15.5, -12 and so on. For integer elements the cast
    // turns 0.25 into 0 before the multiplication, which leaves 5, -6, 15.
    for (int k = 0; k < R::elems; k++) e[k] = (typename R::Elem)((k + 1) * (k % 2 ? -3 : 5)) + (typename R::Elem)0.25 * (k % 3);
    T v;
    // This needs T to be exactly R::elems elements with no padding, because sizeof(v) bytes are
    // read from e.
    memcpy((void *)&v, e, sizeof(v));
    return v;
  }
  else if constexpr (R::type == DataBlock::TYPE_STRING)
    return "a \"quoted\"\ttext";
  else if constexpr (R::type == DataBlock::TYPE_INT)
    return -123456;
  else if constexpr (R::type == DataBlock::TYPE_REAL)
    return 2.625f;
  else if constexpr (R::type == DataBlock::TYPE_BOOL)
    return true;
  else if constexpr (R::type == DataBlock::TYPE_E3DCOLOR)
    return E3DCOLOR::make(1, 20, 200, 7);
  else if constexpr (R::type == DataBlock::TYPE_INT64)
    return (int64_t(1) << 40) + 5;
  else
    static_assert(R::type < 0, "give the new type a sample value");
}

template<typename R> bool same_value(const typename R::T &a, const typename R::T &b)
{
  // Strings are compared by text, since each tree may hold its own copy at another address. Other
  // types are compared byte by byte, so even a change of sign on a zero counts as a difference.
  if constexpr (R::type == DataBlock::TYPE_STRING)
    return std::string(a) == b;
  else
    return memcmp((const void *)&a, (const void *)&b, sizeof(a)) == 0;
}

// The JSON the export gives for the sample, as jsoncpp reads it.
template<typename R> Json::Value json_of(const typename R::T &v)
{
  // The expected value is built from the sample itself and not from the exporter's output, so the
  // two sides are independent.
  Json::Value j;
  if constexpr (R::elems > 0)
  {
    typename R::Elem e[R::elems];
    memcpy((void *)e, (const void *)&v, sizeof(e));
    for (auto x : e) j.append(Json::Value(x));
  }
  else if constexpr (R::type == DataBlock::TYPE_E3DCOLOR)
  {
    // The channels are expected in the order r, g, b, a, widened to unsigned so that they become
    // JSON integers.
    for (unsigned c : {v.r(), v.g(), v.b(), v.a()}) j.append(Json::Value(c));
  }
  else if constexpr (R::type == DataBlock::TYPE_INT64)
    j = Json::Value((Json::Int64)v);
  else
    j = Json::Value(v);
  return j;
}

// Numbers compare by value: the export writes 5 for 5.0f.
bool same_json(const Json::Value &a, const Json::Value &b)
{
  // A jsoncpp integer and a real are different kinds of value, so a plain == would refuse 5
  // against 5.0.
  if (a.isNumeric() && b.isNumeric()) return a.asDouble() == b.asDouble();
  if (a.isArray() && b.isArray())
  {
    if (a.size() != b.size()) return false;
    // Going element by element applies the numeric rule inside arrays too, which comparing whole
    // arrays with == would not.
    for (Json::ArrayIndex k = 0; k < a.size(); k++)
      if (!same_json(a[k], b[k])) return false;
    return true;
  }
  return a == b;
}

// One parameter of each type at the root and in a sub-block, a plain int
// around it so that positions matter.
template<typename R> void fill(DataBlock &b)
{
  // The value then lies at index 1 with a neighbour on each side, so a loader that loses its place
  // after it also damages \"after\".
  b.addInt("before", 1);
  R::add(b, "v", sample<R>());
  b.addInt("after", 2);
  DataBlock *sub = b.addNewBlock("sub");
  R::add(*sub, "w", sample<R>());
}

template<typename R> void expect_sample(const DataBlock &b, const char *how)
{
  SCOPED_TRACE(how);
  int i = b.findParam("v");
  // The index is used on the parameter array below, so a missing parameter must stop here. ASSERT
  // leaves only this helper, and the caller goes on with its next check.
  ASSERT_GE(i, 0);
  EXPECT_EQ(i, 1);
  ASSERT_EQ(b.getParamType(i), R::type);
  // The value is read through the table row's own type, so one line serves all types without a
  // switch over getters.
  EXPECT_TRUE(same_value<R>(BlkImpl::value<R>(b, BlkImpl::params(b)[i]), sample<R>()));
  const DataBlock *sub = b.getBlockByName("sub");
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->getParamType(0), R::type);
  EXPECT_TRUE(same_value<R>(BlkImpl::value<R>(*sub, BlkImpl::params(*sub)[0]), sample<R>()));
}
} // namespace

using BlkTypeTable = BlkEnv;

TEST_F(BlkTypeTable, EveryTypeSurvivesTextBinaryJsonAndCopies)
{
  for (int t = DataBlock::TYPE_NONE + 1; t < DataBlock::TYPE_COUNT; t++)
    blk_visit_type(t,
                   [&](auto r)
                   {
                     using R = decltype(r);
                     // ASSERT returns from the lambda only, so the loop still visits the remaining
                     // types.
                     ASSERT_FALSE(blk_is_none<R>) << "type " << t << " has no row in the table";
                     // The check above works at run time, and the body would still be compiled for
                     // the empty row. The constexpr test keeps it out there.
                     if constexpr (!blk_is_none<R>)
                     {
                       SCOPED_TRACE(R::name);
                       DataBlock b;
                       fill<R>(b);
                       expect_sample<R>(b, "as added");

                       StringSave text;
                       ASSERT_TRUE(b.saveToTextStream(text));
                       // The type letters are looked for in the text itself, because a round trip
                       // alone would also pass if writer and reader shared the same wrong letters.
                       EXPECT_NE(text.data.find(std::string("v:") + R::letters + "="), std::string::npos) << text.data;
                       DataBlock fromText;
                       ASSERT_TRUE(fromText.loadText(text.data.data(), (int)text.data.size(), "t.blk")) << text.data;
                       expect_sample<R>(fromText, "text");
                       // The helper looks only at the sample values. Whole-tree equality also
                       // covers names, order and the ints around them.
                       EXPECT_TRUE(fromText == b);

                       // The load call below is the same for both orders, so the loader must find
                       // out the byte order from the data.
                       for (bool native : {true, false})
                       {
                         StringSave bin;
                         b.saveToStream(bin, native);
                         StringLoad in(bin.data);
                         DataBlock fromBin;
                         ASSERT_TRUE(fromBin.loadFromStream(in, "b.blk"));
                         expect_sample<R>(fromBin, native ? "binary" : "binary, big-endian");
                         EXPECT_TRUE(fromBin == b);
                       }

                       StringSave json;
                       ASSERT_TRUE(b.exportToJsonTextStream(json));
                       Json::Value doc;
                       std::string errs;
                       // newCharReader hands over ownership, and the reader outlives the temporary
                       // builder.
                       std::unique_ptr<Json::CharReader> rd(Json::CharReaderBuilder().newCharReader());
                       ASSERT_TRUE(rd->parse(json.data.data(), json.data.data() + json.data.size(), &doc, &errs)) << json.data;
                       EXPECT_TRUE(same_json(doc["v"], json_of<R>(sample<R>()))) << json.data;
                       EXPECT_TRUE(same_json(doc["sub"]["w"], json_of<R>(sample<R>()))) << json.data;

                       DataBlock copied(b), set, appended;
                       expect_sample<R>(copied, "copy constructor");
                       set.setFrom(&b);
                       expect_sample<R>(set, "setFrom");
                       EXPECT_TRUE(set == b);
                       appended.appendParamsFrom(&b);
                       appended.appendParamsFrom(&appended); // from itself: values copied out first
                       // The first call brings 3 parameters and the second doubles them, so the
                       // copy of v lies at 3 + 1 = 4.
                       EXPECT_EQ(appended.paramCount(), 6);
                       EXPECT_EQ(appended.getParamType(4), R::type);

                       // Equality looks at the value itself.
                       DataBlock other;
                       other.addInt("before", 1);
                       // Bool and string need another valid value: flipping a bit in them would
                       // give a bool that is neither true nor false, or a broken pointer.
                       if constexpr (R::type == DataBlock::TYPE_BOOL)
                         other.addBool("v", false);
                       else if constexpr (R::type == DataBlock::TYPE_STRING)
                         other.addStr("v", "other");
                       else
                       {
                         // One flipped bit in the last byte is the smallest difference, so a
                         // comparison that stops short of the full size would miss it.
                         typename R::T v = sample<R>();
                         ((unsigned char *)&v)[sizeof(v) - 1] ^= 0x40;
                         R::add(other, "v", v);
                       }
                       other.addInt("after", 2);
                       // The sub-block is made equal on purpose, which leaves v as the only reason
                       // for the trees to differ.
                       other.addNewBlock("sub")->setParamsFrom(b.getBlockByName("sub"));
                       EXPECT_FALSE(other == b);
                     }
                   });
  // All types and formats must pass without a logged error or warning, a fatal error or a failed
  // check.
  EXPECT_TRUE(quiet()) << testing::PrintToString(errors());
}
