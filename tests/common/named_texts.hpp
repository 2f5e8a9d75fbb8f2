// A table of a module's named texts against their exact bytes: the one place its tests spell the
// texts out; every other test refers to them by name.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace orvane::test_support {

struct NamedText {
  const char* name;
  std::string_view text;
  std::string_view expected;
};
// A row of the table: the constant, its name for the failure message, and its exact text.
#define ORVANE_NAMED_TEXT(constant, expected) \
  ::orvane::test_support::NamedText { #constant, constant, expected }

inline void expect_exact_texts(std::span<const NamedText> table) {
  for (const NamedText& row : table) EXPECT_EQ(row.text, row.expected) << row.name;
}

}  // namespace orvane::test_support
