/*
 * Shows one news item over the editor as a centred card on a dimmed backdrop. showNews copies the
 * item, fills the title and creates the read-only message editor if it is missing. It shows the
 * link button only when the item has both button text and a URL. dismiss hides the overlay,
 * destroys the editor, records show-once ids and notifies the owner. paint and resized both derive
 * the card from cardBounds, so the drawn card and the child layout agree at any size. Every text
 * from the item passes through OutsideText::bounded before it is shown.
 */
#include "NewsAnnouncementOverlay.h"

#include "vocal/editor/OutsideText.h"

namespace melisorn
{
namespace
{
// White text is set for both the on and the off state, so toggled buttons look the same.
void styleButton (juce::TextButton& button, juce::uint32 colour)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}
} // namespace

NewsAnnouncementOverlay::NewsAnnouncementOverlay()
    : closeButton (juce::String::fromUTF8 ("\xc4\x90\xc3\xb3ng"))
{
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00d4ff));
    titleLabel.setFont (juce::Font (22.0f, juce::Font::bold));

    styleButton (actionButton, 0xff00aa44);
    styleButton (closeButton, 0xff555560);
    styleButton (dismissButton, 0xff3a3a40);

    actionButton.onClick = [this] { openLink(); };
    closeButton.onClick = [this] { dismiss(); };
    dismissButton.onClick = [this] { dismiss(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &actionButton, &closeButton, &dismissButton })
        addAndMakeVisible (child);

    // While visible, the overlay takes every click, because hitTest always returns true.
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

void NewsAnnouncementOverlay::showNews (const NewsItem& news)
{
    // The stored copy gives dismiss and openLink this item's id and URL.
    item = news;
    // The service's texts are shown only as far as the card could ever show them.
    const auto title = OutsideText::bounded (item.title, OutsideText::title);
    // Any icon is put before the title, two spaces apart.
    titleLabel.setText (item.icon.isNotEmpty() ? OutsideText::bounded (item.icon, OutsideText::title) + "  " + title : title,
                        juce::dontSendNotification);
    // A text field makes the framework poll the mouse for as long as it exists, so the message's
    // field exists only while an announcement is up.
    if (messageEditor == nullptr)
    {
        messageEditor = std::make_unique<juce::TextEditor>();
        messageEditor->setMultiLine (true, true);
        messageEditor->setReadOnly (true);
        messageEditor->setScrollbarsShown (true);
        messageEditor->setCaretVisible (false);
        messageEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff222228));
        messageEditor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        messageEditor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a3a40));
        messageEditor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff3a3a40));
        messageEditor->setFont (juce::Font (14.0f));
        addAndMakeVisible (*messageEditor);
    }
    // The text is set without a change notification, and the caret goes to the top so a long
    // message is read from its start.
    messageEditor->setText (OutsideText::bounded (item.message, OutsideText::page), false);
    messageEditor->moveCaretToTop (false);
    actionButton.setButtonText (OutsideText::bounded (item.buttonText, OutsideText::title));
    // The link button's visibility also chooses between the two button layouts in resized.
    actionButton.setVisible (item.buttonText.isNotEmpty() && item.buttonUrl.isNotEmpty());
    // resized is called directly because the bounds may not change, yet the new editor and the
    // button's visibility still need laying out.
    resized();
    repaint();
}

void NewsAnnouncementOverlay::dismiss()
{
    setVisible (false);
    // Destroying the editor stops its polling; showNews makes a new one next time.
    messageEditor.reset();
    // Only show-once items are remembered, and onDismissed runs last, after the overlay is hidden.
    if (item.showOnce)
        rememberDismissedNews (item.id);
    if (onDismissed)
        onDismissed();
}

bool NewsAnnouncementOverlay::openLink()
{
    // Only a well-formed web address goes to the browser, and never through a shell.
    return item.buttonUrl.isNotEmpty() && openNewsUrl (item.buttonUrl);
}

//==============================================================================
juce::Rectangle<int> NewsAnnouncementOverlay::cardBounds (int w, int h)
{
    // For 800 by 600: mx 30, cw 580, my 30 and ch 420 give (110, 90, 580, 420). At width 100, cw
    // is held at 120, so x becomes -10.
    const auto mx = juce::jlimit (8, 30, w / 20);
    const auto cw = juce::jlimit (120, 580, w - 2 * mx);
    const auto my = juce::jlimit (8, 30, h / 20);
    const auto ch = juce::jlimit (100, 420, h - 2 * my);
    return { (w - cw) / 2, (h - ch) / 2, cw, ch };
}

