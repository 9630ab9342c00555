// The REGEDIT4 text in which the settings key is kept: what is written for
// each value, what a person or another editor may write, and damaged text.
#include "settings/RegistryText.h"

#include <gtest/gtest.h>

#include "support/SettingsPrinters.h"

#include <optional>
#include <sstream>

using namespace settings;

namespace {

const std::string kKeyName = "HKEY_CURRENT_USER\\Software\\Brovanta\\1.0";
const std::string kHead = "REGEDIT4\n\n[" + kKeyName + "]\n";

// Builds a document holding one value of the test key, as a caller would set it before formatting.
RegistryDocument documentWith(const std::string& name, const RegistryValue& value)
{
    RegistryDocument doc;
    doc.setValue(kKeyName, name, value);
    return doc;
}

// Looks the name up in the test key only. It gives nullopt when the value is absent, so tests can
// tell absent from empty.
std::optional<RegistryValue> valueIn(const RegistryDocument& doc, const std::string& name)
{
    const RegistryEntry* e = doc.findValue(kKeyName, name);
    return e ? std::optional<RegistryValue>(e->value) : std::nullopt;
}

struct FormatCase {
    const char* label;
    std::string name;
    RegistryValue value;
    std::string line;
};

class FormatValue : public ::testing::TestWithParam<FormatCase> {};

// Each case checks both ways: the exact line formatted under the header, then a parse of that text
// that is not damaged and gives back an equal value.
TEST_P(FormatValue, WritesTheLineAndReadsItBack)
{
    const auto& c = GetParam();
    const std::string text = formatRegistryText(documentWith(c.name, c.value));
    EXPECT_EQ(text, kHead + c.line + "\n");

    const RegistryDocument back = parseRegistryText(text);
    EXPECT_FALSE(back.damaged) << back.damage;
    EXPECT_EQ(valueIn(back, c.name), c.value);
}

// The quoted "..." form is used only for strings that read as text. String data with no final
// zero, with a zero inside, or with a newline falls back to hex(1) bytes. So does an expand
// string, as hex(2). A dword that is not four bytes becomes hex(4). Any other type number is
// written in hex, as in hex(1234). The empty name is written as @. -80 is written as 2^32 - 80 =
// 0xffffffb0.
INSTANTIATE_TEST_SUITE_P(
    Types, FormatValue,
    ::testing::Values(
        FormatCase{"NegativeDword", "T", RegistryValue::dword(-80), R"("T"=dword:ffffffb0)"},
        FormatCase{"ZeroDword", "poll", RegistryValue::dword(0), R"("poll"=dword:00000000)"},
        FormatCase{"LargestDword", "L", RegistryValue::dword(INT32_MAX), R"("L"=dword:7fffffff)"},
        FormatCase{"String", "login", RegistryValue::string("text"), R"("login"="text")"},
        FormatCase{"EscapedString", "login", RegistryValue::string(R"(a"b\c)"), R"("login"="a\"b\\c")"},
        FormatCase{"Utf8String", "login", RegistryValue::string("J\xC3\xBCrgen"), "\"login\"=\"J\xC3\xBCrgen\""},
        FormatCase{"EmptyString", "login", RegistryValue::string(""), R"("login"="")"},
        FormatCase{"StringWithoutZero", "login", {RegSz, {0x61}}, R"("login"=hex(1):61)"},
        FormatCase{"StringWithInnerZero", "login", {RegSz, {0x61, 0, 0x62, 0}}, R"("login"=hex(1):61,00,62,00)"},
        FormatCase{"StringWithNewline", "login", RegistryValue::string("a\nb"), R"("login"=hex(1):61,0a,62,00)"},
        FormatCase{"StringOfNoBytes", "login", {RegSz, {}}, R"("login"=hex(1):)"},
        FormatCase{"Binary", "password", RegistryValue::binary({0x0a, 0x1b, 0xff}), R"("password"=hex:0a,1b,ff)"},
        FormatCase{"EmptyBinary", "password", RegistryValue::binary({}), R"("password"=hex:)"},
        FormatCase{"ExpandString", "login", RegistryValue::string("%A%", RegExpandSz), R"("login"=hex(2):25,41,25,00)"},
        FormatCase{"Qword", "T", {RegQword, {1, 0, 0, 0, 0, 0, 0, 0}}, R"("T"=hex(b):01,00,00,00,00,00,00,00)"},
        FormatCase{"DwordOfFiveBytes", "T", {RegDword, {1, 2, 3, 4, 5}}, R"("T"=hex(4):01,02,03,04,05)"},
        FormatCase{"OtherType", "x", {0x1234, {7}}, R"("x"=hex(1234):07)"},
        FormatCase{"DefaultValue", "", RegistryValue::string("d"), R"(@="d")"},
        FormatCase{"QuotedName", R"(a"b\)", RegistryValue::dword(1), R"("a\"b\\"=dword:00000001)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RegistryText, LongHexListsContinueOnIndentedLines)
{
    // 200 bytes, each i*7 cut to 8 bits, so the data is varied and not one repeated byte.
    std::vector<std::uint8_t> data(200);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    const std::string text = formatRegistryText(documentWith("password", RegistryValue::binary(data)));

    std::size_t continued = 0;
    std::istringstream lines(text);
    // Each byte takes about three characters, so around 600 characters must wrap into many lines
    // of at most 80. Continuation lines start with two blanks, and a line ends with ",\" before
    // the next one.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.rfind("  ", 0) == 0)
            ++continued;
    }
    EXPECT_GT(continued, 3u);
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);
    // The wrapped text must parse back into all 200 bytes in order.
    EXPECT_EQ(valueIn(parseRegistryText(text), "password"), RegistryValue::binary(data));
}

// Forms a person or another editor may write, all read as the same value.
struct TolerantCase {
    const char* label;
    std::string text;
    std::string name;
    RegistryValue expected;
};

class ReadTolerantText : public ::testing::TestWithParam<TolerantCase> {};

// These forms must not mark the file damaged, and each must read as exactly the expected value.
TEST_P(ReadTolerantText, ReadsTheValue)
{
    const auto& c = GetParam();
    const RegistryDocument doc = parseRegistryText(c.text);
    EXPECT_FALSE(doc.damaged) << doc.damage;
    EXPECT_EQ(valueIn(doc, c.name), c.expected);
}

// The reader allows CRLF line ends, a UTF-8 byte order mark, leading blank lines, no final
// newline, blanks around "=", hex digits in any case, and dwords shorter than eight digits ("f"
// reads as 15). It also allows key lines and value names in any case, hex lists split over lines
// or ending in a comma, and comment lines. A later duplicate value, even in a repeated key
// section, wins.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, ReadTolerantText,
    ::testing::Values(
        TolerantCase{"WindowsLineEnds", "REGEDIT4\r\n\r\n[" + kKeyName + "]\r\n\"T\"=dword:00000005\r\n", "T",
                     RegistryValue::dword(5)},
        TolerantCase{"ByteOrderMark", "\xEF\xBB\xBF" + kHead + "\"T\"=dword:00000005\n", "T", RegistryValue::dword(5)},
        TolerantCase{"BlankLinesFirst", "\n\n" + kHead + "\"T\"=dword:00000005\n", "T", RegistryValue::dword(5)},
        TolerantCase{"NoFinalLineEnd", kHead + "\"T\"=dword:00000005", "T", RegistryValue::dword(5)},
        TolerantCase{"BlanksAroundEquals", kHead + "  \"T\" =\tdword:00000005  \n", "T", RegistryValue::dword(5)},
        TolerantCase{"UpperCaseHex", kHead + "\"T\"=DWORD:FFFFFFB0\n", "T", RegistryValue::dword(-80)},
        TolerantCase{"ShortDword", kHead + "\"T\"=dword:f\n", "T", RegistryValue::dword(15)},
        TolerantCase{"LowerCaseKeyLine", "REGEDIT4\n\n[hkey_current_user\\software\\brovanta\\1.0]\n\"T\"=dword:1\n",
                     "T", RegistryValue::dword(1)},
        TolerantCase{"ValueNameInOtherCase", kHead + "\"POLL\"=dword:1\n", "poll", RegistryValue::dword(1)},
        TolerantCase{"HexOverLines", kHead + "\"p\"=hex:01,02,\\\n    03,\\\n\t04\n", "p",
                     RegistryValue::binary({1, 2, 3, 4})},
        TolerantCase{"HexTrailingComma", kHead + "\"p\"=hex:01,02,\n", "p", RegistryValue::binary({1, 2})},
        TolerantCase{"HexSingleDigitsAndBlanks", kHead + "\"p\"=hex: 1 , a\n", "p", RegistryValue::binary({1, 10})},
        TolerantCase{"HexTypeInCapitals", kHead + "\"T\"=HEX(B):01,00,00,00,00,00,00,00\n", "T",
                     RegistryValue{RegQword, {1, 0, 0, 0, 0, 0, 0, 0}}},
        TolerantCase{"LaterDuplicateWins", kHead + "\"T\"=dword:1\n\"T\"=dword:2\n", "T", RegistryValue::dword(2)},
        TolerantCase{"KeyTwice", kHead + "\"T\"=dword:1\n\n[" + kKeyName + "]\n\"T\"=dword:2\n", "T",
                     RegistryValue::dword(2)},
        TolerantCase{"CommentsAround", kHead + "; my window\n\"T\"=dword:1\n;end\n", "T", RegistryValue::dword(1)},
        TolerantCase{"QuotedStringWithBlanks", kHead + "\"login\"=\" a b \"\n", "login",
                     RegistryValue::string(" a b ")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RegistryText, AnEmptyFileIsAnEmptySoundKey)
{
    // Empty text, or text of only blank lines, is a sound key with no sections, not a damaged
    // file.
    for (const char* text : {"", "\n", "  \n\r\n"}) {
        const RegistryDocument doc = parseRegistryText(text);
        EXPECT_FALSE(doc.damaged) << '"' << text << '"';
        EXPECT_TRUE(doc.sections.empty());
    }
}

// Text that is not understood marks the file damaged; what is understood is
// still read, except when the file does not start as a registry file.
struct DamageCase {
    const char* label;
    std::string text;
    bool headerValid;
    // A value that was found but could not be read still appears in the document, with the type
    // RegUnparsedType.
    std::optional<std::uint32_t> typeOfT;  // how "T" reads; nullopt: not found
};

class ReadDamagedText : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ReadDamagedText, IsMarkedDamagedAndReadsWhatItCan)
{
    const auto& c = GetParam();
    const RegistryDocument doc = parseRegistryText(c.text);
    EXPECT_TRUE(doc.damaged);
    EXPECT_FALSE(doc.damage.empty());
    // The damage report must not echo value data: "s3cret" appears only inside data, so finding it
    // in the report means data leaked.
    EXPECT_EQ(doc.damage.find("s3cret"), std::string::npos) << "the damage report shows data";
    EXPECT_EQ(doc.headerValid, c.headerValid);
    const auto t = valueIn(doc, "T");
    EXPECT_EQ(t ? std::optional<std::uint32_t>(t->type) : std::nullopt, c.typeOfT);

