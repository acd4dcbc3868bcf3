// File-system helpers on temporary folders: whole files, copies and moves,
// times and sizes, searches and tree removal over a fixture tree.
#include "koFs.h"
#include "koLogCapture.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
class KoFsTest : public ::testing::Test
{
protected:
  std::string at(const std::string &rel) const { return dir + "/" + rel; }
  // Writes through stdio and not through KoFs, so the input files do not depend on the functions
  // under test. Missing parent folders are created. A failed ASSERT leaves only this helper, not
  // the calling test.
  void write(const std::string &rel, const std::string &text) const
  {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    FILE *f = fopen(at(rel).c_str(), "wb");
    ASSERT_NE(f, nullptr) << rel;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  // The marker keeps a file that cannot be loaded apart from an empty one, which gives "".
  std::string read(const std::string &path) const
  {
    KoBytes bytes;
    if (!KoFs::loadFile(KoPath::literal(path), bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
  }
  // Strips the temporary folder, so "<dir>/top/a.txt" becomes "top/a.txt". A path outside it stays
  // whole and so stands out in a failed comparison.
  std::set<std::string> under(const std::set<KoPath> &paths) const
  {
    std::set<std::string> out;
    for (const KoPath &p : paths)
      out.insert(p.str().compare(0, dir.size() + 1, dir + "/") == 0 ? p.str().substr(dir.size() + 1) : p.str());
    return out;
  }
  // The iterator also lists dot files, so a left-over temporary file shows whatever its name.
  std::set<std::string> folderEntries(const std::string &rel) const
  {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(at(rel))) out.insert(e.path().filename().string());
    return out;
  }

  // Must be declared before dir, which is initialised from it.
  kotest::TempFolder tmp{"kofs"};
  const std::string dir = tmp.path;
};

// Runs a block with the effective user switched to nobody when the tests run
// as root, whom file modes do not stop.
template<class F> void asUnprivileged(F f)
{
  // Asked once, before the switch: afterwards geteuid() would no longer give 0 and the way back
  // would be skipped.
  const bool root = geteuid() == 0;
  if (root)
  {
    // Only the effective id changes. The real id stays root, which is what allows the switch back.
    ASSERT_EQ(seteuid(65534), 0);
  }
  // f has to return normally, as the switch back comes after it.
  f();
  if (root)
  {
    ASSERT_EQ(seteuid(0), 0);
  }
}

KoBytes bytes(const std::string &s)
{
  return KoBytes(s.begin(), s.end());
}
} // namespace

TEST_F(KoFsTest, LoadAndSaveWholeFiles)
{
  KoLogCapture log;
  KoPath file(at("f.bin"));
  // The length is given because the text holds a zero byte; built from the literal alone, the
  // string would end after "a".
  std::string data("a\0b\xff", 4);
  EXPECT_TRUE(KoFs::saveFile(file, bytes(data)));
  EXPECT_EQ(read(file.str()), data);
  EXPECT_TRUE(KoFs::saveFile(file, std::string("second")));
  EXPECT_EQ(read(file.str()), "second");
  EXPECT_TRUE(KoFs::saveFile(file, std::string()));
  EXPECT_EQ(KoFs::getFileSize(file), 0);
  // The temporary file used on the way is gone.
  EXPECT_EQ(folderEntries(""), (std::set<std::string>{"f.bin"}));

  // Filled beforehand to show that a failed load leaves the caller's buffer as it was.
  KoBytes loaded(3, 'x');
  EXPECT_FALSE(KoFs::loadFile(KoPath(at("missing")), loaded));
  EXPECT_EQ(loaded, KoBytes(3, 'x'));

  // saveFile() does not create missing folders.
  EXPECT_FALSE(KoFs::saveFile(KoPath(at("no/such/f.bin")), std::string("x")));
  EXPECT_TRUE(log.hasPart("Couldn't save file " + at("no/such/f.bin") + ", errno "));
  // A folder in the way is not replaced.
  ASSERT_TRUE(KoFs::createDir(KoPath(at("d"))));
  EXPECT_FALSE(KoFs::saveFile(KoPath(at("d")), std::string("x")));
  EXPECT_TRUE(KoFs::dirExists(KoPath(at("d"))));
}

TEST_F(KoFsTest, FullTargetLeavesNoPartialFile)
{
  // A file-size limit makes writes past it fail as on a full disk.
  const std::string big(300000, 'b');
  write("src.bin", big);
  write("old.bin", "old");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error that the code can handle.
  sighandler_t prev = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // Only the soft limit is lowered; the hard one stays, so even an unprivileged process may raise
  // it again. 100000 is below the 300000 bytes written, so both operations fail part of the way
  // through.
  limit.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  KoLogCapture log;
  // The limit holds for the whole process, so the results are kept and checked once it is lifted.
  const bool copied = KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("copy.bin")), false);
  const bool saved1 = KoFs::saveFile(KoPath(at("old.bin")), big);

  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, prev);

  EXPECT_FALSE(copied);
  // The target did not exist before, so a copy that breaks off has to remove what it had written.
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("copy.bin"))));
  EXPECT_TRUE(log.hasPart("Couldn't copy file "));
  // The failed save leaves the old file whole and no temporary behind.
  EXPECT_FALSE(saved1);
  EXPECT_EQ(read(at("old.bin")), "old");
  EXPECT_EQ(folderEntries(""), (std::set<std::string>{"old.bin", "src.bin"}));
}

