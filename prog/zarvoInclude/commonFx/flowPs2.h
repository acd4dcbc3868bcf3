// The flow-2 particle effect "FlowPs2" and the emitter-flow effect
// "EmitterFlowPs", whose particles are flow-2 effects of their own: their
// registration, the activity test the emitter flow reads of its
// sub-effects, and the flow-2 statistics.
#pragma once

#include <stdint.h>

class FlowPs2Effect;

// Register the classes with the effect resource factory.
bool register_flow_ps_2_fx_factory();
bool register_emitterflow_ps_fx_factory();

// True while any particle of `fx` is alive (false for null).
bool isFlowPs2Active(const FlowPs2Effect *fx);

// Process-wide counters of all flow-2 effects, unsynchronised: render
// calls, pool slots offered to rendering, particles drawn, alive particles
// visited by updates, particles spawned, turbulence samples, and two
// values nothing advances.
void get_flowps2_info(int &render_calls, int &slots_offered, int &drawn, int &visited, int &spawned,
                      int &turbulence_samples, int64_t &reserved1, int64_t &reserved2);
void reset_flowps2_info();
