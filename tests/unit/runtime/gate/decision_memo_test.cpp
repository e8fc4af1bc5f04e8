/*
 * Checks a store of yes-or-no decisions keyed by window, command and the caller's address, origin
 * and ancestors. The tests ask through a small wrapper whose decider counts its runs and returns
 * the answer the test chose. Asking again with the opposite answer then shows whether a reply was
 * remembered or made anew. The last test fills the store to its fixed size to see the oldest entry
 * leave.
 */
#include "shell/runtime/gate/decision_memo.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using shell::DecisionKey;
using shell::DecisionMemo;

DecisionKey base_key() {
  return {"main",
          "tts_speak",
          {"https://app.fomel.io/app/wealth?standalone=1", "https://app.fomel.io", {}}};
}

// Asks the memo for `key`, counting how often the decision is really made.
struct Counted {
  DecisionMemo memo;
  // Rises only when the memo calls the decider, so an unchanged count means the answer came from
  // memory.
  int decided = 0;
  bool ask(const DecisionKey& key, bool answer) {
    return memo.admits(key.window, key.command, key.caller, [&] {
      ++decided;
      return answer;
    });
  }
};

// Runs for both answers, since a memo that kept only admissions would decide a refused caller
// again each time.
TEST(DecisionMemo, RemembersRefusalsAndAdmissionsOfTheSameCaller) {
  for (bool answer : {true, false}) {
    Counted c;
    EXPECT_EQ(c.ask(base_key(), answer), answer);
    // A different answer from the decider would show up if it were asked again.
    EXPECT_EQ(c.ask(base_key(), !answer), answer);
    EXPECT_EQ(c.decided, 1);
  }
}

TEST(DecisionMemo, AnyDifferenceInTheCallerIsDecidedAfresh) {
  const struct {
    const char* what;
    std::function<void(DecisionKey&)> change;
  } cases[] = {
      {"window", [](DecisionKey& k) { k.window = "other"; }},
      {"command", [](DecisionKey& k) { k.command = "tts_stop"; }},
      {"address", [](DecisionKey& k) { k.caller.href = "https://app.fomel.io/app/other"; }},
      {"origin", [](DecisionKey& k) { k.caller.origin = "null"; }},
      {"an ancestor", [](DecisionKey& k) { k.caller.ancestors = {"https://evil.example"}; }},
      {"one more ancestor",
       [](DecisionKey& k) {
         k.caller.ancestors = {"https://app.fomel.io", "https://evil.example"};
       }},
  };
  for (const auto& c : cases) {
    Counted memo;
    DecisionKey first = base_key();
    // Starting from one ancestor lets one change replace it in a list of equal length and another
    // append to it. Comparing only the lengths, or only the first entry, would miss one of the
    // two.
    first.caller.ancestors = {"https://app.fomel.io"};
    ASSERT_TRUE(memo.ask(first, true));
    DecisionKey changed = first;
    c.change(changed);
    EXPECT_FALSE(memo.ask(changed, false)) << c.what;
    EXPECT_EQ(memo.decided, 2) << c.what;
    // Both stay remembered side by side.
    EXPECT_TRUE(memo.ask(first, false)) << c.what;
    // Each repeated question offers the opposite answer, so a fresh decision would show both in
    // the reply and in the count.
    EXPECT_FALSE(memo.ask(changed, true)) << c.what;
    EXPECT_EQ(memo.decided, 2) << c.what;
  }
}

TEST(DecisionMemo, HoldsAFixedNumberOfCallers) {
  Counted c;
  auto key = [](std::size_t i) {
    DecisionKey k = base_key();
    k.caller.href += "&n=" + std::to_string(i);
    return k;
  };
  for (std::size_t i = 0; i < DecisionMemo::kEntries; ++i) c.ask(key(i), true);
  // Asked again in the same order, so the first key is the oldest whether age is counted from
  // being stored or from the last use.
  for (std::size_t i = 0; i < DecisionMemo::kEntries; ++i) c.ask(key(i), false);
  EXPECT_EQ(c.decided, static_cast<int>(DecisionMemo::kEntries));
  // One more caller pushes out the oldest, which is then decided again.
  c.ask(key(DecisionMemo::kEntries), true);
  EXPECT_FALSE(c.ask(key(0), false));
  // The two extra decisions are the new caller and the first key, which was pushed out to make
  // room.
  EXPECT_EQ(c.decided, static_cast<int>(DecisionMemo::kEntries) + 2);
}

}  // namespace
