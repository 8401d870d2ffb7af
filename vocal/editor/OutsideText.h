// Texts that reach the editors from outside the plug-in (the service's tutorial pages, news and
// changelog, its catalogue's names, preset and file names, lines of the command file and the
// status texts that repeat them) are cut to a length that suits their place before they are laid
// out. Laying a text out costs time with its length, in the framework's own layouts (text fields,
// paragraphs) more than in proportion, and a text of tens of thousands of characters would hold
// the message thread for seconds. What is kept (a preset's name on disk, the news item, a page as
// it came) stays whole; only what is shown is cut.
#pragma once

#include <juce_core/juce_core.h>

namespace OutsideText
{
/** The most characters shown of each kind of text: far more than its place shows at once. */
enum Limit : int
{
    name = 256,       // a preset's, a file's or a catalogue entry's name (a file name holds up to 255 bytes)
    title = 256,      // a page's or an announcement's title, a button's caption, a hint, a version
    statusLine = 512, // the status line: its own words and the name or file it reports
    page = 1024       // a tutorial page's description, a news message, a changelog
};

/** The text when it holds at most `limit` characters; else its first `limit` - 3 characters and
    "...". Costs time with `limit`, not with the text's length. */
juce::String bounded (const juce::String& text, int limit);
} // namespace OutsideText
