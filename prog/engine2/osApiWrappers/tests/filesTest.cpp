// The zf_ file layer: where zf_open looks, image readers in memory and over an
// image file, seeks, lines, status and the hooks.
#include <osApiWrappers/files.h>
#include <osApiWrappers/findFiles.h>

#include "fakeImages.h"

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string>

using testsupport::AssertRecorder;
using testsupport::LogRecorder;
using testsupport::TempDir;

namespace
{
// Reads from the current position to the end. The 7-byte buffer makes longer contents take several
// zf_read calls: the 8 bytes "disk-7!+" come as 7 and then 1. The loop also ends on a negative
// result, so a failed read looks like a short file and a null handle gives an empty string.
std::string read_all(file_ptr_t h)
{
  std::string r;
  char buf[7];
  for (int n; (n = zf_read(h, buf, sizeof(buf))) > 0;) r.append(buf, (size_t)n);
  return r;
}

// Names passed to the not-found hook, oldest first. The hook is a plain function with no context
// argument, so the list has to live at namespace scope, and a test clears it before counting.
std::vector<std::string> not_found_names;
void note_not_found(const char *name)
{
  not_found_names.push_back(name);
}

struct ZfOpen : testing::Test
{
  void SetUp() override
  {
    a.put("both.txt", "A");
    b.put("both.txt", "B");
    b.put("diskonly.txt", "B");
    // The empty mount path lets image names match without a prefix. img points into the images
    // vector, so a later add or erase there can leave it dangling.
    img = &images.add("", {{"both.txt", "I"}, {"imgonly.txt", "I"}});
    not_found_names.clear();
    zar_on_file_not_found = note_not_found;
  }
  void TearDown() override
  {
    // Both are process-wide settings that would otherwise carry over into the next test. A test
    // that installs other hooks has to reset them itself.
    zar_on_file_not_found = nullptr;
    vromfs_first_priority = true;
  }
  TempDir a, b;
  ScopedBasePaths bp{{a.withSlash(), b.withSlash()}};
  FakeImages images;
  FakeImages::Image *img = nullptr;
};
} // namespace

// Walks the places a name can be found in. The image is asked before the disk only when both the
// global switch and the image's own priority are set; if either is off, the image comes after all
// base paths. ZF_VROMFS_ONLY makes both settings irrelevant and leaves the disk out.
TEST_F(ZfOpen, LookupOrderAcrossFlagsAndBasePaths)
{
  struct Case
  {
    const char *name;
    int flags;
    bool images_first;
    unsigned char image_priority;
    const char *want; // null: not opened
    // Whether the hook is called, exactly once, for this open. A failed open is silent with
    // ZF_IGNORE_MISSING and for an empty name.
    bool not_found_hook;
  };
  const Case cases[] = {
      {"both.txt", ZF_READ, true, 1, "I", false},       // the image wins
      {"Both.TXT", ZF_READ, true, 1, "I", false},       // image names are case-blind
      {"both.txt", ZF_READ, false, 1, "A", false},      // disk first: the first base path wins
      {"both.txt", ZF_READ, true, 0, "A", false},       // an image that yields to the disk
      {"imgonly.txt", ZF_READ, true, 0, "I", false},    // ... is still asked afterwards
      {"imgonly.txt", ZF_READ, false, 1, "I", false},   // images last
      {"diskonly.txt", ZF_READ, true, 1, "B", false},   // the second base path
      {"./diskonly.txt", ZF_READ, true, 1, "B", false}, //
      {"both.txt", ZF_READ | ZF_VROMFS_ONLY, true, 0, "I", false},
      {"both.txt", ZF_READ | ZF_VROMFS_ONLY, false, 1, "I", false},
      {"diskonly.txt", ZF_READ | ZF_VROMFS_ONLY, true, 1, nullptr, true},
      {"diskonly.txt", ZF_READ | ZF_VROMFS_ONLY, false, 1, nullptr, true},
      {"imgonly.txt", ZF_RDWR, true, 1, nullptr, true}, // only plain reads look in the images
      {"none.txt", ZF_READ, true, 1, nullptr, true},
      {"none.txt", ZF_READ | ZF_IGNORE_MISSING, true, 1, nullptr, false},
      {"", ZF_READ, true, 1, nullptr, false},
  };
  for (const Case &c : cases)
  {
    vromfs_first_priority = c.images_first;
    img->firstPriority = c.image_priority;
    // Cleared for each case, so that the count below belongs to this open alone.
    not_found_names.clear();
    file_ptr_t h = zf_open(c.name, c.flags);
    std::string label = std::string(c.name) + " flags " + std::to_string(c.flags) + (c.images_first ? " images first" : "") +
                        " priority " + std::to_string(c.image_priority);
    if (c.want)
    {
      ASSERT_NE(h, nullptr) << label;
      EXPECT_EQ(read_all(h), c.want) << label;
      EXPECT_EQ(zf_close(h), 0);
    }
    else
      EXPECT_EQ(h, nullptr) << label;
    EXPECT_EQ(not_found_names.size(), c.not_found_hook ? 1u : 0u) << label;
  }
  // A null name is refused without calling the hook. The list is still empty here because the last
  // case, the empty name, reported nothing.
  EXPECT_EQ(zf_open(nullptr, ZF_READ), nullptr);
  EXPECT_TRUE(not_found_names.empty());
}

