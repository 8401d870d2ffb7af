// Life cycle of the vocal processor: construction, prepare, release, services and teardown.
// The parameter routing lives in OrbelinParameterRouting.cpp, the audio chain in OrbelinChain.cpp.
#include "OrbelinProcessor.h"

#include "VocalParameterLayout.h"
#include "VocalStateApply.h"
#include "vocal/processor/PoolRetirement.h"
#include "vocal/analysis/TempFileManager.h"
#include "vocal/processor/language/LanguageTable.h"
#include "vocal/services/MelisornServices.h"

OrbelinProcessor::OrbelinProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", VocalParameterLayout::buildParameterLayout()),
      aliveFlag (std::make_shared<std::atomic<bool>> (true))
{
    preparedStatusAction = handOff.addAction ([this]
    {
        juce::String text;
        int type = 0;
        {
            const juce::SpinLock::ScopedLockType lock (statusLock);
            text = preparedStatusText;
            type = preparedStatusType;
        }
        setStatus (type, text);
    });
    linkRestartAction = handOff.addAction ([this] { restartLinkInBackground(); });

    for (int index = 0; index < VocalParameterIds::count; ++index)
        parameterHandles[(size_t) index] = parameters.getParameter (VocalParameterIds::all[(size_t) index]);

    addParameterListeners();
    playsStereo.store (getTotalNumOutputChannels() >= 2);
    intensity = 1.0f;
    reverb = std::make_unique<QuillmarReverbAudioProcessor>();
    syncParametersToDsp();

    services = std::make_unique<melisorn::MelisornServices> (telemetry, [this]
    {
        if (servicesReadyCallback)
            servicesReadyCallback();
    });

    // A host that crashed or was killed while copying a vocal left its half-written copy behind.
    melisorn::TempFileManager::getInstance().removeFilesOfEndedProcesses();

    // The first instance in the process loads the language table; the status starts as message 1.
    statusText = getLanguageText (1);
    statusMessage = 1;
}

OrbelinProcessor::~OrbelinProcessor()
{
    // The host may destroy us on its own thread while the message thread delivers a hand-off.
    handOff.close();
    shuttingDown.store (true);
    aliveFlag->store (false);
    ready.store (false);
    recording.store (false);
    recordArmed.store (false);
    chainSuspended.store (false);
    recordBelowThreshold.store (false);

    statusCallback = nullptr;
    takeReportedCallback = nullptr;
    servicesReadyCallback = nullptr;

    // Transfers are cancelled and the service threads joined, whatever the network does.
    services->shutdown();

    // Reads of chosen files and of servers are waited for a moment at most: one stuck in I/O is
    // left to end on its own (it holds nothing of ours), since no thread is ever killed. The pool's
    // jobs read only our own files and end.
    outsideIo.abandonAll (melisorn::OutsideIoJobs::closingWaitMs);

    pool.removeAllJobs (true, 10000);
    melisorn::retirePoolThreads (pool, 10000);

    // Our own temporary copies and takes go; other live instances in this host keep theirs.
    melisorn::TempFileManager::getInstance().deleteRememberedFiles (this);

    // The host no longer runs blocks once it deletes us; the pause covers one still in flight.
    reverbEnabled.store (false);
    juce::Thread::sleep (30);
    reverb->releaseResources();
    reverb.reset();

    link.stop();

    recordBuffer = {};
    removeParameterListeners();
}

//==============================================================================
void OrbelinProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (shuttingDown.load())
        return;

    ready.store (true);
    // The host sets the layout before it activates us; from here on it is the one we play with.
    playsStereo.store (getTotalNumOutputChannels() >= 2);
    startServices();

    // Hosts have been seen to announce nonsense; the blocks get a usable rate and size.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;
    maximumExpectedSamplesPerBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    noiseGate.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    preCompressor.prepare (sampleRate);
    matchEq.prepare (sampleRate);
    air.prepare (sampleRate);
    deEsser.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    compressor.prepare (sampleRate);
    reverb->prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
    tempoDelay.prepare (sampleRate);
    modulator.prepare (sampleRate);
    beatGate.prepare (sampleRate);
    djFx.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    preparedBlockSize = maximumExpectedSamplesPerBlock;
    scratch.setSize (juce::jmax (2, getTotalNumInputChannels()), maximumExpectedSamplesPerBlock);
    reverbMidi.ensureSize (64);

    currentSampleRate = sampleRate;
    recordLimitSamples = (int) (sampleRate * 20.0);
    std::fill (recordBuffer.begin(), recordBuffer.end(), 0.0f);

    bandAnalyser.prepare (sampleRate);

    // A failed start is retried while blocks run.
    link.start();
}

