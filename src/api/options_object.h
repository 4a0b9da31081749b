// What a pagetxt_options is, for the library's own code and the tests that
// look at the settings it makes.
#pragma once

#include <string>

#include "driver/settings.h"
#include "pagetxt.h"

struct pagetxt_options {
    Settings settings;
    std::string message;  ///< the last setter's
};
