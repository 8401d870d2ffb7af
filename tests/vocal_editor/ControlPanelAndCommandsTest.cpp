// User presets (save, list, load, refused names, older and damaged files), the remote command file
// (a table of file contents and what they do) and the editor's keyboard shortcuts.
#include "platform/Utf8Check.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnvironment.h"
#include "tests/vocal_editor/EditorTestHelpers.h"
#include "tests/vocal_recording/ProcessorTestSupport.h"

#include "vocal/editor/ControlPanelComponent.h"
#include "vocal/editor/OrbelinEditor.h"
#include "vocal/editor/RemoteCommands.h"
#include "vocal/editor/UserPresetFile.h"
#include "vocal/panels/BeatGatePresets.h"
#include "vocal/processor/VocalParameterLayout.h"
#include "vocal/processor/VocalStateStream.h"
#include "platform/StoredParameterValues.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

namespace gui = veltrane::test::gui;
using veltrane::test::OpenEditor;
using melisorn::test::LoggedProcessor;

namespace
{
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

float parameterValue (OrbelinProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void setParameter (OrbelinProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

int presetUses (OrbelinProcessor& processor, const juce::String& name)
{
    std::map<juce::String, int> counts;
    processor.telemetry.takePresetCounts (counts);
    return counts.count (name) > 0 ? counts[name] : 0;
}

float reverbLevelDb (OrbelinProcessor& processor)
{
    return processor.reverb->parameters.getRawParameterValue ("masterVolume")->load();
}
} // namespace

//==============================================================================
TEST (UserPresets, SavedStateRoundTripsAndTheListFollowsTheFolder)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    ControlPanelComponent panel (processor);
    const auto folder = panel.getUserPresetFolder();
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.getFullPathName().endsWith ("Melisorn/Presets"));

    setParameter (processor, "deEsserRatio", 7.0f);
    EXPECT_TRUE (panel.saveUserPreset ("My Vocal"));
    setParameter (processor, "deEsserRatio", 9.0f);
    EXPECT_TRUE (panel.saveUserPreset ("My Vocal"));

    EXPECT_EQ (filesIn (folder), juce::StringArray ("My Vocal.xml"));
    EXPECT_EQ (panel.presetNames, juce::StringArray ("My Vocal"));
    EXPECT_EQ (panel.presetCombo.getSelectedId(), 1);

    // The file holds the processor's state block as it stood at the second save.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto contents = UserPresetFile::read (folder.getChildFile ("My Vocal.xml"));
    ASSERT_TRUE (contents.parsed);
    EXPECT_FALSE (contents.legacy);
    EXPECT_EQ (contents.fullState, state);
    ASSERT_NE (contents.parameterTree, nullptr);
    EXPECT_TRUE (contents.parameterTree->hasTagName ("Parameters"));
    const auto xml = juce::parseXML (folder.getChildFile ("My Vocal.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MelisornPreset");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    EXPECT_EQ (xml->getStringAttribute ("name"), "My Vocal");

    // Loading brings the saved values back.
    setParameter (processor, "deEsserRatio", 3.0f);
    processor.telemetry.setEnabled (true);
    panel.loadUserPreset (0);
    EXPECT_FLOAT_EQ (parameterValue (processor, "deEsserRatio"), 9.0f);
    EXPECT_EQ (presetUses (processor, "My Vocal"), 1);

    // Case-insensitive listing of ".xml" files in any case; other files and folders are not presets.
    for (auto name : { "b.xml", "A.xml", "c.XML", "notes.txt" })
        folder.getChildFile (name).replaceWithText ("<Parameters/>");
    folder.getChildFile ("sub.xml").createDirectory();
    panel.refreshUserPresetList();
    EXPECT_EQ (panel.presetNames, juce::StringArray ({ "A", "b", "c", "My Vocal" }));
    EXPECT_EQ (panel.presetCombo.getNumItems(), 4);
    EXPECT_EQ (panel.presetCombo.getText(), "My Vocal") << "a refresh keeps the selection";
}

TEST (UserPresets, NamesThatLeaveTheFolderWriteNothing)
{
    LoggedProcessor logged;
    ControlPanelComponent panel (*logged.processor);
    const auto folder = panel.getUserPresetFolder();
    const auto before = filesIn (folder.getParentDirectory().getParentDirectory());

    for (auto name : { "", ".", "..", "../escape", "a/b", "a\\b", "c:d", "~", "~root", "/tmp/x" })
    {
        EXPECT_FALSE (panel.saveUserPreset (name)) << name;
        EXPECT_EQ (filesIn (folder.getParentDirectory().getParentDirectory()), before) << name;
    }
    EXPECT_TRUE (panel.presetNames.isEmpty());

    // A name with spaces and dots inside is an ordinary name.
    EXPECT_TRUE (panel.saveUserPreset ("Take 2.final"));
    EXPECT_EQ (panel.presetNames, juce::StringArray ("Take 2.final"));
}

TEST (UserPresets, OlderAndDamagedFilesLoadOnlyWhatTheyHold)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    processor.telemetry.setEnabled (true);
    ControlPanelComponent panel (processor);
    const auto folder = panel.getUserPresetFolder();

    struct Case { const char* name; juce::String xml; float expectedRatio; bool counted; };
    const Case cases[] = {
        // The older form: a bare parameter tree.
        { "legacy", "<Parameters><PARAM id=\"deEsserRatio\" value=\"6\"/></Parameters>", 6.0f, true },
        // No "fullState": only a real parameter tree may replace the processor's.
        { "no-state", "<MelisornPreset version=\"1\"><Parameters><PARAM id=\"deEsserRatio\" value=\"8\"/></Parameters></MelisornPreset>", 4.0f, true },
        { "unrelated", "<Playlist><PARAM id=\"deEsserRatio\" value=\"8\"/></Playlist>", 4.0f, true },
        // A state that decodes to nothing applies nothing but still counts as a use.
        { "empty-state", "<MelisornPreset version=\"1\" fullState=\"\"/>", 4.0f, true },
        // A byte count that would ask for gigabytes is refused before anything is allocated.
        { "huge-count", "<MelisornPreset version=\"1\" fullState=\"999999999999.AAAA\"/>", 4.0f, true },
        { "negative-count", "<MelisornPreset version=\"1\" fullState=\"-5.AAAA\"/>", 4.0f, true },
        // Not XML, or nested deeper than any preset: nothing happens.
        { "garbage", "\x01\x02 not xml", 4.0f, false },
        { "deep", juce::String::repeatedString ("<a>", 5000), 4.0f, false },
    };

    for (const auto& c : cases)
        folder.getChildFile (juce::String (c.name) + ".xml").replaceWithText (c.xml);
    panel.refreshUserPresetList();

    for (const auto& c : cases)
    {
        setParameter (processor, "deEsserRatio", 4.0f);
        panel.loadUserPresetByName (c.name);
        EXPECT_FLOAT_EQ (parameterValue (processor, "deEsserRatio"), c.expectedRatio) << c.name;
        EXPECT_EQ (presetUses (processor, c.name), c.counted ? 1 : 0) << c.name;
    }
}

