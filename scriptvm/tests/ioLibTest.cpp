// The blob, stream and io libraries: blob growth, indexing and iteration,
// the binary reads and writes with their failures, files, the standard
// streams, and script files in every encoding, compiled ones included.
#include "support/sqRunSupport.h"

#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdStream.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
int compilerErrors = 0;
void count_compiler_error(HSQUIRRELVM, const SQChar *, const SQChar *, SQInteger, SQInteger)
{
  compilerErrors++;
}
} // namespace

class SqIoLibTest : public SqRunTest
{
protected:
  void SetUp() override
  {
    SqRunTest::SetUp();
    sq_pushroottable(v);
    ASSERT_EQ(SQ_OK, sqstd_register_bloblib(v));
    ASSERT_EQ(SQ_OK, sqstd_register_iolib(v));
    sq_poptop(v);
    char tmpl[] = "/tmp/sqio-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override
  {
    std::filesystem::remove_all(dir);
    SqRunTest::TearDown();
  }
  std::string eval(const std::string &expr)
  {
    SqRun r = run("local r = " + expr + "; return r == null ? \"null\" : r;");
    if (!r.compiled) return r.error;
    return r.ok ? r.result : "error: " + r.error;
  }
  void expectAll(const std::vector<std::pair<std::string, std::string>> &cases)
  {
    for (const auto &c : cases) EXPECT_EQ(eval(c.first), c.second) << c.first;
  }
  std::string path(const char *name) const { return dir + "/" + name; }
  void writeFile(const char *name, const std::string &bytes) const { std::ofstream(path(name), std::ios::binary) << bytes; }
  std::string readFile(const char *name) const
  {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The bytes of a string the script returns.
  std::string bytesOf(const std::string &src)
  {
    SqRun r = run(src);
    return r.ok ? r.result : "error: " + r.error;
  }
  std::string dir;
};

TEST_F(SqIoLibTest, BlobsGrowSeekAndIndex)
{
  expectAll({
      {"(function() { local b = blob(4); return b.len() + \" \" + b.tell() + \" \" + (b.eos() == null) + \" \" + b[3] })()",
       "4 0 true 0"},
      {"(function() { local b = blob(4); b.seek(0, 'e'); return b.eos() })()", "1"},
      {"(function() { local b = blob(4); return b.seek(10) + \" \" + b.tell() + \" \" + b.seek(-1, 'e') + \" \" + b.tell() })()",
       "-1 0 0 3"},
      {"(function() { local b = blob(4); b.seek(2); b.seek(1, 'c'); return b.tell() + \" \" + b.seek(-4, 'c') })()", "3 -1"},
      {"blob(4).seek(0, 'x')", "error: invalid origin"},
      {"blob(-1)", "error: cannot create blob with negative size"},
      {"(function() { local b = blob(2); b[1] = 0x1FF; return b[1] + \" \" + (b[0] = 7) })()", "255 7"},
      // A failing _get or _set reports its own error.
      {"blob(2)[2]", "error: index out of range"},
      {"(function() { local b = blob(2); b[-1] = 1 })()", "error: index out of range"},
      {"typeof blob()", "blob"},
      {"(function() { local n = 0; foreach (i, x in blob()) n++; return n })()", "0"},
      {"(function() { local b = blob(3), s = \"\"; b[0] = 1; b[1] = 2; b[2] = 3;"
       "foreach (i, x in b) s += i + \"=\" + x + \";\"; return s })()",
       "0=1;1=2;2=3;"},
      {"(function() { local b = blob(4); b.seek(3); b.resize(2); return b.len() + \" \" + b.tell() })()", "2 2"},
      {"blob(4).resize(-1)", "error: negative size"},
      {"(function() { local b = blob(3); b[0] = 1; b[1] = 2; b[2] = 3; b.swap2(); return b[0] + \" \" + b[1] + \" \" + b[2] })()",
       "2 1 3"},
      {"(function() { local b = blob(3); b[0] = 1; b.swap4(); return b[0] })()", "1"},
      {"blob.instance().len()", "error: the stream is invalid"},
      {"(function() { class C {} return blob().len.call(C()) })()", "error: invalid type tag"},
  });

  // Writing past the end doubles the capacity unless one write needs more.
  SqRun r = run("local b = blob(); b.writen(0x01020304, 'i'); return b;");
  ASSERT_TRUE(r.ok);
  sq_pushroottable(v);
  sq_pushstring(v, "blob", -1);
  sq_get(v, -2);
  sq_pushroottable(v);
  ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
  SQUserPointer up = nullptr;
  ASSERT_EQ(SQ_OK, sq_getinstanceup(v, -1, &up, SQUserPointer(uintptr_t(SQSTD_BLOB_TYPE_TAG))));
  SQBlob *b = static_cast<SQBlob *>(static_cast<SQStream *>(up));
  const uint32_t word = 0x01020304;
  EXPECT_EQ(b->Write(&word, 4), 4);
  EXPECT_EQ(memcmp(b->Data(), "\x04\x03\x02\x01", 4), 0);
  EXPECT_EQ(b->Capacity(), 4);
  EXPECT_EQ(b->Write("\x01", 1), 1);
  EXPECT_EQ(b->Len(), 5);
  EXPECT_EQ(b->Capacity(), 8);
  EXPECT_EQ(b->Write("123456789012", 12), 12);
  EXPECT_EQ(b->Capacity(), 17) << "a write that more than doubles takes what it needs";
  sq_settop(v, 0);
}

TEST_F(SqIoLibTest, ReadAndWriteNumbers)
{
  expectAll({
      {"(function() { local b = blob(); b.writen(255, 'b'); b.seek(0); local u = b.readn('b'); b.seek(0);"
       "return u + \" \" + b.readn('c') })()",
       "255 -1"},
      {"(function() { local b = blob(); b.writen(-1, 's'); b.seek(0); local u = b.readn('w'); b.seek(0);"
       "return u + \" \" + b.readn('s') })()",
       "65535 -1"},
      {"(function() { local b = blob(); b.writen(2.5, 'i'); b.seek(0); return b.readn('i') })()", "2"},
      {"(function() { local b = blob(); b.writen(1, 'f'); return b[0] + \" \" + b[1] + \" \" + b[2] + \" \" + b[3] })()",
       "0 0 128 63"},
      {"(function() { local b = blob(); b.writen(0x123456789, 'l'); b.writen(1.5, 'd'); b.seek(0);"
       "return b.readn('l') + \" \" + b.readn('d') + \" \" + b.len() })()",
       "4886718345 1.5 16"},
      {"(function() { local b = blob(); b.writen(-3.25, 'f'); b.seek(0); return b.readn('f') })()", "-3.25"},
      {"blob(1).readn('i')", "error: io error"},
      {"blob(1).readn('q')", "error: invalid format"},
      {"blob(1).writen(1, 'q')", "error: invalid format"},
      {"(function() { local b = blob(10); b.seek(4); local r = b.readblob(100); return r.len() + \" \" + typeof r })()",
       "6 blob"},
      {"(function() { local b = blob(10); b.seek(4); b.readblob(100); return b.readblob(1) })()", "error: no data left to read"},
      {"blob(10).readblob(-1)", "error: negative size"},
      {"(function() { local a = blob(3), b = blob(); a[2] = 9; return b.writeblob(a) + \" \" + b.len() + \" \" + b[2] })()",
       "3 3 9"},
      {"blob().writeblob(blob.instance())", "error: invalid parameter"},
      {"(function() { class C {} return blob().writeblob(C()) })()", "error: invalid parameter"},
      {"blob().flush()", "1"},
      {"casti2f(1065353216)", "1"},
      {"castf2i(1.0)", "1065353216"},
      {"castf2i(-0.0)", "2147483648"},
      {"swap2(0x0102)", "66049"},
      {"swap2(0x1234)", "1192978"},
      {"swap2(0x00FF)", "65280"},
      {"swap4(0x11223344)", "1144201745"},
      {"castf2i(swapfloat(casti2f(0x3F800000)))", "32831"},
  });
}

TEST_F(SqIoLibTest, Files)
{
  const std::string p = path("data.bin");
  expectAll({
      {"(function() { local f = file(\"" + p +
           "\", \"wb+\"); f.writen(0x41424344, 'i'); f.writen(5, 'b');"
           "local n = f.len(), e = f.eos(); f.seek(1); local x = f.readn('b'); f.flush();"
           "return n + \" \" + e + \" \" + x + \" \" + f.tell() + \" \" + typeof f })()",
       "5 1 67 2 file"},
      {"file(\"" + path("missing") + "\", \"rb\")", "error: cannot open file"},
      {"file(1, null)", "error: wrong parameter"},
      {"file(\"" + p + "\", 1)", "error: wrong parameter"},
      // A short write: the file is open for reading only.
      {"file(\"" + p + "\", \"rb\").writen(1, 'i')", "error: io error"},
      {"(function() { local f = file(\"" + p + "\", \"rb\"); return f.readblob(100).len() + \" \" + f.eos() })()", "5 1"},
      {"typeof stdout + typeof stdin + typeof stderr", "filefilefile"},
  });
  EXPECT_EQ(readFile("data.bin"), "DCBA\x05");

  // The standard streams wrap the process's own and never close them.
  sq_pushroottable(v);
  sq_pushstring(v, "stdout", -1);
  ASSERT_EQ(SQ_OK, sq_get(v, -2));
  SQFILE f = nullptr;
  EXPECT_EQ(SQ_OK, sqstd_getfile(v, -1, &f));
  EXPECT_EQ(f, stdout);
  sq_pushstring(v, "x", -1);
  EXPECT_EQ(SQ_ERROR, sqstd_getfile(v, -1, &f));
  EXPECT_STREQ(_stringval(v->lastError), "not a file");
  sq_settop(v, 0);

  // Only native code wraps a C file.
  FILE *tmp = tmpfile();
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(SQ_OK, sqstd_createfile(v, tmp, SQTrue));
  EXPECT_EQ(sq_gettop(v), 1);
  sq_pushroottable(v);
  sq_pushstring(v, "out", -1);
  sq_push(v, 1);
  sq_newslot(v, -3, SQFalse);
  sq_settop(v, 0);
  EXPECT_EQ(eval("(function() { ::out.writen(65, 'b'); ::out.seek(0); local c = ::out.readn('b'); ::out <- null; return c })()"),
            "65");
  EXPECT_EQ(eval("file(stdout, 1)"), "error: wrong parameter");

  sq_newarray(v, 0);
  EXPECT_EQ(SQ_ERROR, sqstd_register_bloblib(v));
  EXPECT_STREQ(_stringval(v->lastError), "table expected");
  sq_settop(v, 0);
}

TEST_F(SqIoLibTest, ScriptFilesInEveryEncoding)
{
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
  auto utf16 = [](const std::u16string &text, bool big)
  {
    std::string out = big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t c : text)
    {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  struct Case
  {
    const char *name;
    std::string bytes, result;
  } cases[] = {
      {"plain.nut", "return \"plain\"", "plain"},
      {"one.nut", ";", "null"},
      {"empty.nut", "", "null"},
      {"utf8.nut", "\xEF\xBB\xBFreturn \"" + e_acute + euro + "\"", e_acute + euro},
      {"utf8-nomark.nut", "return \"" + e_acute + "\"", e_acute},
      {"utf16le.nut", utf16(u"return \"\u00e9\u20ac\U0001D11E\"", false), e_acute + euro + clef},
      {"utf16be.nut", utf16(u"return \"\u00e9\u20ac\U0001D11E\"", true), e_acute + euro + clef},
      {"lone.nut", utf16(std::u16string(u"return \"") + char16_t(0xD800) + u"x\"", false), "\xEF\xBF\xBDx"},
      {"badmark.nut", std::string("\xEF\xBB", 2) + std::string(1, '\0') + "return 1", "error: Unrecognozed ecoding"},
      {"shortmark.nut", "\xEF\xBB", "error: io error"},
      {"zero.nut", std::string("return 1\0", 9), "error: unexpected character(control)"},
  };
  for (const Case &c : cases)
  {
    writeFile(c.name, c.bytes);
    EXPECT_EQ(bytesOf("local r = dofile(\"" + path(c.name) + "\"); return r == null ? \"null\" : r"), c.result) << c.name;
  }
  EXPECT_EQ(bytesOf("return dofile(\"" + path("nothing.nut") + "\")"), "error: cannot open the file");

  // Compiled scripts go to a file and come back.
  EXPECT_EQ(bytesOf("local f = function() { return this.k * 2 }; return writeclosuretofile(\"" + path("c.cnut") + "\", f) == f"),
            "true");
  EXPECT_EQ(uint8_t(readFile("c.cnut")[0]), 0xFA);
  EXPECT_EQ(bytesOf("k <- 21; return dofile(\"" + path("c.cnut") + "\")"), "42");
  EXPECT_EQ(bytesOf("return typeof loadfile(\"" + path("c.cnut") + "\")"), "function");
  EXPECT_EQ(bytesOf("return writeclosuretofile(\"" + path("no/such/dir.cnut") + "\", function() {})"),
            "error: cannot open the file");
  EXPECT_EQ(bytesOf("return writeclosuretofile(\"" + path("n.cnut") + "\", print)"),
            "error: wrong argument type, expected 'function' got 'function'");

  // printerror decides whether the compiler's handler hears of an error.
  writeFile("broken.nut", "return (");
  sq_setcompilererrorhandler(v, count_compiler_error);
  compilerErrors = 0;
  EXPECT_EQ(bytesOf("return loadfile(\"" + path("broken.nut") + "\")"), "error: expression expected");
  EXPECT_EQ(compilerErrors, 0);
  EXPECT_EQ(bytesOf("return loadfile(\"" + path("broken.nut") + "\", true)"), "error: expression expected");
  EXPECT_EQ(compilerErrors, 1);
}

TEST_F(SqIoLibTest, TheCInterface)
{
  writeFile("five.nut", "return this.base + 5");
  sq_newtable(v);
  sq_pushstring(v, "base", -1);
  sq_pushinteger(v, 10);
  sq_newslot(v, -3, SQFalse);
  ASSERT_EQ(1, sqstd_dofile(v, path("five.nut").c_str(), SQTrue, SQFalse));
  ASSERT_EQ(sq_gettop(v), 2) << "this, then the result";
  SQInteger r = 0;
  sq_getinteger(v, -1, &r);
  EXPECT_EQ(r, 15);
  sq_poptop(v);
  ASSERT_EQ(1, sqstd_dofile(v, path("five.nut").c_str(), SQFalse, SQFalse));
  EXPECT_EQ(sq_gettop(v), 1);
  writeFile("throws.nut", "throw \"x\"");
  EXPECT_EQ(SQ_ERROR, sqstd_dofile(v, path("throws.nut").c_str(), SQTrue, SQFalse));
  EXPECT_EQ(sq_gettop(v), 1) << "the loaded function is removed";
  EXPECT_EQ(SQ_ERROR, sqstd_dofile(v, path("none.nut").c_str(), SQTrue, SQFalse));
  EXPECT_EQ(sq_gettop(v), 1);
  sq_settop(v, 0);

  SQUserPointer bytes = sqstd_createblob(v, 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(sq_gettop(v), 1);
  SQUserPointer got = nullptr;
  EXPECT_EQ(SQ_OK, sqstd_getblob(v, -1, &got));
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(sqstd_getblobsize(v, -1), 3);
  sq_pushinteger(v, 1);
  EXPECT_EQ(sqstd_getblobsize(v, -1), -1);
  EXPECT_EQ(SQ_ERROR, sqstd_getblob(v, -1, &got));
  EXPECT_EQ(sqstd_createblob(v, -1), nullptr) << "a negative size fails";
  EXPECT_EQ(sq_gettop(v), 2) << "and leaves the stack";
  sq_settop(v, 0);

  EXPECT_EQ(sqstd_fseek(stdin, 0, 7), -1);
}
