// What every secret store must do with one secret: absent at first, stored, read back byte for
// byte, replaced, removed, and removed again without an error. Each backend's tests run it over
// the names and values that backend can hold.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "secret_store/secret_store.hpp"

namespace quorvel::secret_store::testing {

struct RoundTripCase {
  const char* name;
  std::string ns;
  std::string key;
  std::string secret;
};

inline void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

inline void expect_round_trip(SecretStore& store, const RoundTripCase& c) {
  auto before = store.get(c.ns, c.key);
  ASSERT_TRUE(before.ok()) << before.error_message();
  EXPECT_FALSE(before->has_value());

  ASSERT_TRUE(store.set(c.ns, c.key, c.secret).ok());
  auto got = store.get(c.ns, c.key);
  ASSERT_TRUE(got.ok()) << got.error_message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->view(), c.secret);

  ASSERT_TRUE(store.set(c.ns, c.key, "replacement").ok());
  EXPECT_EQ((*store.get(c.ns, c.key))->view(), "replacement");

  ASSERT_TRUE(store.remove(c.ns, c.key).ok());
  EXPECT_FALSE(store.get(c.ns, c.key)->has_value());
  EXPECT_TRUE(store.remove(c.ns, c.key).ok()) << "removing a missing secret is no error";
}

}  // namespace quorvel::secret_store::testing
