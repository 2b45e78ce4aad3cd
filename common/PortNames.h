#pragma once

#include <juce_core/juce_core.h>

namespace KAVO_Plumeda
{
/** A device name that JUCE read byte by byte as Latin-1 (as it reads ALSA's names), decoded as the
    UTF-8 it is. A name cut short inside a character gives its well-formed part; a name whose bytes
    are otherwise not valid UTF-8 is returned as it is. */
juce::String decodeUtf8ReadAsLatin1 (const juce::String& name);
} // namespace KAVO_Plumeda
