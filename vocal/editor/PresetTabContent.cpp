/*
 * A two-column grid of the library's reference presets that the preset tab scrolls, hovers and
 * clicks. The constructor and `refreshPresets` copy the library's list at once. `refreshPresets`
 * also starts at most one catalogue download on the processor's pool, which posts the new list
 * back to the message thread. `refresh`, called on the editor's ticks, retakes the list when the
 * library's fetch stamp changes and refetches every 30 s while shown. A click selects a cell, and
 * `selectPreset` applies it at once from the cache or after an outside I/O job loads it. `resized`
 * and `paint` both set `viewBounds`, which `cellBounds` and `cellIndexAt` share.
 */
#include "PresetTabContent.h"

#include "MelisornLook.h"
#include "platform/ShownInWindow.h"
#include "vocal/processor/OrbelinProcessor.h"
#include "vocal/services/CatalogueFetch.h"

PresetTabContent::PresetTabContent (OrbelinProcessor& owner, melisorn::ReferencePresetManager& presetLibrary)
    : processor (owner), library (presetLibrary)
{
    refreshButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00d4ff));
    refreshButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff0d0d0f));
    refreshButton.onClick = [this] { refreshPresets(); };
    addAndMakeVisible (refreshButton);

    // Show what the library has at once. The services' start-up fetches the catalogue in the
    // background; only when nobody does (and the library has none yet) does the grid ask itself.
    takeLibraryList();
    // The stamp is remembered so that `refresh` retakes the list only when a later fetch has
    // changed it.
    seenCatalogueFetchMs = library.getLastCatalogueFetchMs();
    if (! library.catalogueReady.load() && ! melisorn::CatalogueClaim::isClaimed())
        refreshPresets();
}

PresetTabContent::~PresetTabContent()
{
    // Cancelling lets a running `downloadCatalogue` give up; the job then only clears the shared
    // flag and never touches the panel.
    fetchCancellation.cancel();
}

//==============================================================================
void PresetTabContent::takeLibraryList()
{
    entries = library.copyPresetList();
    selectedIndex = -1;
    scrollOffset = 0;
    repaint();
}

void PresetTabContent::refreshPresets()
{
    takeLibraryList();
    // `exchange` returns the old value, so while a fetch runs a second click only retakes the
    // list. The flag is shared so that the job can still clear it after the panel is gone.
    if (fetching->exchange (true))
        return;

    // The posted callback can run after the panel is deleted; the weak reference makes it skip the
    // panel then.
    juce::WeakReference<PresetTabContent> weakThis (this);
    processor.getPool().addJob ([weakThis, flag = fetching, &lib = library, cancellation = fetchCancellation]
    {
        if (! lib.downloadCatalogue (cancellation))
        {
            // Given up with the panel: the library keeps what it has and stays due for a fetch.
            if (cancellation.isCancelled())
            {
                flag->store (false);
                return;
            }
            // A failed download that was not cancelled falls back to the built-in catalogue, and
            // the library is still marked ready.
            lib.useBuiltInCatalogue();
        }
        lib.catalogueReady = true;
        // The flag is cleared on the message thread even when the panel is gone, and
        // `completedFetches` counts only fetches whose list reached a living panel.
        juce::MessageManager::callAsync ([weakThis, flag]
        {
            flag->store (false);
            if (auto* tab = weakThis.get())
            {
                ++tab->completedFetches;
                tab->takeLibraryList();
            }
        });
    });
}

void PresetTabContent::refresh()
{
    if (const auto fetched = library.getLastCatalogueFetchMs(); fetched != seenCatalogueFetchMs)
    {
        seenCatalogueFetchMs = fetched;
        takeLibraryList();
    }

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays correct when the millisecond counter wraps. `lastRefreshMs`
    // starts at construction, so the first periodic fetch comes 30 s later, and only while the
    // grid is in a shown window.
    if (now - lastRefreshMs >= refreshIntervalMs)
    {
        lastRefreshMs = now;
        if (veltrane::platform::isShownInWindow (*this))
            refreshPresets();
    }
}

