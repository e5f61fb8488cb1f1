/*
 * Asks the standard filesystem library whether the path names a regular file, following symbolic
 * links.
 */
#include "plugin/RegularFile.h"

#include <filesystem>
#include <system_error>

namespace plix
{

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    std::error_code error;
    const auto path = std::filesystem::u8path (file.getFullPathName().toRawUTF8());
    // The error_code overload returns false on failure instead of throwing.
    return std::filesystem::is_regular_file (path, error);
}

} // namespace plix
