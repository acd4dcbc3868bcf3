// Script error reports: the call-stack image in both layouts with its string
// cut-offs and a full buffer, the error report, the compiler message and the
// host's error-handler override.
#include "bindTestEnv.h"

#include <bindSquirrel/sqAux.h>
#include <testSupport/logRecorder.h>

#include <string.h>
#include <vector>

namespace
{
// imprint(compact, size): the image as seen from the calling script.
SQInteger imprint(HSQUIRRELVM v)
{
  // Index 1 is the script's "this", so the arguments start at 2. The mask "bi" has checked their
  // types before this runs.
  SQBool compact = 0;
  SQInteger size = 0;
  sq_getbool(v, 2, &compact);
  sq_getinteger(v, 3, &size);
  // Filled with a visible character, so that a returned length reaching past the written text
  // shows up as '#' in the result.
  std::string buf(size_t(size), '#');
  SQInteger n = _imprint_callstack(v, buf.data(), size, compact != 0);
  buf[size_t(n)] = 0;
  sq_pushstring(v, buf.c_str(), -1);
  // One value, the string on top of the stack, is returned to the script.
  return 1;
}

// Kept at namespace scope because the handler is a plain function without a pointer to the test.
struct Report
{
  std::string text, source;
  int line = 0, calls = 0;
} report;
void on_error(const char *text, const char *source, int line)
{
  // Copies the text, which the handler keeps in a buffer that the next error overwrites.
  report.text = text;
  report.source = source;
  report.line = line;
  report.calls++;
}

struct Aux : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    SquirrelVM::CreateFunction(SquirrelVM::GetRootTable(), imprint, "imprint", "bi");
    // Outlives a single test, so the call count is reset here.
    report = {};
  }
  // Runs the text compiled under `source`; its result as a string.
  std::string runAs(const char *source, const char *code)
  {
    SquirrelObject closure, res;
    if (!SquirrelVM::CompileBuffer(code, SQInteger(strlen(code)), source, closure)) return "compile error";
    if (!SquirrelVM::RunScript(closure, &res)) return "run error";
    const char *s = res.ToString();
    // A result that is not a string becomes an empty string, without conversion.
    return s ? s : "";
  }
  static std::string localLine(const std::string &image, const char *name)
  {
    size_t at = image.find(name);
    // Returns the text from the first match of name up to the line's end, or an empty string if
    // there is none. The first match counts, so name must not occur earlier in the image.
    return at == std::string::npos ? "" : image.substr(at, image.find('\n', at) - at);
  }
};
} // namespace

TEST_F(Aux, VerboseAndCompactImages)
{
  const char *code = "function inner() { local n = 5; local f = 1.5; local b = true; local t = {}; local z = null;\n"
                     "  local i = 10L; return imprint(::compact, 4096) }\n"
                     "function outer() { local r = inner(); return r }\n"
                     "return outer()";
  std::string verbose = runAs("scripts/ui/main.nut", (std::string("::compact <- false\n") + code).c_str());
  // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
  EXPECT_EQ(verbose.rfind("CALLSTACK:\n*FUNCTION [inner()] scripts/ui/main.nut line [3]\n"
                          "*FUNCTION [outer()] scripts/ui/main.nut line [4]\n",
                          0),
            0u)
      << verbose;
  EXPECT_NE(verbose.find("\nLOCALS\n"), std::string::npos);
  EXPECT_EQ(localLine(verbose, "[n]"), "[n] 5");
  EXPECT_EQ(localLine(verbose, "[f]"), "[f] 1.5");
  EXPECT_EQ(localLine(verbose, "[b]"), "[b] true");
  EXPECT_EQ(localLine(verbose, "[z]"), "[z] NULL");
  EXPECT_EQ(localLine(verbose, "[i]"), "[i] 10L");
  // The address differs from run to run, so the check ends before its digits.
  EXPECT_EQ(localLine(verbose, "[t]").rfind("[t] TABLE 0x", 0), 0u);

  std::string compact = runAs("scripts/ui/main.nut", (std::string("::compact <- true\n") + code).c_str());
  // The innermost frame has its full path; the outer one is shortened to the file's name without
  // directory and suffix, so "scripts/ui/main.nut" becomes "main".
  EXPECT_EQ(compact.rfind("CALLSTACK:\ninner scripts/ui/main.nut:3\nouter main:4\n", 0), 0u) << compact;
  EXPECT_NE(compact.find("\nn=5\n"), std::string::npos);
  EXPECT_NE(compact.find("\nt:{}\n"), std::string::npos);
  EXPECT_NE(compact.find("\nz=null\n"), std::string::npos);
}

TEST_F(Aux, CompactImageOfADeepStack)
{
  // Frames 1 to 11 with their source, 12 to 23 without, then one "?".
  std::string image =
      runAs("deep/rec.nut", "function rec(n) { if (n == 0) return imprint(true, 8192); local r = rec(n - 1); return r }\n"
                            "return rec(30)");
  std::vector<std::string> lines;
  // Splits the image up to the LOCALS heading, so the last line kept is the blank one before it.
  for (size_t at = 0, nl; (nl = image.find('\n', at)) != std::string::npos && image.compare(at, 6, "LOCALS") != 0; at = nl + 1)
    lines.push_back(image.substr(at, nl - at));
  // rec(30) makes 31 frames of rec, more than the 23 that are listed. Heading, 23 frames, the
  // closing "?" and a blank line give 26 lines; the indexing below needs them to exist.
  ASSERT_GE(lines.size(), 26u) << image;
  EXPECT_EQ(lines[0], "CALLSTACK:");
  EXPECT_EQ(lines[1], "rec deep/rec.nut:1");
  EXPECT_EQ(lines[2], "rec rec:1");
  EXPECT_EQ(lines[11], "rec rec:1");
  EXPECT_EQ(lines[12], "rec ?:1");
  EXPECT_EQ(lines[23], "rec ?:1");
  EXPECT_EQ(lines[24], "?");
  EXPECT_EQ(lines[25], "");
}

