/*
 * Checks that the program header table and the loadable segments of a 64-bit ELF file end within
 * the file. Files it cannot judge, such as missing ones or other formats, pass with an empty
 * answer and are left to the loader.
 */
#include "platform/host/plugin_file.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <vector>

namespace qev::host {

namespace {

// Whether [offset, offset + size) lies within a file of `file_size` bytes.
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
    // Subtracting avoids the overflow that offset + size could have. With offset 100, size 50 and
    // a file of 120 bytes, 50 exceeds the 20 left, so the range is refused.
    return offset <= file_size && size <= file_size - offset;
}

std::string cut_short(const std::string& path, const char* what, std::uint64_t end,
                      std::uint64_t file_size) {
    return path + " is cut short: its " + what + " reach byte " + std::to_string(end) +
           ", the file has " + std::to_string(file_size);
}

} // namespace

std::string problem_with_plugin_file(const std::string& path) {
    // Opened at the end so that tellg() gives the file's size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return "";
    const auto file_size = static_cast<std::uint64_t>(file.tellg());
    Elf64_Ehdr header{};
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header))
        return "";
    // The entry size must match because the table is read straight into an array of Elf64_Phdr.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return "";
    const std::uint64_t table_size = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (!within(header.e_phoff, table_size, file_size))
        return cut_short(path, "program headers", header.e_phoff + table_size, file_size);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    file.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!file.read(reinterpret_cast<char*>(segments.data()),
                   static_cast<std::streamsize>(table_size)))
        return path + " cannot be read";
    for (const Elf64_Phdr& segment : segments) {
        // The size in the file is what counts; a segment may be larger in memory, where the rest
        // is zero-filled.
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, file_size))
            return cut_short(path, "loadable segments", segment.p_offset + segment.p_filesz,
                             file_size);
    }
    return "";
}

} // namespace qev::host
