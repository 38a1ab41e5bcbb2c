// Unique identifiers within every folder, in the ISO tree and in the Joliet tree.
#pragma once

#include "mastering/src/context.h"

namespace vexa::xvmas {

// Gives every entry of a numbered tree (sorted, numbered within its folder) identifiers that
// no other entry of its folder has in the same tree: of names that would be equal the first
// keeps its name and the others take the numbered form, and a numbered form whose number would
// give a name already taken takes the next free number. Answers XVMAS_OK, or XVMAS_ERR_WRITE
// when the list file cannot be read back.
int makeIdentifiersUnique(Context& context);

}  // namespace vexa::xvmas
