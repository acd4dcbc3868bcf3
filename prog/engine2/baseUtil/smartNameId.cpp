// The instances behind the SmartNameId tag types.
#include <util/smartNameId.h>

#include <memory/memAlloc.h>

GlobalNameMap GuiGlobalNameMap::nameMap("gui", midmem);
