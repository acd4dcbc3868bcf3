// The "zarvo" table of scripts (running scripts, log, fatal errors,
// assertions, call-stack dumps, time) and the root functions that look for
// files: zd_file_exist, find_files, find_files_in_folder, find_files_ex.
#pragma once

namespace bindsquirrel
{
// Once after init_vm; a second call reuses the table and replaces its functions.
void register_zarvo_basic_api();
} // namespace bindsquirrel
