// The process-wide switch of the on-demand holders: false, so that holders
// destroyed at exit leave their objects to the end of the process.
#include <util/initOnDemand.h>

bool g_destroy_init_on_demand_in_dtor = false;
