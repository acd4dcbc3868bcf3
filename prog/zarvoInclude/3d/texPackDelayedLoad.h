// Delayed loading of texture-pack data: one pass over every pack's queue of
// the given priority (0 highest). True when any pass ran.
#pragma once

namespace ddsx
{
bool tex_pack2_perform_delayed_data_loading(int prio);
}
