// The launcher's file images and the loose assets folder.
#include "fileManager.h"

#include "launcherFolder.h"

#include <ioSys/memIo.h>
#include <testSupport/logRecorder.h>
#include <testSupport/vromfsWriter.h>

#include <gtest/gtest.h>

#include <fstream>

using launchertest::LauncherFolder;

namespace
{
// Reads from the stream's current position, so it needs a stream at its start and leaves it at the
// end. The same stream is handed out again later, which makes the rewind in getFileHandle matter.
std::string contents(MemGeneralLoadCB *s)
{
  std::string out(size_t(s->size()), '\0');
  s->read(out.data(), s->size());
  return out;
}

// Writes a Zstd image, unlike the plain image() call in the mount test. The temporary ofstream is
// closed at the end of its statement, so the bytes are written out before a caller opens the file.
void writeImage(const LauncherFolder &folder, const std::string &name, const testsupport::VromfsWriter &w)
{
  const testsupport::Bytes img = w.image({.pack = testsupport::VromfsPack::Zstd});
  std::ofstream(folder.file(name), std::ios::binary).write((const char *)img.data(), (std::streamsize)img.size());
}
} // namespace

// Images stay mounted for the process: these names are this test's own.
TEST(FileManager, ServesTheImagesFilesUnderDorovi)
{
  LauncherFolder folder;
  writeImage(folder, "launcher.vromfs.bin",
             testsupport::VromfsWriter().add("dorovi/fm_image_props.blk", "caption:t=\"x\"").add("fm_outside.txt", "no"));
  testsupport::LogRecorder log;
  FileManager fm("launcher.vromfs.bin");
  EXPECT_TRUE(log.withFmt("failed to load vromfs: %s").empty());
  MemGeneralLoadCB *s = fm.getFileHandle("fm_image_props.blk");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(contents(s), "caption:t=\"x\"");
  // contents() has read the stream to its end, so tell() at 0 below proves that the request
  // rewound it. A holder of an earlier handle loses its position the same way.
  EXPECT_EQ(fm.getFileHandle("fm_image_props.blk"), s) << "the same stream, rewound";
  EXPECT_EQ(s->tell(), 0);
  EXPECT_EQ(fm.getFileHandle("fm_outside.txt"), nullptr) << "only files under dorovi/";
  EXPECT_EQ(fm.getFileHandle("fm_missing.txt"), nullptr);
  EXPECT_EQ(fm.getFileHandle(""), nullptr);
  EXPECT_EQ(fm.getFileHandle(nullptr), nullptr);
}

TEST(FileManager, FallsBackToTheAssetsFolder)
{
  // No image is written here. The second log line shows that the loose files are looked up in a
  // directory that bears the image's own path.
  LauncherFolder folder;
  folder.asset("fm_assets.txt", "loose");
  folder.asset("sub/fm_nested.txt", "deep");
  folder.asset("scripts/fm_no_dot", "plain");
  testsupport::LogRecorder log;
  FileManager fm("launcher.vromfs.bin");
  EXPECT_TRUE(log.hasText("failed to load vromfs: launcher.vromfs.bin"));
  EXPECT_TRUE(log.hasText("Using assets directory: " + folder.file("launcher.vromfs.bin")));
  ASSERT_NE(fm.getFileHandle("fm_assets.txt"), nullptr);
  EXPECT_EQ(contents(fm.getFileHandle("fm_assets.txt")), "loose");
  ASSERT_NE(fm.getFileHandle("sub/fm_nested.txt"), nullptr);
  EXPECT_EQ(contents(fm.getFileHandle("sub/fm_nested.txt")), "deep");
  ASSERT_NE(fm.getFileHandle("scripts/fm_no_dot"), nullptr);
}

TEST(FileManager, WithNeitherEveryRequestIsEmpty)
{
  // With nothing at the image's path, neither a file nor a directory, the constructor logs both
  // failures and still yields an object that can be asked for files.
  LauncherFolder folder;
  testsupport::LogRecorder log;
  FileManager fm("launcher.vromfs.bin");
  EXPECT_TRUE(log.hasText("failed to load vromfs: launcher.vromfs.bin"));
  EXPECT_TRUE(log.hasText("failed to open directory: " + folder.file("launcher.vromfs.bin")));
  EXPECT_EQ(fm.getFileHandle("fm_anything.txt"), nullptr);
}

TEST(FileManager, MountTableKeepsOneRowPerImage)
{
  LauncherFolder folder;
  writeImage(folder, "fm_extra.vromfs.bin", testsupport::VromfsWriter().add("fm_extra_file.txt", "extra"));
  testsupport::LogRecorder log;
  EXPECT_FALSE(FileManager::mountVrom(folder.file("fm_none.vromfs.bin").c_str(), "x"));
  EXPECT_TRUE(log.hasText("Vfsrom file not found: " + folder.file("fm_none.vromfs.bin")));
  // Packs open for reading on demand take stored images only.
  writeImage(folder, "fm_zstd.vromfs.bin", testsupport::VromfsWriter().add("a", "b"));
  EXPECT_FALSE(FileManager::mountVrom(folder.file("fm_zstd.vromfs.bin").c_str(), "x"));
  EXPECT_TRUE(log.hasText("Could not open vfsrom pack " + folder.file("fm_zstd.vromfs.bin")));
  // Unmounting a path whose mount has just failed must return normally.
  FileManager::unmountVrom(folder.file("fm_zstd.vromfs.bin").c_str());

  const testsupport::Bytes img = testsupport::VromfsWriter().add("fm_pack_file.txt", "packed").image();
  std::ofstream(folder.file("fm_pack.vromfs.bin"), std::ios::binary).write((const char *)img.data(), (std::streamsize)img.size());
  EXPECT_TRUE(FileManager::mountVrom(folder.file("fm_pack.vromfs.bin").c_str(), "mnt"));
  // The row belongs to the image's path, so a second mount point for the same path succeeds, and
  // the one unmount below names the path and no mount point.
  EXPECT_TRUE(FileManager::mountVrom(folder.file("fm_pack.vromfs.bin").c_str(), "mnt2")) << "mounted again in its row";
  EXPECT_TRUE(log.hasText("mounted " + folder.file("fm_pack.vromfs.bin") + " to mnt2"));
  FileManager::unmountVrom(folder.file("fm_pack.vromfs.bin").c_str());
}
