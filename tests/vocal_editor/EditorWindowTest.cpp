#include "tests/support/GuiTestSupport.h"
#include "vocal/editor/OrbelinEditor.h"
#include "vocal/processor/OrbelinProcessor.h"

namespace gui = veltrane::test::gui;

TEST (EditorWindow, OpensAtTheNormalSize)
{
    OrbelinProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 360);
    processor.editorBeingDeleted (editor.get());
}
