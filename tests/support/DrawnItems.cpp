/*
 * Paints a component tree into an offscreen software image and records what each part visibly
 * covers, then reports pairs of drawn items that overlap. paintItems walks the tree with Painter,
 * clipping each component to the area its ancestors leave visible. A renderer subclass collects
 * the outline of fills, lines and images drawn by components with fewer than two visible children,
 * and a FittedText recorder supplies every text drawn. overlapFaults compares every pair of items
 * and excuses texts on their own component, parents with children, and controls placed wholly on
 * another. describeComponent names a component by its demangled type and name for the messages.
 */
#include "tests/support/DrawnItems.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

namespace veltrane::test
{
namespace
{
// Edges closer than this do not count as meeting: anti-aliasing spreads every edge by a pixel.
constexpr float touchTolerance = 0.5f;
// Two texts closer than this touch: their letters run together for a reader.
constexpr float textGap = 1.0f;

/** The part of an image that is not (nearly) transparent: a knob picture's shadow margin is no
    drawing. Cached per picture, which the cache keeps alive. */
juce::Rectangle<float> opaqueBoundsOf (const juce::Image& image)
{
    // The cache is a function static shared by all calls; Image equality compares the shared pixel
    // data, so only a copy of the same picture hits. Holding the Image keeps that data alive, so
    // its identity cannot be taken by another picture.
    static std::vector<std::pair<juce::Image, juce::Rectangle<float>>> known;
    for (auto& [picture, bounds] : known)
        if (picture == image)
            return bounds;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // The bounds start inverted (left past the width, right at -1) so the first pixel that passes
    // sets all four; alpha above 24 of 255 counts as drawn, so faint shadow does not.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 24)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    // right < left only when no pixel passed, giving an empty rectangle; pixels over x 3..7 and y
    // 2..4 give (3, 2, 5, 3).
    const auto bounds = right < left ? juce::Rectangle<float>()
                                     : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1).toFloat();
    known.emplace_back (image, bounds);
    return bounds;
}

/** The software renderer, noting the outline of what is filled or drawn (not glyphs) while
    `noting` is set, in the image's coordinates and within the clip. */
class NotingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // The transform in force, mapping the coordinates given to the draw calls into image pixels.
    juce::AffineTransform currentTransform() const { return stack->transform.getTransform(); }

    bool noting = false;
    juce::Rectangle<float> noted;

    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        note (r.toFloat(), {});
        LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        note (r, {});
        LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        note (list.getBounds(), {});
        LowLevelGraphicsSoftwareRenderer::fillRectList (list);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        note (path.getBounds(), t);
        LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        // An image counts by its opaque part only, and only while the fill's opacity is above
        // zero.
        if (noting && stack->fillType.getOpacity() > 0.0f)
            add (opaqueBoundsOf (image), t);
        LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }

    void drawLine (const juce::Line<float>& line) override
    {
        // A horizontal or vertical line gives a rectangle of zero width or height, which add still
        // keeps.
        note (juce::Rectangle<float> (line.getStart(), line.getEnd()), {});
        LowLevelGraphicsSoftwareRenderer::drawLine (line);
    }

private:
    void note (juce::Rectangle<float> local, const juce::AffineTransform& t)
    {
        if (noting && ! stack->fillType.isInvisible() && stack->fillType.getOpacity() > 0.0f)
            add (local, t);
    }

    void add (juce::Rectangle<float> local, const juce::AffineTransform& t)
    {
        // Drops only rectangles with no length at all; one of width 0 and height 10 (a straight
        // line) is still noted.
        if (local.isEmpty() && local.getWidth() + local.getHeight() <= 0.0f)
            return;
        // Local coordinates pass through the call's own transform, then the context's, into image
        // pixels; the clip, given in the context's coordinates, is mapped the same way so only the
        // visible part counts.
        const auto device = local.transformedBy (t.followedBy (currentTransform()));
        const auto shown = device.getIntersection (getClipBounds().toFloat().transformedBy (currentTransform()));
        // noted grows as the union of all that is shown, so a control becomes one bounding box of
        // its whole drawing.
        if (! shown.isEmpty())
            noted = noted.isEmpty() ? shown : noted.getUnion (shown);
    }
};

struct Painter
{
    NotingRenderer& context;
    juce::Graphics& g;
    FittedText::Recorder& recorder;
    Drawing& drawing;

    // toRoot maps c's coordinates into the root's; shownInRoot is the part of the root its
    // ancestors leave visible.
    void visit (juce::Component& c, const juce::AffineTransform& toRoot, juce::Rectangle<float> shownInRoot, bool isRoot)
    {
        const auto bounds = c.getLocalBounds().toFloat().transformedBy (toRoot).getIntersection (shownInRoot);
        if (bounds.isEmpty())
            return;

        int visibleChildren = 0;
        for (auto* child : c.getChildren())
            if (child->isVisible())
                ++visibleChildren;
        // A component that is not the root and has at most one visible child counts as a control;
        // the drawing of any other is treated as background and not noted, though its texts still
        // are.
        const bool isControl = ! isRoot && visibleChildren < 2;

        // The recorder keeps every text drawn so far; this index marks where this component's own
        // texts begin.
        const auto textsBefore = recorder.getDrawn().size();
        context.noted = {};
        context.noting = isControl;

        // The clip is set in root coordinates before the component's transform is added, and the
        // state is restored afterwards so the next sibling starts clean; paintOverChildren runs
        // here, before the children, so its drawing belongs to this component.
        g.saveState();
        g.reduceClipRegion (bounds.getSmallestIntegerContainer());
        g.addTransform (toRoot);
        c.paint (g);
        c.paintOverChildren (g);
        g.restoreState();
        context.noting = false;

        for (auto i = textsBefore; i < recorder.getDrawn().size(); ++i)
        {
            const auto& d = recorder.getDrawn()[i];
            drawing.texts.push_back (d);
            // Empty texts stay in drawing.texts but make no item.
            if (d.fitted.text.isEmpty())
                continue;
            // The text's ink box is mapped by its placement into root coordinates and cut to the
            // component's visible area.
            const auto area = d.ink.transformedBy (d.placement).getIntersection (bounds);
            if (! area.isEmpty())
                drawing.items.push_back ({ DrawnItem::Kind::text, area, &c, d.fitted.text });
        }
        if (isControl && ! context.noted.isEmpty())
            drawing.items.push_back ({ DrawnItem::Kind::control, context.noted, &c, {} });

        // A child's path to the root: its position offset, then its own transform, then the
        // parent's; its visible area is limited to the parent's.
        for (auto* child : c.getChildren())
            if (child->isVisible())
                visit (*child,
                       juce::AffineTransform::translation (child->getPosition().toFloat())
                           .followedBy (child->getTransform())
                           .followedBy (toRoot),
                       bounds, false);
    }
};

