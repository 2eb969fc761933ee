/*
 * Pins down which texts parse_json accepts, what write_json produces, and how the two fit
 * together. Parsed text is compared with Json values built by hand, refused text must raise
 * JsonError, and written values are parsed again and compared with what went in. The accessor
 * checks cover the same error type for a missing key or a wrong kind.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using base::Json;
using base::JsonArray;
using base::JsonError;
using base::JsonObject;
using base::parse_json;
using base::write_json;

struct ValidCase {
  const char* text;
  Json value;
};

TEST(Json, ParsesValidText) {
  // Underflow and overflow are treated differently: 1e-400 reads as 0 here, while 1e400 is among
  // the refused texts. An escaped surrogate pair must join into one character, U+1F600.
  const ValidCase cases[] = {
      {"null", Json()},
      {" true ", Json(true)},
      {"false", Json(false)},
      {"0", Json(0.0)},
      {"-0.5e2", Json(-50.0)},
      {"1E+2", Json(100.0)},
      {"1e-400", Json(0.0)},
      {"\"\"", Json("")},
      {R"("a\"\\\/\b\f\n\r\t")", Json("a\"\\/\b\f\n\r\t")},
      {R"("\u00e9\u56fe\ud83d\ude00")", Json("\u00e9\u56fe\U0001F600")},
      {"\"图片 😀\"", Json("图片 😀")},
      {"[]", Json(JsonArray{})},
      {"[1, [2, []], \"x\"]", Json(JsonArray{1, JsonArray{2, JsonArray{}}, "x"})},
      {"{}", Json(JsonObject{})},
      {"\t{\"b\": 1,\r\n \"a\": {\"c\": null}}\n",
       Json(JsonObject{{"b", 1}, {"a", JsonObject{{"c", nullptr}}}})},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_json(c.text), c.value);
  }
}

TEST(Json, RefusesInvalidText) {
  // 64 nested arrays are the deepest accepted; the last check of this test shows that 64 still
  // parse.
  const std::string nested_too_deep = std::string(65, '[') + std::string(65, ']');
  // The two cases holding a NUL byte pass an explicit length, because a plain literal would be cut
  // at the NUL.
  const std::string cases[] = {
      "",
      "   ",
      "nul",
      "True",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "0x10",
      "NaN",
      "Infinity",
      "1e400",
      "[1,]",
      "[1 2]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":1,\"a\":2}",
      "'x'",
      "\"unterminated",
      "\"tab\there\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xC0\xAF\"",          // overlong
      "\"\xED\xA0\x80\"",      // an encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
      "\"\xE5\x9B\"",          // cut short
      "[1] [2]",
      "{} x",
      "// comment\n1",
      std::string("\"a\0b\"", 5),
      std::string("1\0", 2),
      nested_too_deep,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_json(text), JsonError);
  }
  EXPECT_NO_THROW(parse_json(std::string(64, '[') + std::string(64, ']')));
}

TEST(Json, ErrorsSayWhere) {
  try {
    // Offsets count from zero and name the start of the bad literal: the t of tru is byte 6.
    parse_json("{\"a\": tru}");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "invalid literal at byte 6");
  }
}

TEST(Json, NumbersReadBackBitForBit) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> positions(0.0, 100000.0);
  std::vector<double> values = {0.1,
                                1.0 / 3.0,
                                -0.0,
                                1e-300,
                                123456789.123456789,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i < 1000; ++i) values.push_back(positions(random));
  for (double value : values) {
    const Json back = parse_json(write_json(Json(value)));
    const double read = back.as_number();
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0) << write_json(Json(value));
  }
  EXPECT_EQ(write_json(Json(250.0)), "250");
  EXPECT_EQ(write_json(Json(0.5)), "0.5");
}

TEST(Json, WriterRoundTripsAndRefusesWhatJsonCannotHold) {
  Json value;
  // The first set turns the default null value into an object.
  value.set("format_version", 1);
  value.set("name", "图片 \"a\"\n\x01");
  value.set("list", JsonArray{true, nullptr, JsonObject{}, JsonArray{}});
  for (bool pretty : {false, true}) {
    const std::string text = write_json(value, pretty);
    EXPECT_EQ(parse_json(text), value) << text;
  }
  // Keys come out in the order they were set, not sorted, since name precedes list. Non-ASCII text
  // stays as it is, while quotes and control characters are escaped.
  EXPECT_EQ(write_json(value),
            "{\"format_version\":1,\"name\":\"图片 \\\"a\\\"\\n\\u0001\","
            "\"list\":[true,null,{},[]]}");
  // JSON has no spelling for infinity or NaN, and a lone 0xFF byte is not UTF-8.
  EXPECT_THROW(write_json(Json(std::numeric_limits<double>::infinity())), JsonError);
  EXPECT_THROW(write_json(Json(std::numeric_limits<double>::quiet_NaN())), JsonError);
  EXPECT_THROW(write_json(Json("\xFF")), JsonError);
}

TEST(Json, AccessorsCheckTheKind) {
  const Json value = parse_json(R"({"n": 2, "s": "x"})");
  EXPECT_EQ(value.at("n").as_number(), 2);
  // For an absent key find returns null whereas at throws, but find on something that is not an
  // object throws too.
  EXPECT_EQ(value.find("missing"), nullptr);
  EXPECT_THROW(value.at("missing"), JsonError);
  EXPECT_THROW(value.at("s").as_number(), JsonError);
  EXPECT_THROW(value.at("n").as_string(), JsonError);
  EXPECT_THROW(value.at("n").find("x"), JsonError);
}

}  // namespace
