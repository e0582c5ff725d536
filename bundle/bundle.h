// Facts about the component bundle as a whole.
#pragma once

extern "C" const char* VistrelBundleVersionString();
