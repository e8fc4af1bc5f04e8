// The dispatcher: exact names, argument decoding in order with the fixed error texts, and calls
// it does not know left untouched.

#include "main/dispatcher.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "main/speech/tts.h"
#include "main/update/update_session.h"
#include "main_loop.h"
#include "script_records.h"

namespace {

using nlohmann::json;

struct Recorder final : shell::Responder {
  std::vector<std::string> answers;
  void resolve(std::string value) override { answers.push_back("ok " + value); }
  void reject(std::string message) override { answers.push_back("err " + message); }
};

struct FakeCore final : shell::AppCore {
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::string> events;
  void emit(std::string_view e, std::string_view p) override {
    events.push_back(std::string(e) + " " + std::string(p));
  }
  bool request_exit(int) override { return true; }
  [[noreturn]] void exit_process(int code) override { std::exit(code); }
  std::shared_ptr<void> state(std::type_index t) override {
    auto it = states.find(t);
    return it == states.end() ? nullptr : it->second;
  }
  bool downloads_under_way() override { return false; }
};

struct Outcome {
  bool handled;
  std::vector<std::string> answers;
  std::size_t answered_on_return = 0;  // how many answers had come when the dispatcher returned
};

// Runs the default main context until the call has an answer or five seconds pass: the speech
// commands answer from the main loop.
void await_answer(const Recorder& recorder) {
  (void)fomel::testing::iterate_until([&] { return !recorder.answers.empty(); });
}

struct Registered {
  bool session = true;
  bool speech = true;
  bool shared_responder = true;  // the call carries the shared owner of its responder
};

Outcome dispatch(std::string_view command, const shell::ArgRecord& args, Registered registered = {},
                 std::vector<fomel::update::PublicKey> trusted_keys = {}) {
  auto core = std::make_shared<FakeCore>();
  if (registered.session) {
    core->states[typeid(fomel::update::UpdateSession)] =
        std::make_shared<fomel::update::UpdateSession>(std::move(trusted_keys));
  }
  if (registered.speech) {
    core->states[typeid(fomel::speech::SpeechQueue)] =
        std::make_shared<fomel::speech::SpeechQueue>();
  }
  auto recorder = std::make_shared<Recorder>();
  shell::CommandCall call{command,
                          args,
                          "main",
                          "main",
                          shell::AppHandle(core),
                          *recorder,
                          registered.shared_responder ? recorder : nullptr};
  const bool handled = fomel::dispatch(call);
  const std::size_t on_return = recorder->answers.size();
  if (handled) await_answer(*recorder);
  return {handled, recorder->answers, on_return};
}

TEST(Dispatcher, ArgumentErrorsAndOrder) {
  const std::string speak = "err invalid args `text` for command `tts_speak`: ";
  const std::string begin = "err invalid args `total` for command `fomel_update_begin`: ";
  struct Case {
    const char* command;
    const char* record;
    std::string answer;
  } cases[] = {
      {"tts_speak", "{}", speak + "command tts_speak missing required key text"},
      {"tts_speak", R"({"Text":"hello"})", speak + "command tts_speak missing required key text"},
      {"tts_speak", R"({"text":1})", speak + "invalid type: a number, expected a string"},
      // `text` is decoded before `rate`: both wrong reports `text`.
      {"tts_speak", R"({"text":1,"rate":"x"})",
       speak + "invalid type: a number, expected a string"},
      {"tts_speak", R"({"text":"a","rate":"x"})",
       "err invalid args `rate` for command `tts_speak`: invalid type: a string, expected a 32-bit "
       "float"},
      {"tts_speak", R"({"text":"a","lang":5})",
       "err invalid args `lang` for command `tts_speak`: invalid type: a number, expected a "
       "string"},
      {"fomel_update_begin", "{}",
       "err invalid args `filename` for command `fomel_update_begin`: command fomel_update_begin "
       "missing required key filename"},
      {"fomel_update_begin", R"({"filename":"a.deb","total":-1})",
       begin + "invalid value: a negative integer (-1), expected an unsigned 64-bit integer"},
      {"fomel_update_begin", R"({"filename":"a.deb","total":1.5})",
       begin +
           "invalid value: a number with a fraction (1.5), expected an unsigned 64-bit integer"},
      {"fomel_update_begin", R"({"filename":"../","total":null})", "err bad installer name"},
      {"fomel_update_chunk", "{}",
       "err invalid args `data` for command `fomel_update_chunk`: command fomel_update_chunk "
       "missing required key data"},
      {"fomel_update_chunk", R"({"data":"AAAA"})", "err no download in progress"},
      {"fomel_update_install", R"({"anything":1})", "err no download in progress"},
  };
  // Through both readers of the record: the script value a call carries, and JSON text.
  fomel::testing::ScriptRecords records;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.record);
    const auto r = records.make(c.record);
    for (const shell::ArgRecord* args : {r.script.get(), r.json.get()}) {
      const Outcome out = dispatch(c.command, *args);
      EXPECT_TRUE(out.handled);
      EXPECT_EQ(out.answers, std::vector<std::string>{c.answer});
    }
  }
}

