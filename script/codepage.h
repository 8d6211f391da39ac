// The engine's text conversions, under the names the script code and its callers use; they
// live in the platform layer, which also converts file names with them.
#pragma once

#include "platform/codepage.h"

namespace nelvik::script {

using platform::cp1257ToUnicode;
using platform::cp1257ToUtf8;
using platform::escapeControls;
using platform::unicodeToCp1257;
using platform::utf8ToCp1257;

}  // namespace nelvik::script
