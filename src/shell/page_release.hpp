// Giving the memory of a buffer's already consumed part back to the system while the buffer
// itself lives on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::shell {

// Returns the whole pages inside [data, data + bytes) to the system; their content is lost (they
// read as zeros if touched again). Partly covered pages at either end are kept. Does nothing
// where the platform has no such call.
void release_pages(uint8_t* data, size_t bytes);

}  // namespace orvane::shell
