// DynTab: the same array as Tab, a separate type for tables that the engine
// resizes at run time (file lists and the like).
#pragma once

#include <generic/zar_tabBase.h>

inline constexpr char zar_dynTab_header_path[] = "prog/zarvoInclude/generic/zar_dynTab";

template<typename T> class DynTab : public TabImpl<T, zar_dynTab_header_path>
{
  using B = TabImpl<T, zar_dynTab_header_path>;

public:
  using B::B;
  DynTab() : B(tmpmem) {}
};
