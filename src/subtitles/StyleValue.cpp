/*
 * Builds the shared text behind a style value; default-constructed values all point at one empty
 * string, so no constructor leaves m_Text null.
 */
#include "subtitles/StyleValue.h"

#include <utility>

namespace {

const std::shared_ptr<const std::string>& EmptyText()
{
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    return empty;
}

}  // namespace

StyleValue::StyleValue() : m_Text(EmptyText()) {}

StyleValue::StyleValue(std::string text) : m_Text(std::make_shared<const std::string>(std::move(text))) {}

StyleValue::StyleValue(const char* text) : m_Text(std::make_shared<const std::string>(text)) {}
