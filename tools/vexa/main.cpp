// `vexa`: the platform from the command line (system root, registry, drives, restart).
#include "platform/fs/version_block.h"
#include "tools/common/command.h"

VEXA_EMBED_VERSION_BLOCK();

int main(int argc, char** argv) {
    return vexa::tools::runTool("vexa", argc, argv);
}
