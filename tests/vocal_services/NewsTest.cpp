// Announcements: the news file format, expiry, the fetch, the dismissed-id store and which links
// the news button may open.
#include "ServiceTestSupport.h"
#include "vocal/services/NewsAnnouncements.h"
#include "platform/PlatformFiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <thread>

using namespace melisorn;
using melisorn::test::answer;
using melisorn::test::LocalService;

namespace
{
// The route the loopback server answers with the announcement file. Every fetch below must request
// exactly this path.
const std::string newsPath = "/dadazivo/plugin_download/PellarinVocal/News.ini";

// Returns the last millisecond of a local calendar day, in milliseconds since the epoch. A
// tm_isdst of -1 lets mktime decide whether daylight saving applies on that date. Adding 999 after
// scaling seconds to milliseconds makes 23:59:59.999 the final instant.
juce::int64 localEndOfDay (int year, int month, int day)
{
    std::tm end {};
    end.tm_year = year - 1900;
    end.tm_mon = month - 1;
    end.tm_mday = day;
    end.tm_hour = 23;
    end.tm_min = 59;
    end.tm_sec = 59;
    end.tm_isdst = -1;
    return (juce::int64) std::mktime (&end) * 1000 + 999;
}
}

TEST (News, AFileIsReadKeyByKey)
{
    // The input mixes CRLF and bare CR line ends, leading spaces, a section header, ';' and '#'
    // comment lines, quotes and escapes. It also has a line with an empty key, a line with no '=',
    // an unknown key and a repeated key. parse must skip whatever it cannot use and keep the rest.
    const auto item = NewsItem::parse ("; announcement\r\n"
                                       "[News]\r\n"
                                       "  Enabled = yes\r\n"
                                       "ID=spring-2025\r\n"
                                       "title = 'Hello'\r\n"
                                       "message=\"Line one\\nLine two\\tend\"\r\n"
                                       "# a comment = ignored\r\n"
                                       "ButtonText=Read more\r\n"
                                       "url=https://example.com/news\r\n"
                                       "show_once=yes\r\n"
                                       "expire=2030/01/15\r\n"
                                       "=no key\r\n"
                                       "no equals sign\r\n"
                                       "colour=red\r\n"
                                       "title=Hello again\r");
    // "yes", "1" and "TRUE" enable an item, with key case and spaces around '=' ignored, while
    // "on" does not.
    EXPECT_TRUE (item.enabled);
    EXPECT_EQ (item.id, "spring-2025");
    // No icon key was given, so the item keeps its default icon, the same code point the table
    // below calls defaultIcon.
    EXPECT_EQ (item.icon, juce::String::charToString ((juce::juce_wchar) 0x1F4E2));
    EXPECT_EQ (item.title, "Hello again");      // a key given again overwrites
    // The double quotes are stripped, the "\n" escape becomes a newline and "\t" becomes four
    // spaces.
    EXPECT_EQ (item.message, "Line one\nLine two    end");
    EXPECT_EQ (item.buttonText, "Read more");
    EXPECT_EQ (item.buttonUrl, "https://example.com/news");
    EXPECT_FALSE (item.showOnce);                // "yes" switches show-once off
    EXPECT_EQ (item.expires, "2030/01/15");

    // Each row parses one line on its own, so the other fields show their defaults: enabled false,
    // showOnce true, an empty title and the default icon.
    struct Case { const char* line; bool enabled; bool showOnce; const char* title; const char* icon; };
    const juce::String defaultIcon = juce::String::charToString ((juce::juce_wchar) 0x1F4E2);
    // "showonce" without the underscore is not the key, so showOnce keeps true. A lone quote or a
    // mismatched pair is kept as written, and only a matching pair is stripped. "icon=" replaces
    // the default with an empty icon.
    const Case cases[] = {
        { "enabled=1", true, true, "", nullptr },
        { "enabled=TRUE", true, true, "", nullptr },
        { "enabled=on", false, true, "", nullptr },
        { "show_once=0", false, false, "", nullptr },
        { "showonce=True", false, true, "", nullptr },
        { "title='Hello'", false, true, "Hello", nullptr },
        { "title='", false, true, "'", nullptr },
        { "title=\"\"", false, true, "", nullptr },
        { "title=\"Hello'", false, true, "\"Hello'", nullptr },
        { "icon=", false, true, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto one = NewsItem::parse (c.line);
        EXPECT_EQ (one.enabled, c.enabled) << c.line;
        EXPECT_EQ (one.showOnce, c.showOnce) << c.line;
        EXPECT_EQ (one.title, c.title) << c.line;
        // A null icon in a row expects the default icon; any other text, including an empty one,
        // must match exactly.
        EXPECT_EQ (one.icon, c.icon == nullptr ? defaultIcon : juce::String (c.icon)) << c.line;
    }
}

TEST (News, AnAnnouncementExpiresAtTheEndOfItsLastLocalDay)
{
    // An empty optional means expiryMs finds no date, and such an item never expires.
    struct Case { const char* expires; std::optional<juce::int64> end; };
    // '-' and '/' both separate the parts, and an unpadded month or day is accepted. A day past
    // the end of its month rolls forward through the local calendar. Rejected are month 13, a
    // missing, extra or empty part, and a year before 2020.
    const Case cases[] = {
        { "2025-02-31", localEndOfDay (2025, 3, 3) },   // rolls into March
        { "2025/3/3", localEndOfDay (2025, 3, 3) },
        { "2031-12-31", localEndOfDay (2031, 12, 31) },
        { "2019-12-31", std::nullopt },                  // years before 2020 are not dates
        { "next week", std::nullopt },
        { "2025-13-01", std::nullopt },
        { "2025-02", std::nullopt },
        { "2025-02-10-1", std::nullopt },
        { "2025--02", std::nullopt },
        { "99999999999999999999-01-01", std::nullopt },  // no overflow into a valid year
        { "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        NewsItem item;
        item.enabled = true;
        item.title = "T";
        item.expires = c.expires;
        EXPECT_EQ (item.expiryMs(), c.end) << c.expires;

        // For a real date the item is valid up to and including that day's last millisecond, and
        // invalid one millisecond later.
        if (c.end.has_value())
        {
            EXPECT_TRUE (item.isValid (*c.end)) << c.expires;
            EXPECT_FALSE (item.isValid (*c.end + 1)) << c.expires;
        }
        else
        {
            // Without a usable date the item is still valid in the year 2100.
            EXPECT_TRUE (item.isValid (localEndOfDay (2100, 1, 1))) << "no expiry: " << c.expires;
        }
    }

    // isValid still requires both enabled and a non-empty title; each of these two items lacks one
    // of them.
    NewsItem off;
    off.title = "T";
    EXPECT_FALSE (off.isValid());
    NewsItem untitled;
    untitled.enabled = true;
    EXPECT_FALSE (untitled.isValid());
}

TEST (News, OnlyACompleteAnswerIsAnAnnouncement)
{
    const std::string body = "enabled=1\nid=n1\ntitle=News\n";
    auto cutOff = answer (200, body);
    // Ending the transfer after 10 bytes yields a truncated 200 answer, which must not count as an
    // announcement.
    cutOff.cutOffAfterBytes = 10;
    struct Case { const char* what; veltrane::test::ScriptedResponse response; bool valid; };
    const Case cases[] = {
        { "ok", answer (200, body), true },
        { "not found", answer (404, body), false },
        { "cut off", cutOff, false },
        { "empty", answer (200, ""), false },
    };
    for (const auto& c : cases)
    {
        // A fresh LocalService per case gives each case its own request count. Exactly one request
        // per case shows that a failed answer is not retried.
        LocalService service;
        service.server.route (newsPath, c.response);
        // The name has a space and a trailing newline, yet the route without them is hit, so
        // fetchNews strips these from the name before building the path.
        const auto item = fetchNews ("Pellarin Vocal\n", veltrane::platform::CancellationSource());
        EXPECT_EQ (item.isValid(), c.valid) << c.what;
        EXPECT_EQ (service.server.requestCount (newsPath), 1) << c.what;
    }

    // A name made only of whitespace still yields the PellarinVocal path.
    EXPECT_TRUE (getNewsUrl (" \t").toString (false).endsWith ("/dadazivo/plugin_download/PellarinVocal/News.ini"));

    // A silent service: the owner's cancellation ends the fetch.
    LocalService service;
    service.server.route (newsPath, melisorn::test::silent());
    veltrane::platform::CancellationSource cancellation;
    // The thread cancels only after the request has reached the server. This tests cancelling a
    // transfer in flight, not one that never started.
    std::thread canceller ([&]
    {
        while (service.server.requestCount (newsPath) == 0)
            std::this_thread::yield();
        cancellation.cancel();
    });
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (fetchNews ("PellarinVocal", cancellation).isValid());
    canceller.join();
    // Five seconds is far below the silent response's two-minute delay, so only the cancellation
    // can have ended the fetch.
    EXPECT_LT (melisorn::test::elapsedSince (started), 5000u);
}

TEST (News, TheDismissedStoreKeepsTheLatestThirtyIds)
{
    // "a,b" contains a comma but matches only as a whole id: storing it marks neither "a" nor "b".
    // Remembering an empty id leaves it in place.
    EXPECT_FALSE (isNewsDismissed ("a,b"));
    rememberDismissedNews ("a,b");
    rememberDismissedNews ("");
    EXPECT_TRUE (isNewsDismissed ("a,b"));
    EXPECT_FALSE (isNewsDismissed ("a"));
    EXPECT_FALSE (isNewsDismissed ("b"));

    // Thirty newer ids push out the earliest entry, "a,b", while news-1 through news-30 all
    // remain.
    for (int i = 1; i <= 30; ++i)
        rememberDismissedNews ("news-" + juce::String (i));
    EXPECT_FALSE (isNewsDismissed ("a,b"));            // the oldest went
    EXPECT_TRUE (isNewsDismissed ("news-1"));
    EXPECT_TRUE (isNewsDismissed ("news-30"));

    const auto before = getNewsStore().getValue ("dismissed");
    // Remembering an id that is already present leaves the stored text identical: nothing is
    // duplicated or reordered.
    rememberDismissedNews ("news-5");                   // already there: nothing changes
    EXPECT_EQ (getNewsStore().getValue ("dismissed"), before);
    EXPECT_EQ (juce::StringArray::fromTokens (before, ",", {}).size(), 30);

    // On disk at once, in the store's own file.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile reread (getNewsStore().getFile(), options);
    EXPECT_EQ (getNewsStore().getFile().getFileName(), "PellarinVocal.news");
    EXPECT_EQ (reread.getValue ("dismissed"), before);
}

// On a full disk a dismissal that cannot be written leaves the store's file whole; it is written
// once there is room again.
TEST (News, AStoreThatCannotBeWrittenKeepsItsOldFile)
{
    // Twenty entries give the store file content to compare byte for byte.
    for (int i = 1; i <= 20; ++i)
        rememberDismissedNews ("kept-" + juce::String (i));
    const auto file = getNewsStore().getFile();
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    const std::filesystem::path folder (file.getParentDirectory().getFullPathName().toStdString());
    // Until cleared with an empty path and zero below, writes into the store's folder fail as they
    // would on a full disk.
    veltrane::platform::simulateFullDiskForTests (folder, 100);
    rememberDismissedNews ("while-full");
    juce::MemoryBlock during;
    ASSERT_TRUE (file.loadFileAsData (during));
    // The failed save must neither truncate nor partly overwrite the file: its bytes equal the
    // earlier ones.
    EXPECT_EQ (during, before);
    EXPECT_TRUE (isNewsDismissed ("while-full")) << "the running plug-in still knows it";

    veltrane::platform::simulateFullDiskForTests ({}, 0);
    // With room again, saveIfNeeded still sees the unsaved change and writes it, so the dismissal
    // made while full is kept.
    EXPECT_TRUE (getNewsStore().saveIfNeeded());
    EXPECT_TRUE (file.loadFileAsString().contains ("while-full"));
}

TEST (News, TheButtonOpensOnlyPlainWebAddressesWithoutAShell)
{
    std::vector<juce::StringArray> launched;
    // The launcher becomes a recorder that reports success, so each opening records its argument
    // list instead of starting a program.
    setNewsLauncherForTesting ([&] (const juce::StringArray& arguments) { launched.push_back (arguments); return true; });

    struct Case { const char* url; bool opens; };
    // Accepted are http and https in any letter case, with a port, an IPv6 literal, a query, a
    // fragment or valid percent escapes. Refused are other schemes, an empty host, user info,
    // spaces, quotes, backticks, bad escapes, line breaks, a host starting with '-', a port above
    // 65535 and an empty host label.
    const Case cases[] = {
        { "https://example.com", true },
        { "http://example.com/path/page.html?x=1&y=two#part", true },
        { "HTTPS://Example.com:8443/a%20b", true },
        { "https://[::1]:8080/x", true },
        { "https://example.com/it's", true },               // legal in a URL, harmless without a shell
        { "", false },
        { "ftp://example.com/file", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https://user@example.com/", false },
        { "https://exa mple.com", false },
        { "https://example.com/\"$(touch x)\"", false },
        { "https://example.com/`id`", false },
        { "https://example.com/a%zz", false },
        { "https://example.com/line\nbreak", false },
        { "https://-oProxy=evil", false },
        { "http://example.com:99999/", false },
        { "https://example..com", false },
    };
    for (const auto& c : cases)
    {
        launched.clear();
        // The check and the opener must agree, and a refused address never reaches the launcher.
        EXPECT_EQ (isOpenableNewsUrl (c.url), c.opens) << c.url;
        EXPECT_EQ (openNewsUrl (c.url), c.opens) << c.url;
        if (c.opens)
        {
            ASSERT_EQ (launched.size(), 1u) << c.url;
            // The address travels as its own argument to xdg-open rather than inside a command
            // line, which is why an apostrophe in the path is accepted.
            EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", c.url)) << c.url;
        }
        else
        {
            EXPECT_TRUE (launched.empty()) << c.url;
        }
    }
    // A host containing non-ASCII UTF-8 text is refused.
    EXPECT_FALSE (isOpenableNewsUrl (juce::String::fromUTF8 ("https://ex\xc3\xa4mple.com")));
    // Restores the default launcher so later tests start programs as usual.
    setNewsLauncherForTesting (nullptr);
}
