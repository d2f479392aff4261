// Must not compile: the window table is the platform's own, and a folder above it
// sees only the platform's public headers.
#include "handles.h"
#include "window.h"
