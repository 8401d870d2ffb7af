// News file parsing, fetching, the dismissed-id store and the link opener.
#include "NewsAnnouncements.h"

#include "AutoUpdater.h"   // parseLeadingInt
#include "platform/CheckedPropertiesFile.h"
#include "vocal/processor/language/LanguageSettings.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

namespace melisorn
{
namespace
{
    // Only "1" and "true" (any case) count as true, plus "yes" when acceptYes is set. So
    // enabled=yes is true but show_once=yes is false, and an empty value is false.
    bool isTrueWord (const juce::String& value, bool acceptYes)
    {
        return value == "1" || value.equalsIgnoreCase ("true") || (acceptYes && value.equalsIgnoreCase ("yes"));
    }

    juce::String unquoted (const juce::String& value)
    {
        // One pair of matching outer quotes is removed, so "Hi" becomes Hi. A lone quote, or
        // mismatched quotes such as 'x", stays as written.
        if (value.length() >= 2)
        {
            const auto first = value[0];
            if ((first == '"' || first == '\'') && value.getLastCharacter() == first)
                return value.substring (1, value.length() - 1);
        }
        return value;
    }
}

//==============================================================================
NewsItem NewsItem::parse (const juce::String& text)
{
    NewsItem item;
    juce::StringArray lines;
    lines.addLines (text);

    // Every line is trimmed first. If a key appears twice, the later line overwrites the earlier
    // value.
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#') || line.startsWithChar (';') || line.startsWithChar ('['))
            continue;

        const auto equals = line.indexOfChar ('=');
        // Covers both a line with no '=' (-1) and one whose key would be empty (0).
        if (equals <= 0)
            continue;

        const auto key = line.substring (0, equals).trim().toLowerCase();
        const auto value = unquoted (line.substring (equals + 1).trim());

        // Keys are compared lower-cased, so Title and TITLE both set the title.
        if (key == "enabled")
            item.enabled = isTrueWord (value, true);
        else if (key == "id")
            item.id = value;
        else if (key == "icon")
            item.icon = value;
        else if (key == "title")
            item.title = value;
        else if (key == "message")
            item.message = value.replace ("\\n", "\n").replace ("\\t", "    ");
        else if (key == "button_text" || key == "buttontext")
            item.buttonText = value;
        else if (key == "button_url" || key == "buttonurl" || key == "url")
            item.buttonUrl = value;
        else if (key == "show_once" || key == "showonce")
            item.showOnce = isTrueWord (value, false);
        else if (key == "expires" || key == "expire")
            item.expires = value;
    }
    return item;
}

