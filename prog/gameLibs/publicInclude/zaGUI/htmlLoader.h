// Hooks that turn HTML into scene markup. Null unless the host installs a
// converter; the library carries none, and loading HTML without one is an
// error of the loader.
#pragma once

class DataBlock;

namespace guihtmlloader
{
extern bool (*convertHtmlToDataBlock)(const char *file_name, DataBlock &out);
extern bool (*convertHtmlStringToDataBlock)(const char *text, DataBlock &out);
} // namespace guihtmlloader
