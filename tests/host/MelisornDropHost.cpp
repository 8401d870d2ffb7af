// A host process of its own for the tests that kill a host: opens the Melisorn bundle's editor on
// the X display, drops one file at a point of it as a file manager does, says "dropped" and keeps
// running until it is killed.
//   melisorn_drop_host BUNDLE FILE X Y
#include "tools/host/FramedEditor.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: melisorn_drop_host BUNDLE FILE X Y\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    auto editor = veltrane::host::FramedEditor::open (juce::File (juce::String::fromUTF8 (argv[1])), { 60, 60 }, error);
    if (editor == nullptr || ! editor->dropFiles ({ juce::String::fromUTF8 (argv[2]) }, { std::atoi (argv[3]), std::atoi (argv[4]) }, error))
    {
        std::cerr << error << "\n";
        return 3;
    }

    std::cout << "dropped" << std::endl;
    for (;;)
        veltrane::host::FramedEditor::runLoop (100);
}
