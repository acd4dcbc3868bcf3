// Registration of all effect classes. The order is the class registry's,
// which name lookups search first to last.
#include <commonFx/registerAllFx.h>

#include <commonFx/animPlanes2Fx.h>
#include <commonFx/animPlanesFx.h>
#include <commonFx/bakedScriptedFx.h>
#include <commonFx/baseEffect.h>
#include <commonFx/bloodPs.h>
#include <commonFx/compoundPs.h>
#include <commonFx/emitterFlowPs.h>
#include <commonFx/flowPs.h>
#include <commonFx/flowPs2.h>
#include <commonFx/insectsPs.h>
#include <commonFx/flareFx.h>
#include <commonFx/lensFlareFx.h>
#include <commonFx/lightFx.h>
#include <commonFx/leavesPs.h>
#include <commonFx/rainPs.h>
#include <commonFx/shellsPs.h>

#include "lightningFx_decl.h"
#include "trailFlowFx_decl.h"
#include "trailFx_decl.h"

#include <shaders/shaderGlobal.h>

// Calls the register function of each effect class in turn, ignoring their results, then looks up
// one shader variable. The lens flare, trail flow, trail, flare, lightning and light entries
// register placeholder factories. The returned number is that variable's id, not a count or a
// success flag.
int register_all_common_fx_factories()
{
  // Moving a call changes which class a lookup meets first, so a new class belongs where its name
  // should be found.
  register_anim_planes_fx_factory();
  register_baked_scripted_fx_factory();
  register_blood_ps_fx_factory();
  register_blood2_ps_fx_factory();
  register_compound_ps_fx_factory();
  register_flow_ps_fx_factory();
  register_insects_ps_fx_factory();
  register_leaves_ps_fx_factory();
  register_lens_flare_fx_factory();
  register_rain_ps_fx_factory();
  register_trail_flow_fx_factory();
  register_trail_fx_factory();
  register_shells_ps_fx_factory();
  register_flare_fx_factory();
  register_emitterflow_ps_fx_factory();
  register_flow_ps_2_fx_factory();
  register_anim_planes_fx_2_factory();
  register_lightning_fx_factory();
  register_light_fx_factory();
  // The id is looked up once and kept in a global, so users of the variable need not search by
  // name again.
  softness_distance_var_id = VariableMap::getVariableId("softness_distance");
  return softness_distance_var_id;
}
