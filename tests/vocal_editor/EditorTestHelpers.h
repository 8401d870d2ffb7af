// Shared pieces of the editor tests: a processor with its editor, opened and closed the way a host
// does it.
#pragma once

#include "tests/support/GuiTestSupport.h"
#include "vocal/editor/OrbelinEditor.h"
#include "vocal/processor/OrbelinProcessor.h"

#include <memory>

namespace veltrane::test
{
/** An editor created through the processor (as the VST3 wrapper does) and deleted the same way. */
class OpenEditor
{
public:
    explicit OpenEditor (OrbelinProcessor& p)
        : processor (p),
          editor (dynamic_cast<OrbelinEditor*> (p.createEditorIfNeeded()))
    {
        if (editor == nullptr)
            throw std::runtime_error ("the processor created no OrbelinEditor");
    }

    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
    }

    OrbelinEditor& operator*() const { return *editor; }
    OrbelinEditor* operator->() const { return editor.get(); }

private:
    OrbelinProcessor& processor;
    std::unique_ptr<OrbelinEditor> editor;
};

/** A processor's editor in the mini layout, shown in a window of its own, its first ticks run. */
struct ShownMiniEditor
{
    ShownMiniEditor()
    {
        editor->getContent().setMiniMode (true);
        shown = std::make_unique<gui::ShownWindow> (*editor);
        gui::pump (50);
    }

    OrbelinProcessor processor;
    OpenEditor editor { processor };
    ScalableContent& content = editor->getContent();
    std::unique_ptr<gui::ShownWindow> shown;
};

inline juce::Rectangle<int> rectOf (const juce::Component& c)
{
    return c.getBounds();
}
} // namespace veltrane::test