std::optional<juce::int64> NewsItem::expiryMs() const
{
    if (expires.isEmpty())
        return {};

    // "2025-06-30" and "2025/06/30" both give three parts. "2025-06" gives two, and the item then
    // has no expiry.
    const auto parts = juce::StringArray::fromTokens (expires, "-/", {});
    if (parts.size() != 3)
        return {};

    const auto year = parseLeadingInt (parts[0]);
    const auto month = parseLeadingInt (parts[1]);
    const auto day = parseLeadingInt (parts[2]);
    // Outside these ranges the date counts as malformed, which means no expiry rather than already
    // expired.
    if (year < 2020 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return {};

    // mktime rolls an impossible day (31 February) into the next month.
    std::tm end {};
    // mktime takes years since 1900 and zero-based months. Setting 23:59:59 makes the whole last
    // day count, and tm_isdst -1 lets mktime decide daylight saving for that date.
    end.tm_year = year - 1900;
    end.tm_mon = month - 1;
    end.tm_mday = day;
    end.tm_hour = 23;
    end.tm_min = 59;
    end.tm_sec = 59;
    end.tm_isdst = -1;
    const auto seconds = std::mktime (&end);
    if (seconds == (std::time_t) -1)
        return {};
    // The extra 999 ms makes the end inclusive: with expires 2025-06-30, a nowMs at 23:59:59.500
    // local time on that day is still valid.
    return (juce::int64) seconds * 1000 + 999;
}

bool NewsItem::isValid (juce::int64 nowMs) const
{
    // A disabled or untitled item is invalid whatever its date; a default-constructed item fails
    // here.
    if (! enabled || title.isEmpty())
        return false;

    const auto expiry = expiryMs();
    // Without an expiry the item stays valid. A nowMs exactly equal to the expiry is still valid.
    return ! expiry.has_value() || nowMs <= *expiry;
}

//==============================================================================
juce::URL getNewsUrl (const juce::String& productName)
{
    // Blanks are removed so the product name forms a single path segment, and an empty name falls
    // back to the default product.
    auto product = productName.removeCharacters (" \t\r\n");
    if (product.isEmpty())
        product = "PellarinVocal";
    return veltrane::platform::serviceUrl ("/dadazivo/plugin_download/" + product + "/News.ini");
}

NewsItem fetchNews (const juce::String& productName, const veltrane::platform::CancellationSource& cancellation)
{
    veltrane::platform::HttpRequest request;
    request.url = getNewsUrl (productName);
    request.connectTimeoutMs = 8000;
    request.maxRedirects = 5;
    // The body is capped at 64 KiB and redirects at five.
    request.maxBodyBytes = 64 * 1024;

    // An error page is not an announcement.
    const auto response = veltrane::platform::ServiceClient::send (request, cancellation);
    // A transport failure, a cancellation or any status other than 200 yields a default item. Its
    // enabled is false, so isValid rejects it.
    if (response.outcome != veltrane::platform::HttpResponse::Outcome::ok || response.statusCode != 200)
        return {};

    const auto text = response.bodyAsText();
    // An empty body is treated like a failure rather than parsed.
    return text.isEmpty() ? NewsItem() : NewsItem::parse (text);
}

//==============================================================================
namespace
{
    // Oldest entries are dropped first once this many are stored.
    constexpr int maxDismissedIds = 30;

    // Ids are stored comma-separated; a comma (and the escape character) inside an id is escaped
    // so that such an id is one entry. Ids without either are stored as they are.
    juce::String escapeId (const juce::String& id)
    {
        // "%" must be escaped before ",". Otherwise the "%2C" made for a comma would become
        // "%252C". For example, "a,b" is stored as "a%2Cb" and "50%" as "50%25".
        return id.replace ("%", "%25").replace (",", "%2C");
    }

    juce::StringArray dismissedEntries (juce::PropertiesFile& store)
    {
        const auto value = store.getValue ("dismissed");
        // An empty value gives no entries rather than one empty entry. Entries stay in escaped
        // form, so callers compare against escapeId of an id.
        return value.isEmpty() ? juce::StringArray() : juce::StringArray::fromTokens (value, ",", {});
    }
}

juce::File newsStoreFile()
{
    // Beside the settings file ("PellarinVocal.news"): the options alone would put it in
    // ~/PellarinVocal on Linux.
    const auto settings = LanguageSettings::settingsFile();
    // With no settings file this returns an empty File.
    return settings == juce::File() ? juce::File() : settings.withFileExtension (".news");
}

std::unique_ptr<veltrane::platform::CheckedPropertiesFile> openNewsStore (juce::File file)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "PellarinVocal";
    options.folderName = "PellarinVocal";
    options.filenameSuffix = ".news";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saves are normally delayed three seconds; rememberDismissedNews forces one with
    // saveIfNeeded.
    options.millisecondsBeforeSaving = 3000;

    // The same rules as the settings file: the store is made on the news thread, which the
    // editor's content joins when it closes, so nothing at the path may block, exhaust or crash
    // the framework's reader.
    constexpr size_t maxStoreBytes = 1 << 20;
    // Limits of 1 MiB and 1000 keys bound what the reader is given.
    constexpr size_t maxStoreKeys = 1000;
    return veltrane::platform::openCheckedPropertiesFile (file, options, maxStoreBytes, maxStoreKeys);
}

veltrane::platform::CheckedPropertiesFile& getNewsStore()
{
    static std::unique_ptr<veltrane::platform::CheckedPropertiesFile> store;
    static std::once_flag created;
    // call_once makes the first caller on any thread open the store; concurrent and later callers
    // get the same one. The pointer is never reset, so the returned reference lasts for the
    // process.
    std::call_once (created, [] { store = openNewsStore (newsStoreFile()); });
    return *store;
}

bool isNewsDismissed (const juce::String& id)
{
    // An empty id never counts as dismissed. The id is escaped so that it matches the stored form.
    return id.isNotEmpty() && dismissedEntries (getNewsStore()).contains (escapeId (id));
}

void rememberDismissedNews (const juce::String& id)
{
    if (id.isEmpty())
        return;

    auto& store = getNewsStore();
    auto entries = dismissedEntries (store);
    const auto entry = escapeId (id);
    // An id already stored is not added again, and it keeps its place in the order.
    if (entries.contains (entry))
        return;

    entries.add (entry);
    // After the add, removal starts from the front. With 30 stored and one new id, the oldest goes
    // and 30 remain.
    while (entries.size() > maxDismissedIds)
        entries.remove (0);

    store.setValue ("dismissed", entries.joinIntoString (","));
    // The folder may not exist yet on first use, so it is created before the save.
    if (auto folder = store.getFile().getParentDirectory(); folder != juce::File())
        folder.createDirectory();
    store.saveIfNeeded();
}