//==============================================================================
namespace
{
struct EditorWithCommands
{
    EditorWithCommands()
    {
        editor.reset (dynamic_cast<OrbelinEditor*> (logged.processor->createEditor()));
        EXPECT_NE (editor, nullptr);
        // A poll's time budget is no part of what these tests look at: on a loaded machine one
        // save can use all of it, and the lines after it would wait for the next poll.
        if (editor != nullptr)
            editor->commandClock = [] { return 0.0; };
    }

    ~EditorWithCommands()
    {
        editor.reset();
    }

    /** Writes the command file as a controller does (the last line ends with a newline) and
        runs one poll; returns the text left in the file afterwards. */
    juce::String run (juce::String text)
    {
        if (text.isNotEmpty() && ! text.endsWithChar ('\n'))
            text << "\n";
        const auto& file = editor->getCommandFile();
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        editor->pollCommandFile();
        return textLeftIn (file);
    }

    /** What the file still holds for a reader: taken lines are cleared to zero bytes, the last
        one's newline kept as the reader's mark. */
    static juce::String textLeftIn (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        std::string text;
        bool afterCleared = false;
        for (const char c : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        {
            if (c != '\0' && ! (c == '\n' && afterCleared))
                text += c;
            afterCleared = c == '\0';
        }
        return veltrane::platform::isValidUtf8 (text) ? juce::String::fromUTF8 (text.data(), (int) text.size()) : juce::String ("<invalid>");
    }

    LoggedProcessor logged;
    OrbelinProcessor& processor { *logged.processor };
    std::unique_ptr<OrbelinEditor> editor;
};
} // namespace

TEST (RemoteCommandFile, ATableOfFilesAndWhatTheyDo)
{
    struct Case
    {
        const char* label;
        juce::String text;
        std::function<void (OrbelinProcessor&)> before;
        std::function<bool (OrbelinProcessor&)> expected;
        bool emptied;
    };

    const auto gateDir = [] { return getBeatGatePresetFolder(); };
    const Case cases[] = {
        { "CR LF lines", "DELAY_GAIN:-6\r\nBEAT_GATE_ON\r\n", nullptr,
          [] (OrbelinProcessor& p) { return std::abs (p.tempoDelay.getTargetLevel() - 0.501f) < 0.001f && p.beatGate.isEnabled(); }, true },
        { "blank file is left alone", "  \n\t\n  ", nullptr,
          [] (OrbelinProcessor& p) { return ! p.beatGate.isEnabled(); }, false },
        { "lower case is no command", "beat_gate_on\n", nullptr,
          [] (OrbelinProcessor& p) { return ! p.beatGate.isEnabled(); }, true },
        { "reverb steps", "REVERB_VOL:7", nullptr,
          [] (OrbelinProcessor& p) { return reverbLevelDb (p) == -60.0f; }, true },
        { "reverb dB clamped", "REVERB_DB:12", nullptr,
          [] (OrbelinProcessor& p) { return reverbLevelDb (p) == 6.0f; }, true },
        { "reverb up from a level", "REVERB_DB:-10\nREVERB_UP\nREVERB_UP", nullptr,
          [] (OrbelinProcessor& p) { return std::abs (reverbLevelDb (p) + 8.0f) < 0.01f; }, true },
        { "NaN and infinity change nothing", "DELAY_GAIN:nan\nREVERB_DB:inf\nBEAT_GATE_MIX:nan\nDELAY_SENS:-inf\nBEAT_GATE_STEP:3:nan",
          [] (OrbelinProcessor& p) { p.tempoDelay.setTargetLevel (0.3f); p.setReverbMasterVolume (-12.0f); p.beatGate.setMix (0.4f); p.beatGate.setStep (3, 0.7f); },
          [] (OrbelinProcessor& p) { return p.tempoDelay.getTargetLevel() == 0.3f && std::abs (reverbLevelDb (p) + 12.0f) < 0.01f
                                            && p.beatGate.getMix() == 0.4f && p.beatGate.getStep (3) == 0.7f; }, true },
        { "huge integers do not overflow", "DELAY_NOTE:99999999999999999999999\nBEAT_GATE_DIV:-99999999999999999999", nullptr,
          [] (OrbelinProcessor& p) { return p.tempoDelay.getNoteIndex() == 6 && p.beatGate.getDivision() == 0; }, true },
        { "delay gain floor and auto", "DELAY_GAIN:-100\nDELAY_AUTO_ON", nullptr,
          [] (OrbelinProcessor& p) { return p.tempoDelay.getTargetLevel() == 0.0f && p.tempoDelay.isAutoMode()
                                            && parameterValue (p, "delayAutoMode") == 1.0f
                                            && std::abs (p.tempoDelay.getAutoSensitivity() - 0.2f) < 1.0e-6f
                                            && p.tempoDelay.getAutoSensitivity() == parameterValue (p, "delayAutoSensitivity"); }, true },
        // Through the parameters, as the panel's switch: the host sees the mode and the -15 dB level
        // (held on the level's steps), and the delay uses what the host shows.
        { "delay auto off", "DELAY_AUTO_ON\nDELAY_AUTO_OFF", nullptr,
          [] (OrbelinProcessor& p) { return ! p.tempoDelay.isAutoMode() && parameterValue (p, "delayAutoMode") == 0.0f
                                            && std::abs (p.tempoDelay.getTargetLevel() - 0.1778f) < 0.005f
                                            && p.tempoDelay.getTargetLevel() == parameterValue (p, "delayGain"); }, true },
        { "one step and a list of steps", "BEAT_GATE_PRESET:0\nBEAT_GATE_STEP:40:2\nBEAT_GATE_STEPS:1,0,1", nullptr,
          [] (OrbelinProcessor& p) { return p.beatGate.getStep (31) == 1.0f && p.beatGate.getStep (0) == 1.0f && p.beatGate.getStep (1) == 0.0f
                                            && p.beatGate.getStep (2) == 1.0f && p.beatGate.getStep (3) == 0.0f; }, true },
        { "modulator through its parameter", "MODULATOR_ON", nullptr,
          [] (OrbelinProcessor& p) { return parameterValue (p, "modulatorEnabled") > 0.5f && p.modulatorEnabled.load(); }, true },
        { "DJ preset clamped", "DJFX_PRESET:44", nullptr,
          [] (OrbelinProcessor& p) { return parameterValue (p, "djfxPreset") == 19.0f; }, true },
        { "beat-gate presets stay in their folder", "BEAT_GATE_SAVE:Verse\nBEAT_GATE_SAVE:../escape\nBEAT_GATE_SAVE:~x\nBEAT_GATE_DELETE:..", nullptr,
          [gateDir] (OrbelinProcessor&) { return filesIn (gateDir()) == juce::StringArray ("Verse.bgp")
                                                 && ! gateDir().getSiblingFile ("escape.bgp").exists(); }, true },
        { "user presets by name", "PRESET_SAVE:  Chorus  \nPRESET_SAVE:../../evil", nullptr,
          [] (OrbelinProcessor&) { return filesIn (UserPresetFile::getFolder()) == juce::StringArray ("Chorus.xml"); }, true },
        { "record toggle arms", "RECORD_TOGGLE", nullptr,
          [] (OrbelinProcessor& p) { return p.recordArmed.load(); }, true },
        { "binary and an endless line", juce::String::repeatedString ("X", 100000) + "\n\x01\x02\x7f garbage\nBEAT_GATE_ON", nullptr,
          [] (OrbelinProcessor& p) { return p.beatGate.isEnabled(); }, true },
    };

    for (const auto& c : cases)
    {
        EditorWithCommands fixture;
        if (c.before)
            c.before (fixture.processor);
        const auto after = fixture.run (c.text);
        EXPECT_TRUE (c.expected (fixture.processor)) << c.label;
        EXPECT_EQ (after.isEmpty(), c.emptied) << c.label;
        EXPECT_TRUE (fixture.editor->getCommandFile().existsAsFile()) << c.label;
        // Clean the shared folders for the next case.
        getBeatGatePresetFolder().deleteRecursively();
        UserPresetFile::getFolder().deleteRecursively();
    }
}

TEST (RemoteCommandFile, BigFilesAreTakenAndFoldersAreLeftAlone)
{
    EditorWithCommands fixture;
    const auto& file = fixture.editor->getCommandFile();

    // Far more than one poll reads, with a line no command can be: the commands around it run
    // (the big file is never stranded) and the endless line is dropped.
    const auto big = "BEAT_GATE_ON\n" + juce::String::repeatedString ("#", 300 * 1024) + "\nBEAT_GATE_DIV:2\nMODULATOR_ON\n";
    fixture.run (big);
    for (int poll = 0; poll < 20 && EditorWithCommands::textLeftIn (file).isNotEmpty(); ++poll)
        fixture.editor->pollCommandFile();
    EXPECT_TRUE (EditorWithCommands::textLeftIn (file).isEmpty());
    EXPECT_TRUE (fixture.processor.beatGate.isEnabled());
    EXPECT_EQ (fixture.processor.beatGate.getDivision(), 2);
    EXPECT_TRUE (fixture.processor.modulatorEnabled.load());
    EXPECT_EQ (fixture.editor->getCommandLinesRun(), 3);

    file.deleteFile();
    file.createDirectory();
    fixture.editor->pollCommandFile();
    EXPECT_TRUE (file.isDirectory());
}

TEST (RemoteCommandFile, OneInvalidByteKeepsOnlyItsOwnLineFromRunning)
{
    // The 33 bytes that overran a heap buffer: the line with the stray continuation byte is not
    // run (no preset is written), the valid line after it is.
    EditorWithCommands fixture;
    const char bytes[] = "BEAT_GATE_SAVE:x\x80\r\nBEAT_GATE_ON\r\n";
    ASSERT_EQ (sizeof (bytes) - 1, 33u);
    ASSERT_TRUE (fixture.editor->getCommandFile().replaceWithData (bytes, sizeof (bytes) - 1));
    fixture.editor->pollCommandFile();

    EXPECT_TRUE (fixture.processor.beatGate.isEnabled());
    EXPECT_TRUE (filesIn (getBeatGatePresetFolder()).isEmpty());
    EXPECT_EQ (fixture.editor->getCommandLinesRun(), 1);
    EXPECT_TRUE (EditorWithCommands::textLeftIn (fixture.editor->getCommandFile()).isEmpty());
}

TEST (RemoteCommandFile, AFloodRunsInBoundedPollsWhileTheEditorKeepsTicking)
{
    EditorWithCommands fixture;
    auto& editor = *fixture.editor;
    editor.commandClock = [] { return juce::Time::getMillisecondCounterHiRes(); }; // the real budget here
    gui::ShownWindow shown (editor);
    const auto path = editor.getCommandFile().getFullPathName().toStdString();

    // A controller writing 30,000 lines as fast as it can through a buffered stream (its writes
    // cut lines anywhere), while the shown editor takes them on its own ticks.
    constexpr int total = 30000;
    std::thread writer ([&path]
    {
        auto* stream = std::fopen (path.c_str(), "a");
        ASSERT_NE (stream, nullptr);
        for (int i = 0; i < total - 1; ++i)
            std::fprintf (stream, "FLOOD_%05d\n", i);
        std::fputs ("BEAT_GATE_ON\n", stream);
        std::fclose (stream);
    });

    // Counted, not timed: between two looks, no more than the poll limit per tick ran.
    int lastTicks = editor.getRefreshCount(), lastLines = editor.getCommandLinesRun();
    int ticksWithLines = 0;
    const bool drained = gui::pumpUntil ([&]
    {
        const int ticks = editor.getRefreshCount(), lines = editor.getCommandLinesRun();
        EXPECT_LE (lines - lastLines, (ticks - lastTicks) * OrbelinEditor::maxCommandLinesPerPoll);
        if (lines > lastLines)
            ticksWithLines += juce::jmax (1, ticks - lastTicks);
        lastTicks = ticks;
        lastLines = lines;
        return lines >= total;
    }, 180000);
    writer.join();

    EXPECT_TRUE (drained);
    EXPECT_EQ (editor.getCommandLinesRun(), total);
    EXPECT_TRUE (fixture.processor.beatGate.isEnabled());
    EXPECT_GE (ticksWithLines, total / OrbelinEditor::maxCommandLinesPerPoll) << "the flood was spread over many ticks";
    EXPECT_TRUE (EditorWithCommands::textLeftIn (editor.getCommandFile()).isEmpty());

    gui::pump (500);
    EXPECT_EQ (editor.getCommandLinesRun(), total) << "nothing runs twice";
}

// Costly commands (each save writes a file and used to list the preset folder again) ran in
// batches of 32 before the time was looked at: 3,000 saves held the editor for seconds. The time
// is looked at after every line now, and before it: a line that would end past the budget waits.
// Here each line costs 4 ms on the poll's clock, so a poll of 10 ms runs two lines (a third would
// end at 12 ms); the lines not run wait in the file, and the preset list is filled once the flood
// is through (or once a second of the poll's clock while it lasts).
TEST (RemoteCommandFile, CostlyCommandsRunFewPerPollAndTheRestWaitsInTheFile)
{
    EditorWithCommands fixture;
    auto& editor = *fixture.editor;
    editor.commandClock = [&editor] { return editor.getCommandLinesRun() * 4.0; };

    constexpr int total = 30;
    juce::String text;
    for (int i = 0; i < total; ++i)
        text << "BEAT_GATE_SAVE:Preset " << juce::String (i).paddedLeft ('0', 2) << "\n";
    ASSERT_TRUE (editor.getCommandFile().replaceWithText (text, false, false, nullptr));

    auto& presetList = fixture.editor->getContent().beatGatePanel.presetSelector;
    for (int poll = 1; poll <= total / 2; ++poll)
    {
        editor.pollCommandFile();
        EXPECT_EQ (editor.getCommandLinesRun(), 2 * poll) << "two lines per poll";

        // The lines not run are still in the file, whole and in order.
        juce::String left;
        for (int i = 2 * poll; i < total; ++i)
            left << "BEAT_GATE_SAVE:Preset " << juce::String (i).paddedLeft ('0', 2) << "\n";
        EXPECT_EQ (EditorWithCommands::textLeftIn (editor.getCommandFile()), left) << "after poll " << poll;
        if (2 * poll < total)
            EXPECT_EQ (presetList.getNumItems(), 0) << "the list waits for the flood to end";
    }
    EXPECT_EQ (filesIn (getBeatGatePresetFolder()).size(), total);

    editor.pollCommandFile();
    EXPECT_EQ (editor.getCommandLinesRun(), total) << "nothing runs twice";
    EXPECT_EQ (presetList.getNumItems(), total) << "the list is read when the flood is through";
    getBeatGatePresetFolder().deleteRecursively();
}

// The user presets' list is read once after a run of saves, with the last one saved selected; a
// load by name in the same run finds a preset saved before it.
TEST (RemoteCommandFile, SavesInOnePollReadThePresetListOnce)
{
    EditorWithCommands fixture;
    auto& editor = *fixture.editor;
    auto& panel = editor.getContent().controlPanel;
    setParameter (fixture.processor, "deEsserRatio", 7.0f);

    fixture.run ("PRESET_SAVE:Verse\nPRESET_SAVE:Chorus\nBEAT_GATE_ON");
    EXPECT_EQ (panel.presetNames, juce::StringArray ("Chorus", "Verse"));
    EXPECT_EQ (panel.presetCombo.getText(), "Chorus");

    setParameter (fixture.processor, "deEsserRatio", 3.0f);
    fixture.run ("PRESET_SAVE:Bridge\nPRESET_LOAD:Verse\nPRESET_SAVE:Outro");
    EXPECT_FLOAT_EQ (parameterValue (fixture.processor, "deEsserRatio"), 7.0f) << "Verse loaded";
    EXPECT_EQ (panel.presetNames, juce::StringArray ("Bridge", "Chorus", "Outro", "Verse"));
    EXPECT_EQ (panel.presetCombo.getText(), "Outro");
    UserPresetFile::getFolder().deleteRecursively();
}

// Floods of preset commands with thousands of presets in the folders: a load after a save used to
// read and list the whole folder again (448 ms a pair with 3,000 presets), and a save's list was
// read again every second of a beat-gate flood (up to a second each time). No poll may hold the
// message thread for long, measured on the poll's own clock (this thread's processor time, which
// other programs on a loaded machine stretch far less than the wall clock), and every line runs,
// in order.
namespace
{
double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

juce::String floodName (int i)
{
    return "Flood " + juce::String (i).paddedLeft ('0', 2);
}

float storedDjFxPreset (const juce::File& presetFile)
{
    const auto contents = UserPresetFile::read (presetFile);
    if (contents.parameterTree == nullptr)
        return -1.0f;
    for (auto* parameter : contents.parameterTree->getChildIterator())
        if (parameter->getStringAttribute ("id") == "djfxPreset")
            return (float) parameter->getDoubleAttribute ("value", -1.0);
    return -1.0f;
}
} // namespace

TEST (RemoteCommandFile, PresetFloodsNeverHoldAPollLongAndEveryLineRunsInOrder)
{
    constexpr int presetsInFolder = 3000;
    // A poll may pass its budget only by what one line costs (a few ms), and no line may cost more
    // with more presets. The message thread may be held about 100 ms at most; of this thread's own
    // time (waits on the disk left out) the old folder reads took 50-90 ms a poll on a fast machine
    // with 3,000 presets, several times that on slower ones, so the bound is three budgets.
    constexpr double longestAllowedPollMs = 3 * OrbelinEditor::commandPollBudgetMs;

    struct Flood
    {
        const char* name;
        int commands;
        std::function<juce::String (int)> linesOf;     // the lines of command i
        std::function<void (EditorWithCommands&)> check;
    };

    const Flood floods[] = {
        { "user presets: save and load pairs", 60,
          [] (int i)
          {
              // The load must find the preset just saved and bring back the value it holds.
              return "DJFX_PRESET:" + juce::String (i % 20) + "\nPRESET_SAVE:" + floodName (i)
                     + "\nDJFX_PRESET:" + juce::String ((i + 7) % 20) + "\nPRESET_LOAD:" + floodName (i) + "\n";
          },
          [] (EditorWithCommands& fixture)
          {
              auto& panel = fixture.editor->getContent().controlPanel;
              std::map<juce::String, int> uses;
              fixture.processor.telemetry.takePresetCounts (uses);
              for (int i = 0; i < 60; ++i)
              {
                  EXPECT_EQ (storedDjFxPreset (panel.getUserPresetFolder().getChildFile (floodName (i) + ".xml")), (float) (i % 20)) << floodName (i);
                  EXPECT_EQ (uses[floodName (i)], 1) << floodName (i);
              }
              EXPECT_EQ (parameterValue (fixture.processor, "djfxPreset"), (float) (59 % 20)) << "the last load came last";
              EXPECT_EQ (panel.presetNames.size(), presetsInFolder + 60);
              EXPECT_EQ (panel.presetCombo.getNumItems(), presetsInFolder + 60);
              EXPECT_EQ (panel.presetCombo.getText(), floodName (59));
              EXPECT_EQ (panel.presetNames, UserPresetFile::list (panel.getUserPresetFolder())) << "the names the saves added stand where the folder's order puts them";
          } },
        { "beat-gate presets: saves", 64,
          [] (int i)
          {
              return "BEAT_GATE_STEP:0:0." + juce::String (i % 10) + "\nBEAT_GATE_SAVE:" + floodName (i) + "\n";
          },
          [] (EditorWithCommands& fixture)
          {
              for (int i = 0; i < 64; ++i)
                  EXPECT_TRUE (beatGatePresetFile (floodName (i)).loadFileAsString().contains ("Steps=0." + juce::String (i % 10) + "0,")) << floodName (i);
              auto& panel = fixture.editor->getContent().beatGatePanel;
              EXPECT_EQ (panel.presetNames.size(), presetsInFolder + 64);
              EXPECT_EQ (panel.presetSelector.getNumItems(), presetsInFolder + 64);
              EXPECT_EQ (panel.presetNames, listBeatGatePresets());
          } },
    };

    // One flood into fresh folders; the longest poll, in this thread's processor time.
    const auto runFlood = [&] (const Flood& flood) -> double
    {
        UserPresetFile::getFolder().deleteRecursively();
        getBeatGatePresetFolder().deleteRecursively();
        EditorWithCommands fixture;
        auto& editor = *fixture.editor;
        fixture.processor.telemetry.setEnabled (true);
        editor.commandClock = threadCpuMs;

        // The folders as a user with many presets has them when the editor opens.
        auto& panel = editor.getContent().controlPanel;
        EXPECT_TRUE (panel.saveUserPreset ("Stock"));
        const auto stockPreset = panel.getUserPresetFolder().getChildFile ("Stock.xml").loadFileAsString();
        getBeatGatePresetFolder().createDirectory();
        const auto stockPattern = formatBeatGatePreset (fixture.processor.beatGate);
        for (int i = 1; i < presetsInFolder; ++i)
        {
            const auto name = "Stock " + juce::String (i).paddedLeft ('0', 4);
            EXPECT_TRUE (panel.getUserPresetFolder().getChildFile (name + ".xml").replaceWithText (stockPreset));
            EXPECT_TRUE (beatGatePresetFile (name).replaceWithText (stockPattern));
        }
        EXPECT_TRUE (beatGatePresetFile ("Stock").replaceWithText (stockPattern));
        panel.refreshUserPresetList();
        editor.getContent().beatGatePanel.refreshUserPresetList();
        EXPECT_EQ (panel.presetNames.size(), presetsInFolder);

        juce::String text;
        int total = 0;
        for (int i = 0; i < flood.commands; ++i)
        {
            const auto lines = flood.linesOf (i);
            text << lines;
            total += juce::StringArray::fromLines (lines.trimEnd()).size();
        }
        EXPECT_TRUE (editor.getCommandFile().replaceWithText (text, false, false, nullptr));

        double longestPoll = 0.0, longestWallPoll = 0.0;
        int polls = 0;
        while (editor.getCommandLinesRun() < total && polls < 100000)
        {
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            const auto before = threadCpuMs();
            editor.pollCommandFile();
            longestPoll = juce::jmax (longestPoll, threadCpuMs() - before);
            longestWallPoll = juce::jmax (longestWallPoll, juce::Time::getMillisecondCounterHiRes() - wallBefore);
            ++polls;
        }
        editor.pollCommandFile();
        std::cout << flood.name << ": " << total << " lines in " << polls << " polls; longest poll "
                  << longestPoll << " ms of the thread's time (" << longestWallPoll << " ms wall)" << std::endl;

        EXPECT_EQ (editor.getCommandLinesRun(), total) << "every line ran, once";
        EXPECT_TRUE (EditorWithCommands::textLeftIn (editor.getCommandFile()).isEmpty());
        flood.check (fixture);
        return longestPoll;
    };

    // On a loaded machine a thread's processor time is not only its own: a piece of work of 2 ms
    // now and then reads 20-100 ms (the virtual processor taken away mid-work, interrupts served
    // on the thread's account). Such a spike lands on one poll of one flood; a poll that passes its
    // budget by more than a line, or a line that costs more with more presets, is long in every
    // flood. So a flood whose longest poll is over the bound is run again, twice at most.
    constexpr int floodsAtMost = 3;
    for (const auto& flood : floods)
    {
        SCOPED_TRACE (flood.name);
        std::vector<double> longestPolls;
        while ((int) longestPolls.size() < floodsAtMost && (longestPolls.empty() || longestPolls.back() >= longestAllowedPollMs))
            longestPolls.push_back (runFlood (flood));
        EXPECT_LT (longestPolls.back(), longestAllowedPollMs) << "the longest poll of each of " << longestPolls.size() << " floods: "
                                                              << ::testing::PrintToString (longestPolls);
    }
}

TEST (RemoteCommandFile, CommandsWrittenWhileHiddenRunOnceTheEditorShows)
{
    EditorWithCommands fixture;
    auto& editor = *fixture.editor;
    ASSERT_TRUE (editor.getCommandFile().replaceWithText ("BEAT_GATE_ON\n"));

    // The editor's timer runs, but a hidden editor takes no commands.
    gui::pump (500);
    EXPECT_FALSE (fixture.processor.beatGate.isEnabled()) << "nothing runs while the editor is not showing";

    gui::ShownWindow shown (editor);
    EXPECT_TRUE (gui::pumpUntil ([&] { return fixture.processor.beatGate.isEnabled(); }));
    EXPECT_TRUE (gui::pumpUntil ([&] { return editor.getCommandFile().loadFileAsString().isEmpty(); }));
}

//==============================================================================
TEST (EditorShortcuts, KeysAndTheirEffects)
{
    EditorWithCommands fixture;
    auto& processor = fixture.processor;
    auto& editor = *fixture.editor;
    ASSERT_TRUE (gui::pumpUntil ([&] { return processor.link.isOpen(); }));

    const auto ctrlAlt = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier;
    const auto ctrlAltShift = ctrlAlt | juce::ModifierKeys::shiftModifier;
    const auto key = [] (int code, int mods) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); };

    struct Case { juce::KeyPress press; bool used; std::function<bool()> effect; };
    const Case cases[] = {
        { key (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier), true, [&] { return processor.link.getBeatGainCommandDb() == 1.0f; } },
        { key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier), true, [&] { return processor.link.getBeatGainCommandDb() == 0.0f; } },
        { key ('[', ctrlAlt), true, [&] { return processor.link.getTempoCommand() == 1; } },
        { key (']', ctrlAlt), true, [&] { return processor.link.getTempoCommand() == 2; } },
        // Linux reports the shifted character of a digit or bracket while Shift is held.
        { key ('!', ctrlAltShift), true, [&] { return reverbLevelDb (processor) == -20.0f; } },
        { key ('3', ctrlAltShift), true, [&] { return reverbLevelDb (processor) == 0.0f; } },
        { key (')', ctrlAltShift), true, [&] { return reverbLevelDb (processor) == -60.0f; } },
        { key ('%', ctrlAltShift), true, [&] { return reverbLevelDb (processor) == 5.0f; } },
        { key ('}', ctrlAltShift), true, [&] { return processor.tempoDelay.isAutoMode(); } },
        { key ('{', ctrlAltShift), true, [&] { return ! processor.tempoDelay.isAutoMode(); } },
        // Without the beat plug-in the DJ keys are not used; other keys pass on.
        { key (juce::KeyPress::pageDownKey, 0), false, [] { return true; } },
        { key (juce::KeyPress::pageUpKey, 0), false, [] { return true; } },
        { key ('[', juce::ModifierKeys::ctrlModifier), false, [] { return true; } },
        { key (juce::KeyPress::upKey, 0), false, [] { return true; } },
        { key ('6', ctrlAltShift), false, [] { return true; } },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (editor.keyPressed (cases[i].press), cases[i].used) << "case " << i << ": " << cases[i].press.getTextDescription();
        EXPECT_TRUE (cases[i].effect()) << "case " << i << ": " << cases[i].press.getTextDescription();
    }
}

