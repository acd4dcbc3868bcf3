// The processor check that the kernel start-up runs; nothing to check on this
// platform yet. It moves to the image code once that exists.
#pragma once

void check_cpuid();
