#include "platform/driver/tests/driver_fixture.h"