//==============================================================================
void PresetTabContent::selectPreset()
{
    if (selectedIndex < 0 || selectedIndex >= (int) entries.size())
        return;

    // The file name is copied because `takeLibraryList` may replace `entries` before the load
    // finishes.
    const auto file = entries[(size_t) selectedIndex].file;
    melisorn::ReferencePreset preset;
    if (library.getCachedPreset (file, preset))
    {
        applyPreset (file, preset);
        return;
    }

    // Not cached yet: the record may have to come from the network, which closing the instance
    // does not wait for.
    juce::WeakReference<PresetTabContent> weakThis (this);
    processor.getOutsideIoJobs().start ([weakThis, file, &lib = library] (const melisorn::OutsideIoJobs::Job& job)
    {
        melisorn::ReferencePreset loaded;
        // When the job is abandoned or the load fails, nothing is applied and nothing is reported.
        if (job.isAbandoned() || ! lib.loadPreset (file) || ! lib.getCachedPreset (file, loaded))
            return;
        job.whileOwned ([&]
        {
            // The loaded record is captured by value, so the callback needs nothing from the job.
            juce::MessageManager::callAsync ([weakThis, file, loaded]
            {
                if (auto* tab = weakThis.get())
                    tab->applyPreset (file, loaded);
            });
        });
    });
}

void PresetTabContent::applyPreset (const juce::String& file, const melisorn::ReferencePreset& preset)
{
    // A record lacking either half changes nothing, and no entry is marked loaded.
    if (! preset.bandValid || ! preset.statsValid)
        return;

    auto profile = preset.toBandProfile();
    profile.name = preset.name;
    processor.setReferenceProfile (profile, preset.toDynamicsStats());

    // Entries are matched by file, not by index, because the list may have been retaken meanwhile;
    // every entry with that file is marked.
    for (auto& entry : entries)
        if (entry.file == file)
            entry.loaded = true;
    if (onPresetApplied)
        onPresetApplied();
}

//==============================================================================
void PresetTabContent::resized()
{
    // For a 408 px wide panel, w is 400 and b is 65. The button sits at x 341 and is 61 wide and
    // min(h, 28) - 4 high. The view is 400 - 65 - 4 = 331 wide.
    const auto w = juce::jmax (0, getWidth() - 8);
    const auto h = juce::jmax (0, getHeight() - 8);
    const auto b = juce::jmin (w, 65);
    refreshButton.setBounds (w - b + 6, 6, juce::jmax (0, b - 4), juce::jmax (0, juce::jmin (h, 28) - 4));
    viewBounds = { 4, 4, (w - b) - juce::jmin (w - b, 4), h };
}

juce::Rectangle<int> PresetTabContent::cellBounds (int index) const
{
    // Column width uses integer division. Index 5 lands in column 1, row 2, at y 4 + 44 -
    // scrollOffset.
    const auto c = viewBounds.getWidth() / columns;
    return { viewBounds.getX() + (index % columns) * c,
             viewBounds.getY() + (index / columns) * rowHeight - scrollOffset, c, rowHeight };
}

int PresetTabContent::cellIndexAt (juce::Point<int> position) const
{
    const auto c = viewBounds.getWidth() / columns;
    // A view narrower than `columns` gives a column width of 0, which is rejected before it can
    // divide.
    if (! viewBounds.contains (position) || c <= 0)
        return -1;
    // Rows are counted in content coordinates, so the scroll offset is added back before dividing
    // by the row height.
    const auto row = (position.y + scrollOffset - viewBounds.getY()) / rowHeight;
    const auto column = (position.x - viewBounds.getX()) / c;
    const auto index = columns * row + column;
    return index >= 0 && index < (int) entries.size() ? index : -1;
}

