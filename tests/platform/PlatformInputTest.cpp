// The platform layer's guards on input from outside: the XML depth and encoding check that every
// XML reader relies on, and the regular-file open that never waits on a FIFO. Also run under
// ASan/UBSan.
#include "platform/PlatformFiles.h"
#include "platform/Utf8Check.h"
#include "platform/XmlInputGuard.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrane::platform;
namespace fs = std::filesystem;

namespace
{
std::string repeat (const std::string& piece, int times)
{
    std::string text;
    // reserve sizes the string once, so a long repeat does not reallocate on every append.
    text.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string nested (int depth)
{
    // nested(3) gives "<a><a><a></a></a></a>", three levels deep and balanced.
    return repeat ("<a>", depth) + repeat ("</a>", depth);
}
}

TEST (XmlInputGuard, DepthStructureAndEncodingTable)
{
    struct Case { const char* name; std::string text; bool safe; };
    // 64 levels pass and 65 fail, so the depth limit lies between them; markup inside values,
    // text, comments and CDATA must not move the depth either way.
    const Case cases[] = {
        { "a state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Params><PARAM id=\"dryWet\" value=\"35\"/></Params>", true },
        { "comment, CDATA, instruction", "<?xml version=\"1.0\"?><!-- <a><a> --><a><![CDATA[<b><b>]]><b/><?pi <c>?><c></c></a>", true },
        { "markup characters in values and text", "<a v=\"/>\" w='</x>' x=\"&lt;\">/&gt; &amp; > text</a>", true },
        { "64 levels", nested (64), true },
        { "65 levels", nested (65), false },
        { "the right root, then 30000 unclosed elements", "<TessarelState>" + repeat ("<a>", 30000), false },
        { "\"/>\" inside a value does not close", repeat ("<a b=\"/>\">", 30000), false },
        { "\"/>\" in text does not close", repeat ("<a>/>", 100000), false },
        { "\"</\" inside a value does not close", repeat ("<a b='</a>'>", 100), false },
        { "self-closing elements stay level", "<r>" + repeat ("<a b=\"1\"/>", 100000) + "</r>", true },
        { "a document type (entities could expand)", "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>", false },
        { "unterminated value", "<a b=\"1></a>", false },
        { "unterminated comment", "<a><!-- </a>", false },
        { "unterminated tag", "<a", false },
        { "more closes than opens", "</a></a><a>", false },
        { "multi-byte sequence cut short", "<a v=\"\xe1\xbb\"/>", false },
        { "invalid bytes", "<a v=\"\xff\xfe\"/>", false },
        { "valid multi-byte text", "<a v=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"/>", true },
        { "empty", "", true },
        { "text after the zero byte is never read", std::string ("<a/>\0<<<<", 9), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isXmlTextSafeToParse (c.text.data(), c.text.size()), c.safe) << c.name;
}

TEST (XmlInputGuard, BinaryXmlUsesTheClaimedLengthWithinTheBytesPresent)
{
    // Builds the four header bytes, then the claimed length least significant byte first (claimed
    // 5 gives 05 00 00 00), then the text.
    auto binary = [] (const std::string& text, uint32_t claimed)
    {
        std::string bytes ("VC2!", 4);
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char> ((claimed >> (8 * i)) & 0xff);
        return bytes + text;
    };

    const auto deep = nested (1000);
    // A claim equal to the text length checks all 1000 levels, which fails the depth limit.
    EXPECT_FALSE (isBinaryXmlSafeToParse (binary (deep, (uint32_t) deep.size()).data(), deep.size() + 8));
    // A claim far beyond the bytes given is cut to the text present, so the same 1000 levels still
    // fail.
    EXPECT_FALSE (isBinaryXmlSafeToParse (binary (deep, 0xffffffffu).data(), deep.size() + 8));
    // A claim of 30 bytes covers ten "<a>" opens, well within the limit.
    EXPECT_TRUE (isBinaryXmlSafeToParse (binary (deep, 30).data(), deep.size() + 8)); // only 10 levels are read
    // Only the 8 header bytes are given, so no text is read and the result is safe.
    EXPECT_TRUE (isBinaryXmlSafeToParse (binary ("<a/>", 5).data(), 8));
    EXPECT_TRUE (isBinaryXmlSafeToParse (nullptr, 0));
}

TEST (RegularFileOpen, RefusesEverythingButARegularFileWithoutWaiting)
{
    const auto folder = veltrane::test::makeScratchFolder ("regular-open");
    const auto regular = folder / "regular";
    std::ofstream (regular) << "content";
    const auto fifo = folder / "fifo";
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    const auto link = folder / "link";
    fs::create_symlink (regular, link);
    const auto subfolder = folder / "folder";
    fs::create_directory (subfolder);

    struct Case { fs::path path; bool regular; };
    // /dev/null is a character device, so only the first path is a regular file.
    const Case cases[] = {
        { regular, true }, { fifo, false }, { link, false }, { subfolder, false }, { "/dev/null", false },
    };
    for (const auto& c : cases)
    {
        // A FIFO without a writer would block a plain open for ever, for reading and for writing.
        for (const int flags : { O_RDONLY, O_WRONLY, O_RDWR | O_CREAT })
        {
            const int fd = openRegularFile (c.path, flags);
            EXPECT_EQ (fd >= 0, c.regular) << c.path << " flags " << flags;
            if (fd >= 0)
            {
                // Whatever the open does to avoid waiting, the descriptor it hands back must be in
                // blocking mode.
                EXPECT_EQ (fcntl (fd, F_GETFL) & O_NONBLOCK, 0) << "handed back blocking";
                close (fd);
            }
        }
        EXPECT_EQ (readSmallFile (c.path, 1024).has_value(), c.regular) << c.path;
        EXPECT_EQ (isAbsentOrRegularFile (c.path), c.regular) << c.path;
    }

    EXPECT_EQ (readSmallFile (regular, 1024), std::optional<std::string> ("content"));
    EXPECT_FALSE (readSmallFile (regular, 3).has_value());
    // A missing path counts as absent and so passes, unlike the non-regular entries above.
    EXPECT_TRUE (isAbsentOrRegularFile (folder / "missing"));
}

TEST (Utf8Check, WellFormedAndIllFormedSequencesTable)
{
    struct Case { const char* name; std::string bytes; bool valid; std::string replaced; };
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut-short sequence gives one replacement however many bytes it had, while stray, overlong,
    // surrogate and out-of-range forms give one replacement per byte.
    const Case cases[] = {
        { "empty", "", true, "" },
        { "ascii with a zero byte", std::string ("a\0b", 3), true, std::string ("a\0b", 3) },
        { "two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5", true, "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5" },
        { "stray continuation", "BEAT_GATE_SAVE:x\x80\nBEAT_GATE_ON", false, "BEAT_GATE_SAVE:x" + fffd + "\nBEAT_GATE_ON" },
        { "truncated at the end", "ab\xE6\x97", false, "ab" + fffd },
        { "truncated before ascii", "\xF0\x9F\x8E" "z", false, fffd + "z" },
        { "overlong slash", "\xC0\xAF", false, fffd + fffd },
        { "overlong three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd },
        { "surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd },
        { "never a lead byte", "\xFF\xFE", false, fffd + fffd },
        { "largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isValidUtf8 (c.bytes), c.valid) << c.name;
        const auto replaced = withInvalidUtf8Replaced (c.bytes);
        EXPECT_EQ (replaced, c.replaced) << c.name;
        // The replaced text must always be valid, whatever came in.
        EXPECT_TRUE (isValidUtf8 (replaced)) << c.name;
    }
}

TEST (Utf8Check, RandomBytesAlwaysGiveValidText)
{
    // A fixed seed makes the same 100000 bytes on every run; each byte is the top 8 bits of the
    // generator's state.
    uint32_t seed = 12345;
    std::string bytes (100000, '\0');

    for (auto& b : bytes)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char> (seed >> 24);
    }

    // Random bytes of this length contain ill-formed sequences, so the input itself must fail the
    // check.
    EXPECT_FALSE (isValidUtf8 (bytes));
    EXPECT_TRUE (isValidUtf8 (withInvalidUtf8Replaced (bytes)));
}
