/*
 * Tests the reader and writer for registry-export text in the REGEDIT4 form, and the RegistryKey
 * that keeps one key in a .reg file under the XDG config folder. The first half round-trips values
 * through formatRegistryText and parseRegistryText, reads hand-edited forms leniently, and checks
 * that damaged text is flagged, with a report that holds no value data, and that it reformats into
 * a sound, stable file. Section and value lookups ignore letter case, and a later copy of a value
 * overrides an earlier one. The second half works on real files in a temporary home folder: path
 * mapping, creation with private modes, saves made at once and atomically, symbolic links, open
 * failures, and copies kept of damaged files before they are overwritten.
 */
#include "platform/RegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/FileHelpers.h"

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// kKeyName is the section name as written inside the file; kKeyPath is the form OpenKey and
// registryFileFor take, without the hive prefix.
const std::string kKeyName = "HKEY_CURRENT_USER\\Software\\Brovanta\\1.0";
const QString kKeyPath = "\\Software\\Brovanta\\1.0";
// What a document holding this key and no values formats to: the header, a blank line, then the
// key line.
const std::string kHead = "REGEDIT4\n\n[" + kKeyName + "]\n";


// A document with a single value under kKeyName, so formatting it gives kHead followed by that one
// value line.
RegistryDocument documentWith(const std::string& name, const RegistryValue& value)
{
    RegistryDocument doc;
    doc.setValue(kKeyName, name, value);
    return doc;
}

// Returns a copy of the value, or nullopt when the key or value is absent; lookups ignore case,
// since "X" finds "x" and "poll" finds "POLL" in later tests.
std::optional<RegistryValue> valueIn(const RegistryDocument& doc, const std::string& name)
{
    const RegistryEntry* e = doc.findValue(kKeyName, name);
    return e ? std::optional<RegistryValue>(e->value) : std::nullopt;
}

// --- Text format -----------------------------------------------------------

struct FormatCase {
    const char* label;
    std::string name;
    RegistryValue value;
    std::string line;
};

class FormatValue : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatValue, WritesTheLineAndReadsItBack)
{
    const auto& c = GetParam();
    // Each row is checked both ways: the exact text written, and that reading that text returns an
    // equal value without damage.
    const std::string text = formatRegistryText(documentWith(c.name, c.value));
    EXPECT_EQ(text, kHead + c.line + "\n");

    const RegistryDocument back = parseRegistryText(text);
    EXPECT_FALSE(back.damaged) << back.damage;
    EXPECT_EQ(valueIn(back, c.name), c.value);
}

// DWORDs are eight lower-case hex digits of the 32-bit two's-complement value, so -80 becomes
// ffffffb0. RegistryValue::string stores its text plus one final zero byte; a string whose bytes
// are not text ending in exactly that zero (none, an inner zero, a newline, or no bytes at all)
// falls back to hex(1) bytes. Binary uses hex:, other types hex(type) with the type in hex, and
// the empty name is written as @.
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
        FormatCase{"ExpandString", "login", RegistryValue::string("%A%", RegExpandSz),
                   R"("login"=hex(2):25,41,25,00)"},
        FormatCase{"Qword", "T", {RegQword, {1, 0, 0, 0, 0, 0, 0, 0}}, R"("T"=hex(b):01,00,00,00,00,00,00,00)"},
        FormatCase{"DwordOfFiveBytes", "T", {RegDword, {1, 2, 3, 4, 5}}, R"("T"=hex(4):01,02,03,04,05)"},
        FormatCase{"OtherType", "x", {0x1234, {7}}, R"("x"=hex(1234):07)"},
        FormatCase{"DefaultValue", "", RegistryValue::string("d"), R"(@="d")"},
        FormatCase{"QuotedName", R"(a"b\)", RegistryValue::dword(1), R"("a\"b\\"=dword:00000001)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RegistryText, LongHexListsContinueOnIndentedLines)
{
    // 200 bytes with data[i] = i*7 modulo 256, so the bytes vary; at three characters each they
    // make about 600 characters, far more than one 80-column line.
    std::vector<std::uint8_t> data(200);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    const std::string text = formatRegistryText(documentWith("password", RegistryValue::binary(data)));

    std::size_t continued = 0;
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        // Every line, continuation lines included, stays within 80 characters.
        EXPECT_LE(line.size(), 80) << line.toStdString();
        if (line.startsWith("  "))
            ++continued;
    }
    EXPECT_GT(continued, 3u);
    // A continued list ends its line with ",\" and goes on after a two-space indent.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);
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

