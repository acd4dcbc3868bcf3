// The X display of the CTest Xvfb fixture (cmake/xvfbFixture.cmake), for the
// tests that need a real display.
#pragma once

#include <string>

namespace testsupport
{
// Reads the display (":N") from the fixture's state file, named by
// ZARVO_XVFB_STATE, and sets DISPLAY to it; "" when there is none.
std::string use_fixture_display();

// Mesa keeps a few blocks for the life of its libraries, which go when the
// last display closes; pinning every loaded library keeps them reachable for
// the leak check and keeps their frames' names for the leak suppressions.
void pin_loaded_libraries();
} // namespace testsupport
