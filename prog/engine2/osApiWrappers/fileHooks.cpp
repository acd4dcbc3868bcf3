// The file layer's hooks and its search order switch; no hook is installed
// until an application sets one.
#include <osApiWrappers/aux_/fileHooks.h>

bool vromfs_first_priority = true;
bool (*zar_on_file_pre_open)(const char *name) = nullptr;
void (*zar_on_file_open)(const char *name, FILE *f) = nullptr;
void (*zar_on_file_close)(FILE *f) = nullptr;
void (*zar_on_file_not_found)(const char *name) = nullptr;
bool (*zar_on_read_error_cb)(FILE *f, long offset, int length) = nullptr;
