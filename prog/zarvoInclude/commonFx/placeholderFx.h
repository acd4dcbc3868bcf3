// Registration of the particle classes "LeavesPs", "RainPs", "ShellsPs",
// "EmitterFlowPs" and "FlowPs2". Until their own classes exist, each name
// stands for an inert effect: it accepts any blob and draws nothing, so
// packs that hold such records load and the effects around them still run.
#pragma once

bool register_leaves_ps_fx_factory();
bool register_rain_ps_fx_factory();
bool register_shells_ps_fx_factory();
bool register_emitterflow_ps_fx_factory();
bool register_flow_ps_2_fx_factory();

