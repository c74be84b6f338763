#pragma once

#include <memory>
#include <string>

// The text of a style attribute, shared instead of copied. A document's style
// sets are merged into every element that refers to them and its computed
// texts (font family and the like) are inherited by every descendant; sharing
// keeps one long value from being copied once per element.
class StyleValue {
public:
    // The empty text.
    StyleValue();
    explicit StyleValue(std::string text);
    explicit StyleValue(const char* text);

    const std::string& Text() const { return *m_Text; }
    const char* c_str() const { return m_Text->c_str(); }
    bool empty() const { return m_Text->empty(); }

    bool operator==(const StyleValue& other) const { return m_Text == other.m_Text || *m_Text == *other.m_Text; }
    bool operator!=(const StyleValue& other) const { return !(*this == other); }
    bool operator<(const StyleValue& other) const { return m_Text != other.m_Text && *m_Text < *other.m_Text; }
    bool operator==(const std::string& text) const { return *m_Text == text; }
    bool operator!=(const std::string& text) const { return *m_Text != text; }

private:
    std::shared_ptr<const std::string> m_Text;
};