void NewsAnnouncementOverlay::paint (juce::Graphics& g)
{
    // The translucent fill covers the whole overlay, not just the card.
    g.fillAll (juce::Colour (0xe61a1a20));

    const auto card = cardBounds (getWidth(), getHeight());
    const auto x = (float) card.getX(), y = (float) card.getY();
    const auto cw = (float) card.getWidth(), ch = (float) card.getHeight();

    g.setColour (juce::Colour (0xff1f1f26));
    g.fillRoundedRectangle (card.toFloat(), 12.0f);

    g.setColour (juce::Colour (0xff00d4ff));
    // The half-pixel inset keeps the 2-pixel outline inside the card.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, cw - 1.0f), juce::jmax (0.0f, ch - 1.0f), 12.0f, 2.0f);

    // The header is 12.5% of the card's height, clamped to 32..48 and never taller than the card:
    // 420 gives 52, so 48. The corner radius shrinks as the card nears the header's height, and
    // only the top two corners are rounded.
    const auto hh = juce::jmin (card.getHeight(), juce::jlimit (32, 48, (int) (card.getHeight() * 0.125)));
    const auto r = juce::jmin ((float) (card.getHeight() - hh) / 20.0f, 12.0f);
    juce::Path header;
    header.addRoundedRectangle (x, y, cw, (float) hh, juce::jmin (r, cw / 2.0f), juce::jmin (r, (float) hh / 2.0f),
                                true, true, false, false);
    g.setColour (juce::Colour (0xff252530));
    g.fillPath (header);
}

void NewsAnnouncementOverlay::resized()
{
    const auto card = cardBounds (getWidth(), getHeight());
    const auto x = card.getX(), y = card.getY(), cw = card.getWidth(), ch = card.getHeight();

    // ch / 8 matches paint's 12.5%, so the laid-out header lines up with the drawn strip.
    const auto hdr = juce::jlimit (32, 48, ch / 8);
    const auto btnH = juce::jlimit (26, 40, ch / 11);
    const auto padX = juce::jlimit (10, 20, cw / 25);
    const auto padY = juce::jlimit (6, 14, ch / 25);
    const auto xs = juce::jlimit (20, 26, ch / 18);
    const auto gap = juce::jlimit (6, 12, ch / 30);

    // The title size follows the card width: 580 / 28 gives about 20.7 points.
    const juce::Font titleFont (juce::jlimit (14.0f, 22.0f, (float) cw / 28.0f), juce::Font::bold);
    // The font is set only when it changes, which avoids a repaint on every resize.
    if (titleLabel.getFont() != titleFont)
    {
        titleLabel.setFont (titleFont);
        titleLabel.repaint();
    }
    if (messageEditor != nullptr)
        messageEditor->applyFontToAllText (juce::Font (juce::jlimit (11.0f, 14.0f, (float) cw / 40.0f)));

    // The square X button sits centred in the header, 8 px from the card's right edge.
    dismissButton.setBounds (x + cw - xs - 8, y + (hdr - xs) / 2, xs, xs);

    const auto innerW = juce::jmax (0, cw - 2 * padX);
    const auto headerH = juce::jmin (hdr, ch);
    titleLabel.setBounds (x + padX, y + padY / 2, juce::jmax (0, innerW - xs - 16), juce::jmax (0, headerH - 2 * (padY / 2)));

    const auto bt = y + headerH + padY;
    const auto bh = juce::jmax (0, ch - headerH - 2 * padY);
    int eh = 0;

    // A narrow card with a link stacks its two buttons at the bottom. Each size is clamped by what
    // remains: for ch 100, bh is 56 and rows 56, so the action button is 26 tall, the gap 6, the
    // close button 24, and the editor gets 0.
    if (actionButton.isVisible() && innerW < 320)
    {
        const auto rows = juce::jmin (bh, gap + 2 * btnH);
        const auto rt = bt + bh - rows;
        const auto bw = juce::jmin (innerW, 280);
        const auto bx = x + padX + (innerW - bw) / 2;
        const auto a = juce::jmin (rows, btnH);
        const auto g2 = juce::jmin (rows - a, gap);
        actionButton.setBounds (bx, rt, bw, a);
        closeButton.setBounds (bx, rt + a + g2, bw, juce::jmin (rows - a - g2, btnH));
        // The editor's height leaves a gap above the buttons, and neither value goes negative.
        eh = (bh - rows) - juce::jmin (bh - rows, gap);
    }
    else
    {
        // Otherwise the buttons share one row: with innerW 540 the row is 440 wide, the action
        // button 214, the gap 12 and the close button 214.
        const auto rh = juce::jmin (bh, btnH);
        const auto rt = bt + bh - rh;
        eh = (bh - rh) - juce::jmin (bh - rh, gap);
        if (actionButton.isVisible())
        {
            const auto rw = juce::jmin (innerW, 440);
            const auto rx = x + padX + (innerW - rw) / 2;
            const auto aw = juce::jmin (rw, (rw - gap) / 2);
            const auto g2 = juce::jmin (rw - aw, gap);
            actionButton.setBounds (rx, rt, aw, rh);
            closeButton.setBounds (rx + aw + g2, rt, rw - aw - g2, rh);
        }
        else
        {
            // Without a link, the close button is centred alone, at most 180 wide.
            const auto cw2 = juce::jmin (innerW, 180);
            closeButton.setBounds (x + padX + (innerW - cw2) / 2, rt, cw2, rh);
        }
    }

    // The editor fills the space between the header and the button row.
    if (messageEditor != nullptr)
        messageEditor->setBounds (x + padX, bt, innerW, eh);
}

} // namespace melisorn