TEST_P(ReadTolerantText, ReadsTheValue)
{
    const auto& c = GetParam();
    const RegistryDocument doc = parseRegistryText(c.text);
    EXPECT_FALSE(doc.damaged) << doc.damage;
    EXPECT_EQ(valueIn(doc, c.name), c.expected);
}

// Lenient forms accepted: CR LF ends, a byte order mark, blank lines before the header, no final
// line end, blanks around "=" and the line, upper-case hex and type words, DWORDs of fewer than
// eight digits ("f" reads as 15), key and value names in another case, hex lists continued with
// any indentation, a trailing comma, one-digit bytes, and comment lines; a repeated value or key
// section lets the later value win.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, ReadTolerantText,
    ::testing::Values(
        TolerantCase{"WindowsLineEnds", "REGEDIT4\r\n\r\n[" + kKeyName + "]\r\n\"T\"=dword:00000005\r\n", "T",
                     RegistryValue::dword(5)},
        TolerantCase{"ByteOrderMark", "\xEF\xBB\xBF" + kHead + "\"T\"=dword:00000005\n", "T",
                     RegistryValue::dword(5)},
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
        TolerantCase{"HexSingleDigitsAndBlanks", kHead + "\"p\"=hex: 1 , a\n", "p",
                     RegistryValue::binary({1, 10})},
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
    // Text that is empty or holds only line ends and blanks is sound and has no sections, whereas
    // any other text without the REGEDIT4 header counts as damaged.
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
    // False when the text does not start with the REGEDIT4 header.
    bool headerValid;
    std::optional<std::uint32_t> typeOfT;  // how "T" reads; nullopt: not found
};

class ReadDamagedText : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ReadDamagedText, IsMarkedDamagedAndReadsWhatItCan)
{
    const auto& c = GetParam();
    const RegistryDocument doc = parseRegistryText(c.text);
    EXPECT_TRUE(doc.damaged);
    EXPECT_FALSE(doc.damage.empty());
    // Rows put "s3cret" where a value or a broken line stands, so any echo of file content into
    // the report is caught.
    EXPECT_EQ(doc.damage.find("s3cret"), std::string::npos) << "the damage report shows data";
    EXPECT_EQ(doc.headerValid, c.headerValid);
    const auto t = valueIn(doc, "T");
    // Only the type is compared: RegUnparsedType marks an entry kept by name whose data could not
    // be read, and nullopt means no entry was made at all.
    EXPECT_EQ(t ? std::optional<std::uint32_t>(t->type) : std::nullopt, c.typeOfT);

    // Formatting gives a sound file that stays as it is when read and written again.
    const std::string sound = formatRegistryText(doc);
    // Formatting drops what could not be read, so reading the result must find no damage.
    const RegistryDocument again = parseRegistryText(sound);
    EXPECT_FALSE(again.damaged) << again.damage << "\n" << sound;
    // After one parse, formatting reaches a fixed point: reading and writing again gives the same
    // text.
    EXPECT_EQ(formatRegistryText(again), sound);
}

// A sound line put after the broken one, showing that reading goes on past it.
const std::string kT = "\"T\"=dword:00000001\n";