TEST (RemoteCommandFile, BeatCommandsReachTheLinkWithinTheirLimits)
{
    EditorWithCommands fixture;
    auto& processor = fixture.processor;
    ASSERT_TRUE (gui::pumpUntil ([&] { return processor.link.isOpen(); }));

    fixture.run ("BEAT_VOL:3\nBEAT_VOL:3");
    EXPECT_EQ (processor.link.getBeatGainCommandDb(), 6.0f);
    fixture.run ("BEAT_VOL:100");
    EXPECT_EQ (processor.link.getBeatGainCommandDb(), 24.0f);
    fixture.run ("BEAT_VOL:nan\nBEAT_VOL:-inf");
    EXPECT_EQ (processor.link.getBeatGainCommandDb(), 24.0f);

    fixture.run ("BEAT_TEMPO_SET:59.9\nBEAT_TEMPO_SET:150.1");
    EXPECT_NE (processor.link.getTempoCommand(), 3);
    fixture.run ("BEAT_TEMPO_SET:150");
    EXPECT_EQ (processor.link.getTempoCommand(), 3);
    EXPECT_EQ (processor.link.getTempoCommandBpm(), 150.0f);

    // Only the commands the beat plug-in knows.
    fixture.run ("BEAT_TEMPO:7\nBEAT_TEMPO:-1");
    EXPECT_EQ (processor.link.getTempoCommand(), 3);
    fixture.run ("BEAT_TEMPO:1");
    EXPECT_EQ (processor.link.getTempoCommand(), 1);
}