TEST_F(ZfOpen, AbsoluteNamesFirstUnchangedThenUnderEachBasePath)
{
  // The parent step in the middle of the absolute name has to resolve to diskonly.txt directly
  // under b.
  std::string abs = b.file("x/../diskonly.txt");
  file_ptr_t h = zf_open(abs.c_str(), ZF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_all(h), "B");
  zf_close(h);
  // "/both.txt" does not exist at the root, but a base path put in front of it finds it.
  ScopedBasePaths strip({a.path});
  // Only a is in the list now, and the image's both.txt holds I, so the A read below can come only
  // from the base path put in front.
  h = zf_open("/both.txt", ZF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_all(h), "A");
  zf_close(h);
}

TEST_F(ZfOpen, WritesNeverAskTheImages)
{
  // The hooks are plain function pointers, so their lambdas cannot capture and must reach statics.
  // Statics outlive one run of the test, hence the reset before use.
  static std::vector<std::string> opened;
  static int closed = 0;
  opened.clear();
  closed = 0;
  zar_on_file_open = [](const char *name, FILE *) { opened.push_back(name); };
  zar_on_file_close = [](FILE *) { closed++; };
  int lookups = images.lookups;

  // The name exists only in the image. Opening it for writing creates a new file under the first
  // base path, as the opened list shows, and the lookup count stays where it was.
  file_ptr_t w = zf_open("imgonly.txt", ZF_WRITE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(zf_write(w, "disk", 4), 4);
  EXPECT_EQ(zf_printf_args(w, "-%d", 7), 2);
  EXPECT_EQ(zf_cprintf(w, "%s", "!"), 1);
  EXPECT_EQ(zf_close(w), 0);
  EXPECT_EQ(images.lookups, lookups);
  EXPECT_EQ(opened, std::vector<std::string>{a.file("imgonly.txt")});
  EXPECT_EQ(closed, 1);

  // Appending goes to the disk file made above, so its contents become "disk-7!+".
  file_ptr_t ap = zf_open("imgonly.txt", ZF_APPEND);
  zf_write(ap, "+", 1);
  zf_close(ap);
  // Read back with ZF_RDWR because a plain ZF_READ would find the image first and return I.
  file_ptr_t rw = zf_open("imgonly.txt", ZF_RDWR);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(read_all(rw), "disk-7!+");
  zf_close(rw);
  EXPECT_EQ(zf_open("fresh.txt", ZF_RDWR), nullptr); // must exist without ZF_CREATE
  // The name is reported as the caller gave it, without a base path.
  EXPECT_EQ(not_found_names, std::vector<std::string>{"fresh.txt"});
  file_ptr_t cr = zf_open("fresh.txt", ZF_RDWR | ZF_CREATE);
  EXPECT_NE(cr, nullptr);
  zf_close(cr);
  // TearDown does not reset these two hooks, so they are taken off here.
  zar_on_file_open = nullptr;
  zar_on_file_close = nullptr;

  not_found_names.clear();
  LogRecorder log({LOGLEVEL_ERR});
  // Flags without an access mode are a caller's error, not a missing file: the open logs an error
  // and leaves the not-found hook alone.
  EXPECT_EQ(zf_open("both.txt", 0), nullptr);
  EXPECT_TRUE(log.hasText("cannot open 'both.txt', expected ZF_READ or ZF_WRITE or ZF_RDWR or ZF_APPEND in flags"));
  EXPECT_TRUE(not_found_names.empty());
}

// A refusal from the pre-open hook ends the open, even though both.txt also exists in the image,
// which would be asked after the disk.
TEST_F(ZfOpen, PreOpenHookRefuses)
{
  // Returning true lets the open go on, so this refuses both.txt and nothing else.
  zar_on_file_pre_open = [](const char *name) { return strcmp(name, "both.txt") != 0; };
  vromfs_first_priority = false;
  EXPECT_EQ(zf_open("both.txt", ZF_READ | ZF_IGNORE_MISSING), nullptr);
  EXPECT_EQ(zf_open("both.txt", ZF_WRITE), nullptr);
  // Two opens failed but only the write is listed, since the read carried ZF_IGNORE_MISSING.
  EXPECT_EQ(not_found_names, std::vector<std::string>{"both.txt"});
  file_ptr_t h = zf_open("diskonly.txt", ZF_READ);
  EXPECT_NE(h, nullptr);
  zf_close(h);
  zar_on_file_pre_open = nullptr;
}

TEST_F(ZfOpen, ReaderInMemorySeeksReadsAndLines)
{
  // 12 bytes: "one" starts at 0, "two" at 4 and "last" at 8. The offsets below depend on this
  // layout.
  img->files["lines.txt"] = "one\ntwo\nlast";
  images.add("", {}); // refresh the name tables
  file_ptr_t h = zf_open("lines.txt", ZF_READ);
  ASSERT_NE(h, nullptr);
  // A stream pointer is aligned and has a clear low bit, so an odd handle shows that this is an
  // image reader. Such a handle must go only to zf_ functions, never straight to the C library.
  ASSERT_TRUE((uintptr_t)h & 1);
  EXPECT_EQ(zf_length(h), 12);
  char buf[16];
  // The in-memory reader drops the newline but steps over it, so the next line begins at offset 4.
  EXPECT_STREQ(zf_gets(buf, sizeof(buf), h), "one");
  EXPECT_STREQ(zf_gets(buf, 3, h), "tw"); // at most size-1 bytes
  // The cut line is continued, not skipped: "tw" left the position at 6, so this call returns the
  // rest and takes the newline.
  EXPECT_STREQ(zf_gets(buf, sizeof(buf), h), "o");
  EXPECT_STREQ(zf_gets(buf, sizeof(buf), h), "last");
  EXPECT_EQ(zf_gets(buf, sizeof(buf), h), nullptr);

  // The end itself is a valid position, where a read gives 0. One byte further is refused, and the
  // refused seek leaves the position at 12.
  EXPECT_EQ(zf_seek_to(h, 12), 0);
  EXPECT_EQ(zf_read(h, buf, 4), 0);
  EXPECT_EQ(zf_seek_to(h, 13), -1);
  EXPECT_EQ(zf_tell(h), 12);
  EXPECT_EQ(zf_seek_to(h, 0), 0);
  EXPECT_EQ(zf_seek_rel(h, -1), -1);
  EXPECT_EQ(zf_tell(h), 0);
  // 12 - 4 = 8, the start of "last". Asking for 100 bytes there returns the 4 that remain and puts
  // the position back at 12, which the relative seek by -12 below relies on.
  EXPECT_EQ(zf_seek_end(h, -4), 0);
  EXPECT_EQ(zf_read(h, buf, 100), 4);
  EXPECT_EQ(memcmp(buf, "last", 4), 0);
  EXPECT_EQ(zf_seek_rel(h, -12), 0);
  EXPECT_EQ(zf_read(h, buf, 3), 3);

  // An image is read-only, but writing to it reports 0 bytes, unlike the -1 that a null handle
  // gives.
  EXPECT_EQ(zf_write(h, "x", 1), 0);
  EXPECT_EQ(zf_printf_args(h, "%d", 1), 0);
  EXPECT_EQ(zf_flush(h), 0);
  FileStat st;
  EXPECT_EQ(zf_fstat(h, &st), 0);
  EXPECT_EQ(st.size, 12);
  // The image was given no time, and its default of -1 is passed through.
  EXPECT_EQ(st.mtime, -1);
  EXPECT_EQ(zf_close(h), 0);
  EXPECT_EQ(zf_close(h), 0); // a free reader is ignored
}

TEST_F(ZfOpen, ReaderOverAnImageFile)
{
  // Two files back to back in one image file, as an on-demand image holds them.
  std::string pack = a.put("pack.bin", "HEADERfirst line\nsecond\nNEXTFILE");
  // For a pack file the lookup takes just the size from this text, 18 bytes for the two lines. The
  // question marks are filler and would show up if the bytes came from memory instead of the pack.
  FakeImages::Image &p = images.add("", {{"doc.txt", std::string(18, '?')}, {"next.txt", "NEXTFILE"}});
  p.packFile = pack;
  // HEADER fills bytes 0 to 5. The document takes 6 + 18 = 24 bytes up to the start of the next
  // file.
  p.packOffsets["doc.txt"] = 6;
  p.packOffsets["next.txt"] = 24;
  images.images.erase(images.images.begin()); // only the pack
  images.add("", {});

  file_ptr_t h = zf_open("doc.txt", ZF_READ);
  ASSERT_NE(h, nullptr);
  char buf[64];
  EXPECT_STREQ(zf_gets(buf, sizeof(buf), h), "first line\n"); // the stream's own line reader keeps the newline
  EXPECT_STREQ(zf_gets(buf, sizeof(buf), h), "second\n");
  EXPECT_EQ(zf_gets(buf, sizeof(buf), h), nullptr);
  // "first line\n" is 11 bytes long, so this is the start of the second line, relative to the
  // document and not to the pack.
  EXPECT_EQ(zf_seek_to(h, 11), 0);
  // The last 7 bytes, then nothing: the next file's bytes are not ours.
  EXPECT_EQ(zf_read(h, buf, 64), 7);
  EXPECT_EQ(memcmp(buf, "second\n", 7), 0);
  EXPECT_EQ(zf_read(h, buf, 64), 0);
  zf_close(h);

  // A line that would run into the next file is cut at this file's end.
  p.packOffsets["doc.txt"] = 17;
  images.images[0].packOffsets = p.packOffsets;
  // Only the length counts again: 5 bytes from offset 17 are "secon". The line in the pack runs on
  // to its newline two bytes later, past the end of this file.
  images.images[0].files["doc.txt"] = "secon";
  images.add("", {});
  h = zf_open("doc.txt", ZF_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(zf_gets(buf, sizeof(buf), h), "secon");
  // The position stops at the file's size, even though the newline lies further on in the pack.
  EXPECT_EQ(zf_tell(h), 5);
  EXPECT_EQ(zf_gets(buf, sizeof(buf), h), nullptr);
  zf_close(h);

  EXPECT_EQ(zd_file_exist("doc.txt"), false); // a pack match is no answer without its image
}

// Image readers come from a fixed pool. When it is used up an open fails although the file exists,
// so each image handle has to be closed, or later opens run out.
TEST_F(ZfOpen, HundredTwentyEightReadersAtOnce)
{
  std::vector<file_ptr_t> open;
  for (int i = 0; i < ZF_MAX_IMAGE_READERS; i++)
  {
    open.push_back(zf_open("imgonly.txt", ZF_READ));
    ASSERT_NE(open.back(), nullptr) << i;
  }
  EXPECT_EQ(zf_open("imgonly.txt", ZF_READ), nullptr);
  // Each reader keeps its own position: reading one to its end leaves the others at the start of
  // the same file.
  for (file_ptr_t h : open) EXPECT_EQ(read_all(h), "I");
  for (file_ptr_t h : open) zf_close(h);
  file_ptr_t again = zf_open("imgonly.txt", ZF_READ);
  EXPECT_NE(again, nullptr);
  zf_close(again);
}

// Status by name looks in the images and on the disk in the same order as an open. Images have
// only a size and a modification time, so their other times are -1.
TEST_F(ZfOpen, StatByName)
{
  img->mtime = 1234;
  FileStat st;
  EXPECT_EQ(zf_stat("imgonly.txt", &st), 0);
  EXPECT_EQ(st.size, 1);
  EXPECT_EQ(st.mtime, 1234);
  EXPECT_EQ(st.atime, -1);
  EXPECT_EQ(st.ctime, -1);
  b.put("big.txt", "123456789");
  EXPECT_EQ(zf_stat("big.txt", &st), 0);
  EXPECT_EQ(st.size, 9);
  EXPECT_GT(st.atime, 0);
  vromfs_first_priority = false;
  // Both copies are 1 byte long, so the size cannot tell them apart. A positive ctime can, as an
  // image reports -1.
  EXPECT_EQ(zf_stat("both.txt", &st), 0);
  EXPECT_EQ(st.size, 1);
  EXPECT_GT(st.ctime, 0); // from the disk this time
  EXPECT_EQ(zf_stat("imgonly.txt", &st), 0);
  EXPECT_EQ(zf_stat("none.txt", &st), -1);
  EXPECT_EQ(zf_stat(nullptr, &st), -1);
  EXPECT_EQ(zf_stat("both.txt", nullptr), -1);

  file_ptr_t h = zf_open("big.txt", ZF_READ);
  EXPECT_EQ(zf_fstat(h, &st), 0);
  EXPECT_EQ(st.size, 9);
  EXPECT_EQ(zf_length(h), 9);
  // Asking for the status and the length must not move the position.
  EXPECT_EQ(zf_tell(h), 0);
  zf_close(h);
}

// A null handle gives -1, except that zf_flush reports success and zf_gets returns null. The
// results are part of the contract, since callers may pass on a failed open unchecked.
TEST(ZfNull, NullHandleResults)
{
  char buf[4];
  FileStat st;
  EXPECT_EQ(zf_close(nullptr), -1);
  EXPECT_EQ(zf_flush(nullptr), 0);
  EXPECT_EQ(zf_read(nullptr, buf, 4), -1);
  EXPECT_EQ(zf_write(nullptr, buf, 4), -1);
  EXPECT_EQ(zf_printf(nullptr, "x", nullptr, 0), -1);
  EXPECT_EQ(zf_cprintf(nullptr, "x"), -1);
  EXPECT_EQ(zf_gets(buf, 4, nullptr), nullptr);
  EXPECT_EQ(zf_seek_to(nullptr, 0), -1);
  EXPECT_EQ(zf_seek_rel(nullptr, 0), -1);
  EXPECT_EQ(zf_seek_end(nullptr, 0), -1);
  EXPECT_EQ(zf_tell(nullptr), -1);
  EXPECT_EQ(zf_length(nullptr), -1);
  EXPECT_EQ(zf_fstat(nullptr, &st), -1);
}

TEST(ZfTemp, MkstempMakesAUniqueFile)
{
  TempDir d;
  std::string t = d.file("tmpXXXXXX");
  // The template is rewritten in place, so it needs a writable copy, and the copied range has no
  // terminator of its own.
  std::vector<char> tmpl(t.begin(), t.end());
  tmpl.push_back(0);
  file_ptr_t h = zf_mkstemp(tmpl.data());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(tmpl.data()).find("XXXXXX"), std::string::npos);
  // The handle is open for both writing and reading, so the contents can be checked after seeking
  // back.
  EXPECT_EQ(zf_write(h, "abc", 3), 3);
  EXPECT_EQ(zf_seek_to(h, 0), 0);
  char buf[4] = {};
  EXPECT_EQ(zf_read(h, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  zf_close(h);
  // Without the trailing run of X there is nothing to replace, and no file is made.
  char bad[] = "no-template";
  EXPECT_EQ(zf_mkstemp(bad), nullptr);
}

// Names longer than the engine's 515 characters are cut, never written past a buffer.
TEST(ZfLongNames, CutWithTheReport)
{
  TempDir d;
  ScopedBasePaths bp({d.withSlash()});
  std::string longname(600, 'n');
  {
    AssertRecorder checks;
    FileStat st;
    EXPECT_EQ(zf_stat(longname.c_str(), &st), -1);
    // The recorder keeps the source text of the failed condition, so renaming a variable in that
    // check breaks this comparison.
    EXPECT_EQ(checks.conds(), std::vector<std::string>{"(unsigned)sprintf_result_len_ < (unsigned)sizeof(fn)"});
    checks.clear();
    EXPECT_FALSE(zd_rename(longname.c_str(), "short"));
    EXPECT_EQ(checks.conds(), std::vector<std::string>{"(unsigned)sprintf_result_len_ < (unsigned)ZARVO_MAX_PATH"});
  }

  EXPECT_EQ(zf_open(longname.c_str(), ZF_READ | ZF_IGNORE_MISSING), nullptr);
  EXPECT_FALSE(zd_file_exist(longname.c_str()));
  FindData fd;
  EXPECT_FALSE(zd_find_first((longname + "/*").c_str(), 0, &fd));
  char buf[ZARVO_MAX_PATH];
  // The slash is at index 700 and is lost in the cut. What remains has no separator and therefore
  // no location.
  EXPECT_EQ(strlen(zd_get_fname_location(buf, (std::string(700, 'a') + "/x").c_str())), 0u); // cut before the '/'
  // Both cut to the same 515 characters.
  EXPECT_TRUE(zd_fname_equal(longname.c_str(), (longname + "x").c_str()));
}

// A read that fails before the end asks the hook, which may have the whole read repeated.
TEST(ZfReadError, HookRetriesFromWhereTheReadStarted)
{
  // Stream source that fails a read once it stands at byte 4 or later, as many times as failures
  // says, and then works again.
  struct Src
  {
    std::string data = "0123456789";
    long pos = 0;
    int failures = 1;
  } src;
  cookie_io_functions_t io = {};
  io.read = [](void *c, char *buf, size_t n) -> ssize_t
  {
    Src &s = *(Src *)c;
    // Uses up one failure and returns -1, which the stream takes as a read error.
    if (s.failures > 0 && s.pos >= 4) return s.failures--, -1;
    size_t k = std::min(n, s.data.size() - (size_t)s.pos);
    memcpy(buf, s.data.data() + s.pos, k);
    s.pos += (long)k;
    return (ssize_t)k;
  };
  // Repeating a read means going back to where it began, so the stream must be seekable. The
  // callback has to store the resulting absolute position in *off.
  io.seek = [](void *c, off64_t *off, int whence)
  {
    Src &s = *(Src *)c;
    s.pos = whence == SEEK_SET ? (long)*off : whence == SEEK_CUR ? s.pos + (long)*off : (long)s.data.size() + (long)*off;
    *off = s.pos;
    return 0;
  };
  FILE *f = fopencookie(&src, "rb", io);
  ASSERT_NE(f, nullptr);
  // With a buffer the first 2-byte read would fetch all 10 bytes at once, and the failure from
  // byte 4 on would never be met.
  setvbuf(f, nullptr, _IONBF, 0);
  char buf[16] = {};
  ASSERT_EQ(zf_read(f, buf, 2), 2);

  static std::vector<long> asked;
  asked.clear();
  zar_on_read_error_cb = [](FILE *, long offset, int length)
  {
    asked.push_back(offset);
    asked.push_back(length);
    return true;
  };
  EXPECT_EQ(zf_read(f, buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "234567");
  EXPECT_EQ(asked, (std::vector<long>{2, 6})); // where this read began, though two bytes came first

  // The stream stands at 8 after the last read, which is already past byte 4, so this read fails
  // at once.
  src.failures = 1;
  zar_on_read_error_cb = [](FILE *, long, int) { return false; };
  EXPECT_EQ(zf_read(f, buf, 6), 0); // the failure stands
  zar_on_read_error_cb = nullptr;
  fclose(f);
}
