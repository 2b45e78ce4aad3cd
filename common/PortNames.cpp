#include "PortNames.h"

#include <algorithm>
#include <string>

namespace KAVO_Plumeda
{
namespace
{
    struct Utf8Scan
    {
        size_t wellFormedBytes; // the leading bytes that are well-formed UTF-8
        bool cutInsideCharacter; // the rest is the start of a character that the end cut short
    };

    // Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
    Utf8Scan scanUtf8 (const std::string& bytes)
    {
        const auto byteAt = [&bytes] (size_t index)
        { return static_cast<unsigned int> (static_cast<unsigned char> (bytes[index])); };

        for (size_t i = 0; i < bytes.size();)
        {
            const auto lead = byteAt (i);
            size_t length = 1;
            unsigned int secondLow = 0x80, secondHigh = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)
                length = 2;
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                length = 3;
                secondLow = lead == 0xe0 ? 0xa0 : 0x80;
                secondHigh = lead == 0xed ? 0x9f : 0xbf;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                length = 4;
                secondLow = lead == 0xf0 ? 0x90 : 0x80;
                secondHigh = lead == 0xf4 ? 0x8f : 0xbf;
            }
            else if (lead >= 0x80)
                return { i, false };

            const auto available = std::min (length, bytes.size() - i);

            for (size_t k = 1; k < available; ++k)
            {
                const auto low = k == 1 ? secondLow : 0x80u;
                const auto high = k == 1 ? secondHigh : 0xbfu;

                if (byteAt (i + k) < low || byteAt (i + k) > high)
                    return { i, false };
            }

            if (available < length)
                return { i, true };

            i += length;
        }

        return { bytes.size(), false };
    }
} // namespace

juce::String decodeUtf8ReadAsLatin1 (const juce::String& name)
{
    std::string bytes;
    auto plainAscii = true;

    for (auto character : name)
    {
        // Not a byte-wise reading: leave it as it is.
        if (character > 0xff)
            return name;

        plainAscii = plainAscii && character < 0x80;
        bytes.push_back (static_cast<char> (character));
    }

    if (plainAscii)
        return name;

    // ALSA's names are cut at a fixed number of bytes, which can fall inside a character.
    const auto scan = scanUtf8 (bytes);

    if (scan.wellFormedBytes < bytes.size() && ! scan.cutInsideCharacter)
        return name;

    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (scan.wellFormedBytes));
}
} // namespace KAVO_Plumeda
