// The recording-state file an outside controller program watches: one word naming where a live
// take stands, replaced whole at every change so that a reader never sees half a word.
#pragma once

#include <filesystem>
#include <string>

namespace melisorn
{
enum class RecordingState
{
    idle,        // "0"
    waiting,     // "WAITING": armed, listening for the voice
    recording,   // "RECORDING"
    finishing    // "FINISHING": the take is being written and analysed
};

/** The word written for a state: 8-bit text without a line end. */
const char* recordingStateWord (RecordingState state) noexcept;

/** "QuorvaneIPC_record.dat" in the "Kelvaro" folder of the user's application-data folder;
    empty when that folder cannot be determined. */
std::filesystem::path recordStateFilePath();

/** Creates the folder when missing and replaces the file with the state's word through a hidden
    temporary file and a rename. Returns false (leaving the old content) when anything fails;
    callers carry on either way. */
bool writeRecordStateFile (RecordingState state);

} // namespace melisorn
