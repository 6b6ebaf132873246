// The NDI runtime's C interface: the NDI SDK's own header.
//
// Code above ndi/ calls the NDIlib_* functions by their names; ndi/ serves
// them (NdiRuntime.cpp) from the runtime chosen when the process starts:
// the NDI SDK's libndi.so.5, or the in-process stand-in of ndi/runtime.
#pragma once

#include <cstddef> // the SDK's headers use NULL without including it

#include <Processing.NDI.Lib.h>
