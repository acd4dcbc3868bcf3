// The DataBlock class: values both ways (the 32-bit edge, colours, Point4),
// members and the new-slot and modulo operators, iteration, the methods,
// handles that keep their tree alive or lose their block, and host blocks.
#include "bindTestEnv.h"

#include <bindSquirrel/sqBindDataBlock.h>
#include <bindSquirrel/sqBindMath.h>
#include <ioSys/dataBlock.h>
#include <math/color.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

namespace
{
// Each row of script text goes through run, and the returned value is compared as text. Most rows
// use blocks that the scripts make themselves; valueOf and the host tests push a block owned by
// C++ through push_data_block. Values that a row stores in the root table with '::' stay visible
// to the later rows of the same test.
struct Blk : ScriptEnv
{
  void SetUp() override
  {
    // Registration takes no machine argument, so the base set-up has to come first and prepare the
    // machine it works on.
    ScriptEnv::SetUp();
    // Rows store and read Point2, Point3, TMatrix and Color3 values, so registering the block
    // class alone would not be enough.
    bindsquirrel::register_math_classes();
    bindsquirrel::register_data_block();
  }
  struct Case
  {
    // Results are compared as text, so number formatting is part of the expectation: 0.501961 has
    // to match to the digit.
    const char *code, *expected;
  };
  void check(std::initializer_list<Case> cases)
  {
    // EXPECT lets the remaining rows run after a mismatch, and the streamed code tells which row
    // failed.
    for (const Case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
    // A value left on the machine's stack shows up here, once for the whole batch, so a failure
    // does not tell which row left it.
    EXPECT_EQ(sq_gettop(vm), 0);
  }
  // The script value of a host block's parameter.
  std::string valueOf(DataBlock &host, const char *name)
  {
    SquirrelObject root = SquirrelVM::GetRootTable();
    // The push leaves the instance on the stack top, and the handle has to attach to it before the
    // pop takes it away. ASSERT can't be used in this helper, because gtest's fatal checks need a
    // function that returns void.
    EXPECT_TRUE(bindsquirrel::push_data_block(&host));
    SquirrelObject inst;
    inst.AttachToStackObject(-1);
    sq_poptop(vm);
    root.SetValue("host", inst);
    // The name is spliced in as a member, so it must be a valid identifier. Plain values return
    // first, with their type name in front. Instances are then told apart by class, and whatever
    // remains is read as x, y, z, so a class without a z needs its own branch before that last
    // line.
    std::string code = std::string("local v = host.") + name +
                       "; if (typeof v != \"instance\") return typeof v + \" \" + v;"
                       " if (v instanceof Color4) return v.r + \",\" + v.g + \",\" + v.b + \",\" + v.a;"
                       " if (v instanceof Point2) return v.x + \",\" + v.y;"
                       " return v.x + \",\" + v.y + \",\" + v.z";
    std::string r = run(code.c_str());
    // Null replaces the instance, so the root table no longer refers to the host block after the
    // call.
    root.SetValue("host", SquirrelObject());
    return r;
  }
};
} // namespace

TEST_F(Blk, ValuesBothWays)
{
  // Assignment picks the parameter type from the value, and reading gives it back: 4294967296 + 7
  // through getInt makes 4294967303, so getInt is not cut to 32 bits. Assigning null removes the
  // parameter but leaves a block of the same name, hence "0/1". The new-slot operator adds a block
  // each time, giving 2, and with null it removes both. An absent name reads as null although 'in'
  // says false. The acall row passes the block without a key and must be refused.
  check({
      {"local b = DataBlock(); b.speed = 5; return b.getParamValue(0) + \"/\" + b.paramCount()", "5/1"},
      {"local b = DataBlock(); b.speed = 2147483647; b.low = -2147483648; return b.speed + \"/\" + b.low",
       "2147483647/-2147483648"},
      // One past the 32-bit range goes to int64 and reads back whole.
      {"local b = DataBlock(); b.big = 2147483648; return b.big", "2147483648"},
      {"local b = DataBlock(); b.big = 5000000000; b.neg = -2147483649; return b.big + \"/\" + b.neg", "5000000000/-2147483649"},
      {"local b = DataBlock(); b.setInt(\"i\", 4294967296); b.addInt(\"j\", 7); return b.getInt(\"i\") + b.getInt(\"j\")",
       "4294967303"},
      {"local b = DataBlock(); b.f = 1.5; b.s = \"x\"; b.t = true; return b.f + b.s + b.t", "1.5xtrue"},
      {"local b = DataBlock(); b.p = Point3(1, 2, 3); b.q = Point2(4, 5); return b.p.z + b.q.x", "7"},
      {"local b = DataBlock(); local m = TMatrix(); m[3] = Point3(1, 2, 3); b.m = m; return b.m[3].y", "2"},
      {"local b = DataBlock(); b.speed = 5; b.addNewBlock(\"speed\"); b.speed = null; return b.paramCount() + \"/\" + "
       "b.blockCount()",
       "0/1"},
      {"local b = DataBlock(); b.item <- DataBlock(); b.item <- DataBlock(); local n = b.blockCount(); b.item <- null; "
       "return n + \"/\" + b.blockCount()",
       "2/0"},
      {"local b = DataBlock(); b.a = 1; return b.nope", "null"},
      {"local b = DataBlock(); return (\"a\" in b) + \"/\" + b.paramExists(\"a\")", "false/false"},
      {"local b = DataBlock(); b.x = 1; try { return DataBlock._get.acall([b]) } catch (e) { return \"refused\" }", "refused"},
  });
}

TEST_F(Blk, RefusedValuesAreLogged)
{
  // The recorder has to exist before the rows run, since the messages are logged while they
  // execute.
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  // Refused assignments do not throw: the script carries on to its return and finds no parameter
  // stored. An array, a table, a 5L value and a Color3 instance are all turned away, so the count
  // stays 0. Plain integers past 32 bits are accepted elsewhere, which makes 5L a different case
  // from a large number.
  check({
      {"local b = DataBlock(); b.a = [1]; b.t = {}; b.l = 5L; b.c = Color3(); return b.paramCount()", "0"},
  });
  EXPECT_TRUE(log.hasText("Invalid type 8000040 passed as value of 'a'"));
  EXPECT_TRUE(log.hasText("Invalid type 5020000 passed as value of 'l'"));
  EXPECT_TRUE(log.hasText("Invalid instance type passed as value of 'c'"));
}

TEST_F(Blk, ParametersOfEveryTypeRead)
{
  DataBlock host;
  // Channels come back as fractions of 255: 255 gives 1 and 128 gives 128 / 255 = 0.501961.
  host.setE3dcolor("col", E3DCOLOR::make(255, 0, 0, 128));
  host.setPoint4("p4", Point4{1, 2, 3, 4});
  host.setIPoint2("ip2", IPoint2{3, -4});
  host.setIPoint3("ip3", IPoint3{1, 2, 3});
  // The cast comes before the shift, because shifting a plain int by 40 would be undefined. The
  // result is 1099511627776.
  host.setInt64("i64", int64_t(1) << 40);
  EXPECT_EQ(valueOf(host, "col"), "1,0,0,0.501961");
  // Scripts get null for a Point4 parameter. The text is typeof, a space and then the machine's
  // own rendering of null, whose "(nil)" is how glibc prints a null pointer, so this expectation
  // depends on the C library.
  EXPECT_EQ(valueOf(host, "p4"), "null (null : 0x(nil))");
  // The pair comes out through the Point2 branch of valueOf, so integer points reach scripts as
  // the float point classes.
  EXPECT_EQ(valueOf(host, "ip2"), "3,-4");
  EXPECT_EQ(valueOf(host, "ip3"), "1,2,3");
  EXPECT_EQ(valueOf(host, "i64"), "integer 1099511627776");
}

TEST_F(Blk, IterationAndModulo)
{
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  // Iteration gives blocks before parameters, each in the order they were added. Two blocks with
  // one name make foreach yield nothing, so n stays 0 and the reason goes to the log. Modulo
  // collects everything under a name into an array: three "item" blocks give r[2] with n = 2. When
  // a block and parameters share the name, the parameters are returned, so r is [1, 2] and r[1] is
  // 2. An unknown name gives an empty array, not null.
  check({
      {"local b = DataBlock(); b.addBlock(\"a\"); b.addBlock(\"b\"); b.x = 1; b.y = 2; local s = \"\"; "
       "foreach (k, v in b) s += k + \"=\" + (typeof v == \"instance\" ? \"blk\" : v) + \" \"; return s",
       "a=blk b=blk x=1 y=2 "},
      {"local b = DataBlock(); local s = \"\"; foreach (k, v in b) s += k; return s", ""},
      {"local b = DataBlock(); b.addNewBlock(\"a\"); b.addNewBlock(\"a\"); local n = 0; foreach (k, v in b) n++; return n", "0"},
      {"local b = DataBlock(); for (local i = 0; i < 3; i++) b.addNewBlock(\"item\").setInt(\"n\", i); local r = b % \"item\"; "
       "return r.len() + \"/\" + r[2].getInt(\"n\")",
       "3/2"},
      {"local b = DataBlock(); b.addNewBlock(\"item\"); b.item <- 1; b.item <- 2; local r = b % \"item\"; return r.len() + "
       "\"/\" + r[1]",
       "2/2"},
      {"local b = DataBlock(); return (b % \"none\").len()", "0"},
  });
  EXPECT_TRUE(log.hasText("can't use foreach with datablock, it contains non-unique name 'a'"));
}

TEST_F(Blk, Methods)
{
  testsupport::TempDir dir;
  // Both paths are pasted into script string literals, where a backslash would start an escape.
  // The directory object has to live until the rows have run.
  std::string text = dir.file("out.blk"), bin = dir.file("out.bin");
  // The && makes the row true only when both the text and the binary save succeed.
  std::string save = "local b = DataBlock(); b.setStr(\"s\", \"v\"); b.addBlock(\"sub\").setReal(\"r\", 2.5);"
                     "return b.saveToTextFile(\"" +
                     text + "\") && b.saveToBinaryFile(\"" + bin + "\", true)";
  // Reads back what the save row wrote, so it must come after it. The text copy supplies "v" and
  // 2.5 and the binary copy another 2.5, which join to "v2.52.5".
  std::string load = "local a = DataBlock(\"" + text + "\"); local b = DataBlock(); b.load(\"" + bin +
                     "\"); return a.getStr(\"s\", \"\") + a.sub.r + b.getBlock(0).getReal(\"r\", 0)";
  // Length arguments of loadFromText are upper limits: 100 is fine for a shorter text, and 5 cuts
  // "a:i=12" to "a:i=1". setFrom copies parameters and blocks, setParamsFrom only parameters. A
  // missing parameter without a default reads as 0 in a script-made block, so 7 + 0 gives 7.
  // Integer points drop the fraction toward zero: 1.9 becomes 1 and -2.9 becomes -2. A getter that
  // finds another type returns its default, so x = 1 plus the identity's 1 makes 2.
  check({
      {save.c_str(), "true"},
      {load.c_str(), "v2.52.5"},
      {"local b = DataBlock(); return b.loadFromText(\"a:i=1\\nc{d:t=\\\"e\\\"}\", 100) + \"/\" + b.a + b.c.d", "true/1e"},
      {"local b = DataBlock(); b.loadFromText(\"a:i=12\", 5); return b.a", "1"},
      {"local b = DataBlock(); b.x = 1; local c = DataBlock(b); b.x = 2; return c.x", "1"},
      {"local b = DataBlock(); b.x = 1; b.addBlock(\"k\"); local c = DataBlock(); c.setFrom(b); return c.x + \"/\" + "
       "c.blockCount()",
       "1/1"},
      {"local b = DataBlock(); b.x = 1; b.addBlock(\"k\"); local c = DataBlock(); c.setParamsFrom(b); return c.x + \"/\" + "
       "c.blockCount()",
       "1/0"},
      {"local b = DataBlock(); b.addBlock(\"k\").changeBlockName(\"z\"); return b.getBlock(0).getBlockName()", "z"},
      {"local b = DataBlock(); b.addStr(\"s\", \"a\"); b.addStr(\"s\", \"b\"); b.removeParamById(0); return b.s", "b"},
      {"local b = DataBlock(); b.addBlock(\"k\"); return b.removeBlockById(0) + \"/\" + b.removeBlockById(0)", "true/false"},
      {"local b = DataBlock(); b.addBlock(\"k\"); return b.getBlockByName(\"k\") != null && b.getBlockByName(\"q\") == null",
       "true"},
      {"local b = DataBlock(); return b.getInt(\"missing\", 7) + b.getInt(\"missing\")", "7"},
      {"local b = DataBlock(); try { b.getInt() } catch (e) { return \"refused\" }", "refused"},
      {"local b = DataBlock(); b.setIPoint3(\"p\", Point3(1.9, -2.9, 3)); local p = b.getIPoint3(\"p\", Point3()); return p.x + "
       "\",\" + p.y",
       "1,-2"},
      {"local b = DataBlock(); try { b.setIPoint3(\"p\", 5) } catch (e) { return e }",
       "Invalid instance type passed as value of 'p'"},
      {"local b = DataBlock(); try { b.getIPoint3(\"p\", 5) } catch (e) { return e }",
       "Invalid instance type passed as default value of 'p'"},
      {"local b = DataBlock(); try { b.getStr(1, \"x\") } catch (e) { return e }", "Incorrect function argument"},
      {"local b = DataBlock(); b.a = 1; return b.getPoint3(\"a\", Point3(1, 1, 1)).x + b.getTm(\"m\", TMatrix())[0].x", "2"},
      {"try { DataBlock.getStr.call({}, \"a\", \"b\") } catch (e) { return e }", "GetInstance: Invalid argument type"},
  });
}

TEST_F(Blk, HandlesKeepTheirTreeOrLoseTheirBlock)
{
  // Handles below a removed block are lost with it, as "deep" and "x" show, while removing the
  // sibling "c" leaves "a" usable. Copies between a block and its own descendants use the contents
  // from before the copy: after b.a = b the block a holds n = 1 and a copy of its old self with m
  // = 2. The second b.c <- b likewise contains the first c, whose n is 1. Only a root may be
  // reset, and running the constructor on a made block is an error, unlike for the math classes.
  check({
      // The root's own instance is gone; its sub-block still reaches the tree.
      {"local s = DataBlock().addBlock(\"a\"); s.setInt(\"n\", 3); ::collectgarbage(); return s.getInt(\"n\")", "3"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\"); b.removeBlock(\"a\"); try { return s.getInt(\"n\", 0) } catch (e) { "
       "return "
       "e }",
       "DataBlock was removed"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\").addBlock(\"deep\"); b.reset(); try { s.setInt(\"x\", 1) } catch (e) { "
       "return e }",
       "DataBlock was removed"},
      // Through a metamethod the machine reports its own error, but still refuses.
      {"local b = DataBlock(); local s = b.addBlock(\"a\"); b.reset(); try { s.x = 1 } catch (e) { return \"refused\" }",
       "refused"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\"); b.clearData(); try { return s.blockCount() } catch (e) { return e }",
       "DataBlock was removed"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\"); b.addNewBlock(\"c\"); b.removeBlockById(1); return s.blockCount()",
       "0"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\").addBlock(\"x\"); b.a = DataBlock(); try { return s.paramCount() } "
       "catch (e) "
       "{ return e }",
       "DataBlock was removed"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\"); b.a <- null; try { return s % \"q\" } catch (e) { return \"refused\" "
       "}",
       "refused"},
      {"local b = DataBlock(); local s = b.addBlock(\"a\"); b.loadFromText(\"z:i=1\", 5); try { return s.z } catch (e) { return "
       "\"removed\" }",
       "removed"},
      // Copying a block's own sub-block into it.
      {"local b = DataBlock(); b.addBlock(\"a\").setInt(\"n\", 4); b.setFrom(b.a); return b.n", "4"},
      // A block copied into its own sub-block, new or existing.
      {"local b = DataBlock(); b.n = 1; b.addBlock(\"a\").m = 2; b.a = b; return b.a.n + \"/\" + b.a.a.m", "1/2"},
      {"local b = DataBlock(); b.n = 1; b.c <- b; b.c <- b; return b.blockCount() + \"/\" + (b % \"c\")[1].getBlock(0).n", "2/1"},
      {"local b = DataBlock(); return b.getBlock(0) == null && b.getBlock(5000000000) == null", "true"},
      {"local b = DataBlock(); b.addBlock(\"a\"); return b.getBlock(0) == b.a", "true"},
      {"try { DataBlock().addBlock(\"a\").reset() } catch (e) { return e }", "reset() of a sub-block"},
      {"try { DataBlock.constructor.call(Point2()) } catch (e) { return e }", "GetInstance: Invalid argument type"},
      {"local b = DataBlock(); try { b.constructor() } catch (e) { return e }", "DataBlock constructor called on a made block"},
      // Still held when the machine closes: the tree goes with the last handle.
      {"::kept <- DataBlock().addBlock(\"x\"); ::kept.setInt(\"n\", 1); return ::kept.n", "1"},
  });
}

TEST_F(Blk, HostBlocksReportInsteadOfEndingTheProcess)
{
  DataBlock host;
  // A string parameter gives the rows something to collide with when they read or write "name" as
  // an integer.
  host.setStr("name", "launcher");
  SquirrelObject inst;
  ASSERT_TRUE(bindsquirrel::push_data_block(&host));
  inst.AttachToStackObject(-1);
  sq_poptop(vm);
  SquirrelVM::GetRootTable().SetValue("cfg", inst);
  // A missing parameter without a default is an error on a host block, whereas a script-made block
  // returns 0. The wrong-type read and write throw too, and each message has to arrive in the
  // script's catch.
  check({
      {"try { cfg.getInt(\"missing\") } catch (e) { return e }", "BLK param missing: block='', param='missing'"},
      {"try { cfg.getInt(\"name\") } catch (e) { return e }", "BLK type error: param='name' (int expected)"},
      {"try { cfg.setInt(\"name\", 5) } catch (e) { return e }", "BLK param 'name' already exists with type: TYPE_STRING"},
      {"try { cfg.name = 5 } catch (e) { return \"refused\" }", "refused"},
      {"cfg.addBlock(\"sub\").v = 2; return cfg.sub.v", "2"},
  });
  // Reading from C++ proves that the script wrote into the host's own block and not into a copy.
  EXPECT_EQ(host.getBlockByName("sub")->getInt("v", 0), 2);
  // The script's reference goes before the local host is destroyed; inst, declared after host, is
  // destroyed ahead of it as well.
  SquirrelVM::GetRootTable().SetValue("cfg", SquirrelObject());
}

TEST_F(Blk, HostBlocksReleasedWhileScriptsHoldThem)
{
  // A block the host lends and then destroys: the scripts' handles to it and
  // to its sub-blocks turn into script errors, not reads of freed memory.
  DataBlock *host = new DataBlock;
  host->addBlock("sub")->setInt("n", 3);
  host->setInt("speed", 7);
  ASSERT_TRUE(bindsquirrel::push_data_block(host));
  SquirrelObject inst;
  inst.AttachToStackObject(-1);
  sq_poptop(vm);
  // Pushing the same block again must find the existing instance, or a later release could miss
  // one of the handles.
  ASSERT_TRUE(bindsquirrel::push_data_block(host));
  EXPECT_TRUE(sq_gettype(vm, -1) == OT_INSTANCE);
  HSQOBJECT again;
  // sq_getstackobj adds no reference, so the pointers are compared before the pop.
  sq_getstackobj(vm, -1, &again);
  EXPECT_EQ(again._unVal.pInstance, inst.GetObjectHandle()._unVal.pInstance) << "one instance per host block";
  sq_poptop(vm);
  SquirrelVM::GetRootTable().SetValue("cfg", inst);
  // Stores two more global handles, one of them to the sub-block, so that three survive the
  // release below. The sum is speed 7 plus n 3.
  check({
      {"::sub <- cfg.sub; ::keep <- cfg; return cfg.speed + sub.n", "10"},
  });
  // The release comes before the delete because it needs the block still alive to cut off the
  // handles to it and its sub-blocks.
  bindsquirrel::release_data_block(host);
  delete host;
  check({
      {"try { return keep.speed } catch (e) { return e }", "DataBlock was removed"},
      {"try { return sub.getInt(\"n\", 0) } catch (e) { return e }", "DataBlock was removed"},
      {"try { return cfg.paramCount() } catch (e) { return e }", "DataBlock was removed"},
  });
  // A script-made block is not the host's to release.
  check({{"::own <- DataBlock(); ::own.x = 1; return 0", "0"}});
  SquirrelObject own = SquirrelVM::GetRootTable().GetValue("own");
  SQUserPointer p = nullptr;
  sq_pushobject(vm, own.GetObjectHandle());
  // A null type tag skips the class check and just fetches the instance's native pointer, which
  // the cast below takes for the DataBlock itself.
  sq_getinstanceup(vm, -1, &p, nullptr);
  sq_poptop(vm);
  bindsquirrel::release_data_block((DataBlock *)p);
  // The release was ignored for this block: the handle still works and x is still 1.
  check({{"return ::own.x", "1"}});
  SquirrelVM::GetRootTable().SetValue("cfg", SquirrelObject());
  run("::sub = null; ::keep = null; ::own = null");
}
