/*
 * Reads the first descriptor of an 'm4ds' box and takes over what it found. The descriptor lives
 * no longer than Parse(), so its properties and errors are copied or moved into the box's own
 * records before the reader leaves the box.
 */
#include "sampledesc/Mpeg4ExtensionDescriptorsBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "sampledesc/BaseDescriptor.h"

bool Mpeg4ExtensionDescriptorsBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('a', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[m4ds] box expects [acv1] or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    // Raised for each box that gets this far, whatever it contains.
    AddError(Error(fourCC('D', 'B', 'G', '!'), 3, SEVERITY_WARNING, ByteOffset(), "Mpeg4ExtensionDescriptorsBox"));

    // The reader is already beyond a box too small for its header, so no descriptor is looked for.
    if (m_BitReader->BytePosition() > EndByteOffset())
        return true;
    // Only the first descriptor of the box is read.
    const std::unique_ptr<BaseDescriptor> descriptor = BaseDescriptor::Create(m_BitReader, 0, this, nullptr);
    // Without a descriptor nothing is recorded and the parse still succeeds.
    if (descriptor) {
        // The result is not used: whatever was read before a failure is still recorded.
        descriptor->Parse();
        SetProp(Property(descriptor->Name().c_str(), descriptor->Properties()));
        AbsorbErrors(descriptor.get());
    }
    BaseDescriptor::MoveToEndOfBox(*this);
    return true;
}
