// Runs an installed LV2 audio plug-in as a black box through the public LV2 C API, for timing a
// peer on the same buffers as our own code: the bundle is found on the LV2 path by the plug-in's
// URI, its ports are read from the bundle's Turtle files, and its shared object is loaded and run.
// Only stereo-in/stereo-out effects whose required features are URID map/unmap are supported.
#pragma once

#include <lv2/core/lv2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Lv2BlackBox
{
public:
    Lv2BlackBox();
    ~Lv2BlackBox();
    Lv2BlackBox (const Lv2BlackBox&) = delete;
    Lv2BlackBox& operator= (const Lv2BlackBox&) = delete;

    /** Finds, loads and instantiates the plug-in; false with a message when it cannot. The
        settings give control inputs by symbol; the others keep their defaults. */
    bool load (const std::string& uri, double sampleRate, int maxBlockSize,
               const std::vector<std::pair<std::string, float>>& settings, std::string& error);

    /** Processes one block from two input channels into two output channels (not in place). */
    void run (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    std::string getBinaryPath() const { return binaryPath; }

    /** The folders searched: LV2_PATH, or the usual user and system folders. */
    static std::vector<std::string> searchPath();

private:
    struct Port
    {
        enum class Kind { audio, control, atom, cv, other } kind = Kind::other;
        bool isInput = true;
        std::string symbol;
        float value = 0.0f;
        std::vector<float> buffer;
        std::vector<unsigned char> atomBuffer;
    };

    bool findBundle (const std::string& uri, std::string& error);
    bool readPorts (std::string& error);
    void resetAtomPorts() noexcept;

    struct Graph;
    std::unique_ptr<Graph> graph;
    std::string pluginUri, binaryPath;
    std::vector<Port> ports;
    std::vector<int> audioIns, audioOuts;

    struct Host;
    std::unique_ptr<Host> host;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    int maxBlock = 0;
};