//==============================================================================
// A nearly full disk: a preset save that cannot write the whole file keeps the old preset, says so
// in the status line, and the automatic save of "My Vocal" does not load the older file back.
namespace
{
struct DocumentsOn : veltrane::test::ScopedEnvironmentVariable
{
    explicit DocumentsOn (const std::filesystem::path& folder) : ScopedEnvironmentVariable ("VELTRANE_DOCUMENTS_DIR", folder.string()) {}
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class PresetsOnAFullDisk : public testing::TestWithParam<veltrane::test::SmallDisk::Kind> {};
} // namespace

TEST_P (PresetsOnAFullDisk, ASaveThatCannotWriteKeepsTheOldPresetAndSaysSo)
{
    veltrane::test::SmallDisk disk ("full-presets", GetParam());
    if (! disk.isAvailable())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root); the seam variant covers this";
    DocumentsOn documents (disk.folder());

    LoggedProcessor logged;
    auto& processor = *logged.processor;
    OpenEditor editor (processor);
    auto& panel = editor->getContent().controlPanel;
    ASSERT_TRUE (panel.getUserPresetFolder().getFullPathName().startsWith (juce::String (disk.folder().string())));

    setParameter (processor, "deEsserRatio", 7.0f);
    ASSERT_TRUE (panel.saveUserPreset ("keep"));
    const auto keep = panel.getUserPresetFolder().getChildFile ("keep.xml");
    const auto before = bytesOf (keep);
    ASSERT_GT (before.getSize(), 4096u);

