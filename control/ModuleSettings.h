#pragma once
// The settings that the module's start-up loaded, for the control and the host
// program of this tree. Not installed: a host embedding the control sees only
// DodoriModule.h, and Settings is no part of its interface.

#include "Settings.h"

namespace dodori {

// The settings the start-up loaded; the defaults when they were malformed or
// when there was no start-up.
Settings ModuleSettings();

}  // namespace dodori
