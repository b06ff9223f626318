// .reg files into registry block bodies: the forms regedit writes, the
// applier's limits, and the exact bytes of a body.
#include <gtest/gtest.h>

#include "builder/inputs/registry_file.h"
#include "tests/builder/builder_fixture.h"

namespace {

// A Unicode .reg file as regedit 5 writes it: UTF-16LE with a byte-order mark.
std::string Utf16File(const std::u16string& text)
{
    // FF FE is U+FEFF stored low byte first, and the loop keeps that order for each unit: 值,
    // U+503C, becomes 3C 50.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(RegistryFile, ReadsEveryValueForm)
{
    // The input is UTF-8, while the plain literals in the expectations below are Big5, so the
    // parser has to convert key names and string data on the way.
    const std::string text = U8(u8"REGEDIT4\r\n"
                                u8"; a comment\r\n"
                                u8"\r\n"
                                u8"[HKEY_LOCAL_MACHINE\\Software\\應用程式]\r\n"
                                u8"@=\"預設\"\r\n"
                                u8"\"Path\"=\"C:\\\\App \\\"x\\\"\"\r\n"
                                u8"\"Count\"=dword:0000002a\r\n"
                                u8"\"Blob\"=hex:01,02,\\\r\n"
                                u8"  ff\r\n"
                                u8"\"Expand\"=hex(2):25,00\r\n"
                                u8"[HKCU\\Second]\r\n");
    std::vector<RegistryKey> keys;
    std::string error;
    ASSERT_TRUE(ParseRegistryFile(text, keys, error)) << error;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].Root, LocalMachine);
    EXPECT_EQ(keys[0].SubKey, "Software\\應用程式");
    ASSERT_EQ(keys[0].Values.size(), 5u);
    const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // @ stands for the key's default value, which is kept under an empty name.
    EXPECT_EQ(keys[0].Values[0].Name, "");
    // The 4 is a length in bytes: two characters of two bytes each in Big5, where UTF-8 would take
    // six. The zero that ends a registry string is part of the data.
    EXPECT_EQ(keys[0].Values[0].Data, bytes(std::string("預設", 4) + '\0'));
    // The C++ literal's four backslashes are two in the file and one in the data; likewise \" in
    // the file becomes a bare quote and does not end the string.
    EXPECT_EQ(keys[0].Values[1].Data, bytes(std::string("C:\\App \"x\"") + '\0'));
    EXPECT_EQ(keys[0].Values[2].Type, RegDword);
    // The text gives the number with its highest digit first, the data hold it lowest byte first:
    // 0000002a becomes 2a 00 00 00.
    EXPECT_EQ(keys[0].Values[2].Data, (std::vector<uint8_t>{0x2a, 0, 0, 0}));
    EXPECT_EQ(keys[0].Values[3].Type, RegBinary);
    // The list spans two lines: the backslash at the end of the first joins them, and the blanks
    // before ff are skipped.
    EXPECT_EQ(keys[0].Values[3].Data, (std::vector<uint8_t>{1, 2, 0xff}));
    EXPECT_EQ(keys[0].Values[4].Type, RegExpandString);
    EXPECT_EQ(keys[0].Values[4].Data, (std::vector<uint8_t>{0x25, 0}));  // REGEDIT4: bytes as they are
    EXPECT_EQ(keys[1].Root, CurrentUser);
    // A key without values stays in the parsed list; KeysThatMustExist and RegistryBlockBody are
    // what pass over it.
    EXPECT_TRUE(keys[1].Values.empty());
}

TEST(RegistryFile, Version5StringDataAreUtf16InEveryEncoding)
{
    // The same file as regedit saves it (UTF-16LE) and as an editor saves
    // it again (UTF-8, with and without the byte-order mark).
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\.DEFAULT\\App]\r\n"
                                u"\"名稱\"=\"值\"\r\n\"Multi\"=hex(7):41,00,00,00,00,00\r\n"
                                u"\"Expand\"=hex(2):25,00,57,5b,00,00\r\n";
    // This text must say the same as the UTF-16 one above, since the loop holds all three files to
    // one set of expectations.
    const std::string utf8 = U8(u8"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\.DEFAULT\\App]\r\n"
                                u8"\"名稱\"=\"值\"\r\n\"Multi\"=hex(7):41,00,00,00,00,00\r\n"
                                u8"\"Expand\"=hex(2):25,00,57,5b,00,00\r\n");
    for (const std::string& file : {Utf16File(text), utf8, "\xEF\xBB\xBF" + utf8}) {
        // Three bytes are enough to tell which file failed: FF FE 57, 57 69 6E or EF BB BF.
        SCOPED_TRACE(file.substr(0, 3));
        std::vector<RegistryKey> keys;
        std::string error;
        ASSERT_TRUE(ParseRegistryFile(file, keys, error)) << error;
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].Root, Users);
        ASSERT_EQ(keys[0].Values.size(), 3u);
        EXPECT_EQ(keys[0].Values[0].Name, "名稱");
        EXPECT_EQ(keys[0].Values[0].Data, (std::vector<uint8_t>{0xAD, 0xC8, 0}));  // 值 in Big5, and its end
        EXPECT_EQ(keys[0].Values[1].Type, RegMultiString);
        // Six bytes in the file are three UTF-16 units, 0041 0000 0000, and each becomes one byte
        // here.
        EXPECT_EQ(keys[0].Values[1].Data, (std::vector<uint8_t>{'A', 0, 0}));  // UTF-16 became Big5
        EXPECT_EQ(keys[0].Values[2].Type, RegExpandString);
        // The units are 0025, 5B57 and 0000. The middle one is 字, two bytes in Big5, so four bytes
        // come out.
        EXPECT_EQ(keys[0].Values[2].Data, (std::vector<uint8_t>{'%', 0xA6, 0x72, 0}));  // %字 in Big5
    }
}

