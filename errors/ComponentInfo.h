// The identity of this component as its error texts and version model use it:
// its name (the loaded library's file name without extension) and its file
// version (from the build).
#pragma once

#include <string>

#include "automation/ModuleIdentity.h"

namespace dbu {

// "QEVyDBU2602" when loaded from QEVyDBU2602.so.
const std::string& componentName();
automation::FileVersion componentFileVersion();

// Tests link the component's code into their own programs; they name the
// component here. An empty name restores the module's own.
void setComponentNameForTesting(std::string name);

}  // namespace dbu
