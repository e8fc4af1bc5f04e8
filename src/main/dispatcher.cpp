#include "main/dispatcher.h"

#include "main/speech/tts.h"
#include "main/update/stream_progress.h"
#include "main/update/update_commands.h"
#include "main/update/update_session.h"
#include "shell/runtime/args.h"

namespace fomel {
namespace {

// The update download session, handed to the update commands as the input `slot`.
shell::Result<update::UpdateSession*> slot(const shell::CommandCall& call) {
  auto session = call.app.state<update::UpdateSession>();
  if (!session) {
    return shell::make_error(shell::args::invalid(
        call.command, "slot",
        "the update download session is not registered as managed state for command " +
            std::string(call.command)));
  }
  return session.get();
}

// The speech commands answer once their children are done, after the dispatcher has returned:
// they keep the call's responder, and the queue that runs them is application-wide state.
shell::Result<std::shared_ptr<speech::SpeechQueue>> speech_queue(const shell::CommandCall& call) {
  auto queue = call.app.state<speech::SpeechQueue>();
  if (!queue) {
    return shell::make_error("the speech queue is not registered as managed state for command " +
                             std::string(call.command));
  }
  if (!call.owner) {
    return shell::make_error("command " + std::string(call.command) +
                             " answers later, but its call has no shared responder");
  }
  return queue;
}

void tts_available(shell::CommandCall& call) {
  auto queue = speech_queue(call);
  if (!queue) return call.responder.reject(queue.error());
  (*queue)->available(
      [later = call.owner](bool present) { later->resolve(present ? "true" : "false"); });
}

void tts_speak(shell::CommandCall& call) {
  constexpr std::string_view name = "tts_speak";
  auto text = shell::args::required_string(call.args, name, "text");
  if (!text) return call.responder.reject(text.error());
  auto lang = shell::args::optional_string(call.args, name, "lang");
  if (!lang) return call.responder.reject(lang.error());
  auto rate = shell::args::optional_f32(call.args, name, "rate");
  if (!rate) return call.responder.reject(rate.error());
  auto queue = speech_queue(call);
  if (!queue) return call.responder.reject(queue.error());
  (*queue)->speak(*text, *lang, rate->value_or(1.0f),
                  [later = call.owner](shell::Result<void> done) {
                    if (!done) return later->reject(done.error());
                    later->resolve("null");
                  });
}

void tts_stop(shell::CommandCall& call) {
  auto queue = speech_queue(call);
  if (!queue) return call.responder.reject(queue.error());
  (*queue)->stop([later = call.owner] { later->resolve("null"); });
}

void update_begin(shell::CommandCall& call) {
  constexpr std::string_view name = "fomel_update_begin";
  auto session = slot(call);
  if (!session) return call.responder.reject(session.error());
  auto filename = shell::args::required_string(call.args, name, "filename");
  if (!filename) return call.responder.reject(filename.error());
  auto total = shell::args::optional_u64(call.args, name, "total");
  if (!total) return call.responder.reject(total.error());
  auto path = update::update_begin(**session, *filename, total->value_or(0));
  if (!path) return call.responder.reject(path.error());
  // The stream before, if any, is over; the new one shows with its first piece.
  update::end_stream_progress(call.app);
  call.responder.resolve(shell::json_string(*path));
}

void update_chunk(shell::CommandCall& call) {
  constexpr std::string_view name = "fomel_update_chunk";
  auto session = slot(call);
  if (!session) return call.responder.reject(session.error());
  // Plain base64 is decoded by the script engine, which spares copying a large text out of it;
  // every other piece is read as text and decoded by the full rules.
  shell::Result<std::uint64_t> received = shell::make_error("");
  if (auto decoded = call.args.plain_base64("data")) {
    received = update::update_chunk_decoded(call.app, **session, decoded->data);
  } else {
    auto data = shell::args::required_string(call.args, name, "data");
    if (!data) return call.responder.reject(data.error());
    received = update::update_chunk(call.app, **session, *data);
  }
  if (!received) return call.responder.reject(received.error());
  call.responder.resolve(std::to_string(*received));
}

void update_install(shell::CommandCall& call) {
  constexpr std::string_view name = "fomel_update_install";
  auto session = slot(call);
  if (!session) return call.responder.reject(session.error());
  // Without trusted keys the record is not read at all, as before signatures existed.
  std::optional<std::string> signature;
  if (!(*session)->trusted_keys().empty()) {
    auto given = shell::args::optional_string(call.args, name, "signature");
    if (!given) return call.responder.reject(given.error());
    signature = std::move(*given);
  }
  auto path = update::update_install(call.app, **session, signature);
  if (!path) return call.responder.reject(path.error());
  call.responder.resolve(shell::json_string(*path));
}

}  // namespace

bool dispatch(shell::CommandCall& call) {
  const std::string_view command = call.command;
  if (command == "tts_available") {
    tts_available(call);
  } else if (command == "tts_speak") {
    tts_speak(call);
  } else if (command == "tts_stop") {
    tts_stop(call);
  } else if (command == "fomel_update_begin") {
    update_begin(call);
  } else if (command == "fomel_update_chunk") {
    update_chunk(call);
  } else if (command == "fomel_update_install") {
    update_install(call);
  } else {
    return false;
  }
  return true;
}

}  // namespace fomel