// With a wrong or missing header (a version-5 header, none, UTF-16 bytes) nothing is read; a line
// not shaped as a quoted name followed by "=" is skipped with no entry; a well-formed name with
// data that cannot be read keeps an entry of RegUnparsedType; a broken key line or a value before
// any key leaves "T" without a key to belong to.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, ReadDamagedText,
    ::testing::Values(
        DamageCase{"Version5Header", "Windows Registry Editor Version 5.00\n\n[" + kKeyName + "]\n" + kT, false,
                   std::nullopt},
        DamageCase{"NoHeader", "[" + kKeyName + "]\n" + kT, false, std::nullopt},
        DamageCase{"Utf16Text", std::string("R\0E\0G\0", 6) + "\n" + kT, false, std::nullopt},
        DamageCase{"GarbageLine", kHead + "hello there\n" + kT, true, RegDword},
        DamageCase{"UnquotedName", kHead + "T=dword:00000001\n" + "\"L\"=dword:1\n", true, std::nullopt},
        DamageCase{"NameWithoutClosingQuote", kHead + "\"password=\"s3cret\"\n" + kT, true, RegDword},
        DamageCase{"NameWithoutEquals", kHead + "\"login\" \"s3cret\"\n" + kT, true, RegDword},
        DamageCase{"DwordNotHex", kHead + "\"T\"=dword:zz\n", true, RegUnparsedType},
        DamageCase{"DwordTooLong", kHead + "\"T\"=dword:123456789\n", true, RegUnparsedType},
        DamageCase{"DwordEmpty", kHead + "\"T\"=dword:\n", true, RegUnparsedType},
        DamageCase{"UnknownDataForm", kHead + "\"T\"=qword:1\n", true, RegUnparsedType},
        DamageCase{"DeletionMark", kHead + "\"T\"=-\n", true, RegUnparsedType},
        DamageCase{"StringWithoutClosingQuote", kHead + "\"T\"=\"s3cret\n", true, RegUnparsedType},
        DamageCase{"StringWithUnknownEscape", kHead + "\"T\"=\"a\\n\"\n", true, RegUnparsedType},
        DamageCase{"StringWithTrailingText", kHead + "\"T\"=\"a\"b\n", true, RegUnparsedType},
        DamageCase{"HexByteNotHex", kHead + "\"T\"=hex:1g\n", true, RegUnparsedType},
        DamageCase{"HexByteTooLong", kHead + "\"T\"=hex:123\n", true, RegUnparsedType},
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
    const std::string text = "REGEDIT4\n; note on top\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"x\"=\"y\"\n"
                             "\n[" + kKeyName + "]\n; my note\n\"T\"=dword:1\n\"bad\"=dword:zz\n";
    // The file is damaged only by the "bad" value; the other key, both comments and "T" are still
    // read.
    RegistryDocument doc = parseRegistryText(text);
    ASSERT_TRUE(doc.damaged);
    // setValue replaces "T" where it stands and appends the new "L" at the end of the key's
    // values.
    doc.setValue(kKeyName, "T", RegistryValue::dword(2));
    doc.setValue(kKeyName, "L", RegistryValue::dword(3));

    // On formatting the header is always followed by one blank line, the other key and both
    // comments come back, and the unreadable "bad" entry is gone.
    EXPECT_EQ(formatRegistryText(doc), "REGEDIT4\n\n; note on top\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
                                       "\"x\"=\"y\"\n\n[" + kKeyName + "]\n; my note\n\"T\"=dword:00000002\n"
                                       "\"L\"=dword:00000003\n");
}

TEST(RegistryText, SectionsOfOneKeyAreMergedIntoTheFirstInFileOrder)
{
    // Key lines in any case, other keys between them, comments and unreadable
    // values among the values: each value stays where its name first appears,
    // with the name and data of its last occurrence.
    const std::string lower = "[hkey_current_user\\software\\brovanta\\1.0]\n";
    // kHead.substr(10) skips "REGEDIT4" and its two line ends (8 + 2 characters), so the fifth
    // section starts at its key line.
    const std::string text = kHead + "; first\n\"a\"=dword:1\n\"T\"=dword:1\n\"x\"=dword:1\n"
        + "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"other\"\n"
        + "\n" + lower + "; second\n\"t\"=dword:2\n\"b\"=dword:2\n\"A\"=\"last a\"\n\"x\"=dword:zz\n"
        + "\n[HKEY_CURRENT_USER\\Software\\OTHER]\n\"c\"=dword:3\n"
        + "\n" + kHead.substr(10) + "\"B\"=dword:3\n; third\n";
    const RegistryDocument doc = parseRegistryText(text);

    const std::string merged = formatRegistryText(doc);
    // Worked case: "a" first appears in the first section, and its last occurrence, "A"="last a"
    // in the third, gives both name and data; "x" drops out because its last occurrence is
    // unreadable; "b" keeps the place it had after "; second", and the two spellings of the other
    // key merge into the first one.
    EXPECT_EQ(merged, kHead + "; first\n\"A\"=\"last a\"\n\"t\"=dword:00000002\n; second\n\"B\"=dword:00000003\n"
                          "; third\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"other\"\n\"c\"=dword:00000003\n");
    // The merged text is stable when read and formatted again.
    EXPECT_EQ(formatRegistryText(parseRegistryText(merged)), merged);
    EXPECT_EQ(valueIn(doc, "a"), RegistryValue::string("last a"));
    // "x" is omitted from the formatted text but is still found, through its last occurrence, as
    // an unparsed entry.
    EXPECT_EQ(valueIn(doc, "X")->type, RegUnparsedType) << "the last occurrence is the one read";
}