TEST(RegistryFile, NamesTheKeysThatMustExist)
{
    // Software\A has two sections, one for v and one for w, and must still be named once. The
    // lines end in a bare \n, and dword:1 shows that fewer than eight digits are accepted.
    const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"1\"\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Empty]\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\B]\n@=dword:1\n"
                             "[HKEY_CURRENT_USER\\Software\\A]\n\"w\"=\"2\"\n";
    std::vector<RegistryKey> keys;
    std::string error;
    ASSERT_TRUE(ParseRegistryFile(text, keys, error)) << error;
    // A key with no values is never opened, and each key is named once.
    EXPECT_EQ(KeysThatMustExist(keys),
              (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\A", "HKEY_LOCAL_MACHINE\\Software\\B"}));
}

TEST(RegistryFile, RefusesWhatAPackageCannotSay)
{
    // Each pair is a file and a part of the message it must be refused with. Apart from the first,
    // which lacks the REGEDIT4 line, the files differ from a valid one in a single point.
    const std::pair<std::string, const char*> cases[] = {
        {"[HKEY_CURRENT_USER\\A]\n", "starts with REGEDIT4"},
        {"REGEDIT4\n[-HKEY_CURRENT_USER\\A]\n", "deleting a key"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=-\n", "deleting a value"},
        {"REGEDIT4\n\"v\"=\"1\"\n", "before the first [key]"},
        {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", "is not a key below"},
        {"REGEDIT4\n[HKEY_CURRENT_USER]\n", "is not a key below"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", "eight hexadecimal digits"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1g\n", "hexadecimal data"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"open\n", "no closing quote"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"" + std::string(1001, 'x') + "\"\n", "at most 1001"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:" + [] {
             // Makes 1002 bytes as 00,00,... with no comma before the first. Hex data get no
             // ending zero, so it takes 1002 of them to pass the limit, where the string above
             // does it with 1001 letters and its zero.
             std::string h;
             for (int i = 0; i < 1002; ++i) h += i ? ",00" : "00";
             return h;
         }() + "\n",
         "at most 1001"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\n", "the limit is 255"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"" + std::string(256, 'n') + "\"=\"1\"\n", "the limit is 255"},
        {U8(u8"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"5한\"\n"), "no Big5"},
    };
    for (const auto& [text, why] : cases) {
        std::vector<RegistryKey> keys;
        std::string error;
        // The cut at 60 bytes keeps the cases with long names and data from flooding the output.
        EXPECT_FALSE(ParseRegistryFile(text, keys, error)) << text.substr(0, 60);
        EXPECT_NE(error.find(why), std::string::npos) << error;
        // Each refusal also has to say on which line it happened.
        EXPECT_NE(error.find("line "), std::string::npos) << error;
    }
    // Exactly 1001 bytes of data is the most the applier takes.
    std::vector<RegistryKey> keys;
    std::string error;
    // 1000 letters and the ending zero make 1001 bytes, so the limit counts the zero.
    EXPECT_TRUE(ParseRegistryFile("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"" + std::string(1000, 'x') + "\"\n", keys,
                                  error))
        << error;
}

TEST(RegistryBlock, BodyBytes)
{
    // This value is written at the head of the body, before the commands for the keys.
    RegistryValueName check{LocalMachine, "Software\\App", "Path"};
    std::vector<RegistryKey> keys(2);
    keys[0] = {CurrentUser, "K", {{"v", RegDword, {1, 0, 0, 0}}}};
    keys[1] = {CurrentUser, "Empty", {}};  // no values: no command at all
    // Numbers are stored low byte first, so 02 00 00 80 is the root 0x80000002. Each name follows
    // a single length byte and has no ending zero: 12 is the length of Software\App. That byte can
    // count no further than 255.
    const std::vector<uint8_t> expected = {
        0x02, 0x00, 0x00, 0x80, 12, 'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', '\\', 'A', 'p', 'p', 4, 'P', 'a', 't', 'h',
        0, 0, 0, 0, 0,                                    // the two fields the applier reads past
        1, 0x01, 0x00, 0x00, 0x80, 1, 'K',                // open HKCU\K
        2, 1, 'v', 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,    // set "v", REG_DWORD, 4 bytes
        0};                                               // end
    EXPECT_EQ(RegistryBlockBody(check, keys), expected);
}

}  // namespace
