/* The host-interface header's assertions, checked by a C compiler as the host's side sees them. */
#include "host-interface/host_interface.h"
