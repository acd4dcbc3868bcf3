// Temporary folders. Each live shared folder has a depth (how many other
// shared ones were alive when it was made) and publishes its path as
// ZAR_TEST_DIR_<depth>: a death-test child makes its folders in the same order
// as the parent, so depth picks the right one even when a test holds several.
#include <testSupport/tempDir.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string.h>

namespace testsupport
{
namespace
{
std::atomic<int> g_depth{0};

std::string env_name(int depth)
{
  return "ZAR_TEST_DIR_" + std::to_string(depth);
}

// Removes the tree even where a test took away the owner's permissions.
void remove_tree(const std::string &path)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}
} // namespace

TempDir::TempDir(Sharing sharing)
{
  if (sharing == WithDeathTestChildren)
  {
    depth = g_depth++;
    if (const char *inherited = getenv(env_name(depth).c_str()))
    {
      path = inherited;
      return;
    }
  }
  char tmpl[] = "/tmp/zartestXXXXXX";
  if (!mkdtemp(tmpl))
  {
    if (depth >= 0) g_depth--;
    throw std::runtime_error(std::string("mkdtemp: ") + strerror(errno));
  }
  path = tmpl;
  owner = true;
  if (depth >= 0) setenv(env_name(depth).c_str(), path.c_str(), 1);
}

TempDir::~TempDir()
{
  if (depth >= 0)
  {
    g_depth--;
    if (owner) unsetenv(env_name(depth).c_str());
  }
  if (owner) remove_tree(path);
}

std::string TempDir::file(std::string_view rel) const
{
  return path + "/" + std::string(rel);
}

std::string TempDir::put(std::string_view rel, std::string_view content) const
{
  std::string full = file(rel);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ec);
  write_file(full, content);
  return full;
}

std::string TempDir::put(std::string_view rel, const Bytes &content) const
{
  return put(rel, std::string_view((const char *)content.data(), content.size()));
}

std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, std::string_view data)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f.write(data.data(), (std::streamsize)data.size()) || !f.flush()) throw std::runtime_error("cannot write " + path);
}
} // namespace testsupport
