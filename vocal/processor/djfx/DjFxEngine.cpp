// Preset selection of the DJ effects engine and the per-block feed from the chain.
#include "DjFxEngine.h"

#include <algorithm>

void DjFxEngine::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    setTempo (tempo);
    previousPhase = -1.0f;
    buildPattern();
}

void DjFxEngine::reset()
{
    previousPhase = -1.0f;
}

void DjFxEngine::setPreset (int index)
{
    if (index < 0)
    {
        selectedPreset.store (0);
        setPatternPreset (0);
        return;
    }

    index = std::min (index, numPresets - 1);
    selectedPreset.store (index);

    if (index >= firstChopPreset)
        chopMode.store (index - firstChopPreset);
    else
        setPatternPreset (index);
}

void DjFxEngine::setPatternPreset (int index)
{
    patternPreset.store (index);
    buildPattern();
}

void DjFxEngine::setTempo (double bpm)
{
    tempo = bpm;
    if (bpm > 0.0)
        samplesPerBeat = (int) (sampleRate / (bpm / 60.0));
}

void DjFxEngine::setBeatClock (float newPhase, bool isDownbeat, int bar, bool valid)
{
    previousPhase = phase;
    phase = newPhase;
    downbeat = isDownbeat;
    barCount = bar;
    clockValid = valid;
}

void DjFxEngine::process (float*, float*, int)
{
    // No player is built yet: the block passes unchanged.
}

void DjFxEngine::buildPattern()
{
    // The pattern player's step list is rebuilt here once the player exists.
}
