// The LV2 peer runner; see Lv2BlackBox.h.
#include "Lv2BlackBox.h"

#include "TurtleGraph.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
// Compared against port node types read from the bundle's Turtle, so the text must match the
// expanded IRI exactly.
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* rdfsSeeAlso = "http://www.w3.org/2000/01/rdf-schema#seeAlso";
// Offered to the plug-in as a feature with no data, so a plug-in that lists it as required passes
// the check in load.
constexpr const char* hardRtCapable = LV2_CORE_PREFIX "hardRTCapable";
// Bytes given to each atom port. An output port is told it has this many bytes minus the 8-byte
// atom header, that is 8184.
constexpr size_t atomCapacity = 8192;

bool isDirectory (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// Entries starting with '.' are skipped, which also drops "." and "..". The result is sorted, so
// when two bundles in one folder describe the same URI, the one whose name sorts first wins.
std::vector<std::string> subfolders (const std::string& folder)
{
    std::vector<std::string> found;
    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.' && isDirectory (folder + "/" + entry->d_name))
                found.push_back (folder + "/" + entry->d_name);
        ::closedir (dir);
    }
    std::sort (found.begin(), found.end());
    return found;
}
} // namespace

// Holds every triple from the chosen bundle's manifest and its seeAlso files. bundlePath ends in
// '/' and is handed to instantiate.
struct Lv2BlackBox::Graph
{
    TurtleGraph turtle;
    std::string bundlePath;
};

// What the plug-in may ask of its host: URIDs and the block-length options.
struct Lv2BlackBox::Host
{
    // A URI's URID is its index here plus one, so 0 is never handed out. For example, the first
    // URI mapped gets 1.
    std::vector<std::string> uris;

    // Repeated URIs get the same URID through a linear search. New ones are appended, so earlier
    // URIDs never change.
    LV2_URID map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return (LV2_URID) (found - uris.begin()) + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    // Returns nullptr for 0 or for any URID never handed out.
    const char* unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

    // The capture-free lambdas convert to the plain C function pointers LV2 expects, with the Host
    // as the handle. Host is held through unique_ptr so that address stays fixed.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Host*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<Host*> (h)->unmap (urid); } };
    // Both block-length options point at this one value, so max and nominal always agree.
    int32_t blockLength = 0;
    LV2_URID sequenceType = 0, chunkType = 0;
    LV2_Options_Option options[3] {};
    LV2_Feature features[5] {};
    const LV2_Feature* featureList[6] {};

    // Must run before featureList is given to instantiate. The options and features point into
    // this object, which must outlive the plug-in instance.
    void build (int maxBlockSize)
    {
        blockLength = maxBlockSize;
        sequenceType = map (LV2_ATOM__Sequence);
        chunkType = map (LV2_ATOM__Chunk);
        const auto intType = map (LV2_ATOM__Int);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLength };
        // The all-zero entry ends the options array.
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        features[0] = { LV2_URID__map, &mapFeature };
        features[1] = { LV2_URID__unmap, &unmapFeature };
        features[2] = { LV2_OPTIONS__options, options };
        features[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features[4] = { hardRtCapable, nullptr };
        for (int i = 0; i < 5; ++i)
            featureList[i] = &features[i];
        // The null entry ends the list as instantiate requires.
        featureList[5] = nullptr;
    }

    // Accepts exactly the five URIs set up by build. Any other required feature makes load fail.
    bool supports (const std::string& feature) const
    {
        for (const auto& f : features)
            if (feature == f.URI)
                return true;
        return false;
    }
};

Lv2BlackBox::Lv2BlackBox() = default;

// The instance is deactivated and cleaned up before dlclose, since its code lives in the library
// being unloaded.
Lv2BlackBox::~Lv2BlackBox()
{
    if (instance != nullptr)
    {
        if (descriptor->deactivate != nullptr)
            descriptor->deactivate (instance);
        descriptor->cleanup (instance);
    }
    if (library != nullptr)
        ::dlclose (library);
}

std::vector<std::string> Lv2BlackBox::searchPath()
{
    std::vector<std::string> folders;
    const char* fromEnvironment = std::getenv ("LV2_PATH");
    std::string list;
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        list = fromEnvironment;
    else
        list = std::string (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "") + "/.lv2:/usr/local/lib/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2";

    // Splits on ':' and drops empty pieces. For example, "a::b:" gives "a" and "b". An empty list
    // gives nothing, because start moves to 1 and the loop ends.
    size_t start = 0;
    while (start <= list.size())
    {
        const auto end = std::min (list.find (':', start), list.size());
        if (end > start)
            folders.push_back (list.substr (start, end - start));
        start = end + 1;
    }
    return folders;
}

