// The beat plug-in's shared widget pictures (see TessarelWidgetImages.h).
#include "beat/widgets/TessarelWidgetImages.h"

#include <juce_events/juce_events.h>

TessarelWidgetImages& TessarelWidgetImages::instance()
{
    // Created on first use, then shared by every caller for the life of the process.
    static TessarelWidgetImages images;
    return images;
}

juce::Image TessarelWidgetImages::get (CompanionPicture picture) const
{
    // The enum's order indexes the array, so Pictures must list the four pictures in that order.
    return slots[(size_t) picture];
}

TessarelWidgetImages::Claim::Claim (const Decoder& decode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& images = instance();
    // Only the first claim decodes. Without a decoder, the count still rises and the slots are
    // left as they were.
    if (images.claims++ == 0 && decode)
        images.slots = decode();
}

TessarelWidgetImages::Claim::~Claim()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& images = instance();
    // When the last claim goes, all four slots become invalid images, so the widgets draw their
    // own look.
    if (--images.claims == 0)
        images.slots = {};
}
