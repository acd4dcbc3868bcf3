// The standard transition effects as the registry meets them: singletons
// that register their names in the fixed order that gives their ids. Their
// animation logic arrives with the effects manager.
#pragma once

namespace zagui
{
class IEffect;

// "fade", "blend", "pblend", "flash", "expand", "move", "sector", in this order.
void register_all_std_effects();
void register_std_effect_fade();
void register_std_effect_blend();
void register_std_effect_pblend();
void register_std_effect_flash();
void register_std_effect_expand();
void register_std_effect_move();
void register_std_effect_sector();

// The singleton of a standard effect name, or null.
IEffect *get_std_effect(const char *name);
} // namespace zagui
