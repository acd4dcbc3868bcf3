// Registration of the trail, flare and light classes not built yet. Until
// their own classes exist, each name stands for an inert effect: it accepts
// any blob and draws nothing, so packs that hold such records load and the
// effects around them still run.
#pragma once

// The stand-ins for the trail, flare and light classes "LensFlareFx",
// "TrailFlowFx", "TrailFx", "FlareFx", "LightningFx" and "LightFx".
bool register_lens_flare_fx_factory();
bool register_trail_flow_fx_factory();
bool register_trail_fx_factory();
bool register_flare_fx_factory();
bool register_lightning_fx_factory();
bool register_light_fx_factory();
