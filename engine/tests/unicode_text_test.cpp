// The engine's one notion of white space in user text, and UTF-8 decoding that survives bad bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/unicode_text.h"

TEST(CoreUnicodeText, BlankAndTrimmedAgreeOnUnicodeWhiteSpace)
{
    struct Case {
        std::string text;
        bool blank;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", true, ""},
        {" \t\r\n\f\v", true, ""},
        {"\u00A0", true, ""},                                // no-break space
        {"\u2003\u2009\u202F\u3000\u2028\u0085", true, ""},  // em, thin, narrow, ideographic, line sep, NEL
        {"hola", false, "hola"},
        {"  dos  palabras \n", false, "dos  palabras"},  // inner spaces stay
        {"\u00A0\u00A0año\u2009", false, "año"},         // multi-byte letter kept whole
        {"x\u00A0", false, "x"},
        {"\u200B", false, "\u200B"},  // zero width space is a format character
        {"\xC2", false, "\xC2"},      // half of U+00A0 is not a space
        {" \xFF ", false, "\xFF"},    // a malformed byte is kept as it was
        {"\xC2\xA0\xE3\x80\x80", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::is_blank(c.text), c.blank) << '"' << c.text << '"';
        EXPECT_EQ(engine::trimmed(c.text), c.trimmed) << '"' << c.text << '"';
    }
}

TEST(CoreUnicodeText, MalformedUtf8BecomesReplacementCharactersOneByteAtATime)
{
    EXPECT_EQ(engine::utf8_to_u32("a\xC3\xB1"
                                  "b"),
              U"a\u00F1b");
    EXPECT_EQ(engine::utf8_to_u32("a\xFF"
                                  "b"),
              U"a\uFFFDb");
    EXPECT_EQ(engine::utf8_to_u32("a\xE2\x82"), U"a\uFFFD\uFFFD");  // truncated at the end
    EXPECT_EQ(engine::utf8_to_u32("\xC3(x"), U"\uFFFD(x");          // a bad continuation byte survives
    EXPECT_EQ(engine::u32_to_utf8(engine::utf8_to_u32("Año ✓ 𝄞")), "Año ✓ 𝄞");
}