TEST(RegistryText, SettingAValueReplacesEveryCopyOfItInItsPlace)
{
    RegistryDocument doc = parseRegistryText(kHead + "\"a\"=dword:1\n\"T\"=dword:1\n\"b\"=dword:1\n\n[" + kKeyName
                                             + "]\n\"t\"=dword:5\n");
    // Setting "T" writes 9 where "T" first stood and removes the later copy "t"=5; the emptied
    // second section then leaves nothing in the output.
    doc.setValue(kKeyName, "T", RegistryValue::dword(9));
    EXPECT_EQ(formatRegistryText(doc),
              kHead + "\"a\"=dword:00000001\n\"T\"=dword:00000009\n\"b\"=dword:00000001\n");
}

// --- The key file -----------------------------------------------------------

class KeyFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is changed in the test process itself, because registryFileFor resolves
        // the config folder when called, as the case that changes XDG_CONFIG_HOME later shows.
        ASSERT_TRUE(home_.isValid());
        config_ = home_.path() + "/config";
        qputenv("XDG_CONFIG_HOME", config_.toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
    }

    // The last part of the key path becomes the file name with .reg, the earlier parts become
    // folders under the config folder.
    QString file() const { return config_ + "/Brovanta/1.0.reg"; }

    static std::string read(const QString& path) { return testing_support::readFile(path); }
    static void write(const QString& path, const std::string& text) { testing_support::writeFile(path, text); }

    static unsigned mode(const QString& path) { return testing_support::fileMode(path); }

    QStringList filesBesideTheKey() const
    {
        // Hidden and system entries are listed too, so a leftover temporary file would show up.
        return QDir(config_ + "/Brovanta").entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir home_;
    QString config_;
};

TEST_F(KeyFile, MapsKeyPathsToFilesInTheConfigFolder)
{
    // A leading "\Software" is dropped in any letter case, and the leading backslash is optional.
    EXPECT_EQ(registryFileFor(kKeyPath), config_ + "/Brovanta/1.0.reg");
    EXPECT_EQ(registryFileFor("Software\\A\\b c"), config_ + "/A/b c.reg");
    EXPECT_EQ(registryFileFor("\\SOFTWARE\\A"), config_ + "/A.reg");
    // Refused: another top folder, nothing after Software, empty parts, "." or "..", a slash
    // inside a part, and the empty string, each giving an empty path.
    for (const char* refused : {"\\Hardware\\A", "\\Software", "\\Software\\", "\\Software\\..\\x",
                                "\\Software\\.", "\\Software\\a/b", "\\Software\\\\x", ""})
        EXPECT_TRUE(registryFileFor(refused).isEmpty()) << refused;
}

TEST_F(KeyFile, OpeningCreatesAnEmptyPrivateKeyWithItsFolders)
{
    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    // A new key holds no values, so reading one finds nothing.
    EXPECT_FALSE(key.ReadValue("T"));
    key.CloseKey();

    // The new file holds only the header and the key line, mode 0600, with both folders made 0700,
    // the config folder itself included.
    EXPECT_EQ(read(file()), kHead);
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(mode(config_ + "/Brovanta"), 0700u);
    EXPECT_EQ(mode(config_), 0700u);
    EXPECT_EQ(filesBesideTheKey(), QStringList{"1.0.reg"});
}

TEST_F(KeyFile, WithoutCreateAMissingKeyIsNotOpenedNorMade)
{
    RegistryKey key;
    // Without create, a missing file is not opened and not even the config folder is made.
    EXPECT_FALSE(key.OpenKey(kKeyPath, false));
    EXPECT_FALSE(QFileInfo::exists(config_));
}

