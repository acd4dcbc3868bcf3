// The one start-up call that makes every effect class known by name, so
// that effect records in resource packs find their class's factory.
#pragma once

// Registers the nineteen effect classes in the registry's search order,
// then looks up the shader variable "softness_distance" into
// softness_distance_var_id and returns it (-1 when the shaders lack it).
// A second call adds nothing and looks the variable up again.
int register_all_common_fx_factories();
