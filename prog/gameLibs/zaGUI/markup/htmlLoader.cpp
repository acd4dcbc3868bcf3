// The HTML conversion hooks of the markup loader, empty until a host installs one.
#include <zaGUI/htmlLoader.h>

namespace guihtmlloader
{
bool (*convertHtmlToDataBlock)(const char *file_name, DataBlock &out) = nullptr;
bool (*convertHtmlStringToDataBlock)(const char *text, DataBlock &out) = nullptr;
} // namespace guihtmlloader