TEST(Dispatcher, BytesPayloads) {
  shell::JsonArgs bytes(std::string("\x00\x01", 2));
  EXPECT_EQ(dispatch("tts_speak", bytes).answers,
            std::vector<std::string>{"err invalid args `text` for command `tts_speak`: command "
                                     "tts_speak expected a value for key text but the IPC call "
                                     "used a bytes payload"});
  EXPECT_EQ(dispatch("fomel_update_install", bytes).answers,
            std::vector<std::string>{"err no download in progress"});
}

TEST(Dispatcher, InstallReadsASignatureOnlyWhenKeysAreTrusted) {
  const std::string arg_error = "err invalid args `signature` for command `fomel_update_install`: ";
  const std::vector<fomel::update::PublicKey> keys = {fomel::update::PublicKey{}};
  shell::JsonArgs bytes(std::string("\x00\x01", 2));
  struct Case {
    std::vector<fomel::update::PublicKey> keys;
    const char* record;  // nullptr: a bytes payload
    std::string answer;
  } cases[] = {
      {{}, R"({"signature":5})", "err no download in progress"},
      {{}, nullptr, "err no download in progress"},
      // Decoded before the body runs, so a wrong type is refused even with no download.
      {keys, R"({"signature":5})", arg_error + "invalid type: a number, expected a string"},
      {keys, nullptr,
       arg_error + "command fomel_update_install expected a value for key signature but the IPC "
                   "call used a bytes payload"},
      // Missing or null is not an argument error: the body answers, sizes first.
      {keys, "{}", "err no download in progress"},
      {keys, R"({"signature":null})", "err no download in progress"},
      {keys, R"({"signature":"AAAA"})", "err no download in progress"},
  };
  // Each record through both readers; the bytes as JSON carries them and as the page sends them,
  // a string of char codes.
  fomel::testing::ScriptRecords records;
  const auto byte_string = records.evaluate("'\\x00\\x01'");
  const shell::JscArgs script_bytes(byte_string.get(), true);
  ASSERT_TRUE(script_bytes.is_bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys.empty() ? "no keys " : "keys ") +
                 (c.record ? c.record : "bytes"));
    fomel::testing::ScriptRecords::Records r;
    if (c.record) r = records.make(c.record);
    const std::vector<const shell::ArgRecord*> readers =
        c.record ? std::vector<const shell::ArgRecord*>{r.script.get(), r.json.get()}
                 : std::vector<const shell::ArgRecord*>{&bytes, &script_bytes};
    for (const shell::ArgRecord* args : readers) {
      const Outcome out = dispatch("fomel_update_install", *args, {}, c.keys);
      EXPECT_EQ(out.answers, std::vector<std::string>{c.answer});
    }
  }
}

