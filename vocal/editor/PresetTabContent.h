// The reference panel's preset tab: the reference profiles of the library in a two-column grid.
// Clicking a cell applies that profile to the processor. The catalogue and the profiles are
// fetched on the processor's worker pool; the grid shows what the library holds at once and
// catches up when a fetch completes, so the message thread never waits for the network.
#pragma once

#include "vocal/analysis/ReferencePresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class OrbelinProcessor;

class PresetTabContent : public juce::Component
{
public:
    static constexpr juce::uint32 refreshIntervalMs = 30000;

    PresetTabContent (OrbelinProcessor& processor, melisorn::ReferencePresetManager& library);
    ~PresetTabContent() override;

    /** On the editor's refresh ticks: takes the list a fetch elsewhere (the services' start-up)
        brought into the library, and fetches the catalogue again every refreshIntervalMs while
        the grid is shown. */
    void refresh();

    std::function<void()> onPresetApplied;
    std::vector<melisorn::ReferencePresetEntry> entries;
    juce::TextButton refreshButton { "Refresh" };
    int selectedIndex = -1, hoverIndex = -1, scrollOffset = 0;
    int rowHeight = 22, columns = 2;
    juce::Rectangle<int> viewBounds;

    /** Shows what the library holds now and starts a background catalogue fetch (one at a time);
        the grid takes the fetched list when it completes. */
    void refreshPresets();
    /** Takes the library's current list: selection and scrolling start over. */
    void takeLibraryList();
    bool isFetching() const noexcept { return fetching->load(); }
    int getCompletedFetches() const noexcept { return completedFetches; }

    /** Applies the entry at selectedIndex; a profile not yet in the cache is loaded on the pool. */
    void selectPreset();

    int cellIndexAt (juce::Point<int> position) const;
    juce::Rectangle<int> cellBounds (int index) const;
    int contentHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    /** Sets the profile in the processor when the record holds both halves. */
    void applyPreset (const juce::String& file, const melisorn::ReferencePreset& preset);

    OrbelinProcessor& processor;
    melisorn::ReferencePresetManager& library;
    std::shared_ptr<std::atomic<bool>> fetching = std::make_shared<std::atomic<bool>> (false);
    // Cancelled when the panel goes, so that a silent service never holds the editor's or the
    // processor's teardown.
    veltrane::platform::CancellationSource fetchCancellation;
    int completedFetches = 0;
    juce::int64 seenCatalogueFetchMs = 0;
    juce::uint32 lastRefreshMs = juce::Time::getMillisecondCounter();

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetTabContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetTabContent)
};
