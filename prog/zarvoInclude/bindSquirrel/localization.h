// The localisation functions of scripts: the root function loc (key, default
// text, case-insensitive lookup, parameters with plural forms) and
// zarvo.getLocText, getLocTextEx, getLocTextExCI and getLocTextForLang.
#pragma once

namespace bindsquirrel
{
// Once, after init_vm.
void register_zarvo_localization_api_sqplus();
} // namespace bindsquirrel