TEST(Dispatcher, UnknownNamesAreLeftUntouched) {
  shell::JsonArgs args(json::object());
  for (const char* name :
       {"TTS_STOP", "tts_stop ", "tts", "", "plugin:app|version", "fomel_update"}) {
    SCOPED_TRACE(name);
    const Outcome out = dispatch(name, args);
    EXPECT_FALSE(out.handled);
    EXPECT_TRUE(out.answers.empty());
  }
}

TEST(Dispatcher, MissingSessionIsAConfigurationErrorForSlot) {
  shell::JsonArgs args(json::parse(R"({"filename":"a.deb"})"));
  for (const char* name : {"fomel_update_begin", "fomel_update_chunk", "fomel_update_install"}) {
    SCOPED_TRACE(name);
    const Outcome out = dispatch(name, args, Registered{.session = false});
    ASSERT_EQ(out.answers.size(), 1u);
    EXPECT_TRUE(out.answers[0].starts_with("err invalid args `slot` for command `" +
                                           std::string(name) + "`: "))
        << out.answers[0];
  }
}

// The speech commands answer after the dispatcher has returned, through the call's shared
// responder, with the bodies' answers; without the speech queue registered, or on a call that
// cannot be answered later, they answer at once with a configuration error. The engine is absent
// here: the stand-in `which` finds nothing, slowly enough that no answer can come before the
// dispatcher returns.
TEST(Dispatcher, SpeechCommandsAnswerFromTheMainLoop) {
  std::string bin = ::testing::TempDir() + "dispatch-bin-XXXXXX";
  ASSERT_NE(mkdtemp(bin.data()), nullptr);
  const std::string which = bin + "/which";
  std::ofstream(which) << "#!/bin/sh\n/bin/sleep 0.1\nexit 1\n";
  ASSERT_EQ(chmod(which.c_str(), 0755), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", bin.c_str(), 1);

  const auto later = [](const char* command) {
    return "err command " + std::string(command) +
           " answers later, but its call has no shared responder";
  };
  const auto unregistered = [](const char* command) {
    return "err the speech queue is not registered as managed state for command " +
           std::string(command);
  };
  const Registered no_queue{.speech = false};
  const Registered no_owner{.shared_responder = false};
  struct Case {
    const char* command;
    const char* record;
    Registered registered;
    std::string answer;
    bool on_return;  // answered before the dispatcher returned
  } cases[] = {
      {"tts_available", "{}", {}, "ok false", false},
      {"tts_stop", R"({"extra":1})", {}, "ok null", false},
      {"tts_speak", R"({"text":"hello","lang":null,"rate":null})", {}, "err no tts backend", false},
      {"tts_speak", R"({"text":"   "})", {}, "err no tts backend", false},
      {"tts_available", "{}", no_queue, unregistered("tts_available"), true},
      {"tts_stop", "{}", no_queue, unregistered("tts_stop"), true},
      {"tts_speak", R"({"text":"hello"})", no_queue, unregistered("tts_speak"), true},
      // Arguments are decoded first: a wrong record is refused even without a queue.
      {"tts_speak", "{}", no_queue,
       "err invalid args `text` for command `tts_speak`: command tts_speak missing required key "
       "text",
       true},
      // A call without the shared owner of its responder cannot wait for a child.
      {"tts_available", "{}", no_owner, later("tts_available"), true},
      {"tts_stop", "{}", no_owner, later("tts_stop"), true},
      {"tts_speak", R"({"text":"hello"})", no_owner, later("tts_speak"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.record +
                 (c.registered.speech ? "" : " without a queue") +
                 (c.registered.shared_responder ? "" : " without a shared responder"));
    shell::JsonArgs args(json::parse(c.record));
    const Outcome out = dispatch(c.command, args, c.registered);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.answers, std::vector<std::string>{c.answer});
    EXPECT_EQ(out.answered_on_return, c.on_return ? 1u : 0u);
  }
  setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(bin);
}

}  // namespace
