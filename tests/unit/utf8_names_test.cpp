// The web's name rule: each byte outside a valid UTF-8 sequence becomes '_', valid characters
// stay, and only the bytes asked for are looked at or changed.
#include <gtest/gtest.h>

#include <string>

#include "audio/utf8_names.h"

namespace {

// A name's bytes and what the rule makes of them.
struct MendCase {
    // Label handed to SCOPED_TRACE, so that a failed comparison in a loop names its row.
    const char* what;
    // Built from a C string literal, so it ends at the first zero byte; a row that needs a zero
    // inside must pass an explicit length.
    std::string bytes;
    // As long as bytes in each row, since the mending works in place and swaps one byte for one
    // underscore.
    std::string mended;
};

// A broken sequence costs one underscore per byte, not one for the whole: E6 97 at the end gives
// two. A bad lead byte must not swallow what follows, so E6 E6 97 A5 keeps its last three bytes.
// When adding rows, mind that a hex escape takes in every hex digit after it; that is why plain
// characters directly behind an escape here are ones like z, x or s.
const MendCase kMendCases[] = {
    {"ASCII, control characters included", "a.b c\t\x01\x7f", "a.b c\t\x01\x7f"},
    {"empty", "", ""},
    {"lone continuation byte", "a\x80z", "a_z"},
    {"two continuation bytes", "\xbf\x80", "__"},
    {"a run of lone continuation bytes", "\x80\x80\x80\x80", "____"},
    {"two-byte sequence cut at the end", "ab\xc3", "ab_"},
    {"three-byte sequence cut at the end", "\xe6\x97", "__"},
    {"four-byte sequence cut before ASCII", "\xf0\x9f\x8ex", "___x"},
    {"cut sequence before a whole one", "\xe6\xe6\x97\xa5", "_\xe6\x97\xa5"},
    {"lead byte before a lead byte", "\xc3\xc3\xa9", "_\xc3\xa9"},
    {"two-byte lead before 0xC0", "\xc3\xc0", "__"},
    {"two-byte lead before 0x7F", "\xc3\x7f", "_\x7f"},
    {"two-byte lead before an ASCII letter", "\xc3\x78", "_x"},
    {"three-byte lead before a letter and a continuation byte", "\xe6\x78\x80", "_x_"},
    {"overlong slash in two bytes", "\xc0\xaf", "__"},
    {"overlong in two bytes, highest", "\xc1\xbf", "__"},
    {"overlong slash in three bytes", "\xe0\x80\xaf", "___"},
    {"overlong in three bytes, highest", "\xe0\x9f\xbf", "___"},
    {"overlong slash in four bytes", "\xf0\x80\x80\xaf", "____"},
    {"overlong in four bytes, highest", "\xf0\x8f\xbf\xbf", "____"},
    {"first surrogate U+D800", "\xed\xa0\x80", "___"},
    {"last surrogate U+DFFF", "\xed\xbf\xbf", "___"},
    {"U+110000, past the last plane", "\xf4\x90\x80\x80", "____"},
    {"lead byte 0xF5", "\xf5\x80\x80\x80", "____"},
    {"bytes 0xFE and 0xFF", "\xfe\xff", "__"},
    {"Latin-1 between ASCII", "caf\xe9s", "caf_s"},
    {"valid two-byte character", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"valid three-byte characters", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
    {"valid four-byte character", "\xf0\x9f\x8e\xb5!", "\xf0\x9f\x8e\xb5!"},
    {"U+0080, the first two-byte value", "\xc2\x80", "\xc2\x80"},
    {"U+07FF, the last two-byte value", "\xdf\xbf", "\xdf\xbf"},
    {"U+0800, the first three-byte value", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"U+D7FF, just below the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"U+E000, just above the surrogates", "\xee\x80\x80", "\xee\x80\x80"},
    {"U+FFFF", "\xef\xbf\xbf", "\xef\xbf\xbf"},
    {"U+10000, the first four-byte value", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"U+10FFFF, the last value", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"three-byte lead with a bad third byte", "\xe2\x82x", "__x"},
    {"four-byte lead with a bad fourth byte", "\xf0\x9f\x8e\xc3\xa9", "___\xc3\xa9"},
};

TEST(Utf8Names, EachByteOutsideAValidSequenceBecomesAnUnderscore)
{
    for (const MendCase& c : kMendCases) {
        SCOPED_TRACE(c.what);
        std::string text = c.bytes;
        // For the empty row, &text[0] refers to the string's terminator, so the call gets a valid
        // pointer with length 0.
        mend_utf8(&text[0], text.size());
        EXPECT_EQ(text, c.mended);
    }
}

TEST(Utf8Names, OnlyTheGivenLengthIsReadAndChanged)
{
    // The bytes after the length would complete the sequence, and are invalid on their own.
    const std::string tail = "\xa5\x80";
    for (const MendCase& c : kMendCases) {
        SCOPED_TRACE(c.what);
        std::string text = c.bytes + tail;
        // The length leaves out the two tail bytes. For "ab\xc3" it is 3, although the next byte,
        // A5, would make C3 A5 a valid character, so C3 must still become '_'.
        mend_utf8(&text[0], c.bytes.size());
        // The tail must come back as it was; mending it too would turn it into "__".
        EXPECT_EQ(text, c.mended + tail);
    }
}

}  // namespace