    // The command the outside controller sends, with 4 KB left on the disk.
    setParameter (processor, "deEsserRatio", 9.0f);
    disk.leaveFree (4096);
    editor->executeRemoteCommand ("PRESET_SAVE:keep");

    EXPECT_EQ (bytesOf (keep), before) << "the old preset is whole";
    EXPECT_EQ (processor.getStatusText(), ControlPanelComponent::saveFailedText ("keep"));
    EXPECT_TRUE (gui::pumpUntil ([&] { return editor->getContent().statusBar.getStatusText() == ControlPanelComponent::saveFailedText ("keep"); }));
    EXPECT_EQ (panel.presetNames, juce::StringArray ("keep"));
    for (const auto& entry : juce::RangedDirectoryIterator (panel.getUserPresetFolder(), false, "*", juce::File::findFiles))
        EXPECT_FALSE (entry.getFile().getFileName().startsWithChar ('.')) << "temporary file left: " << entry.getFile().getFileName();

    // The file still loads what it held.
    panel.loadUserPreset (0);
    EXPECT_FLOAT_EQ (parameterValue (processor, "deEsserRatio"), 7.0f);

    // A match finished while the disk is full: "My Vocal" cannot be written, and the older
    // "My Vocal" must not be loaded over the settings the match just made.
    disk.makeRoom();
    ASSERT_TRUE (panel.saveUserPreset ("My Vocal"));
    const auto myVocal = panel.getUserPresetFolder().getChildFile ("My Vocal.xml");
    const auto oldMyVocal = bytesOf (myVocal);
    setParameter (processor, "deEsserRatio", 3.0f);
    disk.leaveFree (4096);
    processor.setStatus (4, "matched");
    ASSERT_TRUE ((bool) processor.takeReportedCallback);
    processor.takeReportedCallback();
    ASSERT_TRUE (gui::pumpUntil ([&] { return processor.getStatusText() == ControlPanelComponent::saveFailedText ("My Vocal"); }));
    gui::pump (200);
    EXPECT_FLOAT_EQ (parameterValue (processor, "deEsserRatio"), 3.0f);
    EXPECT_EQ (bytesOf (myVocal), oldMyVocal);

