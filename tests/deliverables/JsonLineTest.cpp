/*
 * Checks the JSON output helpers against exact expected text: string escaping with UTF-8 repair,
 * number formatting that reads back as the same double and writes null for values that are not
 * finite, and JsonLine's chained add calls joined into one object. The two append functions add to
 * the end of a string the caller owns.
 */
#include "tools/JsonLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace plix
{
namespace
{
struct StringCase
{
    const char* what;
    std::string text;
    std::string json;
};

class JsonStringCases : public ::testing::TestWithParam<StringCase> {};

TEST_P (JsonStringCases, EscapesAsJsonRequires)
{
    std::string out;
    appendJsonString (out, GetParam().text);
    EXPECT_EQ (out, GetParam().json) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P (
    Texts, JsonStringCases,
    ::testing::Values (
        StringCase { "empty", "", "\"\"" },
        StringCase { "plain", "song.wav", "\"song.wav\"" },
        StringCase { "quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"" },
        StringCase { "short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        StringCase { "other controls", std::string ("\x01\x1f", 2), "\"\\u0001\\u001f\"" },
        StringCase { "nul inside", std::string ("a\0b", 3), "\"a\\u0000b\"" },
        StringCase { "delete is not a control in JSON", "\x7f", "\"\x7f\"" },
        StringCase { "slash stays", "a/b", "\"a/b\"" },
        StringCase { "two-byte UTF-8", "Caf\xc3\xa9", "\"Caf\xc3\xa9\"" },
        StringCase { "ellipsis and em dash", "Analysing x\xe2\x80\xa6 \xe2\x80\x94", "\"Analysing x\xe2\x80\xa6 \xe2\x80\x94\"" },
        StringCase { "four-byte UTF-8", "\xf0\x9f\x8e\xb5", "\"\xf0\x9f\x8e\xb5\"" },
        StringCase { "stray continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\"" },
        StringCase { "Latin-1 byte", "Caf\xe9.wav", "\"Caf\xef\xbf\xbd.wav\"" },
        StringCase { "truncated sequence at the end", "ab\xe2\x80", "\"ab\xef\xbf\xbd\xef\xbf\xbd\"" },
        StringCase { "overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"" },
        StringCase { "surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
        StringCase { "above U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" }));

struct NumberCase
{
    double value;
    const char* json;
};

class JsonNumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P (JsonNumberCases, SeventeenSignificantDigits)
{
    std::string out;
    appendJsonNumber (out, GetParam().value);
    EXPECT_EQ (out, GetParam().json);
}

// Seventeen significant digits with trailing zeros dropped: 0.1 shows its full binary value, 440
// has no decimal point, and 5e-324, the smallest subnormal, shows all its digits.
INSTANTIATE_TEST_SUITE_P (
    Values, JsonNumberCases,
    ::testing::Values (
        NumberCase { 440.0, "440" },
        NumberCase { 0.1, "0.10000000000000001" },
        NumberCase { -7.25, "-7.25" },
        NumberCase { 1e-300, "1e-300" },
        NumberCase { 5e-324, "4.9406564584124654e-324" },
        NumberCase { std::numeric_limits<double>::quiet_NaN(), "null" },
        NumberCase { std::numeric_limits<double>::infinity(), "null" },
        NumberCase { -std::numeric_limits<double>::infinity(), "null" }));

TEST (JsonNumber, ReadsBackAsTheSameDouble)
{
    for (const double value : { 120.00000000000001, 442.09876543210987, -0.04, 1.0 / 3.0 })
    {
        std::string out;
        appendJsonNumber (out, value);
        // An exact comparison: parsing the text must give back the identical double.
        EXPECT_EQ (std::strtod (out.c_str(), nullptr), value) << out;
    }
}

TEST (JsonLine, JoinsFieldsInOrderOnOneLine)
{
    JsonLine line;
    // add returns the line, so calls chain; the int64_t value 8589934592 is 2^33, above the 32-bit
    // range, and must print in full.
    line.add ("file", "a\nb.wav").add ("state", "failed").add ("valid", false).add ("tonic", 9)
        .add ("frames", int64_t { 8589934592 }).add ("bpm", 120.5);

    EXPECT_EQ (line.text(),
               "{\"file\":\"a\\nb.wav\",\"state\":\"failed\",\"valid\":false,\"tonic\":9,"
               "\"frames\":8589934592,\"bpm\":120.5}");
}

TEST (JsonLine, EmptyObject)
{
    EXPECT_EQ (JsonLine().text(), "{}");
}

} // namespace
} // namespace plix
