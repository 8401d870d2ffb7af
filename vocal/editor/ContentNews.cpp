// The content's news check: fetched once per content on its own thread, shown over the whole
// content unless the user has already dismissed it.
#include "ScalableContent.h"

void ScalableContent::checkNews (const veltrane::platform::CancellationSource& cancellation)
{
    const auto item = melisorn::fetchNews ("PellarinVocal", cancellation);
    if (cancellation.isCancelled() || ! item.isValid())
        return;

    if (item.showOnce && item.id.isNotEmpty() && melisorn::isNewsDismissed (item.id))
        return;

    juce::Component::SafePointer<ScalableContent> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, alive = aliveFlag, item]
    {
        if (alive->load())
            if (auto* content = safeThis.getComponent())
                content->showNewsItem (item);
    });
}

void ScalableContent::showNewsItem (const melisorn::NewsItem& item)
{
    if (! aliveFlag->load() || newsOverlay == nullptr)
        return;

    newsOverlay->showNews (item);
    newsOverlay->setBounds (getLocalBounds());
    newsOverlay->setVisible (true);
    newsOverlay->toFront (false);
}
