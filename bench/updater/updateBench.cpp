// The update and the fast check of a large installed game.
//
// Update: a game of 100 files, one of which the new release changes (1% of
// the bytes). Ours is the downloader's update action, from its start until
// the torrent downloads (the decision, the resume synthesis and the engine
// taking that data); the peer is libtorrent adding the same torrent over the
// same files and rechecking them (force_recheck) until it downloads.
//
// Fast check: a game of zip archives unpacked in place. Ours is the
// downloader's fast check of the installation (sizes, times, and the CRC of
// every unpacked entry); the peer is libtorrent rechecking a torrent of the
// same unpacked entries with four hashing threads: both read every byte the
// archives unpack to and checksum it.
//
// Sizes default to 10 GiB and 5 GiB and can be scaled down through
// KOD_BENCH_UPDATE_MIB and KOD_BENCH_CHECK_MIB; the data lives under a
// temporary folder that is removed with the program.
#include "kodLoader.h"

#include <benchTemp.h>

#include <benchmark/benchmark.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A value that is missing, zero, negative or not a number falls back to `mib`. The shift turns MiB
// into bytes: "512" gives 512 << 20 = 536870912.
int64_t sizeFromEnv(const char *name, int64_t mib)
{
  const char *v = getenv(name);
  return (v && atoll(v) > 0 ? atoll(v) : mib) << 20;
}

// Bytes that do not compress, different per seed.
void noise(std::string &out, uint64_t seed)
{
  // The `| 1` keeps the state away from zero, where xorshift would stay for good; seed 0 starts
  // from 1.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull | 1;
  // Only whole groups of eight bytes are written, so up to seven bytes at the end keep what the
  // caller left there. With 107374182 bytes that is the last six.
  for (size_t i = 0; i + 8 <= out.size(); i += 8)
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    memcpy(&out[i], &x, 8);
  }
}

// Text-like bytes: sixteen letters, so that deflate halves them.
void letters(std::string &out, uint64_t seed)
{
  uint64_t x = seed * 0x9E3779B97F4A7C15ull | 1;
  for (size_t i = 0; i < out.size(); i += 16)
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Each 64-bit state yields sixteen letters, one per 4-bit group: 0 becomes 'a' and 15 becomes
    // 'p'. The second condition stops a last block that is shorter than sixteen bytes at the end
    // of the string.
    for (size_t k = 0; k < 16 && i + k < out.size(); ++k) out[i + k] = char('a' + ((x >> (4 * k)) & 15));
  }
}

// Returns the 20 raw digest bytes, not hex, which is the form the manifest's "sha1" entries take
// here.
std::string sha1(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char *>(md), n);
}