TEST_F(KeyFile, WrittenValuesAreOnDiskAtOnceWithMode0600)
{
    write(file(), kHead + "\"T\"=dword:00000001\n");
    ::chmod(QFile::encodeName(file()).constData(), 0644);

    RegistryKey writer;
    ASSERT_TRUE(writer.OpenKey(kKeyPath, true));
    writer.WriteValue("L", RegistryValue::dword(-1200));
    writer.WriteValue("T", RegistryValue::dword(80));

    // A second key object reads both values while the writer is still open, so each WriteValue has
    // already saved the file.
    RegistryKey reader;
    ASSERT_TRUE(reader.OpenKey(kKeyPath, false));
    EXPECT_EQ(reader.ReadValue("T"), RegistryValue::dword(80));
    EXPECT_EQ(reader.ReadValue("L"), RegistryValue::dword(-1200));
    // "T" keeps its place and "L" is appended; 80 is 0x50 and -1200 is 0xfffffb50 as a 32-bit
    // value.
    EXPECT_EQ(read(file()), kHead + "\"T\"=dword:00000050\n\"L\"=dword:fffffb50\n");
    // The save brings the file back to 0600, and no other file is left beside it.
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_EQ(filesBesideTheKey(), QStringList{"1.0.reg"});
}

TEST_F(KeyFile, ASymbolicLinkStaysAndItsTargetIsWritten)
{
    const QString target = home_.path() + "/dotfiles/brovanta.reg";
    write(target, kHead);
    QDir().mkpath(config_ + "/Brovanta");
    ASSERT_TRUE(QFile::link(target, file()));

    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    // The save writes through the link into its target instead of putting a plain file in place of
    // the link.
    key.WriteValue("T", RegistryValue::dword(3));

    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    EXPECT_EQ(read(target), kHead + "\"T\"=dword:00000003\n");
}

