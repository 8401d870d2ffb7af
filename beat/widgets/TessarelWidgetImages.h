// The beat plug-in's four process-wide widget picture slots (toggle on, off and centre, knob).
// Every open editor holds a claim: the first claim fills the slots, the last one to go empties
// them, so closing one editor never takes the pictures away from another that is still open.
#pragma once

#include "beat/widgets/CompanionPictures.h"

#include <array>
#include <functional>

class TessarelWidgetImages : public CompanionPictureSource
{
public:
    using Pictures = std::array<juce::Image, 4>; // in the order of CompanionPicture
    using Decoder = std::function<Pictures()>;

    static TessarelWidgetImages& instance();

    juce::Image get (CompanionPicture picture) const override;

    /** One editor's hold on the slots, for as long as the editor's content lives. */
    class Claim
    {
    public:
        explicit Claim (const Decoder& decode);
        ~Claim();

    private:
        JUCE_DECLARE_NON_COPYABLE (Claim)
    };

    int getNumClaims() const noexcept { return claims; }

private:
    TessarelWidgetImages() = default;

    Pictures slots;
    int claims = 0;
};
