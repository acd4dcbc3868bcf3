// Temporary folders for the updater's tests.
#include "tempFolder.h"

#include <errno.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string.h>

namespace kotest
{
namespace
{
// Creates a uniquely named folder, writes test files beneath it and deletes the tree at the end;
// mkdtemp fills in the six X in place, so templ then holds the real path.
std::string make_folder(const std::string &prefix)
{
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make " + templ + ": " + strerror(errno));
  return templ;
}
} // namespace

TempFolder::TempFolder(const std::string &prefix) : path(make_folder(prefix)) {}

TempFolder::~TempFolder()
{
  namespace fs = std::filesystem;
  std::error_code ec;
  // Comes before remove_all, which cannot empty a folder its owner may not enter. Errors go to ec
  // because a destructor must not throw.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

std::string TempFolder::put(const std::string &rel, const std::string &content) const
{
  const std::string file = at(rel);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  // A failed folder creation or open also ends up here, as does a write error still buffered.
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
  return file;
}
} // namespace kotest
