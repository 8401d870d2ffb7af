// Outside bytes becoming the framework's text: refused or repaired, never handed over unchecked;
// folder listings skip names that are not UTF-8; the properties-file check that the settings and
// news stores rely on. Also run under ASan/UBSan.
#include "platform/CheckedPropertiesFile.h"
#include "platform/ServiceClient.h"
#include "platform/Utf8Text.h"
#include "tests/support/HostileStates.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace veltrane::platform;
namespace fs = std::filesystem;

namespace
{
// Exactly getNumBytesAsUTF8 bytes are copied, so texts are compared byte for byte and not cut
// short at a NUL.
std::string utf8Of (const juce::String& text)
{
    return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Work every reader does with a text once it has it: splitting, trimming, copying, measuring.
size_t exercise (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    // Counting characters and counting bytes both walk the whole text.
    size_t total = (size_t) text.length() + text.getNumBytesAsUTF8();
    for (const auto& line : lines)
        total += (size_t) line.trim().toLowerCase().upToFirstOccurrenceOf ("=", false, false).length();
    // Making a new String from the raw pointer walks the bytes once more, this time as
    // NUL-terminated text.
    total += (size_t) juce::String (text.toRawUTF8()).length();
    return total;
}

// Seeded corpus pieces: stray continuation bytes, cut sequences, overlong forms, surrogates,
// bytes that never start a sequence, next to valid text and markup.
const char* const corpusPieces[] = {
    "\x80", "\xBF", "\xC0\xAF", "\xC3", "\xE6\x97", "\xED\xA0\x80", "\xF0\x9F\x8E", "\xF4\x90\x80\x80",
    "\xFF", "\xFE", "\xC3\xA9", "\xF0\x9F\x8E\xB5", "\n", "\r\n", "=", "title", "<a>", "</a>", "\"", " ",
};

std::string randomBytes (juce::Random& random)
{
    std::string bytes;
    // From 0 to 47 pieces. One in four is an arbitrary byte from 0 to 255 and the rest are corpus
    // pieces, so the seams between pieces can also form new sequences, valid or not.
    const int pieces = random.nextInt (48);
    for (int i = 0; i < pieces; ++i)
    {
        if (random.nextInt (4) == 0)
            bytes += static_cast<char> (random.nextInt (256));
        else
            bytes += corpusPieces[random.nextInt ((int) std::size (corpusPieces))];
    }
    return bytes;
}
}

TEST (Utf8Text, InvalidBytesAreRefusedOrRepairedNeverHandedOver)
{
    struct Case { const char* name; std::string bytes; bool valid; std::string repaired; };
    // The UTF-8 encoding of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    // One replacement stands for each invalid run: the cut E6 97 at the end becomes a single
    // U+FFFD, not two. Valid and empty inputs come through both ways unchanged.
    const Case cases[] = {
        { "the 33 bytes of the report", "BEAT_GATE_SAVE:x\x80\nBEAT_GATE_ON", false, "BEAT_GATE_SAVE:x" + fffd + "\nBEAT_GATE_ON" },
        { "one stray byte", "\x80", false, fffd },
        { "a cut sequence at the end", "ab\xE6\x97", false, "ab" + fffd },
        { "valid text", "Gi\xE1\xBB\x8Dng Nam \xF0\x9F\x8E\xB5", true, "Gi\xE1\xBB\x8Dng Nam \xF0\x9F\x8E\xB5" },
        { "empty", "", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto checked = textFromUtf8 (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (checked.has_value(), c.valid);
        if (checked.has_value())
            EXPECT_EQ (utf8Of (*checked), c.bytes);

        const auto repaired = textWithInvalidUtf8Replaced (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (utf8Of (repaired), c.repaired);

        // The same two ways for a service answer's body.
        HttpResponse response;
        // bodyAsText repairs and bodyAsValidText refuses, in step with the two free functions
        // above.
        response.body.append (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (utf8Of (response.bodyAsText()), c.repaired);
        EXPECT_EQ (response.bodyAsValidText().has_value(), c.valid);
    }
}

TEST (Utf8Text, FuzzedBytesGiveValidTextThatSurvivesUse)
{
    // The fixed seed makes all 20000 rounds the same on every run, so any failure can be repeated.
    juce::Random random (20261215);
    int refused = 0;
    for (int round = 0; round < 20000; ++round)
    {
        const auto bytes = randomBytes (random);

        const auto repaired = textWithInvalidUtf8Replaced (bytes.data(), bytes.size());
        // ASSERT ends the test at the first bad round instead of reporting thousands.
        ASSERT_TRUE (isValidUtf8 (utf8Of (repaired)));
        exercise (repaired);

        if (const auto checked = textFromUtf8 (bytes.data(), bytes.size()))
        {
            // Whenever the strict reading accepts, the raw bytes themselves must be valid, so no
            // invalid input gets through it.
            ASSERT_TRUE (isValidUtf8 (bytes));
            exercise (*checked);
        }
        else
        {
            ++refused;
        }
    }
    // More than 1000 refusals in 20000 rounds shows the generator makes invalid input often; if it
    // produced only valid text, the checks above would pass without testing anything.
    EXPECT_GT (refused, 1000);
}

TEST (Utf8Text, FolderListingsSkipNamesThatAreNotUtf8)
{
    const auto folder = veltrane::test::makeScratchFolder ("utf8-names");
    // Two valid names, one stray byte and one cut sequence. Only the two valid files are expected
    // below, so the folder named sub.xml is left out as well.
    for (const char* name : { "plain.xml", "\xC3\xA9t\xC3\xA9.xml", "\x80.xml", "bad\xE6\x97.xml" })
        std::ofstream (folder / name) << "x";
    fs::create_directory (folder / "sub.xml");

    juce::StringArray names;
    for (const auto& file : filesInFolderWithValidNames (juce::File (folder.string())))
        names.add (file.getFileName());
    // A case-sensitive sort gives the joined string a fixed order.
    names.sort (false);

    EXPECT_EQ (names.joinIntoString ("|"), juce::String::fromUTF8 ("plain.xml|\xC3\xA9t\xC3\xA9.xml"));
    // A folder that does not exist gives an empty listing.
    EXPECT_TRUE (filesInFolderWithValidNames (juce::File (folder.string() + "/missing")).isEmpty());
}

TEST (PropertiesFileGuard, OnlyNothingOrASmallStoreOfSafeXmlIsRead)
{
    const auto folder = veltrane::test::makeScratchFolder ("properties-guard");
    // A 1 MiB size cap and a 1000-key cap, which the cases below test at their edges.
    constexpr size_t maxBytes = 1 << 20;
    constexpr size_t maxKeys = 1000;
    using Kind = PropertiesFileContent::Kind;

    // The same entries in the spellings the framework's XML reader takes.
    auto keys = [] (size_t count, const std::string& tag = "VALUE")
    {
        // Builds a store with count child elements under the given tag, for testing the key cap.
        std::string text = "<PROPERTIES>";
        for (size_t i = 0; i < count; ++i)
            text += "<" + tag + " name=\"k" + std::to_string (i) + "\" val=\"1\"/>";
        return text + "</PROPERTIES>";
    };
    const auto goodStore = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"language\" val=\"German\"/>\r\n</PROPERTIES>\r\n";

    struct Case { const char* name; std::function<void (const fs::path&)> make; Kind kind; };
    // Only a missing path is absent, and an empty file counts as read. The key cap counts child
    // elements whatever their tag (case, a trailing form feed, other names), so 1000 are read and
    // 1001 refused. A FIFO or folder is refused, and a symbolic link is read only when it leads to
    // a regular file. Size, nesting, invalid UTF-8 and the binary forms are refused.
    const Case cases[] = {
        { "nothing there", [] (const fs::path&) {}, Kind::absent },
        { "an empty file", [] (const fs::path& p) { std::ofstream { p }; }, Kind::read },
        { "a settings file", [&] (const fs::path& p) { std::ofstream (p) << goodStore; }, Kind::read },
        { "the key cap", [&] (const fs::path& p) { std::ofstream (p) << keys (maxKeys); }, Kind::read },
        { "one key over the cap", [&] (const fs::path& p) { std::ofstream (p) << keys (maxKeys + 1); }, Kind::refused },
        { "over the cap in lower case", [&] (const fs::path& p) { std::ofstream (p) << keys (maxKeys + 1, "value"); }, Kind::refused },
        { "over the cap in mixed case", [&] (const fs::path& p) { std::ofstream (p) << keys (maxKeys + 1, "Value"); }, Kind::refused },
        { "over the cap with a form feed", [&] (const fs::path& p) { std::ofstream (p) << keys (maxKeys + 1, "VALUE\f"); }, Kind::refused },
        { "over the cap in other elements", [&] (const fs::path& p) { std::ofstream (p) << keys (maxKeys + 1, "X"); }, Kind::refused },
        { "a root that is no store", [] (const fs::path& p) { std::ofstream (p) << "<OTHER><VALUE name=\"a\" val=\"1\"/></OTHER>"; }, Kind::refused },
        { "a FIFO", [] (const fs::path& p) { ASSERT_EQ (mkfifo (p.c_str(), 0600), 0); }, Kind::refused },
        { "a folder", [] (const fs::path& p) { fs::create_directory (p); }, Kind::refused },
        { "a symbolic link to a good store of this user's", [&] (const fs::path& p) { std::ofstream (folder / "target") << goodStore; fs::create_symlink (folder / "target", p); }, Kind::read },
        { "a symbolic link to a FIFO", [&] (const fs::path& p) { ASSERT_EQ (mkfifo ((folder / "fifo").c_str(), 0600), 0); fs::create_symlink (folder / "fifo", p); }, Kind::refused },
        { "a symbolic link to a folder", [&] (const fs::path& p) { fs::create_directory (folder / "sub"); fs::create_symlink (folder / "sub", p); }, Kind::refused },
        { "a symbolic link to nothing", [&] (const fs::path& p) { fs::create_symlink (folder / "missing", p); }, Kind::refused },
        { "300 MB (sparse)", [] (const fs::path& p) { std::ofstream { p }; fs::resize_file (p, 300u << 20); }, Kind::refused },
        { "nested 100,000 deep", [] (const fs::path& p) { std::ofstream (p) << veltrane::test::repeatText ("<a>", 100000) + veltrane::test::repeatText ("</a>", 100000); }, Kind::refused },
        { "one invalid byte in a value", [] (const fs::path& p) { std::ofstream (p) << "<PROPERTIES><VALUE name=\"language\" val=\"\x80\"/></PROPERTIES>"; }, Kind::refused },
        { "the binary form", [] (const fs::path& p) { std::ofstream (p) << std::string ("PROP\x01\x00\x00\x00" "a\0\x80\0", 12); }, Kind::refused },
        { "the compressed binary form", [] (const fs::path& p) { std::ofstream (p) << "CPRP\x1f\x8b"; }, Kind::refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder / "store";
        std::error_code ignored;
        // Errors are ignored so each case starts from an empty folder, whatever the case before it
        // created.
        for (const auto* name : { "store", "target", "fifo", "sub" })
            fs::remove_all (folder / name, ignored);
        c.make (path);

        // A FIFO must not hold the reading: it runs on a thread the test can release.
        auto read = std::async (std::launch::async, [&] { return readPropertiesFile (juce::File (path.string()), maxBytes, maxKeys); });
        // If the read hangs for 30 s, opening the FIFO for writing without blocking releases a
        // read blocked on it. read.get can then return, and the test reports a failure instead of
        // hanging.
        if (read.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
        {
            const int release = open (path.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the reading blocked";
            if (release >= 0)
                close (release);
        }
        const auto content = read.get();
        EXPECT_EQ (content.kind, c.kind);
        if (c.kind == Kind::refused)
        {
            // A refused file never hands over partial entries.
            EXPECT_TRUE (content.entries.empty());
        }
    }
}

TEST (PropertiesFileGuard, EntriesAreReadAsTheFrameworkReadsThem)
{
    const auto file = veltrane::test::makeScratchFolder ("properties-entries") / "store";
    // Entries come from elements named VALUE in any case that carry a name attribute. The one with
    // no name and the OTHER element are skipped, and a VALUE with a child element yields that
    // child's XML as its value.
    std::ofstream (file) << "<PROPERTIES><VALUE name=\"language\" val=\"German\"/><value name=\"lower\" val=\"2\"/>"
                            "<VALUE val=\"no name\"/><OTHER name=\"other\" val=\"3\"/>"
                            "<VALUE name=\"tree\"><STATE a=\"1\"/></VALUE></PROPERTIES>";

    const auto content = readPropertiesFile (juce::File (file.string()), 1 << 20, 10);
    ASSERT_EQ (content.kind, PropertiesFileContent::Kind::read);
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "language", "German" }, { "lower", "2" }, { "tree", "<STATE a=\"1\"/>" },
    };
    EXPECT_EQ (content.entries, expected);
}

TEST (Utf8Text, APathThatIsNotUtf8CountsAsNoPlace)
{
    // A valid UTF-8 path is kept as it is.
    EXPECT_EQ (fileFromPath ("/home/caf\xC3\xA9/.config").getFullPathName(), juce::String::fromUTF8 ("/home/caf\xC3\xA9/.config"));
    // The single byte E9 is not valid UTF-8, so the path gives a default File, the same result as
    // an empty path.
    EXPECT_EQ (fileFromPath ("/home/caf\xE9/.config"), juce::File()) << "a Latin-1 home folder";
    EXPECT_EQ (fileFromPath (""), juce::File());
}
