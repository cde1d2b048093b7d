// Pictures and folders for the image library's own tests: the test pictures every caller's tests
// use (support/VeldoraTestSupport.h), and the FreeImage binding through which these tests look
// at the bitmaps themselves.
#pragma once

#include "FreeImageApi.h"
#include "VeldoraTestSupport.h"

namespace testpics {

namespace fi = veldora::fi;

} // namespace testpics
