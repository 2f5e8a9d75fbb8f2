// The shared temp-folder fixture, under the name the browser tests use.
#pragma once

#include "common/temp_folder.hpp"

namespace orvane::browser::testing {

using test_support::TempFolder;

}  // namespace orvane::browser::testing
