// The user's telemetry choice and the anonymous install id, kept in the vocal plug-in's settings
// file. Telemetry is off until the user switches it on; the id is random, made on first use and
// says nothing about the user or the machine.
#pragma once

#include <juce_core/juce_core.h>

namespace melisorn
{
struct TelemetrySettings
{
    static constexpr const char* consentKey = "telemetryEnabled";
    static constexpr const char* installIdKey = "installId";

    /** False unless the user has switched telemetry on: the key holds exactly "1". */
    static bool isConsentGiven();

    /** Stores the user's choice at once. Returns false when the file could not be written. */
    static bool setConsentGiven (bool given);

    /** The anonymous id of this installation: 32 lower-case hex digits, made and stored the first
        time it is asked for. Empty when the settings file cannot be written. */
    static juce::String installId();
};

} // namespace melisorn