//==============================================================================
namespace
{
    bool isAsciiLetterOrDigit (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    bool isHex (juce::juce_wchar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isPlainHost (const juce::String& host)
    {
        // A bracketed host is an address literal: only hex digits, colons and dots inside. The
        // bare "[]" is rejected by the length test.
        if (host.startsWithChar ('['))
            return host.length() > 2 && host.endsWithChar (']')
                   && host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:.");

        // A name host allows only ASCII letters, digits, dots and hyphens, with no leading dot or
        // hyphen and no empty label. Underscores and non-ASCII names are refused.
        if (host.isEmpty() || host.startsWithChar ('.') || host.startsWithChar ('-') || host.contains (".."))
            return false;
        for (auto c : host)
            if (! isAsciiLetterOrDigit (c) && c != '.' && c != '-')
                return false;
        return true;
    }

    // Path, query and fragment: the characters a URL may hold, with every "%" starting an escape.
    bool isPlainRest (const juce::String& rest)
    {
        // These are the URL punctuation characters. Spaces, double quotes, angle brackets,
        // backslashes and control characters are all refused.
        static const juce::String allowed ("-._~:/?#[]@!$&'()*+,;=");
        for (int i = 0; i < rest.length(); ++i)
        {
            const auto c = rest[i];
            if (c == '%')
            {
                // Each "%" must be followed by two hex digits, so "%2G" is refused. The i += 2
                // then skips past those digits.
                if (! isHex (rest[i + 1]) || ! isHex (rest[i + 2]))
                    return false;
                i += 2;
            }
            else if (! isAsciiLetterOrDigit (c) && ! allowed.containsChar (c))
            {
                return false;
            }
        }
        return true;
    }

    // The launcher lock guards both the test hook and the static process list in startDetached, so
    // a launch never races a hook swap or another launch.
    std::mutex launcherLock;
    std::function<bool (const juce::StringArray&)> testLauncher;

    bool startDetached (const juce::StringArray& arguments)
    {
        // Finished openers are reaped at the next start, so none lingers as a zombie for long.
        static std::vector<std::unique_ptr<juce::ChildProcess>> started;
        // Only exited openers are removed; running ones are kept so their ChildProcess objects
        // stay alive.
        started.erase (std::remove_if (started.begin(), started.end(),
                                       [] (const auto& process) { return ! process->isRunning(); }),
                       started.end());

        auto process = std::make_unique<juce::ChildProcess>();
        // The arguments go straight to the process as a list. Stream flags of 0 ask for neither
        // output stream.
        if (! process->start (arguments, 0))
            return false;
        started.push_back (std::move (process));
        return true;
    }
}

bool isOpenableNewsUrl (const juce::String& url)
{
    // Empty addresses and any longer than 2048 characters are refused outright.
    if (url.isEmpty() || url.length() > 2048)
        return false;

    const auto schemeEnd = url.indexOf ("://");
    // jmax keeps the substring range valid when "://" is absent (index -1). That case and an empty
    // scheme are then refused by schemeEnd <= 0.
    const auto scheme = url.substring (0, juce::jmax (0, schemeEnd));
    if (schemeEnd <= 0 || ! (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https")))
        return false;

    const auto afterScheme = url.substring (schemeEnd + 3);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
    const auto rest = authorityEnd < 0 ? juce::String() : afterScheme.substring (authorityEnd);

    if (authority.containsChar ('@'))
        return false;

    // A port follows the last colon outside brackets.
    auto host = authority;
    const auto colon = authority.lastIndexOfChar (':');
    // In "[::1]" every colon lies before the closing bracket, so no port is split off. In
    // "[::1]:80" the last colon follows it and the port is "80".
    if (colon >= 0 && colon > authority.lastIndexOfChar (']'))
    {
        const auto port = authority.substring (colon + 1);
        // The port must be one to five digits, no more than 65535. A trailing colon with nothing
        // after it is refused.
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789") || port.getIntValue() > 65535)
            return false;
        host = authority.substring (0, colon);
    }

    return isPlainHost (host) && isPlainRest (rest);
}

bool openNewsUrl (const juce::String& url)
{
    if (! isOpenableNewsUrl (url))
        return false;

    // The address is a separate argument, never a command line to be split.
    const juce::StringArray arguments { "xdg-open", url };
    std::lock_guard<std::mutex> guard (launcherLock);
    // A test hook, when set, replaces the real start.
    return testLauncher ? testLauncher (arguments) : startDetached (arguments);
}

void setNewsLauncherForTesting (std::function<bool (const juce::StringArray&)> launcher)
{
    std::lock_guard<std::mutex> guard (launcherLock);
    // An empty function makes the check in openNewsUrl false, which restores the real launcher.
    testLauncher = std::move (launcher);
}

} // namespace melisorn
