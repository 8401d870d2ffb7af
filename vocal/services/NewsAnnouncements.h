// The vendor's announcement for the vocal plug-in: the record, its "News.ini" text format and
// fetch, the store of announcements the user has dismissed, and the safe opening of its link.
// The overlay that shows an announcement lives with the editor.
#pragma once

#include "platform/CheckedPropertiesFile.h"
#include "platform/ServiceClient.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

namespace melisorn
{
struct NewsItem
{
    bool enabled = false;
    juce::String id;
    juce::String icon = juce::String::charToString ((juce::juce_wchar) 0x1F4E2);
    juce::String title;
    juce::String message;
    juce::String buttonText;
    juce::String buttonUrl;
    bool showOnce = true;
    juce::String expires;   // last day shown: year, month and day separated by "-" or "/"

    /** Switched on, titled and not past its last day (local time). A malformed or out-of-range
        date means no expiry. */
    bool isValid (juce::int64 nowMs = juce::Time::currentTimeMillis()) const;

    /** The end of the last day in ms since 1970 (23:59:59.999 local time, an impossible day rolling
        into the next month), or nothing when `expires` is empty, malformed or out of range. */
    std::optional<juce::int64> expiryMs() const;

    /** Reads the "key = value" lines of a news file; anything unrecognised is skipped. */
    static NewsItem parse (const juce::String& text);
};

/** The service address of a product's news file: ".../dadazivo/plugin_download/<product>/News.ini". */
juce::URL getNewsUrl (const juce::String& productName);

/** Fetches and parses the news file on the calling thread (never the message thread). Anything
    but a complete 200 answer gives a default (invalid) item. */
NewsItem fetchNews (const juce::String& productName, const veltrane::platform::CancellationSource& cancellation);

/** The per-user store of dismissed announcement ids ("PellarinVocal.news"), one per process;
    written through the checked atomic replace. */
veltrane::platform::CheckedPropertiesFile& getNewsStore();

/** Where that store lives: "PellarinVocal.news" in the "PellarinVocal" folder of the
    application-data folder; empty without one. */
juce::File newsStoreFile();

/** Opens a dismissed-id store on `file` with the reading rules of the settings file: only a
    small regular file of safe XML is read (never waiting on a FIFO or device); anything else
    there is set aside as "<name>.unreadable" (numbered, never over an earlier copy) and the store starts
    empty, in memory only when the
    rename fails. */
std::unique_ptr<veltrane::platform::CheckedPropertiesFile> openNewsStore (juce::File file);

/** True when the user has dismissed the announcement with this id. */
bool isNewsDismissed (const juce::String& id);

/** Records a dismissed id (at most the 30 latest are kept) and saves the store at once. An id
    holding a comma is stored escaped, so it too is recognised again. */
void rememberDismissedNews (const juce::String& id);

/** A well-formed absolute http or https address with a plain host name or address, no user
    part, and no blanks or control characters: the only kind the news button opens. */
bool isOpenableNewsUrl (const juce::String& url);

/** Opens an address in the user's browser by starting "xdg-open" with the address as its one
    argument (no shell involved). Does nothing and returns false for an address that
    isOpenableNewsUrl refuses. */
bool openNewsUrl (const juce::String& url);

/** Replaces how a program is started (tests): receives the argument list. Empty restores
    the default. */
void setNewsLauncherForTesting (std::function<bool (const juce::StringArray& arguments)> launcher);

} // namespace melisorn
