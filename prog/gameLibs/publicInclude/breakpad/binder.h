// The crash-report binder: a product description and a configuration for
// crash reporting, the crash handler that writes a minidump into a folder,
// dumps on request with an assertion record (for fatal errors), and after
// every dump an uploader program started in a child process with the dump's
// path and the product data on its command line. Three optional callbacks
// let the embedding program act before and after a dump.
//
// The crash path (filter, upload, the uploader's start) allocates nothing and
// takes no lock: everything it passes lives in the context made by init.
#pragma once

#include <generic/zar_dynTab.h>
#include <memory/memAlloc.h>
#include <util/str.h>

#include <stdint.h>

namespace minidump
{
class MinidumpDescriptor;
}

namespace breakpad
{
struct Product
{
  // With defaults: "0.0.0.0", "Unknown", the build time, the start time,
  // "dev" and no comments; without: six empty strings.
  explicit Product(bool defaults = true);

  String version{strmem}, name{strmem}, build_id{strmem}, startup_time{strmem}, release_channel{strmem}, comments{strmem};
};

// One dump; the texts are borrowed.
struct CrashInfo
{
  int hang;
  int64_t time; // seconds since 1970
  const char *crash_type;
  const char *message; // becomes the dump's assertion expression
  void *reserved0;
  const char *file;
  int line;
  void *reserved1;
  uint8_t requested; // set by dump()
  uint8_t written;   // whether the dump was written, before the post-dump callbacks
  const char *product_name;
};

typedef void (*Callback)(const CrashInfo &info);

struct Configuration
{
  uint8_t silent = 0; // passes "--silent 1" and suppresses post_dump_unless_silent_cb
  uint8_t flags[3] = {};
  String url{strmem}, user_agent{strmem};
  String dump_dir{".", strmem}; // must not be empty
  String log_file{strmem};
  DynTab<String> files{midmem};
  String uploader{strmem}; // empty: no upload
  String system_id{strmem}, stats_host{strmem}, crash_type{strmem};
  Callback post_dump_cb = nullptr;
  Callback post_dump_unless_silent_cb = nullptr;
  Callback pre_dump_cb = nullptr;
  int32_t reserved = 0;
};

// Copies both and installs the crash handler.
void init(const Product &product, const Configuration &configuration);
void shutdown();
bool is_enabled();
// The live copy, or null before init.
Configuration *get_configuration();
// Replaces the live product's strings that are not empty.
void configure(const Product &product);
void add_file_to_report(const char *path);
void remove_file_from_report(const char *path);
// Writes a minidump now and hands it to the uploader; returns to the caller.
void dump(const CrashInfo &info);

typedef bool (*FilterCb)(void *context);
typedef bool (*UploadCb)(const minidump::MinidumpDescriptor &descriptor, void *context, bool succeeded);
bool filter(void *context);
bool upload(const minidump::MinidumpDescriptor &descriptor, void *context, bool succeeded);
FilterCb get_filter_cb();
UploadCb get_upload_cb();
// The filter's completion of the crash record, and the post-dump steps.
void preprocess(void *context);
void postprocess(void *context);

enum
{
  MAX_CLI_ARGUMENTS = 255
};
} // namespace breakpad
