// zagui::AccessKeyBhv: the standard behaviour "accesskey". The object's
// `accesskey` text is filed as an access-key group when the behaviour
// attaches (the group id kept in the numeric property of the same id); a
// matching key on an enabled, visible object outside any modal is handed to
// the object's other behaviours that take access-key activation:
// onAccessKey(obj, false) while held, (obj, true) when let go.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class AccessKeyBhv final : public StdBhvBase
{
public:
  constexpr AccessKeyBhv() : StdBhvBase("accesskey", 0x20000u) { layoutReuseSafe = true; }

  // The mask bit of the behaviours that take the activation.
  static constexpr uint32_t ACTIVATION = 0x4000u;

  void regHotKeys(Object *obj) override;
  void clearHotKeys(Object *obj) override;
  int processAccessKeys(Object *obj, int combo, bool pressed) override;
};

// The singleton that the registry and get_std_behaviour hand out.
extern AccessKeyBhv accessKeyBhv_obj;
} // namespace zagui