void OrbelinProcessor::releaseResources()
{
    ready.store (false);

    noiseGate.reset();
    preCompressor.reset();
    matchEq.reset();
    deEsser.reset();
    compressor.reset();
    reverb->releaseResources();
    tempoDelay.reset();
    modulator.reset();
    beatGate.reset();
    djFx.reset();
    air.reset();
    recordBuffer = {};

    link.stop();
}

bool OrbelinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* OrbelinProcessor::getBypassParameter() const
{
    return parameterHandles[VocalParameterIds::bypass];
}

void OrbelinProcessor::restartLinkInBackground()
{
    if (shuttingDown.load() || ! ready.load() || link.isOpen() || linkRestartRunning.exchange (true))
        return;

    // Runs on the pool, whose jobs the destructor stops before the link goes away.
    pool.addJob ([this]
    {
        if (! shuttingDown.load())
            link.start();
        linkRestartRunning.store (false);
    });
}

//==============================================================================
void OrbelinProcessor::sendTempoCommand (int command)
{
    if (! link.isOpen())
        return;

    link.setTempoCommand (command);
    link.stampHeartbeat();

    if (command == (int) veltrane::TempoCommand::followHost || command == (int) veltrane::TempoCommand::detect)
        tempoCommanded.store (false);
}

void OrbelinProcessor::sendTempoBpm (float bpm)
{
    if (! link.isOpen() || ! std::isfinite (bpm))
        return;

    // The BPM goes first, so that the command never reaches the record with an older BPM.
    link.setTempoCommandBpm (bpm);
    link.setTempoCommand ((int) veltrane::TempoCommand::seedBpm);
    link.stampHeartbeat();
    tempoCommanded.store (true);
}

void OrbelinProcessor::adjustBeatGain (float changeDb)
{
    if (! link.isOpen() || ! std::isfinite (changeDb))
        return;

    auto current = link.getBeatGainCommandDb();
    if (! std::isfinite (current))
        current = 0.0f;

    link.setBeatGainCommandDb (juce::jlimit (-24.0f, 24.0f, current + changeDb));
    link.stampHeartbeat();
}

//==============================================================================
void OrbelinProcessor::startServices()
{
    bool expected = false;
    if (shuttingDown.load() || ! servicesStarted.compare_exchange_strong (expected, true))
        return;

    services->start();
}

std::shared_ptr<melisorn::AutoUpdater> OrbelinProcessor::getAutoUpdater() const
{
    return services->getAutoUpdater();
}

//==============================================================================
void OrbelinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    VocalStateApply::save (*this, destData);
}

void OrbelinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
}

VocalStateApply::SavedDefaults OrbelinProcessor::loadState (const void* data, int sizeInBytes)
{
    const auto savedWith = VocalStateApply::load (*this, data, sizeInBytes);
    ++stateLoads;

    // The callback is looked up on the message thread, where it is installed and removed.
    juce::MessageManager::callAsync ([alive = aliveFlag, this]
    {
        if (alive->load() && stateLoadedCallback)
            stateLoadedCallback();
    });
    return savedWith;
}

void OrbelinProcessor::loadPreset (const juce::MemoryBlock* state, const juce::XmlElement* parameterTree)
{
    // The older form is a bare parameter tree, which earlier builds alone wrote.
    auto savedWith = VocalStateApply::SavedDefaults::earlier;
    if (state != nullptr)
    {
        if (state->isEmpty())
            return;
        savedWith = loadState (state->getData(), (int) state->getSize());
    }

    // Only a parameter tree may speak for the parameters: the values of an unrelated XML file in
    // the folder are not taken. Its values go in one by one through the state reader's own path:
    // replacing the whole tree would put an earlier build's defaults back over what the reader
    // made of them.
    if (parameterTree != nullptr && parameterTree->hasTagName (parameters.state.getType().toString()))
        VocalStateApply::applyParameterTree (*this, *parameterTree, savedWith);
}
