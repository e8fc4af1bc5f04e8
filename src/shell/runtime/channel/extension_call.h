#pragma once
// One call of a "shell-calls" message of the runtime's web-process extension (wire.h), decoded:
// the private world's header, the record's JSON text, and the long texts that go in under their
// keys, which the record holds as null (a text's UTF-8, or the bytes that a canonical base64 text
// spells). No toolkit, so that the fuzz target reads the wire as the UI process does.

#include <memory>

#include "shell/result.h"
#include "shell/runtime/channel/channel_message.h"
#include "shell/runtime/channel/extension_args.h"
#include "shell/runtime/channel/wire.h"

namespace shell {

struct ExtensionCall {
  ChannelMessage message;
  ExtensionArgs args;
};

// Reads the call after its id from `in`. A call that is not sound is refused with
// kMalformedCall, one whose record nests too deep with kTooDeepError; either way the reader has
// passed the call, unless the bytes end before it does, after which every read fails. Decoded
// bytes point into the message, which `owner` keeps.
Result<ExtensionCall> read_extension_call(wire::Reader& in,
                                          const std::shared_ptr<const void>& owner);

}  // namespace shell
