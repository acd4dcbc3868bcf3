// zagui::ProgressBarBhv: the standard behaviour "progress".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ProgressBarBhv final : public StdBhvBase
{
public:
  constexpr ProgressBarBhv() : StdBhvBase("progress", 0x110000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ProgressBarBhv progressBarBhv_obj;
} // namespace zagui