    // With room again the same command saves.
    disk.makeRoom();
    editor->executeRemoteCommand ("PRESET_SAVE:keep");
    EXPECT_NE (bytesOf (keep), before);
}

INSTANTIATE_TEST_SUITE_P (Disks, PresetsOnAFullDisk,
                          testing::Values (veltrane::test::SmallDisk::Kind::tmpfs, veltrane::test::SmallDisk::Kind::seam),
                          [] (const auto& info) { return std::string (veltrane::test::SmallDisk::kindName (info.param)); });

//==============================================================================
namespace
{
// "My Vocal" as the builds before the block-defaults mark wrote it, from an instance whose user
// had set the gate's threshold to -42 dB, the compressor's ratio to 4:1 and the de-esser's to 7:1
// and left the rest as it started: the state block's trailer and the parameter tree hold that
// build's defaults for the seven parameters whose blocks ran another first setting, and the
// trailer has no mark.
juce::File earlierBuildsMyVocal()
{
    return juce::File (VELTRANE_PRESET_FIXTURES).getChildFile ("my-vocal-of-an-earlier-build.xml");
}

// What those seven parameters hold and their blocks run once such a preset is loaded: what the
// earlier build's blocks ran, which are today's defaults.
struct BlockFirstSetting
{
    const char* id;
    float plainValue;
    std::function<float (const OrbelinProcessor&)> block;
};

const BlockFirstSetting blockFirstSettings[] = {
    { "gateAttack", 5.0f, [] (const OrbelinProcessor& p) { return p.noiseGate.getParameters().attackMs; } },
    { "gateHold", 80.0f, [] (const OrbelinProcessor& p) { return p.noiseGate.getParameters().holdMs; } },
    { "gateRelease", 120.0f, [] (const OrbelinProcessor& p) { return p.noiseGate.getParameters().releaseMs; } },
    { "compRelease", 179.0f, [] (const OrbelinProcessor& p) { return p.compressor.getSettings().releaseMs; } },
    { "airTargetLevel", -18.0f, [] (const OrbelinProcessor& p) { return p.air.getTargetLevel(); } },
    { "airMaxCompensation", 16.0f, [] (const OrbelinProcessor& p) { return p.air.getMaxCompensation(); } },
    { "djfxPreset", 17.0f, [] (const OrbelinProcessor& p) { return (float) p.djFx.getSelectedPreset(); } },
};

void expectPlaysAsTheEarlierBuildDid (OrbelinProcessor& processor, const std::string& context)
{
    for (const auto& setting : blockFirstSettings)
    {
        EXPECT_NEAR (parameterValue (processor, setting.id), setting.plainValue, 1.0e-3f) << context << ": " << setting.id << " as the host sees it";
        EXPECT_NEAR (setting.block (processor), setting.plainValue, 1.0e-3f) << context << ": " << setting.id << " as its block runs";
    }
    // What the user had set came with it.
    EXPECT_NEAR (parameterValue (processor, "gateThreshold"), -42.0f, 1.0e-3f) << context;
    EXPECT_NEAR (parameterValue (processor, "compRatio"), 4.0f, 1.0e-3f) << context;
    EXPECT_NEAR (parameterValue (processor, "deEsserRatio"), 7.0f, 1.0e-3f) << context;
}

/** The plain values a preset file holds for a parameter: in its state block's trailer and in its
    parameter tree. */
std::pair<float, float> storedValues (const juce::File& preset, const juce::String& id)
{
    const auto contents = UserPresetFile::read (preset);
    const auto reading = VocalStateStream::read (contents.fullState.getData(), contents.fullState.getSize());
    auto inTrailer = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [entryId, value] : reading.values.trailerValues)
        if (entryId == id)
            inTrailer = value;
    auto inTree = std::numeric_limits<float>::quiet_NaN();
    if (contents.parameterTree != nullptr)
        if (auto* entry = contents.parameterTree->getChildByAttribute ("id", id))
            inTree = (float) entry->getDoubleAttribute ("value", inTree);
    return { inTrailer, inTree };
}
} // namespace