TEST_F(Aux, LongStringsAndAFullBuffer)
{
  // The cut is at 1000 characters in the verbose layout and 100 in the compact one. The length is
  // added from seven characters over the limit: 1006 is cut with no note, while 1007 ends in
  // "...(1007)" and, in compact form, 107 in "...(107)".
  struct Case
  {
    int len;
    bool compact;
    std::string expected;
  } cases[] = {
      {1003, false, "[s] \"" + std::string(1000, 'x') + "\""},        {1006, false, "[s] \"" + std::string(1000, 'x') + "\""},
      {1007, false, "[s] \"" + std::string(1000, 'x') + "...(1007)"}, {5, false, "[s] \"xxxxx\""},
      {107, true, "s=\"" + std::string(100, 'x') + "...(107)"},
  };
  for (const Case &c : cases)
  {
    std::string code =
        "local s = \"" + std::string(size_t(c.len), 'x') + "\"; return imprint(" + (c.compact ? "true" : "false") + ", 8192)";
    std::string image = runAs("long.nut", code.c_str());
    EXPECT_EQ(localLine(image, c.compact ? "s=" : "[s]"), c.expected) << c.len;
  }
  // Cut at a piece boundary and terminated, with the result size - 1.
  for (int size : {8, 12, 40, 60})
  {
    std::string image = runAs("full.nut", ("local s = \"abc\"; return imprint(false, " + std::to_string(size) + ")").c_str());
    // Strictly smaller, as one byte of the buffer is needed for the terminator.
    EXPECT_LT(image.size(), size_t(size)) << size;
    EXPECT_EQ(image.find('#'), std::string::npos) << size;
  }
  // The heading is 11 characters, so with the terminator it exactly fills 12 bytes and the next
  // piece is left out whole.
  EXPECT_EQ(runAs("full.nut", "return imprint(false, 12)"), "CALLSTACK:\n");
}

TEST_F(Aux, ErrorReportsAndTheOverride)
{
  // The installed handler writes into this buffer at later errors. Static storage keeps it valid
  // after the test body returns, since the machine closes in TearDown.
  static char buf[4096];
  EXPECT_FALSE(zar_sq_is_errhandler_overriden(vm));
  sqzarvo_override_error_handler(vm, on_error, buf, sizeof(buf));
  EXPECT_TRUE(zar_sq_is_errhandler_overriden(vm));
  EXPECT_EQ(sq_gettop(vm), 0);

  testsupport::LogRecorder log({zar_log_tag("SQRL")});
  EXPECT_EQ(runAs("err.nut", "local q = 1\nthrow \"bad thing\""), "run error");
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.source, "err.nut");
  EXPECT_EQ(report.line, 2);
  EXPECT_EQ(report.text.rfind("AN ERROR HAS OCCURED [bad thing]\nCALLSTACK:\n", 0), 0u) << report.text;
  EXPECT_EQ(std::string(buf), report.text);
  bool printed = false;
  for (const auto &l : log.lines()) printed = printed || l.text.find("AN ERROR HAS OCCURED [bad thing]") != std::string::npos;
  EXPECT_TRUE(printed);

  // A thrown value without text is reported as "unknown"; this is the second call of the host's
  // handler.
  EXPECT_EQ(runAs("err.nut", "throw {}"), "run error");
  EXPECT_EQ(report.text.rfind("AN ERROR HAS OCCURED [unknown]\n", 0), 0u);

  // The compiler's message through the print function.
  log.clear();
  EXPECT_EQ(runAs("broken.nut", "local = 1"), "compile error");
  bool compiled = false;
  for (const auto &l : log.lines()) compiled = compiled || l.text.rfind("broken.nut line = (1) column = (", 0) == 0;
  EXPECT_TRUE(compiled);

  // Under a native debug hook the buffer is filled but the host is not called.
  sq_setnativedebughook(vm, [](HSQUIRRELVM, SQInteger, const SQChar *, SQInteger, const SQChar *) {});
  // Emptied first, so that the text found below must come from this error.
  buf[0] = 0;
  EXPECT_EQ(runAs("err.nut", "throw \"hooked\""), "run error");
  // Still the two calls from the earlier throws: neither the compile error nor the error under the
  // hook added one.
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(std::string(buf).rfind("AN ERROR HAS OCCURED [hooked]", 0), 0u);
  sq_setnativedebughook(vm, nullptr);

  // A report into a buffer that is too small is cut and terminated.
  char small[20];
  // Lays out the stack as an error handler sees it: "this" at index 1 and the error value at index
  // 2.
  sq_pushroottable(vm);
  sq_pushstring(vm, "an error that is long", -1);
  // The returned length leaves out the terminator: 19 characters for a buffer of 20.
  EXPECT_EQ(sqzarvo_imprint_error(vm, small, sizeof(small)), SQInteger(sizeof(small) - 1));
  EXPECT_EQ(strlen(small), sizeof(small) - 1);
  sq_pop(vm, 2);
  // With the stack empty there is no error value to report, so nothing is counted as written.
  EXPECT_EQ(sqzarvo_imprint_error(vm, small, sizeof(small)), 0);
}
