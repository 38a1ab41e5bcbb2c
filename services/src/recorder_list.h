// The recorder list of an engine library file: the rows of the engine's recorder table, from
// the first whose vendor is "MATSHITA" to the first without vendor or product.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::hlvacc {

// One line "vendor,product,family (S|A)" CR LF per row, as many whole lines as stay below
// `limit` bytes; nothing when the file holds no table.
std::optional<std::string> listRecorders(std::string_view file, size_t limit);

}  // namespace vexa::hlvacc
