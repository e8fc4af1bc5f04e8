// Decoding of named page arguments: every type, absent and null, and the fixed error texts. Each
// record is read both ways a call can carry it: as the script value itself, built in a real
// script context, and as the JSON text that the page's JSON.stringify makes of the same value.

#include "shell/runtime/args.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "script_records.h"
#include "shell/runtime/jsc_args.h"
#include "shell/runtime/record_json.h"

namespace {

using nlohmann::json;
using shell::ArgRecord;
using shell::GObjectPtr;
using shell::JscArgs;
using shell::JsonArgs;

constexpr std::string_view kCmd = "tts_speak";

std::string err_text(std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `tts_speak`: " + std::string(reason);
}

std::string missing(std::string_view key) {
  return err_text(key, "command tts_speak missing required key " + std::string(key));
}

// A decoded value or the error, as one text: values as "= <value>", absent as "none".
std::string shown(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}
std::string shown(double n) { return json(n).dump(); }
std::string shown(float n) { return json(n).dump(); }
std::string shown(std::uint64_t n) { return std::to_string(n); }
std::string shown(bool b) { return b ? "true" : "false"; }
std::string shown(std::uint8_t b) { return std::to_string(b); }
std::string shown(const std::pair<double, double>& p) {
  return shown(p.first) + "," + shown(p.second);
}
template <typename T>
std::string shown(const std::vector<T>& list) {
  std::string out = "[";
  for (const T& v : list) out += (out.size() > 1 ? "," : "") + shown(v);
  return out + "]";
}
template <typename T>
std::string shown(const std::optional<T>& v) {
  return v ? shown(*v) : "none";
}
template <typename T>
std::string outcome(const shell::Result<T>& r) {
  return r ? "= " + shown(*r) : r.error();
}
std::string outcome(const shell::Result<void>& r) { return r ? "ok" : r.error(); }

// Both readers of one record.
class BothRecords : public ::testing::Test {
 protected:
  fomel::testing::ScriptRecords records_;

  GObjectPtr<JSCValue> evaluate(const std::string& source) {
    GObjectPtr<JSCValue> v = records_.evaluate(source);
    EXPECT_TRUE(v) << source;
    return v;
  }

  // Runs `decode` on both readers of each record; both must give the expected outcome.
  struct Case {
    std::string expression;
    std::string expected;
    std::vector<std::string> bigints = {};
  };
  void check(const std::vector<Case>& cases,
             const std::function<std::string(const ArgRecord&)>& decode) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expression);
      const auto r = records_.make(c.expression, c.bigints);
      EXPECT_EQ(decode(*r.script), c.expected) << "the script value";
      EXPECT_EQ(decode(*r.json), c.expected) << "the JSON text";
    }
  }
};

TEST_F(BothRecords, RequiredString) {
  const std::string text_missing = missing("text");
  check(
      {
          {R"({"text":"سلام"})", "= سلام"},
          {R"({"text":""})", "= "},
          {R"({"text":"  padded  "})", "=   padded  "},
          {R"({"text":"a","volume":3})", "= a"},
          // A NUL is part of the text, not its end.
          {R"({text: 'a\0b'})", "= a\\0b"},
          {R"({})", text_missing},
          {R"({"Text":"a"})", text_missing},
          // What JSON leaves out is absent.
          {R"({text: undefined})", text_missing},
          {R"({text: () => 'a'})", text_missing},
          {R"({text: function () {}, other: 1})", text_missing},
          // A record other than an object names no keys.
          {R"([1,2])", text_missing},
          {R"(['text'])", text_missing},
          {R"("text")", text_missing},
          {R"(null)", text_missing},
          {R"(undefined)", text_missing},
          {R"(() => ({text: 'a'}))", text_missing},
          {R"({"text":null})", err_text("text", "invalid type: null, expected a string")},
          {R"({"text":5})", err_text("text", "invalid type: a number, expected a string")},
          {R"({"text":true})", err_text("text", "invalid type: a boolean, expected a string")},
          {R"({"text":["a"]})", err_text("text", "invalid type: an array, expected a string")},
          {R"({"text":{"a":1}})", err_text("text", "invalid type: an object, expected a string")},
          {R"({text: undefined})",
           err_text("text", "invalid type: a bigint, expected a string"),
           {"text"}},
      },
      [](const ArgRecord& a) { return outcome(shell::args::required_string(a, kCmd, "text")); });
}

