#pragma once
// Both readers of one argument record, built in a real script context (no display needed): the
// script value itself, as a call carries it, and the JSON text that the page's JSON.stringify
// makes of the same value.

#include <jsc/jsc.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/runtime/command_call.h"
#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/jsc_args.h"

namespace fomel::testing {

class ScriptRecords {
 public:
  struct Records {
    shell::GObjectPtr<JSCValue> value;
    std::unique_ptr<shell::ArgRecord> script, json;
  };

  // `expression` is script source. The keys in `bigints` stand for BigInt values: undefined in
  // the script value, as the page sends them beside the list of their keys, and binary in JSON.
  Records make(const std::string& expression, const std::vector<std::string>& bigints = {}) {
    Records r;
    r.value = evaluate("(" + expression + ")");
    r.script = std::make_unique<shell::JscArgs>(r.value.get(), false, bigints);
    // The page sends a record that JSON cannot write (undefined, a function) as null.
    shell::GObjectPtr<JSCValue> text(evaluate("JSON.stringify(" + expression + ") ?? 'null'"));
    shell::GCharPtr chars(text ? jsc_value_to_string(text.get()) : g_strdup("null"));
    nlohmann::json parsed = nlohmann::json::parse(chars.get());
    for (const std::string& key : bigints) parsed[key] = nlohmann::json::binary({});
    r.json = std::make_unique<shell::JsonArgs>(parsed);
    return r;
  }

  // The value of `source`; null, with the exception cleared, when it throws.
  shell::GObjectPtr<JSCValue> evaluate(const std::string& source) {
    shell::GObjectPtr<JSCValue> v(jsc_context_evaluate(context_.get(), source.c_str(), -1));
    if (jsc_context_get_exception(context_.get())) {
      jsc_context_clear_exception(context_.get());
      return nullptr;
    }
    return v;
  }

 private:
  shell::GObjectPtr<JSCContext> context_{jsc_context_new()};
};

}  // namespace fomel::testing
