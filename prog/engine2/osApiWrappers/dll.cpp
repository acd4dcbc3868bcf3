// Shared libraries through dlopen.
#include <osApiWrappers/dll.h>

#include <dlfcn.h>

extern "C" void *os_dll_load(const char *path)
{
  // RTLD_LAZY leaves functions unbound until their first call, so an unresolved one may surface
  // only then.
  return dlopen(path, RTLD_LAZY);
}

extern "C" void *os_dll_get_symbol(void *handle, const char *name)
{
  return dlsym(handle, name);
}

extern "C" bool os_dll_close(void *handle)
{
  return handle && dlclose(handle) == 0;
}
