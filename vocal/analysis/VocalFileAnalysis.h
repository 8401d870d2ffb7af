// The band profile and the level statistics of one vocal file from a single decode, for the
// analysis jobs that need both (decoding a long file is a large share of the work).
#pragma once

#include "DynamicsStats.h"
#include "ProfileAnalyser.h"

namespace melisorn
{
struct VocalFileAnalysis
{
    BandProfile profile;     // named after the file; invalid when it cannot be decoded or is short
    DynamicsStats stats;
};

/** The same results as ProfileAnalyser::analyseFile and analyseDynamics on the file, with its
    first 120 s decoded once. */
VocalFileAnalysis analyseVocalFile (const juce::File& file, ProfileAnalyser& analyser);

} // namespace melisorn
