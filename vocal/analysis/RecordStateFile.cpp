// Writes the recording-state file through the platform layer's atomic replacement.
#include "RecordStateFile.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

#include <cstring>
#include <system_error>

namespace melisorn
{
const char* recordingStateWord (RecordingState state) noexcept
{
    switch (state)
    {
        case RecordingState::waiting:   return "WAITING";
        case RecordingState::recording: return "RECORDING";
        case RecordingState::finishing: return "FINISHING";
        case RecordingState::idle:      break;
    }
    return "0";
}

std::filesystem::path recordStateFilePath()
{
    const auto appData = veltrane::platform::appDataFolder();

    // Without an application-data folder there is no place the controller would look; a path
    // relative to the host's working folder would only scatter files.
    if (appData.empty() || ! appData.is_absolute())
        return {};

    return appData / "Kelvaro" / "QuorvaneIPC_record.dat";
}

bool writeRecordStateFile (RecordingState state)
{
    const auto path = recordStateFilePath();
    if (path.empty())
        return false;

    std::error_code error;
    std::filesystem::create_directories (path.parent_path(), error);
    if (! std::filesystem::is_directory (path.parent_path(), error))
        return false;

    const auto* word = recordingStateWord (state);
    return veltrane::platform::replaceFileAtomically (path, word, std::strlen (word));
}

} // namespace melisorn
