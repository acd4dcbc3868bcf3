// The updater library kovala2: its C entry points and boundary interfaces.
#pragma once

#include "kovala2Downloader.h"
#include "kovala2Results.h"
#include "kovala2Session.h"
#include "kovala2Status.h"
