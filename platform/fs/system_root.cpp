// The system root lives in the small base library because the registry needs it to find its
// database and the rest of this layer stands on the registry.
#include <cstdlib>

#include "platform/fs/fs.h"

namespace vexa::fs {

std::filesystem::path systemRoot() {
    const char* root = std::getenv("VEXA_ROOT");
    if (root && *root) return root;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".local" / "share" / "vexa";
}

}  // namespace vexa::fs
