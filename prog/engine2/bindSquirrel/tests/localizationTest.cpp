// The localisation functions of scripts over a loaded table: defaults, case,
// parameters and plural forms, and the zarvo lookups.
#include "bindTestEnv.h"

#include <bindSquirrel/localization.h>
#include <coreUtil/localization.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/localConv.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

namespace
{
// One row per situation: a plain parameter, a repeated one, plurals with two English and three
// Russian forms, a single form, an empty form, an unclosed brace and a mixed-case key.
const char CSV[] = "key;English;Russian\r\n"
                   "hello;Hello, {name}!;Privet, {name}!\r\n"
                   "twice;{a} and {a};{a} i {a}\r\n"
                   "files;{n} {n=file/files};{n} {n=fail/faila/failov}\r\n"
                   "one_form;{n=file};{n=fail}\r\n"
                   "empty_form;x{n=/s};x{n=/s}\r\n"
                   "open;{n=a/b;{n=a/b\r\n"
                   "CaseKey;Case text;Tekst\r\n";

struct LocEnv : ScriptEnv
{
  void SetUp() override
  {
    // The machine has to exist before the localisation functions are registered in it at the end,
    // and the table is loaded in between.
    ScriptEnv::SetUp();
    zd_init_local_conv();
    std::string file = dir.put("loc.csv", CSV);
    DataBlock blk;
    blk.addBlock("locTable")->addStr("file", file.c_str());
    blk.addBlock("locTableFull")->addStr("file", file.c_str());
    DataBlock *langs = blk.addBlock("text_translation")->addBlock("linux64");
    langs->addStr("a", "English");
    langs->addStr("b", "Russian");
    ASSERT_TRUE(startup_localization_V2(blk, "English"));
    bindsquirrel::register_zarvo_localization_api_sqplus();
  }
  void TearDown() override
  {
    // Reverse order of SetUp: the machine with its bound functions closes before the table they
    // read goes away.
    ScriptEnv::TearDown();
    shutdown_localization();
  }
  struct Case
  {
    const char *code, *expected;
  };
  void check(std::initializer_list<Case> cases)
  {
    // The script text is printed with a failure, since the cases share this one line.
    for (const Case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
    // The scripts and the bound functions must leave the machine's stack as they found it, also
    // after a caught error.
    EXPECT_EQ(sq_gettop(vm), 0);
  }
  testsupport::TempDir dir;
};
} // namespace

TEST_F(LocEnv, LocDefaultsAndCase)
{
  // Collects error lines, so that the check at the end can show that missing keys were not
  // reported.
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  // A missing key gives the fallback, or the key itself without one. A bool asks for a lookup that
  // ignores case; given two, the last one counts, so "true, false" misses again. The type in the
  // message is hexadecimal: an integer is 0x05000002 in Squirrel.
  check({
      {"return loc(5)", "null"},
      {"return loc(\"absent\")", "absent"},
      {"return loc(\"absent\", \"fallback\")", "fallback"},
      {"return loc(\"CaseKey\", \"fallback\")", "Case text"},
      {"return loc(\"casekey\")", "casekey"},
      {"return loc(\"casekey\", true)", "Case text"},
      {"return loc(\"casekey\", true, false)", "casekey"},
      {"return loc(\"CaseKey\", null)", "Case text"},
      {"try { loc(\"CaseKey\", 3) } catch (e) { return e }", "Unexpected argument type 5000002 for loc(CaseKey)"},
  });
  EXPECT_TRUE(log.empty()); // loc looks up silently
}

TEST_F(LocEnv, LocParametersAndPlurals)
{
  // The number picks the plural form: 1 gives "file", 3 and 2.9 give "files". A single form serves
  // 7 as well, and an empty form adds nothing, so "x" becomes "xs" for 2. A string "3" fills {n}
  // but leaves the plural group as text, as does a missing closing brace. Unknown names stay in
  // their braces, a missing key is itself used as the template, an instance works like a table,
  // and integer keys are passed over.
  check({
      {"return loc(\"hello\", {name = \"Ann\"})", "Hello, Ann!"},
      {"return loc(\"hello\", {other = \"Ann\"})", "Hello, {name}!"},
      {"return loc(\"twice\", {a = 1.5})", "1.5 and 1.5"},
      {"return loc(\"files\", {n = 3})", "3 files"},
      {"return loc(\"files\", {n = 1})", "1 file"},
      {"return loc(\"files\", {n = 2.9})", "2.9 files"},
      {"return loc(\"files\", {n = \"3\"})", "3 {n=file/files}"},
      {"return loc(\"one_form\", {n = 7})", "file"},
      {"return loc(\"empty_form\", {n = 1})", "x"},
      {"return loc(\"empty_form\", {n = 2})", "xs"},
      {"return loc(\"open\", {n = 1})", "{n=a/b"},
      {"return loc(\"absent {x}\", {x = 1})", "absent 1"},
      {"class P { n = 2 } return loc(\"files\", P())", "2 files"},
      {"return loc(\"files\", {[1] = 5, n = 4})", "4 files"},
  });
}

TEST_F(LocEnv, ZarvoLookups)
{
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  // Unlike loc, these functions reject a wrong argument type with one fixed message. An unknown
  // language gives null, not the key.
  check({
      {"return zarvo.getLocText(\"hello\")", "Hello, {name}!"},
      {"return zarvo.getLocText(\"absent\")", "absent"},
      {"return zarvo.getLocText(\"\")", ""},
      {"try { zarvo.getLocText(1) } catch (e) { return e }", "Incorrect function argument"},
      {"return zarvo.getLocTextEx(\"absent2\")", "absent2"},
      {"return zarvo.getLocTextEx(\"absent3\", \"def\")", "def"},
      {"return zarvo.getLocTextEx(\"CaseKey\", \"def\")", "Case text"},
      {"return zarvo.getLocTextExCI(\"casekey\", \"def\")", "Case text"},
      {"try { zarvo.getLocTextEx(\"absent4\", 5) } catch (e) { return e }", "Incorrect function argument"},
      {"try { zarvo.getLocTextEx(5) } catch (e) { return e }", "Incorrect function argument"},
      {"return zarvo.getLocTextForLang(\"hello\", \"Russian\")", "Privet, {name}!"},
      {"return zarvo.getLocTextForLang(\"hello\", \"German\")", "null"},
  });
  // The reporting lookups log their missing keys; the empty key is never looked for.
  EXPECT_TRUE(log.hasText("no key 'absent' in localization table"));
  // With no default the missing key is logged; the default given for absent3 keeps it silent, as
  // the next check shows.
  EXPECT_TRUE(log.hasText("no key 'absent2' in localization table"));
  EXPECT_FALSE(log.hasText("no key 'absent3' in localization table"));
}
