// `xvcd`: recording, reading and mastering from the command line.
#include "tools/common/command.h"

int main(int argc, char** argv) {
    return vexa::tools::runTool("xvcd", argc, argv);
}