// Folders are tried in search-path order. The first bundle whose manifest names a binary for the
// URI wins, and later bundles are not read.
bool Lv2BlackBox::findBundle (const std::string& uri, std::string& error)
{
    for (const auto& folder : searchPath())
        for (const auto& bundle : subfolders (folder))
        {
            // A bundle whose files cannot be read is someone else's concern: look further.
            auto candidate = std::make_unique<Graph>();
            std::string ignored;
            if (! candidate->turtle.addFile (bundle + "/manifest.ttl", ignored))
                continue;
            const auto binary = candidate->turtle.firstObject (uri, LV2_CORE__binary);
            if (binary.empty())
                continue;

            // seeAlso files are parsed into the same graph, so port data can be looked up by the
            // plugin URI. A failure here stops the search with that file's message.
            for (const auto& seeAlso : candidate->turtle.objects (uri, rdfsSeeAlso))
                if (! candidate->turtle.addFile (TurtleGraph::pathOf (seeAlso), error))
                    return false;

            binaryPath = TurtleGraph::pathOf (binary);
            candidate->bundlePath = bundle + "/";
            // Graph and binaryPath are kept only once a bundle is accepted.
            graph = std::move (candidate);
            return true;
        }

    error = "no bundle on the LV2 path describes " + uri;
    return false;
}

bool Lv2BlackBox::readPorts (std::string& error)
{
    const auto& turtle = graph->turtle;
    const auto portNodes = turtle.objects (pluginUri, LV2_CORE__port);
    // One slot per port node. Slots are filled by the declared lv2:index, not by order in the
    // file, so each index must lie in 0..count-1. A repeated index fills the same slot again and
    // leaves another slot at kind other.
    ports.assign (portNodes.size(), {});

    for (const auto& node : portNodes)
    {
        const auto indexText = turtle.firstObject (node, LV2_CORE__index);
        const auto index = indexText.empty() ? -1 : std::atoi (indexText.c_str());
        if (index < 0 || index >= (int) ports.size())
        {
            error = "port with index '" + indexText + "' outside 0.." + std::to_string (ports.size() - 1);
            return false;
        }

        auto& port = ports[(size_t) index];
        port.symbol = turtle.firstObject (node, LV2_CORE__symbol);
        port.isInput = turtle.has (node, rdfType, LV2_CORE__InputPort);
        // The first matching class wins, in the order audio, control, atom, cv. A port with none
        // of them stays other.
        if (turtle.has (node, rdfType, LV2_CORE__AudioPort))
            port.kind = Port::Kind::audio;
        else if (turtle.has (node, rdfType, LV2_CORE__ControlPort))
            port.kind = Port::Kind::control;
        else if (turtle.has (node, rdfType, LV2_ATOM__AtomPort))
            port.kind = Port::Kind::atom;
        else if (turtle.has (node, rdfType, LV2_CORE__CVPort))
            port.kind = Port::Kind::cv;

        const auto defaultText = turtle.firstObject (node, LV2_CORE__default);
        // A missing default gives 0. This value is also what a control port reads from, once
        // connected in load.
        port.value = defaultText.empty() ? 0.0f : std::strtof (defaultText.c_str(), nullptr);
    }

    // Audio ports are collected in index order, so the first input and output found become channel
    // 0.
    for (int i = 0; i < (int) ports.size(); ++i)
        if (ports[(size_t) i].kind == Port::Kind::audio)
            (ports[(size_t) i].isInput ? audioIns : audioOuts).push_back (i);

    if (audioIns.size() != 2 || audioOuts.size() != 2)
    {
        error = "not a stereo effect (" + std::to_string (audioIns.size()) + " audio inputs, "
                + std::to_string (audioOuts.size()) + " outputs)";
        return false;
    }
    return true;
}

