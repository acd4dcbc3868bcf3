// The fake driver's shared call log: the texture and device parts record
// themselves through these, into fake_d3d::calls, and take the failure that
// fail_next chose (the line then ends with " -> fail").
#pragma once

class BaseTexture;

#include <mutex>
#include <string>

namespace fake_d3d_internal
{
extern int live_count, serial; // textures alive, and made so far (for names)
// Guards the call log: texture decoder threads upload and record beside the
// main thread.
extern std::mutex calls_mutex;

// Records one call; true when fail_next chose it.
bool record(const char *call, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Whether record writes a line: its arguments need building only then.
bool records_lines();
// Shader, program and declaration ids start again at 0.
void reset_device();
// A texture's name in the log ("null" for none).
const char *tex_name(BaseTexture *t);
// Appends " -> res" to the last recorded call.
void append_result(const std::string &res);
} // namespace fake_d3d_internal
