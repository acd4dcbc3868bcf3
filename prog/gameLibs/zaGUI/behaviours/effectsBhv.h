// zagui::EffectsBhv: the standard behaviour "effects".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class EffectsBhv final : public StdBhvBase
{
public:
  constexpr EffectsBhv() : StdBhvBase("effects", 0x810000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern EffectsBhv effectsBhv_obj;
} // namespace zagui
