// The generated game, its web seed and its seeding peer; see gameFixture.h.
#include "gameFixture.h"
#include "downloaderKit.h"
#include "kopFixture.h"

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <openssl/evp.h>
#include <zip.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <stdio.h>
#include <string.h>

namespace kotest
{
namespace
{
// Content that does not compress and differs per file.
std::string noise(const std::string &seed, int64_t size)
{
  // The lowest bit is forced on because the shifts and XORs below turn a zero state into zero
  // again, which would fill the file with zeros.
  uint64_t x = std::hash<std::string>()(seed) | 1;
  // Whole words first, copied once, lowest byte first: quick to make in
  // instrumented builds too.
  std::vector<uint64_t> words(size_t(size + 7) / 8);
  for (uint64_t &w : words)
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    w = x;
  }
  // The word count is rounded up and the copy cut to size: 10 bytes take 2 words and use 10 of
  // their 16 bytes. The loop for big-endian hosts picks the bytes in the same order, so the
  // content does not depend on the host.
  std::string out(size_t(size), '\0');
  if (std::endian::native == std::endian::little)
    memcpy(out.data(), words.data(), out.size());
  else
    for (size_t i = 0; i < out.size(); ++i) out[i] = char(words[i / 8] >> (8 * (i % 8)));
  return out;
}

std::string hexOf(const unsigned char *md, unsigned n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i)
  {
    s += digits[md[i] >> 4];
    s += digits[md[i] & 15];
  }
  return s;
}

// Shares hexOf with fileSha1, so a digest of generated content can be compared as text with that
// of a file on disk.
std::string sha1Hex(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
  return hexOf(md, n);
}

std::string readAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A zip archive of the entries, as bytes.
std::string zipBytes(const std::string &scratch, const std::vector<std::pair<std::string, std::string>> &entries)
{
  int err = 0;
  zip_t *za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto &[name, content] : entries)
  {
    // The last argument leaves the buffer with the caller. libzip reads it only in zip_close, so
    // the entries must stay alive and unchanged until then.
    zip_source_t *src = zip_source_buffer(za, content.data(), content.size(), 0);
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("zip_file_add failed");
  }
  // The archive is written here and not before, so the file can be read back only after this
  // succeeds.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes = readAll(scratch);
  remove(scratch.c_str());
  return bytes;
}

lt::entry::list_type masks(std::initializer_list<const char *> list)
{
  lt::entry::list_type out;
  for (const char *m : list) out.emplace_back(std::string(m));
  return out;
}
HttpServerOptions smallBuffers()
{
  HttpServerOptions options;
  // 65536 bytes, which the server sets as the send buffer of each socket it accepts.
  options.sendBuffer = 64 << 10;
  return options;
}
} // namespace

// Reads in blocks of 64 KiB, so memory use does not grow with the file.
std::string fileSha1(const std::string &path)
{
  FILE *in = fopen(path.c_str(), "rb");
  // An empty string equals no 40-digit digest, so digestsMatch reports a missing file as a
  // mismatch.
  if (!in) return {};
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), in)) > 0;) EVP_DigestUpdate(ctx, buf, n);
  fclose(in);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return hexOf(md, len);
}

struct GameFixture::Impl
{
  GameOptions options;
  std::string root; // the content lives in root/game
  std::vector<File> files;
  std::string kop;
  // Small send buffers: what the servers count as sent stays close to what
  // the client has read.
  HttpServer web{smallBuffers()};
  std::unique_ptr<lt::session> peer;
  lt::torrent_handle seeding;

  HttpReply serve(const HttpRequest &request) const;
};

