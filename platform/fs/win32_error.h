// Names of the Win32 result codes the stand-ins answer, for messages such as
// "2 ERROR_FILE_NOT_FOUND: ...".
#pragma once

#include <cstdint>

namespace vexa {

// "ERROR_FILE_NOT_FOUND" for 2 and so on; null for a code no stand-in answers.
const char* win32ErrorName(uint32_t code);

}  // namespace vexa
