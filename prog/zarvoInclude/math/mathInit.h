// Start-up step of the math library.
#pragma once

// Builds the noise tables, then sets the calling thread's SSE mode to round
// to nearest with flush-to-zero and denormals-are-zero (exception masks kept).
// Runs once on the main thread; other threads keep their own mode.
void init_math();
