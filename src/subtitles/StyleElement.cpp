/*
 * Resolves the style references of a style element into one merged set. Flatten walks the
 * references depth first with its own stack instead of recursion, so a long chain doesn't use up
 * the call stack. Two flags on each style steer it: one marks a style still on the stack, which
 * reveals cycles, the other a finished one, which is reused.
 */
#include "subtitles/StyleElement.h"

#include "core/Utilities.h"
#include "subtitles/SubtitleError.h"
#include "subtitles/TextScanner.h"
#include "subtitles/TimedTextXml.h"
#include "subtitles/URI.h"

StyleElement::StyleElement(const xercesc::Locator* locator, const xercesc::Attributes& attributes,
                           uint32_t /*rootWidth*/, uint32_t /*rootHeight*/)
    : Element(locator, attributes)
{
    m_OwnStyles.Populate(attributes);
    TimedTextXml::Find(attributes, URI::NONE(), "style", m_StyleRefs);
}

void StyleElement::Flatten(const ElementMap<StyleElement>& styles, std::vector<Error>& errors)
{
    // A repeated call does nothing, so its findings aren't raised twice.
    if (m_Flattened || m_Flattening)
        return;

    struct Frame {
        StyleElement* m_Style;
        std::vector<std::string> m_Ids;
        size_t m_Next;
    };
    std::vector<Frame> stack;
    const auto enter = [&stack](StyleElement* style) {
        style->m_Flattening = true;
        stack.push_back(Frame{style, {}, 0});
        split(style->m_StyleRefs, ' ', stack.back().m_Ids);
    };
    enter(this);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // Copied out of the frame, because the pointer is still needed after the frame is popped.
        StyleElement* style = frame.m_Style;
        if (frame.m_Next < frame.m_Ids.size()) {
            const std::string& id = frame.m_Ids[frame.m_Next++];
            StyleElement* referenced = styles.Find(id);
            if (!referenced) {
                errors.push_back(SubtitleError(*style, "id='%s'", TextScanner::Excerpt(id).c_str())
                                     .ToError(22, SEVERITY_ERROR, style->m_Line));
            } else if (referenced->m_Flattened) {
                // With A referring to "B C" and B to C, C is finished through B, and A takes it
                // here without a second walk.
                style->Merge(*referenced);
            } else if (referenced->m_Flattening) {
                errors.push_back(
                    SubtitleError(*style, "id='%s' (a cycle of style references)", TextScanner::Excerpt(id).c_str())
                        .ToError(22, SEVERITY_ERROR, style->m_Line));
            } else {
                // Merged into this style once its own flattening is done.
                enter(referenced);
            }
            continue;
        }
        // Own attributes are merged after every reference has been handled.
        style->Merge(style->m_OwnStyles);
        style->m_Flattening = false;
        style->m_Flattened = true;
        stack.pop_back();
        if (!stack.empty())
            stack.back().m_Style->Merge(*style);
    }
}