TEST_F(BothRecords, OptionalStringAndFloat) {
  check(
      {
          {R"({})", "= none = none"},
          {R"({"lang":null,"rate":null})", "= none = none"},
          {R"({lang: undefined, rate: undefined})", "= none = none"},
          {R"({"lang":"fa-IR","rate":1.5})", "= fa-IR = 1.5"},
          {R"({"lang":"","rate":2})", "=  = 2.0"},
          {R"({"rate":0.1})", "= none = 0.10000000149011612"},  // nearest float, not the double
          // JSON has no NaN or infinity: both are null there, and so not given.
          {R"({rate: NaN})", "= none = none"},
          {R"({rate: -Infinity})", "= none = none"},
          {R"({"rate":"fast"})",
           "= none " + err_text("rate", "invalid type: a string, expected a 32-bit float")},
          {R"({"lang":7})",
           err_text("lang", "invalid type: a number, expected a string") + " = none"},
      },
      [](const ArgRecord& a) {
        return outcome(shell::args::optional_string(a, kCmd, "lang")) + " " +
               outcome(shell::args::optional_f32(a, kCmd, "rate"));
      });
}

TEST_F(BothRecords, UnsignedIntegers) {
  const auto begin = [](std::string_view reason) {
    return "invalid args `total` for command `fomel_update_begin`: " + std::string(reason);
  };
  check(
      {
          {R"({})", "= none"},
          {R"({"total":null})", "= none"},
          {R"({"total":0})", "= 0"},
          {R"({total: -0})", "= 0"},
          {R"({"total":1048576})", "= 1048576"},
          {R"({"total":1e3})", "= 1000"},
          // 2^53, the last integer below which every integer is a number of its own.
          {R"({"total":9007199254740992})", "= 9007199254740992"},
          {R"({"total":9007199254740994})",
           begin("invalid value: an integer out of range (9007199254740994), expected an "
                 "unsigned 64-bit integer")},
          {R"({"total":1e20})", begin("invalid value: an integer out of range (1e+20), expected "
                                      "an unsigned 64-bit integer")},
          {R"({"total":-1})", begin("invalid value: a negative integer (-1), expected an "
                                    "unsigned 64-bit integer")},
          {R"({"total":1.5})", begin("invalid value: a number with a fraction (1.5), expected an "
                                     "unsigned 64-bit integer")},
          {R"({"total":"10"})",
           begin("invalid type: a string, expected an unsigned 64-bit integer")},
          {R"({"total":[1]})",
           begin("invalid type: an array, expected an unsigned 64-bit integer")},
          {R"({total: undefined})",
           begin("invalid type: a bigint, expected an unsigned 64-bit integer"),
           {"total"}},
      },
      [](const ArgRecord& a) {
        return outcome(shell::args::optional_u64(a, "fomel_update_begin", "total"));
      });
  // The required form holds to the same rule, and wants the key.
  check(
      {
          {R"({"total":7})", "= 7"},
          {R"({})",
           "invalid args `total` for command `fomel_update_begin`: command "
           "fomel_update_begin missing required key total"},
          {R"({"total":null})", begin("invalid type: null, expected an unsigned 64-bit integer")},
          {R"({"total":-1})", begin("invalid value: a negative integer (-1), expected an "
                                    "unsigned 64-bit integer")},
      },
      [](const ArgRecord& a) {
        return outcome(shell::args::required_u64(a, "fomel_update_begin", "total"));
      });
}

TEST_F(BothRecords, NumbersBooleansAndPoints) {
  check(
      {
          {R"({x: -2.5, on: true, at: {x: 1, y: 2}})", "= -2.5 = true = 1.0,2.0"},
          {R"({x: 0, on: null, at: null})", "= 0.0 = none = none"},
          {R"({x: 1, at: {x: 1, y: 2, z: 3}})", "= 1.0 = none = 1.0,2.0"},
          {R"({})", missing("x") + " = none = none"},
          {R"({x: '1', on: 1, at: {x: 1}})",
           err_text("x", "invalid type: a string, expected a number") + " " +
               err_text("on", "invalid type: a number, expected a boolean") + " " +
               err_text("at", "invalid type: an object, expected a point {x, y} of numbers")},
          {R"({x: Infinity, at: [1, 2]})",
           err_text("x", "invalid type: null, expected a number") + " = none " +
               err_text("at", "invalid type: an array, expected a point {x, y} of numbers")},
          {R"({x: 1, at: {x: 1, y: undefined}})",
           "= 1.0 = none " +
               err_text("at", "invalid type: an object, expected a point {x, y} of numbers")},
      },
      [](const ArgRecord& a) {
        return outcome(shell::args::required_number(a, kCmd, "x")) + " " +
               outcome(shell::args::optional_bool(a, kCmd, "on")) + " " +
               outcome(shell::args::optional_point(a, kCmd, "at"));
      });
}