int PresetTabContent::contentHeight() const
{
    // Rounds the row count up: 5 entries make 3 rows, 66 px.
    return rowHeight * (((int) entries.size() + columns - 1) / columns);
}

//==============================================================================
void PresetTabContent::paint (juce::Graphics& g)
{
    const auto w = juce::jmax (0, getWidth() - 8);
    const auto h = juce::jmax (0, getHeight() - 8);
    // Gives the same rectangle as `resized` for every width, so painting before a layout still
    // matches the hit tests.
    viewBounds = { 4, 4, w - juce::jmin (w, 69), h };

    g.setColour (juce::Colour (0xff252529));
    g.fillRoundedRectangle (viewBounds.toFloat(), 4.0f);

    const auto c = viewBounds.getWidth() / columns;
    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto cell = cellBounds (i);
        const auto clipped = cell.getIntersection (viewBounds);
        if (clipped.isEmpty())
            continue;

        const auto row = i / columns;
        // The selected cell's colour wins over hover, and hover wins over the stripe on odd rows.
        if (i == selectedIndex)
            g.setColour (juce::Colour (0x6600d4ff));
        else if (i == hoverIndex)
            g.setColour (juce::Colour (0x2600d4ff));
        else if (row % 2 == 1)
            g.setColour (juce::Colour (0x4c1a1a1e));
        else
            g.setColour (juce::Colours::transparentBlack);
        g.fillRect (clipped);

        const juce::Rectangle<int> textBox (cell.getX() + 6, cell.getY() + 2, juce::jmax (0, c - 12), juce::jmax (0, rowHeight - 4));
        // A name is drawn only when its whole box lies inside the view, so a row cut by scrolling
        // shows only its background.
        if (textBox.getY() >= viewBounds.getY() && textBox.getBottom() <= viewBounds.getBottom())
        {
            g.setColour (juce::Colour (i == selectedIndex ? 0xffffffff : 0xd9ffffff));
            MelisornLook::drawText (g, entries[(size_t) i].name, textBox.toFloat(), 14.0f, true, juce::Justification::centredLeft);
        }
    }

    const auto total = contentHeight();
    const auto viewHeight = viewBounds.getHeight();
    if (total - viewHeight >= 1)
    {
        // The thumb's share of the track equals the view's share of the content, with a minimum of
        // 20 px: a 200 px view of 400 px of content gives a 100 px thumb.
        const auto thumbHeight = juce::jmax (20.0f, (float) (viewHeight * viewHeight) / (float) total);
        // Maps an offset from 0 up to total minus view height onto the track from its top to its
        // bottom less the thumb.
        const auto thumbY = (float) scrollOffset / (float) (total - viewHeight) * ((float) viewHeight - thumbHeight) + (float) viewBounds.getY();
        g.setColour (juce::Colour (0x4cbfbfbf));
        g.fillRoundedRectangle ((float) (viewBounds.getRight() - 6), thumbY, 4.0f, thumbHeight, 2.0f);
    }
}

//==============================================================================
void PresetTabContent::mouseMove (const juce::MouseEvent& event)
{
    const auto index = cellIndexAt (event.getPosition());
    // Repaints only when the hovered cell changes, not on every move.
    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void PresetTabContent::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void PresetTabContent::mouseUp (const juce::MouseEvent& event)
{
    const auto index = cellIndexAt (event.getPosition());
    // Clicks outside any cell leave the selection as it was; the index is set before
    // `selectPreset`, which reads it.
    if (index < 0)
        return;
    selectedIndex = index;
    repaint();
    selectPreset();
}

void PresetTabContent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto maximum = contentHeight() - viewBounds.getHeight();
    if (maximum <= 0)
        return;
    // One unit of deltaY scrolls three rows, and a positive deltaY moves toward the top. A deltaY
    // of 0.25 scrolls 16 px, clamped to 0 and the maximum.
    scrollOffset = juce::jlimit (0, maximum, scrollOffset - (int) ((float) rowHeight * wheel.deltaY * 3.0f));
    repaint();
}