// Runs on the web server's connection threads, several at a time, and only reads the Impl. It
// opens the file anew for each request.
HttpReply GameFixture::Impl::serve(const HttpRequest &request) const
{
  // The seed's base, then the torrent's folder and the file's path.
  const size_t at = request.path.find("/game/");
  // Whatever stands before "/game/" is dropped: "/cdn/game/data/base.dat" is found at 4 and
  // becomes root + "/game/data/base.dat".
  if (at == std::string::npos) return HttpReply::text(404, "not found");
  const std::string path = root + request.path.substr(at);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return HttpReply::text(404, "not found");
  // The stream was opened at its end, so its position is the file's size.
  const int64_t size = int64_t(in.tellg());
  // Both ends are inclusive, as in the Range header, and start out as the whole file.
  int64_t first = 0, last = size - 1;
  HttpReply reply;
  const std::string range = request.header("Range");
  if (!range.empty())
  {
    // For "bytes=100-" only the first number is read, and last keeps the file's end. "bytes=0-99"
    // of a file of 150000 bytes gives 100 bytes and "bytes 0-99/150000". A start at or past the
    // end is answered with 416.
    if (sscanf(range.c_str(), "bytes=%ld-%ld", &first, &last) < 1 || first >= size) return HttpReply::text(416, "");
    if (last >= size) last = size - 1;
    reply.status = 206;
    reply.reason = "Partial Content";
    reply.headers.push_back(
        {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size)});
  }
  reply.body.resize(size_t(last - first + 1));
  in.seekg(first);
  in.read(reply.body.data(), std::streamsize(reply.body.size()));
  if (options.pace > 0)
  {
    reply.trickleBytes = 16384;
    // The pause after each slice of 16384 bytes: a pace of 1000000 gives 16384000 / 1000000 = 16
    // ms. It is at least 1 ms, so a very high pace is still held back a little.
    reply.trickleMs = int(std::max<int64_t>(1, 16384 * 1000 / options.pace));
  }
  return reply;
}

// Builds the tree in memory, makes the manifest from it, and then starts the two servers on the
// same content. The order matters: the seeding session loads the finished manifest, and both
// servers read the files below root.
GameFixture::GameFixture(const std::string &root, const GameOptions &options) : impl(std::make_unique<Impl>())
{
  impl->options = options;
  impl->root = root;
  const std::string zip = zipBytes(root + ".zip", options.zipEntries);
  struct Item
  {
    const char *path;
    const char *pack;
  };
  const Item items[] = {{"bin/game.bin", "-"},   {"data/base.dat", "-"},  {"data/extra.zip", "-"}, {"packs/a/a1.dat", "a"},
                        {"packs/a/a2.dat", "a"}, {"packs/b/b1.dat", "b"}, {"packs/c/c1.dat", "c"}};
  std::vector<TreeFile> tree;
  std::map<std::string, std::string> packOf;
  for (const Item &item : items)
  {
    TreeFile f;
    f.path = item.path;
    f.content = f.path == "data/extra.zip" ? zip : noise(item.path, options.fileSize);
    // Times are fixed by position, 1000 apart, so they differ between files and do not change from
    // run to run.
    f.mtime = 1600000000 + int64_t(tree.size()) * 1000;
    packOf[f.path] = item.pack;
    tree.push_back(f);
  }
  for (int i = 0; i < options.moreFiles; ++i)
  {
    TreeFile f;
    f.path = "data/more/" + std::to_string(i) + ".dat";
    f.content = noise(f.path, options.moreFileSize);
    f.mtime = 1600000000 + int64_t(tree.size()) * 1000;
    packOf[f.path] = "-";
    tree.push_back(f);
  }
  // serve looks for the name "game" in request paths, so the two must stay the same.
  lt::entry info = makeTorrentInfo(root, "game", tree, options.pieceSize);
  // The digests come from the generated content, not from the disk, so digestsMatch compares a
  // download with what was meant to be served.
  for (const TreeFile &f : tree) impl->files.push_back({f.path, sha1Hex(f.content), int64_t(f.content.size()), packOf[f.path]});

  lt::entry kop = kopDict(options.project, options.version, 2);
  kop["tags"]["bin"]["linux"] = masks({"*.zip"});
  // Pack "a" in the file list is the tag "pack_a" here. A new pack needs an item above and a tag
  // with a mask that covers its files.
  kop["tags"]["pack_a"]["linux"] = masks({"packs/a/*"});
  kop["tags"]["pack_b"]["linux"] = masks({"packs/b/*"});
  kop["tags"]["pack_c"]["linux"] = masks({"packs/c/*"});
  impl->kop = kotest::kopBytes(info, kop);

  impl->web.route("/*", [this](const HttpRequest &r) { return impl->serve(r); });

  lt::settings_pack pack;
  // Port 0 lets the system choose a free port, which peerPort reports.
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  // With discovery and port mapping off, a downloader finds this session only by being given its
  // address.
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  // Nothing here collects alerts, so none are requested.
  pack.set_int(lt::settings_pack::alert_mask, 0);
  pack.set_int(lt::settings_pack::send_socket_buffer_size, 64 << 10);
  if (options.pace > 0) pack.set_int(lt::settings_pack::upload_rate_limit, int(options.pace));
  impl->peer = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
  if (options.pace > 0)
  {
    lt::ip_filter all;
    all.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                 1u << static_cast<uint32_t>(lt::session::global_peer_class_id));
    impl->peer->set_peer_class_filter(all);
  }
  lt::add_torrent_params atp;
  // The session loads the very bytes that writeKop writes, so the seed and a downloader work from
  // the same info dictionary.
  atp.ti =
      std::make_shared<lt::torrent_info>(lt::span<const char>(impl->kop.data(), std::ptrdiff_t(impl->kop.size())), lt::from_span);
  atp.save_path = root;
  // Seed mode takes the files under root as complete without checking them first. Assigning the
  // flags also drops the default paused and auto-managed ones, so seeding starts at once.
  atp.flags = lt::torrent_flags::seed_mode;
  impl->seeding = impl->peer->add_torrent(std::move(atp));
  // The session opens its socket on its own thread, and the port reads 0 until then. Waiting here
  // means peerPort is usable once the constructor returns.
  if (!eventually([&] { return impl->peer->listen_port() != 0; }, 10000))
    throw std::runtime_error("the seeding session does not listen");
}

