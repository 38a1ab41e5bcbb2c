// Fix-up: the tree in image order and the block layout of every area.
#pragma once

#include <cstdint>

#include "mastering/src/context.h"

namespace vexa::xvmas {

// Arranges the tree, lays out path tables, directories and files from startBlock on, and
// copies the files below the cache limit into the cache file. Answers XVMAS_OK,
// XVMAS_ERR_WRITE (list or cache file), XVMAS_ERR_SOURCE (an unreadable file under
// XVMAS_STOP_ON_ERROR) or XVMAS_ERR_MEMORY.
int fixUp(Context& context, uint32_t startBlock, bool longMode2);

}  // namespace vexa::xvmas