TEST_F(KoFsTest, ReadOnlyTargetIsLeftAlone)
{
  write("src.txt", "new");
  write("ro.txt", "old");
  // The unprivileged user must be able to pass through the folder to reach the files, but gets no
  // right to write in it.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(at("ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod(at("src.txt").c_str(), 0644), 0);
  // Starts as true, so the check below also fails if the block never ran.
  bool copied = true;
  asUnprivileged([&] { copied = KoFs::copyFile(KoPath(at("src.txt")), KoPath(at("ro.txt")), false); });
  EXPECT_FALSE(copied);
  EXPECT_EQ(read(at("ro.txt")), "old");
}

TEST_F(KoFsTest, CopyAndMove)
{
  std::string big(200000, '\0');
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats. A lost or shifted
  // piece shows unless it is off by a multiple of 256.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  write("src.bin", big);

  EXPECT_TRUE(KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("dup.bin")), false));
  EXPECT_EQ(read(at("dup.bin")), big);
  // A copy onto the source itself, by its name or through a hard link, is
  // refused and loses nothing.
  ASSERT_EQ(link(at("src.bin").c_str(), at("hard.bin").c_str()), 0);
  // Opening the target for writing would empty the source here, as both names lead to the same
  // file. A comparison of names would not notice the hard link.
  EXPECT_FALSE(KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("src.bin")), false));
  EXPECT_FALSE(KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("hard.bin")), false));
  EXPECT_EQ(read(at("src.bin")), big);
  // Copying over a longer file leaves no tail of the old contents.
  write("long.bin", std::string(300000, 'x'));
  // The old file has 300000 bytes and the new contents 200000, so without truncation 100000 old
  // bytes would remain.
  EXPECT_TRUE(KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("long.bin")), false));
  EXPECT_EQ(read(at("long.bin")), big);
  EXPECT_FALSE(KoFs::copyFile(KoPath(at("none")), KoPath(at("x")), true));
  // With false a missing target folder is an error, and the next check shows that not even "a" was
  // created on the way.
  EXPECT_FALSE(KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("a/b/c.bin")), false));
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("a"))));
  EXPECT_TRUE(KoFs::copyFile(KoPath(at("src.bin")), KoPath(at("a/b/c.bin")), true));
  EXPECT_EQ(read(at("a/b/c.bin")), big);

  write("m1", "one");
  write("m2", "two");
  // A move replaces an existing target file.
  EXPECT_TRUE(KoFs::moveFile(KoPath(at("m1")), KoPath(at("m2")), false));
  EXPECT_EQ(read(at("m2")), "one");
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("m1"))));
  // The failed move has to leave m2 in place, since the next call moves it.
  EXPECT_FALSE(KoFs::moveFile(KoPath(at("m2")), KoPath(at("x/y/m")), false));
  EXPECT_TRUE(KoFs::moveFile(KoPath(at("m2")), KoPath(at("x/y/m")), true));
  EXPECT_EQ(read(at("x/y/m")), "one");

  // Bare names work in the current folder whatever createFolders says.
  const KoPath cwd = KoFs::getCurrentDir();
  // The current folder belongs to the whole process, so it is set back below before the absolute
  // paths are checked.
  ASSERT_TRUE(KoFs::setCurrentDir(KoPath(dir)));
  // The system reports the current folder with links resolved, while dir may lead through one, so
  // the expected side is made canonical.
  EXPECT_EQ(KoFs::getCurrentDir().str(), std::filesystem::canonical(dir).string());
  EXPECT_TRUE(KoFs::copyFile(KoPath("src.bin"), KoPath("here.bin"), false));
  EXPECT_TRUE(KoFs::moveFile(KoPath("here.bin"), KoPath("there.bin"), false));
  EXPECT_TRUE(KoFs::setCurrentDir(cwd));
  EXPECT_EQ(read(at("there.bin")), big);
}

