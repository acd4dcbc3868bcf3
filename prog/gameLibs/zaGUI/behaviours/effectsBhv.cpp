// The "effects" behaviour's singleton and its registration.
#include "effectsBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit EffectsBhv effectsBhv_obj;

void register_std_behaviour_effects()
{
  register_gui_behaviour(&effectsBhv_obj);
}
} // namespace zagui
