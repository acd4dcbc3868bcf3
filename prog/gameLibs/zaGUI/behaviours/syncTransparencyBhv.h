// zagui::SyncTransparencyBhv: the standard behaviour "syncTransparency".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SyncTransparencyBhv final : public StdBhvBase
{
public:
  constexpr SyncTransparencyBhv() : StdBhvBase("syncTransparency", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SyncTransparencyBhv syncTransparencyBhv_obj;
} // namespace zagui