GameFixture::~GameFixture()
{
  // Stopping the server joins the threads that run serve, which must happen while the Impl they
  // use still exists.
  impl->web.stop();
  impl->peer.reset();
}

const GameOptions &GameFixture::options() const
{
  return impl->options;
}

const std::vector<GameFixture::File> &GameFixture::files() const
{
  return impl->files;
}

const std::string &GameFixture::kopBytes() const
{
  return impl->kop;
}

// Creates the folder if needed and replaces an earlier file. The stream closes on return, so the
// caller finds the file complete.
std::string GameFixture::writeKop(const std::string &folder) const
{
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + impl->options.project + ".kop";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(impl->kop.data(), std::streamsize(impl->kop.size()));
  return path;
}

// The base content always counts: with no extra files, {"a"} gives the base plus two files of
// fileSize bytes.
int64_t GameFixture::sizeOf(const std::set<std::string> &packs) const
{
  int64_t total = 0;
  for (const File &f : impl->files)
    if (f.pack == "-" || packs.count(f.pack)) total += f.size;
  return total;
}

::testing::AssertionResult GameFixture::digestsMatch(const std::string &folder, const std::set<std::string> &packs) const
{
  for (const File &f : impl->files)
  {
    // The manifest paths are looked up directly under folder, without the "game" level that the
    // servers use.
    const std::string path = folder + "/" + f.path;
    const bool wanted = f.pack == "-" || packs.count(f.pack);
    if (!wanted)
    {
      // A file from a pack that was not asked for is a failure even if its content is right.
      if (std::filesystem::exists(path)) return ::testing::AssertionFailure() << f.path << " was downloaded";
      continue;
    }
    const std::string digest = fileSha1(path);
    if (digest != f.sha1) return ::testing::AssertionFailure() << f.path << " has digest " << digest << ", not " << f.sha1;
  }
  return ::testing::AssertionSuccess();
}

std::string GameFixture::seedUrl() const
{
  // A web seed client appends the torrent's name and the file's path to this base. The "/cdn" part
  // only has to be something serve can skip.
  return impl->web.url("/cdn/");
}

HttpServer &GameFixture::web()
{
  return impl->web;
}

uint16_t GameFixture::peerPort() const
{
  return impl->peer->listen_port();
}

uint64_t GameFixture::webBytes() const
{
  // Counts the body bytes of every reply, those of error replies included.
  return impl->web.bodyBytesSent();
}

uint64_t GameFixture::peerBytes() const
{
  // Payload only, without the BitTorrent protocol's own messages, so it can be set against file
  // sizes.
  return uint64_t(impl->seeding.status().total_payload_upload);
}
} // namespace kotest
