// The vendor's announcement laid over the whole editor: a dimmed backdrop with a centred card
// holding the title, a scrollable message, an optional link button and the close buttons. While it
// shows, no click reaches the editor beneath. Closing a show-once announcement remembers its id.
#pragma once

#include "vocal/services/NewsAnnouncements.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace melisorn
{
class NewsAnnouncementOverlay : public juce::Component
{
public:
    /** Starts hidden; the owner adds it as a hidden child. */
    NewsAnnouncementOverlay();

    /** Fills the card with `news`; leaves the overlay's visibility and bounds alone. */
    void showNews (const NewsItem& news);

    /** Hides the overlay, remembers a show-once id, then calls onDismissed. */
    void dismiss();

    /** Opens the announcement's link when it is an address the browser may be handed. The
        overlay stays open. Returns whether a browser was started. */
    bool openLink();

    /** The card in the overlay's coordinates (may start at negative x, y on a tiny overlay). */
    static juce::Rectangle<int> cardBounds (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool hitTest (int, int) override { return true; }

    std::function<void()> onDismissed;
    NewsItem item;

    juce::Label titleLabel;
    std::unique_ptr<juce::TextEditor> messageEditor;   // only while an announcement is up
    juce::TextButton actionButton;
    juce::TextButton closeButton;
    juce::TextButton dismissButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsAnnouncementOverlay)
};

} // namespace melisorn
