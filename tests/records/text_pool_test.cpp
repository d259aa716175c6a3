#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "records/TextPool.h"

namespace kx {
namespace {

// Each text keeps the id it got first, whatever comes between: the same text again at once,
// after others that share its place among the texts kept at hand, after thousands of others,
// and the empty text apart from "no value".
TEST(TextPool, ATextKeepsItsIdWhateverCameBetween) {
  TextPool pool;
  std::vector<std::string> texts{"", " ", "0.000", "1.007", "M\xA6\xB8", "12345678901234567890"};
  for (int i = 0; i < 5000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "v%d", i * 7919 % 100003);
    texts.emplace_back(name);
  }
  for (const char* again : {"0.000", "", "v0"}) texts.push_back(again);
  std::vector<uint32_t> ids;
  for (const auto& t : texts) ids.push_back(pool.intern(t));
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(ids[i], TextPool::kNull) << i;
    ASSERT_EQ(pool.text(ids[i]), texts[i]) << i;
    for (size_t j = 0; j < i; ++j) {
      if (texts[j] == texts[i]) {
        ASSERT_EQ(ids[j], ids[i]) << i;
      }
    }
  }
  std::mt19937 random(20);
  for (int round = 0; round < 20000; ++round) {
    const size_t i = random() % texts.size();
    ASSERT_EQ(pool.intern(texts[i]), ids[i]) << texts[i];
    ASSERT_EQ(pool.intern(texts[i]), ids[i]) << texts[i];  // again at once
  }
  EXPECT_EQ(pool.size(), std::set<std::string>(texts.begin(), texts.end()).size() + 1);  // id 0

  // After clear() the ids start over; nothing kept at hand answers for the old ones.
  ASSERT_EQ(pool.intern(texts[4000]), ids[4000]);  // at hand when the pool is cleared
  pool.clear();
  EXPECT_EQ(pool.size(), 1u);
  const uint32_t first = pool.intern(texts[4000]);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(pool.intern(texts[2]), 2u);
  EXPECT_EQ(pool.intern(texts[4000]), first);
  EXPECT_EQ(pool.text(2), texts[2]);
}

}  // namespace
}  // namespace kx