void writeFile(const std::string &path, const std::string &content, int64_t mtime)
{
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement. A
  // named stream still open at `utimensat` could flush later and move the modification time again.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), std::streamsize(content.size()));
  const timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Unlike `writeFile` this neither creates the parent folder nor sets a time, so the game's folder
// must exist by now.
void writeBytes(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// A callback that lets the benchmark wait for a state or a check's end.
class WaitCb final : public IKovala2DownloaderProjectCB
{
public:
  void onProjectState(int newState, int) override
  {
    set([&] { state = newState; });
  }
  void onProgress(float) override {}
  void onNetworkStatus(const Kovala2DownloaderNetStatus *) override {}
  void onPackComplete(const char *) override {}
  void onActionTerminated() override {}
  // The count is taken before the list is released, since this callback frees the lists it is
  // handed.
  void onBrokenFiles(IKovala2Strings *files) override
  {
    set([&] { broken = files->count(); });
    files->free();
  }
  void onFilesCheckDone() override
  {
    set([&] { broken = 0; });
  }
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int code) override
  {
    set([&] { error = code; });
  }
  void onTorrentPause(bool) override {}
  void onFilesToDownload(IKovala2Strings *files) override { files->free(); }

  // The condition runs with `lock` held, so it may read the fields but must not call `reset` or
  // `waitFor`, which take the same mutex. An error ends the wait early, and the result is then
  // false even if the condition holds too; ten minutes without either also gives false.
  template<class F> bool waitFor(F &&condition)
  {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::minutes(10), [&] { return condition() || error >= 0; }) && error < 0;
  }
  // Call this before the action starts: afterwards it could wipe out an answer that has already
  // come, and without it the last round's answer would end the next wait at once. `state` is kept,
  // so a caller that waits for a state must first see the project leave it.
  void reset()
  {
    std::lock_guard<std::mutex> g(lock);
    broken = -1;
    error = -1;
    preparing = engineChecked = false;
  }

  int state = 0;
  bool preparing = false;
  // The engine checked files after the action handed over to it.
  bool engineChecked = false;
  // -1 stands for no answer yet, 0 for a check that found nothing broken, and a positive value for
  // the number of broken files.
  long broken = -1;
  int error = -1;

private:
  // Changing the field under the mutex that `waitFor` sleeps on means that no change can slip
  // between its test of the condition and its sleep.
  template<class F> void set(F &&f)
  {
    std::lock_guard<std::mutex> g(lock);
    f();
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
};

// The port range covers eight ports, 46100 to 46107 for 46100, so `port` must not exceed 65528 or
// the upper end wraps around. No web seed or tracker is added, and the caller releases the loader
// with `free()`.
KodLoader *quietLoader(uint16_t port)
{
  KodLoader *loader = new KodLoader;
  loader->setListenInterface("127.0.0.1");
  loader->setLookupPorts(port, uint16_t(port + 7));
  loader->setDHT(false);
  loader->setLSD(false);
  loader->setPortMapping(false);
  loader->setDhtRouter("");
  return loader;
}

// ---------------------------------------------------------------- update

constexpr int FILES = 100;
// Index 50, so the file that differs between the releases is data/file050.bin.
constexpr int CHANGED = FILES / 2;
constexpr int64_t OLD_TIME = 1600000000, NEW_TIME = 1600500000;

// Leaves the old release on disk with the manifests of both releases beside it. The constructor's
// order matters: the new bytes must be there while their pieces are hashed, and the changed file
// is put back to its old content only afterwards.
struct UpdateSetup
{
  std::string dir, folder;
  int64_t total = 0;
  std::string kop; // the new release's manifest

  UpdateSetup()
  {
    dir = bench::TempPaths::get().make("kodupdate", true);
    // Programs and libraries that follow the XDG convention now keep their settings in the
    // temporary folder, not in the user's home.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    folder = dir + "/game";
    total = sizeFromEnv("KOD_BENCH_UPDATE_MIB", 10240);
    // The division drops a remainder: 10 GiB gives 107374182 bytes per file, 40 bytes short of the
    // total over all hundred.
    const int64_t each = total / FILES;
    std::vector<std::string> oldSha(FILES), newSha(FILES);
    std::string content(size_t(each), '\0');
    // The new release on disk first, for its piece hashes.
    for (int i = 0; i < FILES; ++i)
    {
      // The changed file is made from seed 1050 here and from seed 50 for the old release below;
      // the other files have the same bytes in both.
      noise(content, uint64_t(i) + (i == CHANGED ? 1000 : 0));
      newSha[size_t(i)] = sha1(content);
      writeFile(path(i), content, i == CHANGED ? NEW_TIME : OLD_TIME);
    }
    lt::file_storage fs;
    // This takes in whatever lies in the folder, so the manifests must not be written there before
    // it.
    lt::add_files(fs, folder);
    // Canonical files start on piece boundaries, with pad files between them, so a changed file
    // spoils no neighbour's piece: at the default size it covers 26 pieces of 4 MiB. The
    // modification times just set on disk go into the torrent as well.
    lt::create_torrent ct(
        fs, 4 << 20, lt::create_torrent::v1_only | lt::create_torrent::canonical_files | lt::create_torrent::modification_time);
    // The torrent's name is the last part of the folder, "game", so its paths are resolved from
    // the parent folder.
    lt::set_piece_hashes(ct, dir);
    lt::entry info = ct.generate()["info"];
    // The old manifest starts as a copy of the new dictionary, piece hashes included; only the
    // files' digests and times are made different.
    lt::entry oldInfo = info;
    addSha(info, newSha);
    noise(content, uint64_t(CHANGED));
    oldSha = newSha;
    oldSha[size_t(CHANGED)] = sha1(content);
    // The dictionary carries the new time for the changed file, so the old time is forced on every
    // real file, to match what is installed.
    addSha(oldInfo, oldSha, OLD_TIME);
    // Then the old release installed in its place.
    writeFile(path(CHANGED), content, OLD_TIME);
    kop = kopBytes(info, "2.0");
    writeBytes(folder + "/proj.kop", kop);
    writeBytes(folder + "/proj_old.kop", kopBytes(oldInfo, "1.0"));
    // Flushes the setup's writes now, so that their write-back does not fall into the measured
    // time.
    sync();
  }
  std::string path(int i) const
  {
    char name[64];
    snprintf(name, sizeof(name), "/data/file%03d.bin", i);
    return folder + name;
  }
  // Digests are matched to files by position, which works because the zero-padded names sort in
  // index order. There must be one digest for each file that is not padding. A `forceTime` of 0
  // leaves the times alone.
  static void addSha(lt::entry &info, const std::vector<std::string> &digests, int64_t forceTime = 0)
  {
    int k = 0;
    for (lt::entry &f : info["files"].list())
    {
      const lt::entry *attr = f.find_key("attr");
      // Pad files carry 'p' in "attr" and have no digest; skipping them before `k` advances keeps
      // the later digests in step.
      if (attr && attr->string().find('p') != std::string::npos) continue;
      f["sha1"] = digests[size_t(k++)];
      if (forceTime) f["mtime"] = lt::entry::integer_type(forceTime);
    }
  }
  static std::string kopBytes(const lt::entry &info, const std::string &version)
  {
    lt::entry top(lt::entry::dictionary_t);
    top["info"] = info;
    top["kop"]["project"] = "proj";
    top["kop"]["version"] = version;
    top["kop"]["kop_version"] = lt::entry::integer_type(2);
    std::string out;
    lt::bencode(std::back_inserter(out), top);
    return out;
  }
  // What an update leaves that would make the next one a full check.
  void reset() const
  {
    // Removing a file that does not exist is no error, so this also works before the first update.
    fs::remove(folder + "/proj.kop.update");
    fs::remove(folder + "/proj.kop.resume");
  }
};

// Hands out the pointer itself so that the peer benchmark can drop the setup. A call after that
// builds all the data again.
std::unique_ptr<UpdateSetup> &updateSetup()
{
  static std::unique_ptr<UpdateSetup> s;
  if (!s) s = std::make_unique<UpdateSetup>();
  return s;
}

void BM_Update_ours(benchmark::State &state)
{
  UpdateSetup &s = *updateSetup();
  WaitCb cb;
  KodLoader *loader = quietLoader(46100);
  IKovala2DownloaderProject *p = loader->registerProject("proj", s.folder.c_str(), &cb);
  for (auto _ : state)
  {
    state.PauseTiming();
    s.reset();
    cb.reset();
    state.ResumeTiming();
    p->update();
    // With nowhere to fetch from, the project stays in this state and the changed file keeps its
    // old bytes for the next round and for the peer.
    if (!cb.waitFor([&] { return cb.state == KOVALA2_DL_DOWNLOADING; })) state.SkipWithError("the update failed");
    if (cb.engineChecked) state.SkipWithError("the engine checked the files");
    state.PauseTiming();
    p->stop();
    // The wait matters beyond tidiness: `WaitCb::reset` keeps `state`, so a leftover downloading
    // state would end the next round's measurement at once.
    cb.waitFor([&] { return cb.state == KOVALA2_DL_IDLE; });
    p->shutdown();
    state.ResumeTiming();
  }
  // The loader must go before `cb`, which it was given a pointer to, leaves scope.
  loader->free();
  s.reset();
  state.SetBytesProcessed(state.iterations() * s.total);
}

void BM_Update_peer(benchmark::State &state)
{
  UpdateSetup &s = *updateSetup();
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:46120");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status);
  lt::session session{lt::session_params(std::move(pack))};
  // Parsed once outside the timed loop and shared by the rounds, so that the peer pays for the
  // recheck and not for reading the manifest.
  const auto ti =
      std::make_shared<lt::torrent_info>(lt::span<const char>(s.kop.data(), std::ptrdiff_t(s.kop.size())), lt::from_span);
  for (auto _ : state)
  {
    lt::add_torrent_params atp;
    atp.ti = ti;
    // The torrent is named "game", so saving into the parent folder lands on the installed files.
    atp.save_path = s.dir;
    lt::torrent_handle t = session.add_torrent(std::move(atp));
    t.force_recheck();
    for (;;)
    {
      const lt::torrent_status st = t.status();
      if (st.state != lt::torrent_status::checking_files && st.state != lt::torrent_status::checking_resume_data) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.PauseTiming();
    // A full set of pieces would mean that the old release is not what lies on disk, and the
    // comparison would be void.
    if (t.status().num_pieces == ti->num_pieces()) state.SkipWithError("the changed file was taken as present");
    // Removal is asynchronous and leaves the files in place. The loop below waits for it, or the
    // next `add_torrent` could meet the same torrent still in the session.
    session.remove_torrent(t);
    while (session.get_torrents().size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * s.total);
  // The next benchmark needs the room.
  fs::remove_all(s.folder);
  // Destroys the object that `s` refers to, so every use of `s` has to come before this line.
  updateSetup().reset();
}

// ---------------------------------------------------------------- fast check

constexpr int ARCHIVES = 10, ENTRIES = 8;

// Builds ten archives of eight entries, each entry also lying unpacked beside its archive, and two
// descriptions of them: a manifest listing the archives for the downloader, and a torrent listing
// the entries for libtorrent. At the default size an entry is 5120 / 80 = 64 MiB.
struct CheckSetup
{
  std::string dir, folder;
  std::vector<std::string> zips;
  // A torrent of every unpacked entry (folder "data"), for the peer.
  std::string entriesTorrent;
  int64_t total = 0;

  CheckSetup()
  {
    dir = bench::TempPaths::get().make("kodcheck", true);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    folder = dir + "/game";
    total = sizeFromEnv("KOD_BENCH_CHECK_MIB", 5120);
    const int64_t each = total / (ARCHIVES * ENTRIES);
    lt::entry::list_type files, entryFiles;
    // One buffer per entry, because libzip does not copy a buffer source and reads it only in
    // `zip_close`. A single shared buffer would put the last entry's bytes into all eight. At the
    // default size this holds 512 MiB.
    std::vector<std::string> contents(ENTRIES, std::string(size_t(each), '\0'));
    for (int a = 0; a < ARCHIVES; ++a)
    {
      char name[64];
      snprintf(name, sizeof(name), "data/pack%02d.zip", a);
      const std::string zipPath = folder + "/" + name;
      fs::create_directories(fs::path(zipPath).parent_path());
      int err = 0;
      zip_t *za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
      std::vector<std::string> names;
      for (int e = 0; e < ENTRIES; ++e)
      {
        // Seeds run from 0 to 79 over all archives, so no two entries share a seed.
        letters(contents[size_t(e)], uint64_t(a * ENTRIES + e));
        char entry[64];
        snprintf(entry, sizeof(entry), "pack%02d/entry%d.dat", a, e);
        names.push_back(entry);
        zip_source_t *src = zip_source_buffer(za, contents[size_t(e)].data(), contents[size_t(e)].size(), 0);
        const zip_int64_t index = zip_file_add(za, entry, src, ZIP_FL_OVERWRITE);
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
        zip_file_set_mtime(za, zip_uint64_t(index), time_t(OLD_TIME), 0);
      }
      if (zip_close(za) != 0) abort();
      // Reopened to learn the entry times as the archive gives them back, since zip's classic time
      // field counts in steps of two seconds. The unpacked files get exactly those times.
      za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
      for (int e = 0; e < ENTRIES; ++e)
      {
        zip_stat_t st;
        zip_stat(za, names[size_t(e)].c_str(), 0, &st);
        writeFile(folder + "/data/" + names[size_t(e)], contents[size_t(e)], int64_t(st.mtime));
        char entry[64];
        snprintf(entry, sizeof(entry), "entry%d.dat", e);
        lt::entry f(lt::entry::dictionary_t);
        f["length"] = lt::entry::integer_type(each);
        // For "data/pack03.zip", skipping five characters and taking six gives "pack03", the
        // folder the entry was unpacked into.
        f["path"] = lt::entry::list_type{lt::entry(std::string(name + 5, 6)), lt::entry(std::string(entry))};
        entryFiles.push_back(f);
      }
      zip_discard(za);
      // Set once the archive is finished, because writing it would move the time away from the
      // "mtime" that the manifest states below.
      const timespec times[2] = {{time_t(OLD_TIME), 0}, {time_t(OLD_TIME), 0}};
      utimensat(AT_FDCWD, zipPath.c_str(), times, 0);
      zips.push_back(zipPath);

      lt::entry f(lt::entry::dictionary_t);
      f["length"] = lt::entry::integer_type(fs::file_size(zipPath));
      f["path"] = lt::entry::list_type{lt::entry("data"), lt::entry(std::string(name + 5))};
      f["sha1"] = std::string(20, 'x'); // the check compares no hashes
      f["mtime"] = lt::entry::integer_type(OLD_TIME);
      files.push_back(f);
    }
    lt::entry top(lt::entry::dictionary_t);
    top["info"]["files"] = files;
    top["info"]["name"] = "game";
    top["info"]["piece length"] = lt::entry::integer_type(4 << 20);
    top["info"]["pieces"] = std::string(20, '\0'); // nor pieces
    top["kop"]["project"] = "proj";
    top["kop"]["version"] = "1.0";
    top["kop"]["kop_version"] = lt::entry::integer_type(2);
    top["kop"]["tags"]["bin"]["linux"] = lt::entry::list_type{lt::entry("*.zip")};
    std::string out;
    lt::bencode(std::back_inserter(out), top);
    writeBytes(folder + "/proj.kop", out);

    // Pieces that match nothing: the recheck hashes every byte all the same.
    const int64_t piece = 4 << 20;
    lt::entry peer(lt::entry::dictionary_t);
    peer["info"]["files"] = entryFiles;
    peer["info"]["name"] = "data";
    peer["info"]["piece length"] = lt::entry::integer_type(piece);
    // One 20-byte hash per piece, rounded up: 5 GiB in pieces of 4 MiB makes 1280 pieces and 25600
    // bytes.
    peer["info"]["pieces"] = std::string(size_t((each * ARCHIVES * ENTRIES + piece - 1) / piece) * 20, '\0');
    lt::bencode(std::back_inserter(entriesTorrent), peer);
    sync();
  }
};

CheckSetup &checkSetup()
{
  static CheckSetup s;
  return s;
}

void BM_FastCheck_ours(benchmark::State &state)
{
  CheckSetup &s = checkSetup();
  WaitCb cb;
  KodLoader *loader = quietLoader(46140);
  IKovala2DownloaderProject *p = loader->registerProject("proj", s.folder.c_str(), &cb);
  for (auto _ : state)
  {
    cb.reset();
    p->checkFilesFast();
    // Any answer ends the wait, broken files included, and only zero broken files counts as a
    // pass.
    if (!cb.waitFor([&] { return cb.broken >= 0; }) || cb.broken != 0) state.SkipWithError("the check failed");
  }
  loader->free();
  state.SetBytesProcessed(state.iterations() * s.total);
}

void BM_FastCheck_peer(benchmark::State &state)
{
  CheckSetup &s = checkSetup();
  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:46142");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_int(lt::settings_pack::hashing_threads, 4);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status);
  lt::session session{lt::session_params(std::move(pack))};
  const auto ti = std::make_shared<lt::torrent_info>(
      lt::span<const char>(s.entriesTorrent.data(), std::ptrdiff_t(s.entriesTorrent.size())), lt::from_span);
  for (auto _ : state)
  {
    lt::add_torrent_params atp;
    atp.ti = ti;
    // This torrent is named "data", so it is saved into the game's folder and finds the unpacked
    // entries in data/packNN.
    atp.save_path = s.folder;
    lt::torrent_handle t = session.add_torrent(std::move(atp));
    t.force_recheck();
    for (;;)
    {
      const lt::torrent_status st = t.status();
      // Leaving both checking states marks the end of the recheck. Polling every 2 ms adds at most
      // about that much to a round.
      if (st.state != lt::torrent_status::checking_files && st.state != lt::torrent_status::checking_resume_data) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    state.PauseTiming();
    session.remove_torrent(t);
    while (session.get_torrents().size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * s.total);
}
} // namespace

// Real time is measured because the work runs on other threads, which the calling thread's CPU
// time would miss.
BENCHMARK(BM_Update_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Keep this after the downloader's case: it deletes the installed game when it ends, and running
// it first would make the other build the data anew. The fixed iteration count also avoids trial
// calls, each of which would do the same.
BENCHMARK(BM_Update_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FastCheck_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FastCheck_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
