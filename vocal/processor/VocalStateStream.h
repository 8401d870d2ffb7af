// The vocal plug-in's saved state as bytes: a flat little-endian record of the chain's settings,
// the internal reverb's own state, the editor's remembered size and the beat-gate pattern. This
// file knows only the byte layout; VocalStateApply moves a snapshot into and out of a processor.
#pragma once

#include "vocal/processor/dynamics/MatchEq.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

/** Every field the stream stores, in the blocks' own units. A default snapshot holds the settings
    the blocks have when they are constructed; the reader falls back to them for values that are
    not finite numbers unless it is given the live settings. */
struct VocalStateSnapshot
{
    struct CompressorFields
    {
        float thresholdDb = -15.0f;
        float ratio = 2.5f;
        float attackMs = 39.0f;
        float releaseMs = 179.0f;
        float inputGainDb = 0.0f;
        float makeupGainDb = 0.0f;
        bool enabled = true;
    };

    static std::array<MatchEqBand, MatchEq::numBands> defaultBands() noexcept
    {
        std::array<MatchEqBand, MatchEq::numBands> bands;
        constexpr float frequencies[] = { 80.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f };

        for (size_t b = 0; b < bands.size(); ++b)
            bands[b].frequency = frequencies[b];

        bands.front().type = MatchEqBand::lowShelf;
        bands.back().type = MatchEqBand::highShelf;
        return bands;
    }

    std::array<MatchEqBand, MatchEq::numBands> bands = defaultBands();
    float eqInputGainDb = 0.0f;
    float eqBrightnessDb = 0.0f;
    bool lowCutEnabled = true;
    float lowCutHz = 60.0f;

    CompressorFields preCompressor, compressor;

    float deEsserBandLowerHz = 3500.0f;
    float deEsserBandUpperHz = 6800.0f;
    float deEsserFrequencyHz = 5150.0f;
    float deEsserThresholdDb = -39.0f;
    bool deEsserFrequencyShown = false;
    bool deEsserOwnEnabled = true;

    bool preCompEnabled = true, eqEnabled = true, deEsserEnabled = true, compEnabled = true;

    float gateThresholdDb = -33.9f;
    float gateRangeDb = -30.0f;
    float gateRatio = 15.0f;
    float gateAttackMs = 5.0f;
    float gateHoldMs = 80.0f;
    float gateReleaseMs = 120.0f;
    bool gateSidechainFilter = true;
    float gateHighPassHz = 79.0f;
    float gateLowPassHz = 7999.0f;
    bool gateAutoThreshold = true;
    bool gateEnabled = true;

    bool reverbEnabled = false;
    juce::MemoryBlock reverbState;

    bool delayEnabled = true;
    bool delayAutoMode = true;
    int delayNoteIndex = 3;
    float delayLevel = 0.25f;
    float delayFeedback = 0.5f;
    float delayMix = 0.8f;
    float delaySensitivity = 0.39f;

    bool airEnabled = false;
    float airTargetDb = -18.0f;
    float airSensitivity = 0.8f;
    float airMaxCompensationDb = 16.0f;

    int editorWidth = 0, editorHeight = 0, miniMode = 0;

    bool modulatorEnabled = false;
    float modulatorRate = 0.4f;
    float modulatorDepth = 2.0f;
    float modulatorDelay = 0.5f;
    float modulatorFeedback = 85.0f;
    float modulatorCrossMix = 0.0f;
    float modulatorMix = 70.0f;
    float modulatorOutputDb = -1.0f;
    float modulatorPhase = 180.0f;
    int modulatorLfoType = 1;
    bool modulatorTape = false;
    bool modulatorFeedbackInvert = true;
    bool modulatorMixInvert = false;

    static constexpr int numBeatGateSteps = 32;
    bool beatGateEnabled = false;
    int beatGateDivision = 1;
    float beatGateMix = 1.0f;
    std::array<float, numBeatGateSteps> beatGateSteps = filledSteps();

    /** Values by ID that follow the last field as a trailer: the host-visible parameters' plain
        values, and the chain's settings that neither a field above nor a parameter holds (IDs
        starting with '#'). Readers that stop after the beat gate never see it; empty means no
        trailer is written. */
    std::vector<std::pair<juce::String, float>> trailerValues;

private:
    static std::array<float, numBeatGateSteps> filledSteps() noexcept
    {
        std::array<float, numBeatGateSteps> steps {};
        steps.fill (1.0f);
        return steps;
    }
};

/** What the reader found in a stream: the form it took, which blocks it reached before the stream
    ended, and their values, already clamped to the ranges their setters accept. */
struct VocalStateReading
{
    enum class Form
    {
        legacyCurve,    // a bare equaliser difference curve (old or unknown versions, empty streams)
        version6,       // versions 6 and 7
        main            // version 8 and later
    };

    Form form = Form::legacyCurve;
    int version = 0;
    MatchCurve legacyCurve {};

    int bandsRead = 0;
    bool hasEqualiser = false;
    bool hasPreCompressor = false;
    bool hasCompressor = false;
    bool hasDeEsser = false;
    bool hasFlags = false;
    bool hasGate = false;
    bool hasReverbFlag = false;
    bool hasReverbState = false;       // a positive length was stored; reverbState holds what followed
    bool hasDelay = false;
    bool hasDelaySensitivity = false;
    bool hasAirEnabled = false;
    bool hasAirSettings = false;
    bool hasEditorSize = false;
    bool hasMiniMode = false;
    bool hasModulator = false;
    bool hasBeatGate = false;
    bool hasTrailer = false;           // a whole, undamaged trailer followed; values.trailerValues holds it

    VocalStateSnapshot values;
};

class VocalStateStream
{
public:
    static constexpr int currentVersion = 11;

    /** Bytes of a version-11 stream whose reverb state is empty. */
    static constexpr std::size_t fixedSize = 455;

    /** Offset of the reverb state's length and of its first byte. */
    static constexpr std::size_t reverbLengthOffset = 227;
    static constexpr std::size_t reverbStateOffset = 231;

    /** Replaces the block's content with a version-11 stream of the snapshot, values as held. */
    static void write (const VocalStateSnapshot& snapshot, juce::MemoryBlock& destination);
    static juce::MemoryBlock write (const VocalStateSnapshot& snapshot);

    /** Reads any stream: never fails, never reads outside the given bytes, and never allocates
        more than the bytes it was given. A stored value that is not a finite number is refused
        and takes the value `fallback` holds for that field (a processor passes its live settings,
        so the field keeps what it has). */
    static VocalStateReading read (const void* data, std::size_t sizeInBytes,
                                   const VocalStateSnapshot& fallback = VocalStateSnapshot());

    /** The trailer: magic, entry count, then per entry an ID (length byte, 1..64 characters of
        letters, digits, '_', '.' or '#') and a finite float, and last an FNV-1a checksum of all
        bytes before it. A trailer that is damaged in any way is ignored whole. */
    static constexpr char trailerMagic[4] = { 'V', 'P', 'R', 'M' };
    static constexpr std::size_t maxTrailerEntries = 1024;
    static constexpr std::size_t maxTrailerIdLength = 64;

    /** The delay note index of versions 6 to 8, in today's numbering. */
    static int noteIndexFromOldNumbering (int stored) noexcept;
};