TEST_F(KoFsTest, TestsSizesTimesAndFolders)
{
  KoLogCapture log;
  write("f", "12345");
  ASSERT_EQ(symlink(dir.c_str(), at("link").c_str()), 0);
  // True for a folder too: this tests existence, not the kind of entry.
  EXPECT_TRUE(KoFs::fileExists(KoPath(dir)));
  EXPECT_TRUE(KoFs::fileExists(KoPath(at("f"))));
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("g"))));
  EXPECT_TRUE(KoFs::dirExists(KoPath(at("link"))));
  EXPECT_TRUE(KoFs::isDir(KoPath(dir)));
  EXPECT_FALSE(KoFs::isDir(KoPath(at("f"))));
  EXPECT_TRUE(KoFs::isWritable(KoPath(at("f"))));
  EXPECT_FALSE(KoFs::isWritable(KoPath(at("g"))));

  EXPECT_EQ(KoFs::getFileSize(KoPath(at("f"))), 5);
  // -1 marks the failure, as 0 is the proper size of an empty file.
  EXPECT_EQ(KoFs::getFileSize(KoPath(at("g"))), -1);
  EXPECT_TRUE(log.has("Couldn't get stat for file " + at("g")));

  EXPECT_TRUE(KoFs::setFileTime(KoPath(at("f")), 1500000000));
  EXPECT_EQ(KoFs::getFileTime(KoPath(at("f"))), 1500000000);
  struct stat st;
  ASSERT_EQ(stat(at("f").c_str(), &st), 0);
  // setFileTime() takes one time for the modification and sets the access time to 0.
  EXPECT_EQ(st.st_atime, 0);
  EXPECT_FALSE(KoFs::setFileTime(KoPath(at("g")), 1));
  // A missing file gives 0, which a caller cannot tell from a file dated at the epoch.
  EXPECT_EQ(KoFs::getFileTime(KoPath(at("g"))), 0);

  EXPECT_GT(KoFs::getFreeDiskSpace(KoPath(dir)), 0u);
  EXPECT_EQ(KoFs::getFreeDiskSpace(KoPath(at("g"))), 0u);

  // createTree creates only the missing tail; a file in the way fails it.
  ASSERT_TRUE(KoFs::createDir(KoPath(at("t"))));
  // createDir() fails on an existing folder, while createTree() further down accepts one.
  EXPECT_FALSE(KoFs::createDir(KoPath(at("t"))));
  EXPECT_TRUE(KoFs::createTree(KoPath(at("t/u/v"))));
  EXPECT_TRUE(KoFs::dirExists(KoPath(at("t/u/v"))));
  EXPECT_TRUE(KoFs::createTree(KoPath(at("t/u/v"))));
  EXPECT_FALSE(KoFs::createTree(KoPath(at("f/sub"))));
  // The message names the part that blocked the way, "f", and not the full path asked for.
  EXPECT_TRUE(log.has("Couldn't create folder " + at("f")));
  EXPECT_FALSE(KoFs::createTree(KoPath()));

  // Fails because t still holds u; removeDir() takes empty folders only.
  EXPECT_FALSE(KoFs::removeDir(KoPath(at("t"))));
  EXPECT_TRUE(KoFs::removeDir(KoPath(at("t/u/v"))));
  EXPECT_TRUE(KoFs::removeFile(KoPath(at("f"))));
  EXPECT_FALSE(KoFs::removeFile(KoPath(at("f"))));
}

