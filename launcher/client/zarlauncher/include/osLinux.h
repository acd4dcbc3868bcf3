// The launcher's OS layer on Linux: a registry emulated in "registry.blk" in
// the current (launcher) folder, localised modal message boxes, starting
// programs and opening URLs, and the platform queries that are constant here.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

class String;

namespace os
{
// ---- emulated registry: one block per key path, values as parameters; every
// change saves the whole file. Safe from any thread.
bool reg_key_exists(const char *key);
bool reg_value_exists(const char *key, const char *name);
// Valid until the value changes.
const char *get_reg_string(const char *key, const char *name, const char *def);
// A stored 0 reads as the default.
int get_reg_int(const char *key, const char *name, int def);
int64_t get_reg_int64(const char *key, const char *name, int64_t def);
bool set_reg_string(const char *key, const char *name, const char *value);
bool set_reg_int(const char *key, const char *name, int value);
bool set_reg_int64(const char *key, const char *name, int64_t value);
bool delete_reg_key(const char *key);
bool delete_reg_value(const char *key, const char *name);
// Forgets the tree, so that the next operation loads the file again (for a
// process that moves to another launcher folder; the launcher never does).
void reset_registry();

// ---- message boxes; both arguments are localisation keys. Main thread only:
// elsewhere nothing is shown and a question answers no.
bool question_message(const char *text_key, const char *caption_key);
void info_message(const char *text_key, const char *caption_key);
void error_message(const char *text_key, const char *caption_key);
// The text a box shows for a key: "loc_override.blk" of the launcher's
// images, else the localisation table, else the table's placeholder.
const char *get_overriden_loc_text(const char *key);

// ---- programs. The child is not waited for; it enters the working folder
// itself, the launcher's own current folder never changes.
// The argument text is split at every space (empty pieces kept).
bool shell_execute(const char *program, const char *arguments, const char *working_folder, int flags);
// Arguments as given, each one argument of its own; those from index
// `logged` on are written to the log masked.
bool shell_execute_argv(const char *program, const std::vector<std::string> &args, const char *working_folder, size_t logged);
bool execute_process(const char *program, const char *arguments, const char *working_folder);
// Only http and https URLs, handed to "xdg-open" as one argument.
bool open_url(const char *url);

// ---- platform
String *get_exe_version(const char *file, char separator);
const char *get_platform_string();
bool is_steamos();
bool is_nvidia();
bool is_windows_xp();
bool is_windows_64bit();
bool is_windows_sse41();
// Whether another launcher runs on this launcher folder (app::current_dir).
// The first to ask holds a lock on "zarlauncher.lock" there for its life;
// the kernel drops it when the process ends, however it ends.
bool is_another_instance_running();
// Lets go of that lock: before the launcher starts itself again.
void release_instance_lock();
void minimize(bool on);
void restore_from_tray();
void set_tray_icon_tooltip(const char *text);
void set_win7_progress(int value);
void set_win7_error();
void display_tray_balloon(const char *title, const char *text);
void launch_from_vexa();
} // namespace os

// Appends the pieces of text between separators to out (empty pieces too).
void tokenize(const char *text, std::vector<std::string> &out, char separator);
