#pragma once

// Receives the parsed elements of one kind: the document's maps of styles and
// regions, and a region for the style elements written inside it.
template <class T>
class ElementContainer {
public:
    virtual ~ElementContainer() = default;
    // Ownership of the element passes to the container.
    virtual void AddElement(T* element) = 0;
};
