// zarlauncher_demoImage: writes the demo launcher's image.
//
//   demoImage <out/launcher.vromfs.bin> [--demo <launcher/demo>] [--res <res folder>] [--version <text>]
//
// Exit status 0 when written, 1 when a source is missing or the file cannot
// be written, 2 for a wrong command line.
#include <demoImage.h>

#include <testSupport/picture.h>

#include <filesystem>
#include <stdio.h>
#include <string.h>
#include <string>

int main(int argc, char **argv)
{
  demo_image::Sources src;
  src.demoDir = ZARVO_LAUNCHER_DEMO_DIR;
  src.resDir = ZARVO_LAUNCHER_RES_DIR;
  std::string out;
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    if ((a == "--demo" || a == "--res" || a == "--version") && i + 1 < argc)
      (a == "--demo" ? src.demoDir : a == "--res" ? src.resDir : src.version) = argv[++i];
    else if (a.rfind("--", 0) != 0 && out.empty())
      out = a;
    else
    {
      fprintf(stderr, "demoImage: unknown argument %s\n", argv[i]);
      out.clear();
      break;
    }
  }
  if (out.empty())
  {
    fprintf(stderr, "usage: demoImage <out/launcher.vromfs.bin> [--demo <folder>] [--res <folder>] [--version <text>]\n");
    return 2;
  }
  testsupport::Bytes image;
  std::string err;
  std::error_code ec;
  if (std::filesystem::path(out).has_parent_path())
    std::filesystem::create_directories(std::filesystem::path(out).parent_path(), ec);
  if (!demo_image::image_bytes(src, image, &err) || !testsupport::write_output_file(out, image, &err))
  {
    fprintf(stderr, "demoImage: %s\n", err.c_str());
    return 1;
  }
  printf("Demo image: %s (%zu bytes)\n", out.c_str(), image.size());
  return 0;
}