TEST_F(BothRecords, ListsOfStringsAndBytes) {
  const std::string bytes_wanted = "an array of bytes (numbers 0 to 255)";
  check(
      {
          {R"({paths: ['a', '', 'b\0c']})", "= [a,,b\\0c]"},
          {R"({paths: []})", "= []"},
          {R"({})", missing("paths")},
          {R"({paths: 'a'})", err_text("paths",
                                       "invalid type: a string, expected an array of "
                                       "strings")},
          {R"({paths: ['a', 1]})", err_text("paths", "invalid type: a number, expected a string")},
          // JSON writes a hole, undefined or a function in an array as null.
          {R"({paths: ['a', , 'b']})", err_text("paths", "invalid type: null, expected a string")},
          {R"({paths: ['a', undefined]})",
           err_text("paths", "invalid type: null, expected a string")},
          {R"({paths: [() => 1]})", err_text("paths", "invalid type: null, expected a string")},
      },
      [](const ArgRecord& a) { return outcome(shell::args::string_list(a, kCmd, "paths")); });
  check(
      {
          {R"({rgba: [0, 1, 255]})", "= [0,1,255]"},
          {R"({rgba: []})", "= []"},
          // A typed array is an object keyed by index in JSON, and its buffer in the script value.
          {R"({rgba: new Uint8Array([9, 8, 7])})", "= [9,8,7]"},
          {R"({rgba: new Uint8ClampedArray(2)})", "= [0,0]"},
          {R"({rgba: new Float64Array([1, 2])})", "= [1,2]"},
          {R"({rgba: {0: 4, 1: 5}})", "= [4,5]"},
          {R"({rgba: new Int8Array([-1])})",
           err_text("rgba", "invalid type: an object, expected " + bytes_wanted)},
          {R"({rgba: new Float32Array([0.5])})",
           err_text("rgba", "invalid type: an object, expected " + bytes_wanted)},
          {R"({rgba: new Uint16Array([256])})",
           err_text("rgba", "invalid type: an object, expected " + bytes_wanted)},
          {R"({rgba: {0: 4, 2: 5}})",
           err_text("rgba", "invalid type: an object, expected " + bytes_wanted)},
          {R"({rgba: {0: 4, 1: 5, x: undefined}})", "= [4,5]"},
          {R"({})", missing("rgba")},
          {R"({rgba: 'abc'})",
           err_text("rgba", "invalid type: a string, expected " + bytes_wanted)},
          {R"({rgba: [1, 256]})",
           err_text("rgba", "invalid type: a number, expected " + bytes_wanted)},
          {R"({rgba: [1, -1]})",
           err_text("rgba", "invalid type: a number, expected " + bytes_wanted)},
          {R"({rgba: [1.5]})",
           err_text("rgba", "invalid type: a number, expected " + bytes_wanted)},
          {R"({rgba: [[1], 2]})",
           err_text("rgba", "invalid type: an array, expected " + bytes_wanted)},
          {R"({rgba: [1, , 2]})", err_text("rgba", "invalid type: null, expected " + bytes_wanted)},
          {R"({rgba: [NaN]})", err_text("rgba", "invalid type: null, expected " + bytes_wanted)},
          {R"({rgba: new Float64Array([1, NaN])})",
           err_text("rgba", "invalid type: an object, expected " + bytes_wanted)},
          {R"({rgba: new Float64Array([1, NaN]).subarray(0, 1)})", "= [1]"},
          {R"({rgba: new Uint8Array([5, 6, 7, 8]).subarray(1, 3)})", "= [6,7]"},
          {R"({rgba: [1, undefined]})",
           err_text("rgba", "invalid type: null, expected " + bytes_wanted)},
          {R"({rgba: ['1']})",
           err_text("rgba", "invalid type: a string, expected " + bytes_wanted)},
      },
      [](const ArgRecord& a) { return outcome(shell::args::byte_list(a, kCmd, "rgba")); });
}

TEST_F(BothRecords, RecordsOfNamedArguments) {
  check(
      {
          {R"({})", "ok"},
          {R"({x: 1})", "ok"},
          {R"(null)", "ok"},
          {R"(undefined)", "ok"},
          {R"([1, 2])", err_text("x", "invalid type: an array, expected a record of arguments")},
          {R"('x')", err_text("x", "invalid type: a string, expected a record of arguments")},
          {R"(5)", err_text("x", "invalid type: a number, expected a record of arguments")},
      },
      [](const ArgRecord& a) { return outcome(shell::args::named_record(a, kCmd, "x")); });
}

TEST_F(BothRecords, ValuesAsJsonText) {
  // Compared as JSON values: the JSON reader keeps an object's keys in its own order.
  check(
      {
          {R"({payload: {b: [1, undefined, () => 1], a: 'x\0'}})",
           R"({"a":"x\u0000","b":[1,null,null]})"},
          {R"({payload: null})", "null"},
          {R"({payload: 'text'})", R"("text")"},
          {R"({payload: undefined})", "absent"},
          {R"({})", "absent"},
          {R"([1])", "absent"},
          {R"({payload: undefined})", "absent", {"payload"}},
      },
      [](const ArgRecord& a) -> std::string {
        auto text = a.json_text("payload");
        return text ? json::parse(*text).dump() : "absent";
      });
}

