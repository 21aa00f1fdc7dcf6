// The record readers' table tests share one check: a case reads, or fails with exactly its text.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel::kiv_client::testing {

template <class Result>
void expect_read_outcome(const Result& result, std::string_view error) {
  if (error.empty()) {
    EXPECT_TRUE(result.ok()) << result.error_message();
    return;
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_message(), error);
}

}  // namespace quorvel::kiv_client::testing
