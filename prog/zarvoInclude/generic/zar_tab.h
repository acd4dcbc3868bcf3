// Tab: the engine's growable array bound to an allocator (see zar_tabBase.h).
#pragma once

#include <generic/zar_tabBase.h>

inline constexpr char zar_tab_header_path[] = "prog/zarvoInclude/generic/zar_tab";

template<typename T> class Tab : public TabImpl<T, zar_tab_header_path>
{
  using B = TabImpl<T, zar_tab_header_path>;

public:
  using B::B;
  Tab() : B(tmpmem) {}
};
