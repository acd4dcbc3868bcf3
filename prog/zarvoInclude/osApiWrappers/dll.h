// Shared libraries loaded at run time.
#pragma once

extern "C"
{
  // Lazy binding; null when the library cannot be loaded.
  void *os_dll_load(const char *path);
  void *os_dll_get_symbol(void *handle, const char *name);
  // True when the library was closed.
  bool os_dll_close(void *handle);
}