// Steps run in a fixed order: find the bundle and read its ports, check required features, apply
// settings, load the binary, find the descriptor, instantiate, connect non-audio ports, prime atom
// ports, then activate. Any failure returns false with error set.
bool Lv2BlackBox::load (const std::string& uri, double sampleRate, int maxBlockSize,
                        const std::vector<std::pair<std::string, float>>& settings, std::string& error)
{
    pluginUri = uri;
    maxBlock = maxBlockSize;
    if (! findBundle (uri, error) || ! readPorts (error))
        return false;

    host = std::make_unique<Host>();
    host->build (maxBlockSize);
    for (const auto& feature : graph->turtle.objects (uri, LV2_CORE__requiredFeature))
        if (! host->supports (feature))
        {
            error = "needs a host feature this runner lacks: " + feature;
            return false;
        }

    // Only control inputs can be set by symbol. If a symbol is given twice, the later value stays.
    for (const auto& [symbol, value] : settings)
    {
        const auto port = std::find_if (ports.begin(), ports.end(), [&] (const Port& p)
                                        { return p.symbol == symbol && p.kind == Port::Kind::control && p.isInput; });
        if (port == ports.end())
        {
            error = "no control input '" + symbol + "'";
            return false;
        }
        port->value = value;
    }

    library = ::dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = std::string ("cannot load ") + binaryPath + ": " + ::dlerror();
        return false;
    }

    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (library, "lv2_descriptor"));
    // Asks lv2_descriptor for indexes 0, 1, 2 and so on until it returns null or the URI matches.
    // A missing entry symbol leaves descriptor null and ends in the error below.
    for (uint32_t i = 0; entry != nullptr && descriptor == nullptr; ++i)
    {
        const auto* candidate = entry (i);
        if (candidate == nullptr)
            break;
        if (uri == candidate->URI)
            descriptor = candidate;
    }
    if (descriptor == nullptr)
    {
        error = binaryPath + " does not provide " + uri;
        return false;
    }

    instance = descriptor->instantiate (descriptor, sampleRate, graph->bundlePath.c_str(), host->featureList);
    if (instance == nullptr)
    {
        error = "the plug-in refused to instantiate";
        return false;
    }

    // Audio ports are left alone here because run connects them to the caller's buffers each
    // block. Control ports point into the ports vector, which is not resized after this, so those
    // pointers stay valid.
    for (size_t i = 0; i < ports.size(); ++i)
    {
        auto& port = ports[i];
        if (port.kind == Port::Kind::control)
            descriptor->connect_port (instance, (uint32_t) i, &port.value);
        else if (port.kind == Port::Kind::atom)
        {
            port.atomBuffer.assign (atomCapacity, 0);
            descriptor->connect_port (instance, (uint32_t) i, port.atomBuffer.data());
        }
        else if (port.kind != Port::Kind::audio)
        {
            // CV and unclassified ports get a private float buffer of maxBlockSize samples.
            port.buffer.assign ((size_t) maxBlockSize, 0.0f);
            descriptor->connect_port (instance, (uint32_t) i, port.buffer.data());
        }
    }
    resetAtomPorts();

    if (descriptor->activate != nullptr)
        descriptor->activate (instance);
    return true;
}

// Before every run: inputs hold an empty event sequence, outputs announce their free space.
void Lv2BlackBox::resetAtomPorts() noexcept
{
    for (auto& port : ports)
        if (port.kind == Port::Kind::atom)
        {
            // The sequence header sits at the start of the byte buffer.
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (port.atomBuffer.data());
            if (port.isInput)
            {
                // A body with only unit and pad, and no events, is an empty sequence.
                sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                sequence->atom.type = host->sequenceType;
                sequence->body.unit = 0;
                sequence->body.pad = 0;
            }
            else
            {
                // Output ports carry a Chunk whose size is the free space, for example 8192 - 8 =
                // 8184 bytes. This must be reset before every run, since the plug-in overwrites
                // the header with what it wrote.
                sequence->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
                sequence->atom.type = host->chunkType;
            }
        }
}

void Lv2BlackBox::run (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    // Blocks of zero samples or longer than maxBlockSize are ignored, as are calls made before
    // load succeeds.
    if (instance == nullptr || numSamples <= 0 || numSamples > maxBlock)
        return;

    resetAtomPorts();
    for (int c = 0; c < 2; ++c)
    {
        // Audio is reconnected every call because the caller's buffers may differ between blocks.
        // The const_cast exists only because connect_port takes a non-const pointer.
        descriptor->connect_port (instance, (uint32_t) audioIns[(size_t) c], const_cast<float*> (inputs[c]));
        descriptor->connect_port (instance, (uint32_t) audioOuts[(size_t) c], outputs[c]);
    }
    descriptor->run (instance, (uint32_t) numSamples);
}