bool related (const juce::Component* a, const juce::Component* b)
{
    // True for the same component or for an ancestor and a descendant, either way round.
    return a == b || a->isParentOf (b) || b->isParentOf (a);
}

/** True when `owner` draws a control that lies wholly on `surface`'s drawing. */
bool isPlacedOn (const std::vector<DrawnItem>& items, const juce::Component* owner, const DrawnItem& surface)
{
    // Seeks another control item of owner inside surface; the address check keeps surface itself
    // from counting.
    for (auto& item : items)
        if (item.kind == DrawnItem::Kind::control && item.owner == owner && &item != &surface && surface.area.contains (item.area))
            return true;
    return false;
}

std::string describe (const DrawnItem& item)
{
    juce::String s;
    if (item.kind == DrawnItem::Kind::text)
        s << "text \"" << item.text << "\" of ";
    else
        s << "drawing of ";
    s << describeComponent (item.owner) << " at " << item.area.toString();
    return s.toStdString();
}
} // namespace

std::string describeComponent (const juce::Component* component)
{
    if (component == nullptr)
        return "nothing";
    int status = 0;
    // __cxa_demangle returns a malloc'd string, hence std::free as deleter; a nonzero status falls
    // back to the mangled name.
    std::unique_ptr<char, decltype (&std::free)> name (abi::__cxa_demangle (typeid (*component).name(), nullptr, nullptr, &status),
                                                      &std::free);
    std::string text = status == 0 && name != nullptr ? name.get() : typeid (*component).name();
    if (component->getName().isNotEmpty())
        text += " \"" + component->getName().toStdString() + "\"";
    return text;
}

Drawing paintItems (juce::Component& root)
{
    Drawing drawing;
    // A root with no area yields an empty drawing.
    if (root.getWidth() <= 0 || root.getHeight() <= 0)
        return drawing;

    // The image, cleared to transparent, is only a paint target: the result is the items, not the
    // pixels.
    juce::Image image (juce::Image::ARGB, root.getWidth(), root.getHeight(), true, juce::SoftwareImageType());
    NotingRenderer context (image);
    juce::Graphics g (context);
    FittedText::Recorder recorder;
    // Texts are located with the renderer's current transform, so they land in image coordinates,
    // the same space as the noted controls.
    recorder.locate = [&context] (juce::Graphics&) { return context.currentTransform(); };

    Painter { context, g, recorder, drawing }.visit (root, {}, root.getLocalBounds().toFloat(), true);
    return drawing;
}

std::vector<std::string> overlapFaults (const Drawing& drawing)
{
    std::vector<std::string> faults;
    const auto& items = drawing.items;

    // Each unordered pair once, since j starts past i.
    for (size_t i = 0; i < items.size(); ++i)
    {
        for (size_t j = i + 1; j < items.size(); ++j)
        {
            const auto& a = items[i];
            const auto& b = items[j];
            const bool aText = a.kind == DrawnItem::Kind::text, bText = b.kind == DrawnItem::Kind::text;
            if (aText && bText)
            {
                // A box grown by just under textGap must stay clear of the other: a text ending at
                // x 10 touches one starting at 10.5, not one starting at 11.
                if (a.area.expanded (textGap - 0.01f).intersects (b.area))
                    faults.push_back (describe (a) + " touches " + describe (b));
                continue;
            }

            // Both areas shrink by touchTolerance first, so edges sharing only an anti-aliased
            // pixel do not meet.
            const auto common = a.area.reduced (touchTolerance).getIntersection (b.area.reduced (touchTolerance));
            if (common.isEmpty())
                continue;

            // A component's texts lie on its own face; a child lies on its parent's.
            if (related (a.owner, b.owner))
                continue;
            // A control wholly on another one is placed there (a switch on a display), and so are
            // its texts that lie on that other one too.
            if (! aText && ! bText && (a.area.contains (b.area) || b.area.contains (a.area)))
                continue;
            // At least one item is a control here; with two controls neither contains the other,
            // so the check below cannot excuse them.
            const auto& text = aText ? a : b;
            const auto& control = aText ? b : a;
            // A text is excused on a control that holds it wholly only if its own component draws
            // a control lying on that one.
            if (control.area.contains (text.area) && isPlacedOn (items, text.owner, control))
                continue;

            faults.push_back (describe (a) + " meets " + describe (b));
        }
    }
    return faults;
}
} // namespace veltrane::test
