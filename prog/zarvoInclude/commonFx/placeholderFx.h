// Registration of the particle classes
// "EmitterFlowPs" and "FlowPs2". Until their own classes exist, each name
// stands for an inert effect: it accepts any blob and draws nothing, so
// packs that hold such records load and the effects around them still run.
#pragma once

bool register_emitterflow_ps_fx_factory();
bool register_flow_ps_2_fx_factory();

// The same stand-ins for the trail, flare and light classes "LensFlareFx",
// "TrailFlowFx", "TrailFx", "FlareFx", "LightningFx" and "LightFx".
bool register_lens_flare_fx_factory();
bool register_trail_flow_fx_factory();
bool register_trail_fx_factory();
bool register_flare_fx_factory();
bool register_lightning_fx_factory();
bool register_light_fx_factory();