TEST_F(KeyFile, AKeyThatCannotBeOpenedOrCreatedIsNotOpened)
{
    // Each holds also for root, who may write files whatever their mode.
    using Failure = RegistryKey::OpenFailure;
    struct Case {
        const char* label;
        std::function<void()> arrange;
        Failure failure;
    };
    // Unavailable covers a path part that is a plain file or a key file that is a folder;
    // BrokenLink covers a key file that is a link that does not resolve, dangling or pointing to
    // itself.
    const std::vector<Case> cases = {
        {"config folder beneath a plain file",
         [&] {
             write(home_.path() + "/plain", "x");
             qputenv("XDG_CONFIG_HOME", (home_.path() + "/plain/config").toUtf8());
         },
         Failure::Unavailable},
        {"key file is a folder", [&] { QDir().mkpath(file()); }, Failure::Unavailable},
        {"program folder is a plain file", [&] { write(config_ + "/Brovanta", "x"); }, Failure::Unavailable},
        {"dangling symbolic link",
         [&] {
             QDir().mkpath(config_ + "/Brovanta");
             QFile::link(home_.path() + "/nowhere/x.reg", file());
         },
         Failure::BrokenLink},
        {"symbolic link to itself",
         [&] {
             QDir().mkpath(config_ + "/Brovanta");
             ::symlink("1.0.reg", QFile::encodeName(file()).constData());
         },
         Failure::BrokenLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts over: the config folder and the plain file are removed and
        // XDG_CONFIG_HOME restored, since the first case points it elsewhere.
        QDir(config_).removeRecursively();
        QFile::remove(home_.path() + "/plain");
        qputenv("XDG_CONFIG_HOME", config_.toUtf8());
        c.arrange();

        RegistryKey key;
        EXPECT_FALSE(key.OpenKey(kKeyPath, true));
        EXPECT_FALSE(key.isOpen());
        EXPECT_EQ(key.openFailure(), c.failure);
        // Writing to a key that failed to open throws instead of saving anywhere.
        EXPECT_THROW(key.WriteValue("T", RegistryValue::dword(1)), std::runtime_error);
    }
    EXPECT_FALSE(QFileInfo::exists(home_.path() + "/nowhere")) << "nothing is made where a link points";
}

TEST_F(KeyFile, TheFirstSaveOfADamagedFileKeepsItBeside)
{
    const std::string damaged = "REGEDIT4\n\n[" + kKeyName + "]\n\"T\"=dword:zz\nwhat I wrote\n";
    write(file(), damaged);

    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    // The copy is not made on opening; it is made on the first save afterwards.
    EXPECT_EQ(read(file()), damaged) << "opening changes nothing";
    key.WriteValue("T", RegistryValue::dword(1));
    key.WriteValue("L", RegistryValue::dword(2));

    EXPECT_EQ(read(file() + ".damaged"), damaged);
    EXPECT_EQ(read(file()), kHead + "\"T\"=dword:00000001\n\"L\"=dword:00000002\n");
    // The second save of the same opening makes no further copy.
    EXPECT_EQ(filesBesideTheKey(), (QStringList{"1.0.reg", "1.0.reg.damaged"}));

    // A later damage never replaces the copy already kept.
    const std::string damagedAgain = "not a registry file";
    write(file(), damagedAgain);
    // Opening again reads the newly damaged file, so the next save keeps one more copy, under
    // .damaged.1 since .damaged is taken.
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    key.WriteValue("T", RegistryValue::dword(1));
    EXPECT_EQ(read(file() + ".damaged"), damaged);
    EXPECT_EQ(read(file() + ".damaged.1"), damagedAgain);
    EXPECT_FALSE(parseRegistryText(read(file())).damaged);
}

TEST_F(KeyFile, AFailedWriteLeavesTheFileAsItWasAndNoTemporaryFile)
{
    write(file(), kHead + "\"T\"=dword:00000001\n");
    // The hook throws at two points: halfway through writing the temporary file, and after it is
    // written but before it replaces the key file.
    for (const auto stage : {files::SaveStage::HalfWritten, files::SaveStage::BeforeRename}) {
        RegistryKey key;
        ASSERT_TRUE(key.OpenKey(kKeyPath, true));
        files::setSaveHookForTesting([stage](files::SaveStage now) {
            if (now == stage)
                throw std::runtime_error("disk full");
        });
        try {
            key.WriteValue("T", RegistryValue::dword(2));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The hook's message is replaced by one naming the value that failed.
            EXPECT_STREQ(e.what(), "Failed to set data for 'T'");
        }
        // Clearing the hook lets later saves run normally.
        files::setSaveHookForTesting(nullptr);

        EXPECT_EQ(read(file()), kHead + "\"T\"=dword:00000001\n");
        EXPECT_EQ(filesBesideTheKey(), QStringList{"1.0.reg"});
        // After the failed save the key reads the value on disk, 1, not the 2 that was not saved.
        EXPECT_EQ(key.ReadValue("T"), RegistryValue::dword(1)) << "the key shows what is on disk";
    }
}

TEST_F(KeyFile, AFolderGoneAfterOpeningFailsTheWrite)
{
    write(file(), kHead);
    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKeyPath, true));
    // The key's folder is replaced by a plain file of the same name after the key was opened.
    ASSERT_TRUE(QDir(config_ + "/Brovanta").removeRecursively());
    write(config_ + "/Brovanta", "a plain file now");

    EXPECT_THROW(key.WriteValue("poll", RegistryValue::dword(15)), std::runtime_error);
    // The failed write leaves the plain file as it was.
    EXPECT_EQ(read(config_ + "/Brovanta"), "a plain file now");
}

TEST_F(KeyFile, KeepingADamagedCopyNeverOverwrites)
{
    const std::string path = QFile::encodeName(home_.path() + "/k").toStdString();
    write(home_.path() + "/k", "one");
    // keepDamagedCopy returns the path it copied to; the first copy gets ".damaged" and each later
    // one the next free numbered suffix.
    EXPECT_EQ(files::keepDamagedCopy(path), path + ".damaged");
    write(home_.path() + "/k", "two");
    EXPECT_EQ(files::keepDamagedCopy(path), path + ".damaged.1");
    EXPECT_EQ(read(home_.path() + "/k.damaged"), "one");
    EXPECT_EQ(read(home_.path() + "/k.damaged.1"), "two");
}

TEST_F(KeyFile, AtomicWriteWithoutReplaceLeavesAnExistingFile)
{
    const std::string path = QFile::encodeName(home_.path() + "/k").toStdString();
    EXPECT_TRUE(files::writeFileAtomically(path, "first", false));
    // With replace set to false an existing file is refused: false is returned and the first text
    // stays.
    EXPECT_FALSE(files::writeFileAtomically(path, "second", false));
    EXPECT_EQ(read(home_.path() + "/k"), "first");
    // The refused write leaves no temporary file in the folder.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"k"});
}

}  // namespace