// An earlier build's "My Vocal" loads as that build played it, by each way a preset loads, into a
// fresh instance and into one whose parameters had moved: the seven parameters hold what their
// blocks ran (as a host's load of that build's state gives), not that build's defaults.
TEST (UserPresets, AnEarlierBuildsMyVocalLoadsAsThatBuildPlayedItByEveryWay)
{
    struct Way
    {
        const char* name;
        std::function<void (EditorWithCommands&)> load;
    };
    const Way ways[] = {
        { "the preset list", [] (EditorWithCommands& e)
          {
              auto& combo = e.editor->getContent().controlPanel.presetCombo;
              combo.setSelectedItemIndex (e.editor->getContent().controlPanel.presetNames.indexOf ("My Vocal"), juce::sendNotificationSync);
          } },
        { "the mini layout's list", [] (EditorWithCommands& e)
          {
              auto& content = e.editor->getContent();
              content.setMiniMode (true);
              ASSERT_EQ (content.miniPresetCombo.getNumItems(), 1);
              content.miniPresetCombo.setSelectedItemIndex (0, juce::sendNotificationSync);
          } },
        { "the command PRESET_LOAD", [] (EditorWithCommands& e) { EXPECT_EQ (e.run ("PRESET_LOAD:My Vocal"), ""); } },
    };

    // A host's load of the state block alone, the reference every way is held to.
    {
        const auto contents = UserPresetFile::read (earlierBuildsMyVocal());
        ASSERT_GT (contents.fullState.getSize(), 0u);
        OrbelinProcessor processor;
        processor.setStateInformation (contents.fullState.getData(), (int) contents.fullState.getSize());
        expectPlaysAsTheEarlierBuildDid (processor, "the state block alone");
    }

    for (const auto& way : ways)
    {
        for (const bool movedBefore : { false, true })
        {
            const auto context = std::string (way.name) + (movedBefore ? ", parameters moved before" : ", fresh instance");
            ASSERT_TRUE (earlierBuildsMyVocal().copyFileTo (UserPresetFile::getFolder().getChildFile ("My Vocal.xml")));
            EditorWithCommands fixture;
            auto& processor = fixture.processor;
            processor.telemetry.setEnabled (true);
            if (movedBefore)
                for (const auto& setting : blockFirstSettings)
                    setParameter (processor, setting.id, juce::String (setting.id) == "djfxPreset" ? 3.0f : setting.plainValue + 2.0f);

            way.load (fixture);
            EXPECT_EQ (presetUses (processor, "My Vocal"), 1) << context;
            expectPlaysAsTheEarlierBuildDid (processor, context);
            UserPresetFile::getFolder().deleteRecursively();
        }
    }

    // Saved again, the preset holds what ran under today's mark: a later load gives the same.
    ASSERT_TRUE (earlierBuildsMyVocal().copyFileTo (UserPresetFile::getFolder().getChildFile ("My Vocal.xml")));
    {
        EditorWithCommands fixture;
        auto& panel = fixture.editor->getContent().controlPanel;
        panel.loadUserPresetByName ("My Vocal");
        ASSERT_TRUE (panel.saveUserPreset ("My Vocal"));
    }
    for (const auto& setting : blockFirstSettings)
    {
        const auto [inTrailer, inTree] = storedValues (UserPresetFile::getFolder().getChildFile ("My Vocal.xml"), setting.id);
        EXPECT_NEAR (inTrailer, setting.plainValue, 1.0e-3f) << setting.id;
        EXPECT_NEAR (inTree, setting.plainValue, 1.0e-3f) << setting.id;
    }
    EditorWithCommands fixture;
    EXPECT_EQ (fixture.run ("PRESET_LOAD:My Vocal"), "");
    expectPlaysAsTheEarlierBuildDid (fixture.processor, "saved again and loaded");
}

// The older forms of a preset carry no mark either: a state block without the trailer (whose tree
// alone holds the parameters) and a bare parameter tree hold the earlier defaults too, and load
// what their blocks ran. A preset of today's build that holds those values, chosen, keeps them.
TEST (UserPresets, OlderFormsWithoutTheMarkLoadTheBlocksFirstSettingsAndTodaysKeepWhatWasChosen)
{
    const auto earlier = UserPresetFile::read (earlierBuildsMyVocal());
    ASSERT_NE (earlier.parameterTree, nullptr);

    auto withoutTrailer = VocalStateStream::read (earlier.fullState.getData(), earlier.fullState.getSize()).values;
    ASSERT_FALSE (withoutTrailer.trailerValues.empty());
    withoutTrailer.trailerValues.clear();
    juce::MemoryBlock stateWithoutTrailer;
    VocalStateStream::write (withoutTrailer, stateWithoutTrailer);

    juce::MemoryBlock todaysState;
    std::unique_ptr<juce::XmlElement> todaysTree;
    {
        OrbelinProcessor chosen;
        setParameter (chosen, "gateThreshold", -42.0f);
        for (const auto& e : VocalParameterLayout::earlierDefaults)
            setParameter (chosen, VocalParameterIds::idOf (e.index), e.plainValue);
        chosen.getStateInformation (todaysState);
        todaysTree = chosen.parameters.copyState().createXml();
    }

    const auto folder = UserPresetFile::getFolder();
    ASSERT_TRUE (UserPresetFile::write (folder, "no trailer", stateWithoutTrailer, earlier.parameterTree.get()));
    ASSERT_TRUE (folder.getChildFile ("bare tree.xml").replaceWithText (earlier.parameterTree->toString()));
    ASSERT_TRUE (UserPresetFile::write (folder, "chosen today", todaysState, todaysTree.get()));

    struct Case
    {
        const char* name;
        bool earlierDefaultsChosen;
    };
    for (const auto& c : { Case { "no trailer", false }, Case { "bare tree", false }, Case { "chosen today", true } })
    {
        OrbelinProcessor processor;
        ControlPanelComponent panel (processor);
        for (const auto& setting : blockFirstSettings)
            setParameter (processor, setting.id, juce::String (setting.id) == "djfxPreset" ? 3.0f : setting.plainValue + 2.0f);

        panel.loadUserPresetByName (c.name);
        EXPECT_NEAR (parameterValue (processor, "gateThreshold"), -42.0f, 1.0e-3f) << c.name << ": the tree loaded";
        for (const auto& setting : blockFirstSettings)
        {
            const auto& earlierDefault = *std::find_if (std::begin (VocalParameterLayout::earlierDefaults), std::end (VocalParameterLayout::earlierDefaults),
                                                        [&setting] (const auto& e) { return juce::String (setting.id) == VocalParameterIds::idOf (e.index); });
            const auto expected = c.earlierDefaultsChosen ? earlierDefault.plainValue : setting.plainValue;
            EXPECT_NEAR (parameterValue (processor, setting.id), expected, 1.0e-3f) << c.name << ": " << setting.id;
            if (! c.earlierDefaultsChosen)
                EXPECT_NEAR (setting.block (processor), expected, 1.0e-3f) << c.name << ": " << setting.id << " as its block runs";
        }
    }
}

