// The files vsthost writes: checked before any work starts (no input of the same command under
// another name or through a link, no folder or device, no file the user may not write, a folder
// that exists), and written whole through the platform's checked atomic replace, so that a failed
// write (a full disk, a read-only or vanished folder) leaves no file behind and an earlier file of
// that name as it was. A file replaced keeps its permissions. A signal that would end the process
// during a write is held off until the write has ended (TerminationSignals.h).
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

namespace veltrane::host
{
/** What stands against writing `output` while `inputs` are read by the same command (`output`
    is one of them, a folder or device is there, a file the user may not write, its folder is
    missing); empty when nothing. */
juce::String outputProblem (const juce::File& output, const std::vector<juce::File>& inputs);

/** Writes `size` bytes as the whole of `output`. Empty on success, else the reason. */
juce::String writeWholeFile (const juce::File& output, const void* data, size_t size);

/** Writes `output` as a 32-bit float WAV: `produce` writes the samples through the writer it is
    given and returns false to give up. The file appears only when everything reached the disk.
    Empty on success, else the reason ("stopped" when `produce` gave up without a failed write). */
juce::String writeFloatWav (const juce::File& output, double sampleRate, int numChannels,
                            const std::function<bool (juce::AudioFormatWriter&)>& produce);

} // namespace veltrane::host