template <auto reader>
std::string read_key(const ArgRecord& args) {
  return outcome(reader(args, kCmd, "key"));
}

// Every reader refuses a bytes payload with the same text, whichever reader carries the bytes.
TEST_F(BothRecords, BytesPayloadFailsEveryPageArgument) {
  GObjectPtr<JSCValue> text(evaluate("'\\x01\\x02'"));
  const JscArgs script(text.get(), true);
  const JsonArgs from_json(std::string("\x01\x02", 2));
  using Reader = std::string (*)(const ArgRecord&);
  constexpr Reader readers[] = {
      read_key<shell::args::required_string>, read_key<shell::args::optional_string>,
      read_key<shell::args::required_number>, read_key<shell::args::optional_f32>,
      read_key<shell::args::optional_u64>,    read_key<shell::args::required_u64>,
      read_key<shell::args::optional_bool>,   read_key<shell::args::string_list>,
      read_key<shell::args::optional_point>,  read_key<shell::args::byte_list>,
      read_key<shell::args::named_record>,
  };
  for (std::size_t i = 0; i < std::size(readers); ++i) {
    SCOPED_TRACE(i);
    // Optional arguments fail on bytes too: there is no record to leave them out of.
    for (const ArgRecord* record :
         {static_cast<const ArgRecord*>(&script), static_cast<const ArgRecord*>(&from_json)}) {
      EXPECT_EQ(readers[i](*record),
                err_text("key",
                         "command tts_speak expected a value for key key but the IPC call "
                         "used a bytes payload"));
    }
  }
}

// The page sends bytes as a string of char codes 0 to 255, which the script record folds back
// into bytes; a string with any other char code is no bytes payload.
TEST_F(BothRecords, ByteStringsFoldBackIntoBytes) {
  struct Case {
    const char* expression;
    std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: not a bytes payload
  } cases[] = {
      {"''", std::vector<std::uint8_t>{}},
      {"'abc'", std::vector<std::uint8_t>{'a', 'b', 'c'}},
      {"'\\x00\\x7f\\x80\\xbf\\xc0\\xff'",
       std::vector<std::uint8_t>{0, 0x7f, 0x80, 0xbf, 0xc0, 0xff}},
      {"String.fromCharCode(...Array.from({length: 256}, (_, i) => i))",
       [] {
         std::vector<std::uint8_t> all(256);
         for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
         return all;
       }()},
      {"'a\\u0100'", std::nullopt},
      {"'\\u20ac'", std::nullopt},
      {"'\\ud83d\\ude00'", std::nullopt},
      // Only a string can carry bytes.
      {"({0: 1})", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    GObjectPtr<JSCValue> value(evaluate(c.expression));
    const JscArgs args(value.get(), true);
    ASSERT_EQ(args.is_bytes(), c.bytes.has_value());
    if (c.bytes) {
      const auto got = args.bytes();
      EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), *c.bytes);
      EXPECT_FALSE(args.get("0").has_value());
    }
  }
  // Without the bytes flag a string is a record like any other.
  GObjectPtr<JSCValue> text(evaluate("'abc'"));
  EXPECT_FALSE(JscArgs(text.get(), false).is_bytes());
}

}  // namespace

namespace {

// Answers carry text as JSON strings; text from the system need not be UTF-8.
// A script value nested far deeper than a record may be (which only a web process that went
// around the private world could send) is read down to the record's deepest level and no further,
// so that no reader follows it down without end.
TEST_F(BothRecords, ScriptValuesAreReadNoDeeperThanARecordMayBe) {
  const GObjectPtr<JSCValue> value = evaluate(
      "let v = 0; for (let i = 0; i < 200000; i++) v = [v]; ({ k: v })");
  const JscArgs record(value.get(), false);
  std::optional<shell::ArgValue> level = record.get("k");
  std::size_t arrays = 0;
  while (level && level->kind == shell::ArgValue::Kind::Array) {
    ++arrays;
    level = level->nested->at(0);
  }
  // The record is the first level; the arrays take the rest.
  EXPECT_EQ(arrays, shell::kMaxRecordDepth - 1);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->kind, shell::ArgValue::Kind::Null);
}

TEST(JsonString, EscapesAndReplacesWhatIsNotUtf8) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"Fomel", R"("Fomel")"},
      {"", R"("")"},
      {"a\"b\\c\n", R"("a\"b\\c\n")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"سلام", R"("سلام")"},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"cut \xd8", "\"cut \xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(shell::json_string(c.text), c.json);
  }
}

}  // namespace