// After a take the editor saves "My Vocal" and loads it back. Over an earlier build's "My Vocal"
// just loaded, that keeps what it played; a value the user chose today that equals an earlier
// default (gate hold 39 ms) is the user's and stays.
TEST (UserPresets, MyVocalKeptAfterATakeLoadsBackWhatPlayed)
{
    ASSERT_TRUE (earlierBuildsMyVocal().copyFileTo (UserPresetFile::getFolder().getChildFile ("My Vocal.xml")));
    const auto myVocal = UserPresetFile::getFolder().getChildFile ("My Vocal.xml");
    const auto earlierBytes = bytesOf (myVocal);

    LoggedProcessor logged;
    auto& processor = *logged.processor;
    processor.telemetry.setEnabled (true);
    OpenEditor editor (processor);
    auto& panel = editor->getContent().controlPanel;
    panel.loadUserPresetByName ("My Vocal");
    setParameter (processor, "gateHold", 39.0f);
    EXPECT_EQ (presetUses (processor, "My Vocal"), 1);

    processor.setStatus (4, "matched");
    ASSERT_TRUE ((bool) processor.takeReportedCallback);
    processor.takeReportedCallback();
    ASSERT_TRUE (gui::pumpUntil ([&] { return bytesOf (myVocal) != earlierBytes; }, 60000));
    EXPECT_EQ (presetUses (processor, "My Vocal"), 1) << "the save is loaded back at once";

    EXPECT_NEAR (parameterValue (processor, "gateHold"), 39.0f, 1.0e-3f);
    EXPECT_NEAR (processor.noiseGate.getParameters().holdMs, 39.0f, 1.0e-3f);
    EXPECT_EQ (storedValues (myVocal, "gateHold"), std::make_pair (39.0f, 39.0f));
    for (const auto& setting : blockFirstSettings)
        if (juce::String (setting.id) != "gateHold")
        {
            EXPECT_NEAR (parameterValue (processor, setting.id), setting.plainValue, 1.0e-3f) << setting.id;
            EXPECT_NEAR (setting.block (processor), setting.plainValue, 1.0e-3f) << setting.id;
        }
}

//==============================================================================
// Values in a preset's parameter tree that are no finite number or lie outside their parameter's
// range are refused one by one: that parameter keeps its value, the others load, and a later save
// writes only good values.
TEST (UserPresets, ValuesThatAreNoNumbersOrOutOfRangeAreRefusedOneByOne)
{
    LoggedProcessor logged;
    auto& processor = *logged.processor;
    ControlPanelComponent panel (processor);
    const auto folder = panel.getUserPresetFolder();

    setParameter (processor, "deEsserRatio", 9.0f);
    setParameter (processor, "gateRatio", 4.0f);
    ASSERT_TRUE (panel.saveUserPreset ("source"));
    const auto source = folder.getChildFile ("source.xml").loadFileAsString();
    const auto sourceState = UserPresetFile::read (folder.getChildFile ("source.xml")).fullState;
    const auto trailerSize = VocalStateStream::read (sourceState.getData(), sourceState.getSize()).values.trailerValues.size();
    ASSERT_GT (trailerSize, 100u);

    // Every parameter's value in the preset: the state block's trailer is left as saved.
    auto withValues = [&] (const juce::String& text, bool legacy)
    {
        auto xml = juce::parseXML (source);
        auto* tree = xml->getChildByName ("Parameters");
        for (auto* child : tree->getChildIterator())
            if (child->getStringAttribute ("id") != "gateRatio")
                child->setAttribute ("value", text);
        return legacy ? tree->toString() : xml->toString();
    };

    for (const bool legacy : { false, true })
    {
        for (const char* bad : { "nan", "-nan", "inf", "-inf", "1e999", "1e30", "-1e30", "abc", "", "0x10", "1abc" })
        {
            const auto name = juce::String ("bad ") + (legacy ? "legacy " : "") + juce::String (juce::CharPointer_UTF8 (bad)).quoted();
            folder.getChildFile (name + ".xml").replaceWithText (withValues (bad, legacy));
            panel.refreshUserPresetList();

            setParameter (processor, "deEsserRatio", 5.0f);
            setParameter (processor, "gateRatio", 2.0f);
            std::vector<float> before;
            for (auto* parameter : processor.getParameters())
                before.push_back (parameter->getValue());

            panel.loadUserPresetByName (name);

            // gateRatio held a good value and loads; every other parameter keeps its value.
            EXPECT_FLOAT_EQ (parameterValue (processor, "gateRatio"), 4.0f) << name;
            int changed = 0;
            for (size_t i = 0; i < before.size(); ++i)
            {
                const auto value = processor.getParameters()[(int) i]->getValue();
                ASSERT_TRUE (std::isfinite (value)) << name << " parameter " << i;
                changed += value != before[i] ? 1 : 0;
            }
            EXPECT_LE (changed, legacy ? 1 : 14) << name << ": only gateRatio and what the state block sets may move";
            EXPECT_FLOAT_EQ (parameterValue (processor, "deEsserRatio"), legacy ? 5.0f : 9.0f) << name;

            // Saving afterwards writes only finite values and keeps the whole state trailer.
            ASSERT_TRUE (panel.saveUserPreset ("after"));
            const auto contents = UserPresetFile::read (folder.getChildFile ("after.xml"));
            ASSERT_NE (contents.parameterTree, nullptr) << name;
            for (auto* child : contents.parameterTree->getChildIterator())
                EXPECT_TRUE (veltrane::platform::parseStoredNumber (child->getStringAttribute ("value")).has_value())
                    << name << ": " << child->getStringAttribute ("id") << "=" << child->getStringAttribute ("value");
            const auto reading = VocalStateStream::read (contents.fullState.getData(), contents.fullState.getSize());
            EXPECT_TRUE (reading.hasTrailer) << name;
            EXPECT_EQ (reading.values.trailerValues.size(), trailerSize) << name;
        }
    }
}
