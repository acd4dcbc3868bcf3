// The parameter identifiers through which hosts and effects talk to any
// effect (setParam / getParam). The value's type is fixed per identifier.
#pragma once

enum : unsigned
{
  FX_PARAM_TM = 0xF2642399u,           // TMatrix
  FX_PARAM_EMITTER_TM = 0x767A7D3Du,   // TMatrix of the effect's emitter
  FX_PARAM_EMITTER = 0x7276B506u,      // BaseParticleFxEmitter *
  FX_PARAM_VELOCITY = 0xD9034E15u,     // Point3
  FX_PARAM_COLOR_MULT = 0x955247C9u,   // Color3
  FX_PARAM_COLOR4_MULT = 0x32946177u,  // Color4
  FX_PARAM_SEED = 0xB89D673Cu,         // int32
  FX_PARAM_LIFE = 0xAD509D80u,         // float
  FX_PARAM_SPAWN_RATE = 0xE400581Eu,   // float
  FX_PARAM_START_PHASE = 0x469AE005u,  // float
  FX_PARAM_RANDOM_PHASE = 0x706F5334u, // float
  FX_PARAM_BURST = 0x242EE7B9u,        // bool
  FX_PARAM_BURST_DONE = 0x68918D2Eu,   // bool
  FX_PARAM_SPAWN = 0x9DC28DEFu,        // float: particles to spawn at once
  FX_PARAM_SPAWN_POS = 0x2B73EB08u,    // Point3
  FX_PARAM_SPAWN_DIR = 0xD29C2755u,    // Point3
  FX_PARAM_NUM_PARTS = 0x61F8DE0Au,    // int32
  FX_PARAM_RAY_TRACER = 0xBAB277C9u,   // IEffectRayTracer *, not reference-counted
  FX_PARAM_PARTICLE_CB = 0x74780947u,  // IFxParticleCB *, not reference-counted
  FX_PARAM_BBOX = 0x584F4242u,         // BBox3 ("BBOX")
  FX_PARAM_VIS_SPHERE = 0x87DA990Bu,   // centre, radius, radius squared (five floats)
  FX_PARAM_WIND = 0x444E4957u,         // Point3 ("WIND")
  FX_PARAM_CLOU = 0x554F4C43u,         // bool ("CLOU")
  FX_PARAM_TEXTURE = 0x3904D1FCu,      // the effect's texture id (int32), read only
};
