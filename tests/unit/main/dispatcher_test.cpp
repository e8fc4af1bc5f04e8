// The dispatcher: exact names, argument decoding in order with the fixed error texts, and calls
// it does not know left untouched.

#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "main/update/update_session.h"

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
};

struct Outcome {
  bool handled;
  std::vector<std::string> answers;
};

Outcome dispatch(std::string_view command, const shell::ArgRecord& args, bool with_session = true,
                 std::vector<fomel::update::PublicKey> trusted_keys = {}) {
  auto core = std::make_shared<FakeCore>();
  if (with_session) {
    core->states[typeid(fomel::update::UpdateSession)] =
        std::make_shared<fomel::update::UpdateSession>(std::move(trusted_keys));
  }
  Recorder recorder;
  shell::CommandCall call{command, args, "main", "main", shell::AppHandle(core), recorder};
  const bool handled = fomel::dispatch(call);
  return {handled, recorder.answers};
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.record);
    shell::JsonArgs args(json::parse(c.record));
    const Outcome out = dispatch(c.command, args);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.answers, std::vector<std::string>{c.answer});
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys.empty() ? "no keys " : "keys ") +
                 (c.record ? c.record : "bytes"));
    std::optional<shell::JsonArgs> record;
    if (c.record) record.emplace(json::parse(c.record));
    const Outcome out = dispatch("fomel_update_install", record ? *record : bytes, true, c.keys);
    EXPECT_EQ(out.answers, std::vector<std::string>{c.answer});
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
    const Outcome out = dispatch(name, args, /*with_session=*/false);
    ASSERT_EQ(out.answers.size(), 1u);
    EXPECT_TRUE(out.answers[0].starts_with("err invalid args `slot` for command `" +
                                           std::string(name) + "`: "))
        << out.answers[0];
  }
}

}  // namespace
