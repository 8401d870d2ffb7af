// Reading and writing the telemetry keys of "PellarinVocal.settings".
#include "TelemetrySettings.h"

#include "vocal/processor/language/LanguageSettings.h"

#include <mutex>

namespace melisorn
{
namespace
{
    // Every read-modify-write of the settings file in this process goes through here, so that two
    // instances do not both make an id.
    std::mutex& settingsLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool isWellFormedId (const juce::String& id)
    {
        return id.length() == 32 && id.containsOnly ("0123456789abcdef");
    }
}

bool TelemetrySettings::isConsentGiven()
{
    std::lock_guard<std::mutex> guard (settingsLock());
    // Consent is the value the switch writes, exactly: the framework's boolean reading would also
    // take "2", "-1", " 1" or "1abc" (anything whose leading number is not zero) as a yes.
    return LanguageSettings::open()->getValue (consentKey) == "1";
}

bool TelemetrySettings::setConsentGiven (bool given)
{
    std::lock_guard<std::mutex> guard (settingsLock());
    auto settings = LanguageSettings::open();
    const auto file = settings->getFile();
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    settings->setValue (consentKey, given);
    return settings->saveIfNeeded();
}

juce::String TelemetrySettings::installId()
{
    std::lock_guard<std::mutex> guard (settingsLock());
    auto settings = LanguageSettings::open();
    const auto stored = settings->getValue (installIdKey);
    if (isWellFormedId (stored))
        return stored;

    const auto file = settings->getFile();
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return {};

    const auto id = juce::Uuid().toString().toLowerCase();
    settings->setValue (installIdKey, id);
    return settings->saveIfNeeded() ? id : juce::String();
}

} // namespace melisorn
