// Effect game resources (class "Effect", 0x88B7A117). An effect record in a
// pack names its class; the class's factory, found in the registry of
// effect classes the resource factory owns, builds the object and fills it
// from the record's parameter blob, whose references resolve to managed
// textures or to other effect resources. A resource is the template object:
// users take clones and release the resource.
#pragma once

#include <gameRes/paramScript.h>

// Create the one resource factory on demand; either may come first.
void register_effect_gameres_factory();
// Registers an effect class's factory (ParamScriptsPool::registerFactory).
bool register_effect_factory(ParamScriptFactory *f);
// The registry of effect classes; null before the resource factory exists.
ParamScriptsPool *get_effect_scripts_pool();
