// zagui::MultiLayerImageBhv: the standard behaviour "multiLayerImage".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class MultiLayerImageBhv final : public StdBhvBase
{
public:
  constexpr MultiLayerImageBhv() : StdBhvBase("multiLayerImage", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern MultiLayerImageBhv multiLayerImageBhv_obj;
} // namespace zagui
