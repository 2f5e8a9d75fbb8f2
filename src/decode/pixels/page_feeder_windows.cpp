// Windows commits a buffer's pages as they are first written; nothing is mapped ahead.
#include "decode/pixels/page_feeder.hpp"

namespace orvane::decode {

struct PageFeeder::State {};

PageFeeder::PageFeeder(const std::vector<uint8_t>&) {}

PageFeeder::~PageFeeder() = default;

void PageFeeder::reached(size_t) {}

void PageFeeder::whole() {}

}  // namespace orvane::decode
