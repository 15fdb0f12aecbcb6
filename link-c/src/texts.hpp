// texts.hpp: the lists handed out to C callers, each one malloc block for link_free.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link_client/link_client.h"

namespace link_c {

// A link_string_list of `texts` in one malloc block: the struct, the item pointers, the
// lengths and the NUL-terminated texts. NULL when memory runs out.
[[nodiscard]] link_string_list* make_string_list(std::span<const std::string> texts) noexcept;

// A malloc'ed copy of `values`; NULL when `values` is empty or memory runs out.
[[nodiscard]] std::uint64_t* copy_seqs(std::span<const std::uint64_t> values) noexcept;

}  // namespace link_c