    // Formatting gives a sound file that stays as it is when read and written again.
    const std::string sound = formatRegistryText(doc);
    const RegistryDocument again = parseRegistryText(sound);
    EXPECT_FALSE(again.damaged) << again.damage << "\n" << sound;
    EXPECT_EQ(formatRegistryText(again), sound);
}

const std::string kT = "\"T\"=dword:00000001\n";

// Without a REGEDIT4 header (a version 5 header, none, or UTF-16 text) headerValid is false and
// nothing is read, so T is absent. With a valid header a bad line only marks damage: T is read
// after a garbage line, but a value with bad data, such as a dword of nine digits, a sign, a 0x
// prefix or a leading blank, stays as RegUnparsedType. A value line before any key line, or after
// an unclosed key line, belongs to no key and is not found.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, ReadDamagedText,
    ::testing::Values(DamageCase{"Version5Header", "Windows Registry Editor Version 5.00\n\n[" + kKeyName + "]\n" + kT,
                                 false, std::nullopt},
                      DamageCase{"NoHeader", "[" + kKeyName + "]\n" + kT, false, std::nullopt},
                      DamageCase{"Utf16Text", std::string("R\0E\0G\0", 6) + "\n" + kT, false, std::nullopt},
                      DamageCase{"GarbageLine", kHead + "hello there\n" + kT, true, RegDword},
                      DamageCase{"UnquotedName", kHead + "T=dword:00000001\n" + "\"L\"=dword:1\n", true, std::nullopt},
                      DamageCase{"NameWithoutClosingQuote", kHead + "\"password=\"s3cret\"\n" + kT, true, RegDword},
                      DamageCase{"NameWithoutEquals", kHead + "\"login\" \"s3cret\"\n" + kT, true, RegDword},
                      DamageCase{"DwordNotHex", kHead + "\"T\"=dword:zz\n", true, RegUnparsedType},
                      DamageCase{"DwordTooLong", kHead + "\"T\"=dword:123456789\n", true, RegUnparsedType},
                      DamageCase{"DwordEmpty", kHead + "\"T\"=dword:\n", true, RegUnparsedType},
                      DamageCase{"DwordWithSign", kHead + "\"T\"=dword:+1\n", true, RegUnparsedType},
                      DamageCase{"DwordNegative", kHead + "\"T\"=dword:-1\n", true, RegUnparsedType},
                      DamageCase{"DwordWithPrefix", kHead + "\"T\"=dword:0x1\n", true, RegUnparsedType},
                      DamageCase{"DwordWithBlankBefore", kHead + "\"T\"=dword: 1\n", true, RegUnparsedType},
                      DamageCase{"UnknownDataForm", kHead + "\"T\"=qword:1\n", true, RegUnparsedType},
                      DamageCase{"DeletionMark", kHead + "\"T\"=-\n", true, RegUnparsedType},
                      DamageCase{"StringWithoutClosingQuote", kHead + "\"T\"=\"s3cret\n", true, RegUnparsedType},
                      DamageCase{"StringWithUnknownEscape", kHead + "\"T\"=\"a\\n\"\n", true, RegUnparsedType},
                      DamageCase{"StringWithTrailingText", kHead + "\"T\"=\"a\"b\n", true, RegUnparsedType},
                      DamageCase{"HexByteNotHex", kHead + "\"T\"=hex:1g\n", true, RegUnparsedType},
                      DamageCase{"HexByteTooLong", kHead + "\"T\"=hex:123\n", true, RegUnparsedType},
                      DamageCase{"HexByteWithSign", kHead + "\"T\"=hex:-1\n", true, RegUnparsedType},
                      DamageCase{"HexTypeWithSign", kHead + "\"T\"=hex(+4):00\n", true, RegUnparsedType},
                      DamageCase{"HexEmptyByte", kHead + "\"T\"=hex:01,,02\n", true, RegUnparsedType},
                      DamageCase{"HexOnlyComma", kHead + "\"T\"=hex:,\n", true, RegUnparsedType},
                      DamageCase{"HexTypeNotHex", kHead + "\"T\"=hex(zz):00\n", true, RegUnparsedType},
                      DamageCase{"HexTypeUnclosed", kHead + "\"T\"=hex(4:00\n", true, RegUnparsedType},
                      DamageCase{"HexContinuedAtEnd", kHead + "\"T\"=hex(4):01,02,\\\n", true, RegUnparsedType},
                      DamageCase{"KeyLineUnclosed", "REGEDIT4\n\n[" + kKeyName + "\n" + kT, true, std::nullopt},
                      DamageCase{"ValueBeforeAnyKey", "REGEDIT4\n\n" + kT, true, std::nullopt},
                      DamageCase{"CutInTheMiddle", kHead + kT + "\"po", true, RegDword}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RegistryText, KeepsOtherKeysAndCommentsAndDropsWhatItCannotRead)
{
    // Another key and a comment before any key must survive. The unreadable "bad" value must not.
    const std::string text = "REGEDIT4\n; note on top\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=\"y\"\n"
                             "\n["
        + kKeyName + "]\n; my note\n\"T\"=dword:1\n\"bad\"=dword:zz\n";
    RegistryDocument doc = parseRegistryText(text);
    ASSERT_TRUE(doc.damaged);
    doc.setValue(kKeyName, "T", RegistryValue::dword(2));
    doc.setValue(kKeyName, "L", RegistryValue::dword(3));

    // Formatting writes a blank line after the header. T is changed in its place, L is added at
    // the end of the key, and "bad" is dropped.
    EXPECT_EQ(formatRegistryText(doc),
              "REGEDIT4\n\n; note on top\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
              "\"x\"=\"y\"\n\n["
                  + kKeyName
                  + "]\n; my note\n\"T\"=dword:00000002\n"
                    "\"L\"=dword:00000003\n");
}

TEST(RegistryText, SectionsOfOneKeyAreMergedIntoTheFirstInFileOrder)
{
    // Key lines in any case, other keys between them, comments and unreadable
    // values among the values: each value stays where its name first appears,
    // with the name and data of its last occurrence.
    const std::string lower = "[hkey_current_user\\software\\brovanta\\1.0]\n";
    // kHead.substr(10) drops the ten characters "REGEDIT4\n\n", leaving just a third key line for
    // the same key.
    const std::string text = kHead + "; first\n\"a\"=dword:1\n\"T\"=dword:1\n\"x\"=dword:1\n"
        + "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"other\"\n" + "\n" + lower
        + "; second\n\"t\"=dword:2\n\"b\"=dword:2\n\"A\"=\"last a\"\n\"x\"=dword:zz\n"
        + "\n[HKEY_CURRENT_USER\\Software\\OTHER]\n\"c\"=dword:3\n" + "\n" + kHead.substr(10)
        + "\"B\"=dword:3\n; third\n";
    const RegistryDocument doc = parseRegistryText(text);

    const std::string merged = formatRegistryText(doc);
    // Trace: "a" keeps its first place under the name and data of its last occurrence "A". T keeps
    // its place with t's data. x is dropped because its last occurrence is unreadable. b appears
    // where it was first seen, after "; second", carrying B's data. Comments stay in order. The
    // Other and OTHER sections merge the same way, so c joins the first of them.
    EXPECT_EQ(merged,
              kHead
                  + "; first\n\"A\"=\"last a\"\n\"t\"=dword:00000002\n; second\n\"B\"=dword:00000003\n"
                    "; third\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"other\"\n\"c\"=dword:00000003\n");
    // The merged text is a fixed point: parsing and formatting it again changes nothing.
    EXPECT_EQ(formatRegistryText(parseRegistryText(merged)), merged);
    EXPECT_EQ(valueIn(doc, "a"), RegistryValue::string("last a"));
    // Lookup ignores case, and the unreadable last x is what is read, though formatting leaves it
    // out.
    EXPECT_EQ(valueIn(doc, "X")->type, RegUnparsedType) << "the last occurrence is the one read";
}

TEST(RegistryText, SettingAValueReplacesEveryCopyOfItInItsPlace)
{
    // The second section holds only "t", another copy of T under the same key in other case.
    RegistryDocument doc =
        parseRegistryText(kHead + "\"a\"=dword:1\n\"T\"=dword:1\n\"b\"=dword:1\n\n[" + kKeyName + "]\n\"t\"=dword:5\n");
    doc.setValue(kKeyName, "T", RegistryValue::dword(9));
    // Setting T updates it in the first section and removes the copy in the second. That section
    // is left empty and is not written at all.
    EXPECT_EQ(formatRegistryText(doc), kHead + "\"a\"=dword:00000001\n\"T\"=dword:00000009\n\"b\"=dword:00000001\n");
}

}  // namespace
