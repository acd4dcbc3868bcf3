// zagui::AccessKeyBhv: the standard behaviour "accesskey".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class AccessKeyBhv final : public StdBhvBase
{
public:
  constexpr AccessKeyBhv() : StdBhvBase("accesskey", 0x20000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern AccessKeyBhv accessKeyBhv_obj;
} // namespace zagui