TEST_F(KoFsTest, WellKnownPaths)
{
  const char *saved = getenv("TMPDIR");
  // A copy, because the setenv() calls below may invalidate the pointer from getenv(). After that,
  // saved serves only to tell whether the variable was set.
  const std::string keep = saved ? saved : "";
  // Set but empty is not the same as unset: the first gives an empty path, the second "/tmp".
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(KoFs::getTempDir().str(), "");
  unsetenv("TMPDIR");
  EXPECT_EQ(KoFs::getTempDir().str(), "/tmp");
  setenv("TMPDIR", (dir + "/").c_str(), 1);
  EXPECT_EQ(KoFs::getTempDir().str(), dir);
  EXPECT_EQ(KoFs::getTempFilePath("x.y").str(), dir + "/x.y");
  KoPath random = KoFs::getRandomTempFilePath();
  EXPECT_EQ(random.base().str(), dir);
  EXPECT_EQ(random.file().str().size(), 8u);
  EXPECT_EQ(random.file().str().find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  // Only a name is made up; no file is created for it.
  EXPECT_FALSE(KoFs::fileExists(random));

  {
    KoLogCapture log;
    KoTempHolder holder;
    EXPECT_TRUE(holder.init(bytes("secret")));
    EXPECT_EQ(holder.getPath().base().str(), dir);
    EXPECT_EQ(read(holder.getPath().str()), "secret");
    struct stat st;
    ASSERT_EQ(stat(holder.getPath().c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second init() is refused, and the first file stays with the holder.
    EXPECT_FALSE(holder.init(bytes("again")));
    EXPECT_TRUE(log.has("Temp holder already created"));
    // Kept beyond the block, where the holder's destructor must have removed the file.
    random = holder.getPath();
  }
  EXPECT_FALSE(KoFs::fileExists(random));

  if (saved)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");

  // Tied to the name of the test program, so renaming that breaks this check.
  EXPECT_EQ(KoFs::getCurrentExePath().file().str(), "updater_tests");
  EXPECT_TRUE(KoFs::getHomeDir().full());
}

namespace
{
class KoFsTreeTest : public KoFsTest
{
protected:
  // top/ holds dot files, a folder named with "[" and "*" beside a sibling
  // its name would match as a pattern, a link loop, a link to a folder
  // outside and a socket.
  void SetUp() override
  {
    KoFsTest::SetUp();
    write("top/a.txt", "a");
    write("top/b.bin", "b");
    write("top/.dot", "d");
    write("top/sub/c.txt", "c");
    write("top/sub/.hid/d.txt", "d");
    write("top/data/y.bin", "y");
    write("top/br[ack]*/e.txt", "e");
    write("top/brak/z.txt", "z");
    write("outside/keep.txt", "keep");
    // A relative link target is resolved from the folder holding the link, so "../sub" leads back
    // to top/sub itself.
    ASSERT_EQ(symlink("../sub", at("top/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(at("outside").c_str(), at("top/out").c_str()), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = at("top/sock");
    // sun_path is a small fixed array. The strict comparison leaves room for the terminating zero
    // that memcpy() copies along.
    ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
    memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(bind(s, (sockaddr *)&addr, sizeof(addr)), 0);
    // The socket file made by bind() stays on disk after the close.
    close(s);
  }
};
} // namespace

TEST_F(KoFsTreeTest, FindFilesAndDirs)
{
  using Set = std::set<std::string>;
  KoLogCapture log;
  const KoPath top(at("top"));
  EXPECT_EQ(under(KoFs::findFiles(top, "*", true)),
            (Set{"top/a.txt", "top/b.bin", "top/br[ack]*/e.txt", "top/brak/z.txt", "top/data/y.bin", "top/out/keep.txt",
                 "top/sock", "top/sub/c.txt", "top/sub/loop/c.txt"}));
  // The loop ends at the link met again.
  EXPECT_TRUE(log.has("Symlink " + at("top/sub/loop/loop") + " pointed to ../sub was already visited during search"));

  EXPECT_EQ(under(KoFs::findDirs(top, "*", true)),
            (Set{"top/br[ack]*", "top/brak", "top/data", "top/out", "top/sub", "top/sub/loop", "top/sub/loop/loop"}));
  // Without recursion the entries below sub are missing, its loop link included.
  EXPECT_EQ(under(KoFs::findDirs(top, "*", false)), (Set{"top/br[ack]*", "top/brak", "top/data", "top/out", "top/sub"}));

  // The mask applies at every level, and names with a dot need a dot mask.
  EXPECT_EQ(under(KoFs::findFiles(top, "*.bin", true)), (Set{"top/b.bin"}));
  EXPECT_EQ(under(KoFs::findFiles(top, ".*", false)), (Set{"top/.dot"}));
  EXPECT_EQ(under(KoFs::findFiles(KoPath(at("top/sub")), "*", std::set<std::string>{"*.txt"}, true)), Set{});
  EXPECT_EQ(under(KoFs::findFiles(top, "*", std::set<std::string>{"*.txt", "*/sock"}, true)),
            (Set{"top/b.bin", "top/data/y.bin"}));

  // The folder's own "[" and "*" are literal.
  EXPECT_EQ(under(KoFs::findFiles(KoPath(at("top/br[ack]*")), "*", true)), (Set{"top/br[ack]*/e.txt"}));
  // As a pattern "br?k" would match the existing brak; taken literally there is no such folder,
  // and the result is empty.
  EXPECT_EQ(under(KoFs::findFiles(KoPath(at("top/br?k")), "*", true)), Set{});
  // A mask that spans folders.
  EXPECT_EQ(under(KoFs::findFiles(top, "*/*.txt", false)),
            (Set{"top/br[ack]*/e.txt", "top/brak/z.txt", "top/out/keep.txt", "top/sub/c.txt"}));
  EXPECT_TRUE(KoFs::findFiles(KoPath(at("none")), "*", true).empty());
}

TEST_F(KoFsTreeTest, RemoveTreeStaysInside)
{
  KoLogCapture log;
  // The sibling that "br[ack]*" would match as a pattern survives.
  EXPECT_TRUE(KoFs::removeTree(KoPath(at("top/br[ack]*")), false));
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("top/br[ack]*"))));
  EXPECT_EQ(read(at("top/brak/z.txt")), "z");

  // Dot entries are not matched by "*", so their folders and the top stay.
  EXPECT_FALSE(KoFs::removeTree(KoPath(at("top")), false));
  EXPECT_TRUE(log.has("File " + at("top/a.txt") + " removed"));
  EXPECT_TRUE(log.has("Folder " + at("top/data") + " removed"));
  EXPECT_TRUE(log.has("Couldn't remove folder " + at("top/sub")));
  EXPECT_TRUE(log.has("Couldn't remove folder " + at("top")));
  // One blocked folder does not stop the removal: everything else matched by "*" is gone, and only
  // .dot and the folder around .hid are left.
  EXPECT_EQ(folderEntries("top"), (std::set<std::string>{".dot", "sub"}));
  EXPECT_EQ(folderEntries("top/sub"), (std::set<std::string>{".hid"}));
  // The links went, what they pointed to did not.
  EXPECT_EQ(read(at("outside/keep.txt")), "keep");

  // Clears the dot entries by other means, so nothing is left that "*" does not match and the next
  // removal can succeed.
  std::filesystem::remove(at("top/.dot"));
  std::filesystem::remove_all(at("top/sub/.hid"));
  // With true the contents go and the top folder itself stays; the call with false below removes
  // that too.
  EXPECT_TRUE(KoFs::removeTree(KoPath(at("top")), true));
  EXPECT_TRUE(KoFs::dirExists(KoPath(at("top"))));
  EXPECT_TRUE(folderEntries("top").empty());
  EXPECT_TRUE(KoFs::removeTree(KoPath(at("top")), false));
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("top"))));
}

TEST_F(KoFsTreeTest, RemoveTreeOfALinkRemovesTheLinkOnly)
{
  EXPECT_TRUE(KoFs::removeTree(KoPath(at("top/out")), true));
  EXPECT_TRUE(KoFs::removeTree(KoPath(at("top/out")), false));
  // The folder behind the link still exists, so a false here means that the link itself is gone
  // and not merely left dangling.
  EXPECT_FALSE(KoFs::fileExists(KoPath(at("top/out"))));
  EXPECT_EQ(read(at("outside/keep.txt")), "keep");
}
