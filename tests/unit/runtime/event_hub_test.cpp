// Events to listening documents: queued until the document's pull is open, delivered once, and
// nothing for documents that do not listen.

#include "shell/runtime/event_hub.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace {

// Plays the page's side of a pull. No answers means the pull is still open, and more than one
// would mean it was answered twice. Rejections are kept in the same list with a prefix, so they
// cannot pass for the `null` or the batch a test expects.
struct Recorder final : shell::Responder {
  std::vector<std::string> answers;
  void resolve(std::string json) override { answers.push_back(std::move(json)); }
  void reject(std::string message) override { answers.push_back("error: " + message); }
};

class EventHubTest : public ::testing::Test {
 protected:
  // The recorder is shared with the hub, so a test can look at it later and see an answer that
  // came after the call returned.
  std::shared_ptr<Recorder> pull(const std::string& doc) {
    auto r = std::make_shared<Recorder>();
    hub.pull(doc, r);
    return r;
  }
  shell::EventHub hub;
};

TEST_F(EventHubTest, QueuedEventsAnswerTheNextPullInOrder) {
  hub.listen("doc-a", "main", "fomel://update-progress", 1);
  hub.emit("fomel://update-progress", R"({"received":1})");
  hub.emit("fomel://update-progress", R"({"received":2})");
  // Nobody listens to this one, so the batch below holds two events and not three.
  hub.emit("other", "1");
  auto r = pull("doc-a");
  ASSERT_EQ(r->answers.size(), 1u);
  auto batch = nlohmann::json::parse(r->answers[0]);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["event"], "fomel://update-progress");
  // The payload was given as JSON text and arrives as a value inside the batch, not as a quoted
  // string.
  EXPECT_EQ(batch[0]["payload"]["received"], 1);
  EXPECT_EQ(batch[1]["payload"]["received"], 2);
  // The queue was handed over: the next pull stays open until another event.
  auto next = pull("doc-a");
  EXPECT_TRUE(next->answers.empty());
  hub.emit("fomel://update-progress", "null");
  ASSERT_EQ(next->answers.size(), 1u);
  // A `null` payload is still an event: the answer is a list of one, unlike the bare `null` that
  // ends pulling.
  EXPECT_EQ(nlohmann::json::parse(next->answers[0]).size(), 1u);
}

TEST_F(EventHubTest, EveryListeningDocumentGetsTheEventAndTargetsFilterByWindow) {
  hub.listen("top", "main", "e", 1);
  hub.listen("frame", "main", "e", 7);
  hub.listen("elsewhere", "other", "e", 2);
  // All three pulls are open before the event, so it answers them directly without waiting in a
  // queue.
  auto top = pull("top"), frame = pull("frame"), elsewhere = pull("elsewhere");
  hub.emit("e", "42", std::string_view("main"));
  EXPECT_EQ(top->answers.size(), 1u);
  EXPECT_EQ(frame->answers.size(), 1u);
  EXPECT_TRUE(elsewhere->answers.empty());
}

TEST_F(EventHubTest, DocumentsThatListenToNothingStopPulling) {
  // A document with no listeners is answered at once with `null` instead of being left open.
  auto unknown = pull("nobody");
  ASSERT_EQ(unknown->answers, std::vector<std::string>{"null"});

  hub.listen("doc", "main", "e", 1);
  auto open = pull("doc");
  // Taking away the last listener answers the pull that is already open and forgets the document,
  // hence the count of zero.
  hub.unlisten("doc", "e", 1);
  EXPECT_EQ(open->answers, std::vector<std::string>{"null"});
  EXPECT_EQ(hub.document_count(), 0u);

  hub.listen("gone", "main", "e", 1);
  auto pending = pull("gone");
  // Takes the window's name, not the document's: `gone` is dropped because it listened from
  // `main`.
  hub.drop_window("main");
  EXPECT_EQ(pending->answers, std::vector<std::string>{"null"});
}

TEST_F(EventHubTest, QueueOfADocumentThatNeverPullsIsBounded) {
  hub.listen("busy", "main", "e", 1);
  // No pull is open, so each event has to be queued, 50 more than fit. All payloads are alike, so
  // the test fixes how many are kept and not which.
  for (std::size_t i = 0; i < shell::EventHub::kMaxQueued + 50; ++i) hub.emit("e", "0");
  auto r = pull("busy");
  ASSERT_EQ(r->answers.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(r->answers[0]).size(), shell::EventHub::kMaxQueued);
}

TEST(EventNames, Validity) {
  EXPECT_TRUE(shell::is_valid_event_name("fomel://update-progress"));
  EXPECT_TRUE(shell::is_valid_event_name("a.b_c-d/e:f"));
  EXPECT_FALSE(shell::is_valid_event_name(""));
  EXPECT_FALSE(shell::is_valid_event_name("with space"));
  EXPECT_FALSE(shell::is_valid_event_name("quote\""));
  // 257 letters are too many, though each one alone would be allowed.
  EXPECT_FALSE(shell::is_valid_event_name(std::string(257, 'a')));
}

}  // namespace
